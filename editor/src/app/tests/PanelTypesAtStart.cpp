// Built into the test programs below the shell that make panels through the
// registry, so that they find the panel types the editor registers at
// start-up.
#include "app/PanelTypes.h"

namespace {

bool const registered = (tavik::app::RegisterPanelTypes(), true);

} // namespace
