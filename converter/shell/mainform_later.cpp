// Commands of the main window whose work is not in this version yet. Each
// tells the user so in the program's own words; the groups move to their
// own files as the work lands.
#include "mainform.h"

#include "startup.h"

namespace vt::converter {

// --- effects ---

void MainForm::EffectMenuItem(const QString&, int, const QString& caption)
{
    EndCaptureMode();
    NotAvailableYet(caption.toStdString());
}

void MainForm::ResizeImage()
{
    EndCaptureMode();
    NotAvailableYet("Resize");
}

void MainForm::PickTransparentColour()
{
    NotAvailableYet("Transparent Color");
}

// --- viewer ---

void MainForm::ViewImportImage()
{
    EndCaptureMode();
    NotAvailableYet("View Import Image in a New Window");
}

void MainForm::ViewExportImage()
{
    EndCaptureMode();
    NotAvailableYet("View Export Image in a New Window");
}

void MainForm::StartSlideShow()
{
    EndCaptureMode();
    NotAvailableYet("Slide Show");
}

void MainForm::SlideShowOptions()
{
    NotAvailableYet("Slide Options");
}

void MainForm::ToggleCaptureMode()
{
    NotAvailableYet("Capture Screen");
}

void MainForm::CaptureEntireScreen()
{
    NotAvailableYet("Capture Entire Screen");
}

void MainForm::EndCaptureMode()
{
    // No capture mode can be on yet.
}

void MainForm::MirrorViews(int)
{
    // No viewer window can be open yet.
}

} // namespace vt::converter
