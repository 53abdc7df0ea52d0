// Commands of the main window whose work is not in this version yet. Each
// tells the user so in the program's own words; the groups move to their
// own files as the work lands.
#include "mainform.h"

#include "startup.h"

namespace vt::converter {

// --- batch ---

void MainForm::ConvertCurrentImage()
{
    NotAvailableYet("Convert current image");
}

void MainForm::ConvertSelectedFiles()
{
    NotAvailableYet("Convert selected files");
}

void MainForm::ConvertAllFiles()
{
    NotAvailableYet("Convert all graphics files");
}

void MainForm::StartConversion()
{
    NotAvailableYet("Convert Now");
}

} // namespace vt::converter
