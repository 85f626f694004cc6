#pragma once

namespace tavik::ui {
class Panel;
}

namespace tavik::app {

class DocumentCommands;

// Binds, in `panel`, the document commands that panel templates may name
// (ui/panels/WorkspaceCommands.h): "deleteSelection" runs the one delete of
// the selected prims that the Delete key runs. The workspace calls it for
// every panel it configures; the handlers keep a reference to `document`.
void BindPanelDocumentCommands(ui::Panel& panel, DocumentCommands& document);

} // namespace tavik::app
