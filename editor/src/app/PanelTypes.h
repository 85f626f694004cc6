#pragma once

namespace tavik::app {

// Registers the editor's eight panel types in the UI's panel registry; the
// workspace calls it at start-up, before the first layout is built. Once per
// process: later calls do nothing.
void RegisterPanelTypes();

} // namespace tavik::app
