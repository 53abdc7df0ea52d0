// The main window's desktop commands: file associations, the update check,
// and the first-run dialogs of start-up.
#include "converter/desktop/desktopdialogs.h"
#include "converter/desktop/xdgassociations.h"
#include "converter/shell/mainform.h"
#include "converter/shell/startup.h"

#include <QCoreApplication>

namespace vt::converter {

void MainForm::ShowFileAssociations()
{
    EndCaptureMode();
    XdgAssociationStore store(QCoreApplication::applicationFilePath());
    Dialog6 dialog(shell_.Tables, shell_.Values.ConfigFolder, store, prompts_, this);
    dialog.exec();
}

void MainForm::ShowLiveUpdate()
{
    EndCaptureMode();
    Dialog7 dialog(shell_.Values.ConfigFolder, prompts_, this);
    dialog.exec();
}

void MainForm::RunFirstRunDialogs()
{
    Dialog7 update(shell_.Values.ConfigFolder, prompts_, this);
    FirstRunHooks hooks;
    hooks.ClearStartupFlag = [this] { shell_.StartupFlag = false; };
    hooks.ShowAssociations = [this] { ShowFileAssociations(); };
    // The silent check fills the notes, so the dialog opens with them.
    hooks.CheckForUpdate = [&update] { return update.CheckForUpdate(true) == -1; };
    hooks.ShowUpdateDialog = [&update] { update.exec(); };
    RunFirstRunAndUpdateCheck(shell_.Values.ConfigFolder, hooks);
}

} // namespace vt::converter
