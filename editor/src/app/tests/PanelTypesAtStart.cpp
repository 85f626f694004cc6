// Built into the test programs below the shell that make panels through the
// registry, so that they find the panel types the editor names at start-up.
#include "app/PanelTypes.h"

namespace {

bool const installed = (tavik::app::InstallPanelTypes(), true);

} // namespace
