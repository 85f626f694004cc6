/*
 * Lets a panel's delete command run the document's delete, ignoring the command's arguments and
 * the result.
 */
#include "app/commands/PanelDocumentCommands.h"

#include "app/commands/DocumentCommands.h"
#include "ui/panels/Panel.h"
#include "ui/panels/WorkspaceCommands.h"

namespace tavik::app {

void BindPanelDocumentCommands(ui::Panel& panel, DocumentCommands& document)
{
    // Captured by reference: `document` must outlive the panel's binding.
    panel.BindCommand(ui::DeleteSelectionCommand(),
                      [&document](ui::CommandArgs const&) { document.DeleteSelectedPrims(); });
}

} // namespace tavik::app
