/*
 * Connects menu entries to the document's commands and to the window's own callbacks. Document
 * handlers drop the commands' bool results, since a menu click has no key to pass on.
 */
#include "app/commands/MenuCommandTable.h"

#include "app/commands/DocumentCommands.h"

namespace tavik::app {

void BindMenuCommands(const MenuCommandBinder& bind, DocumentCommands& document, const WindowCommands& window)
{
    using ui::MenuCommand;
    // Lambdas capture this pointer by value, so `document` must outlive every bound handler.
    DocumentCommands* d = &document;
    bind(MenuCommand::Open, [d] { d->OpenStageFromDialog(); });
    bind(MenuCommand::Import, [d] { d->ImportStageFromDialog(); });
    bind(MenuCommand::Save, [d] { d->SaveStage(); });
    bind(MenuCommand::SaveAs, [d] { d->SaveStageAsFromDialog(); });
    // Window callbacks are copied now, so they must be filled in before this call.
    bind(MenuCommand::Exit, window.exit);
    bind(MenuCommand::Undo, [d] { d->Undo(); });
    bind(MenuCommand::Redo, [d] { d->Redo(); });
    bind(MenuCommand::Copy, [d] { d->CopySelectedPrims(); });
    bind(MenuCommand::Paste, [d] { d->PastePrims(); });
    bind(MenuCommand::Preferences, window.openPreferences);
    bind(MenuCommand::KeyboardShortcuts, window.openKeyboardShortcuts);
    bind(MenuCommand::About, window.openAbout);
}

} // namespace tavik::app
