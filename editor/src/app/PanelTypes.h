#pragma once

namespace tavik::app {

// Names the editor's eight panel types as the source of the UI's panel
// registry, which reads it on its first use; the workspace's constructor
// calls it, before any panel can be made. Later calls change nothing.
void InstallPanelTypes();

} // namespace tavik::app
