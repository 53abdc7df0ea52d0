// Which commands of the main window are enabled, decided from the window's
// state alone (no widgets): the file list's rows and ticks, the image in the
// previews and the clipboard.
#pragma once

namespace vt::converter {

struct CommandInputs {
    int Rows = 0;            // rows of the file list
    int Ticked = 0;          // ticked rows
    bool ImageLoaded = false; // the previews hold a readable image
    bool ImageFromFile = false; // ... that came from the current file (not pasted or captured)
    bool ClipboardHasImage = false;
};

struct CommandStates {
    bool FileMenu = false;
    bool SelectAll = false;
    bool CancelSelection = false;
    bool InvertSelection = false;
    bool RemoveRows = false;   // "&Delete"
    bool DeleteFiles = false;  // "Delete &Files"
    bool SlideShow = false;
    bool ViewImport = false;
    bool ViewExport = false;
    bool CopyToClipboard = false;
    bool PasteFromClipboard = false;
    bool CopyWholeImport = false;
    bool ImageCommands = false; // "Effec&ts", "F&ilters", "Reload" button and "&Reload"
    bool ConvertCurrent = false;
    bool ConvertSelected = false;
    bool ConvertAll = false;

    bool operator==(const CommandStates&) const = default;
};

inline CommandStates DecideCommandStates(const CommandInputs& in)
{
    CommandStates s;
    s.FileMenu = in.Rows > 0;
    s.SelectAll = in.Rows > 0 && in.Ticked < in.Rows;
    s.CancelSelection = in.Ticked > 0;
    s.InvertSelection = in.Rows > 0;
    s.RemoveRows = in.Ticked > 0;
    s.DeleteFiles = in.Ticked > 0;
    // The slide show button follows "Select &All".
    s.SlideShow = s.SelectAll;
    s.ViewImport = in.ImageLoaded;
    s.ViewExport = in.ImageLoaded;
    s.CopyToClipboard = in.ImageLoaded;
    s.PasteFromClipboard = in.ClipboardHasImage;
    s.CopyWholeImport = in.ImageLoaded;
    s.ImageCommands = in.ImageLoaded;
    s.ConvertCurrent = in.ImageLoaded;
    // A pasted or captured image is not one of the listed files: only the
    // current image can be converted then.
    const bool listedWork = !in.ImageLoaded || in.ImageFromFile;
    s.ConvertSelected = in.Ticked > 0 && listedWork;
    s.ConvertAll = in.Rows > 0 && listedWork;
    return s;
}

} // namespace vt::converter
