/*
 * Keeps the undo history as numbered BMP snapshots in an Undo folder under the program folder.
 * UndoCommand wraps each command in OnBusy calls and dispatches to Save, Step or Kill, which move
 * UndoPosition and UndoTop and report the button states through OnButtons. MarkChanged must follow
 * each edit so the next SAVE writes a snapshot and stale redo steps are cut off.
 */
#include "undo.h"

#include "converter/conversion/formattables.h"
#include "converter/conversion/imagecomponent.h"

#include <filesystem>

namespace vt::converter {

namespace fs = std::filesystem;

UndoHistory::UndoHistory(std::string programFolder, TImageComponent& exportImage)
    : programFolder_(std::move(programFolder)), image_(exportImage)
{
}

std::string UndoHistory::Folder() const
{
    return (fs::path(programFolder_) / "Undo").string();
}

std::string UndoHistory::SnapshotPath(int n) const
{
    return (fs::path(Folder()) / (std::to_string(n) + ".bmp")).string();
}

void UndoHistory::UndoCommand(const std::string& word)
{
    const std::string w = ToUpperAscii(word);
    if (w != "SAVE" && w != "UNDO" && w != "REDO" && w != "KILL")
        return;
    if (OnBusy)
        OnBusy(true);
    if (w == "SAVE")
        Save();
    else if (w == "UNDO")
        Step(-1);
    else if (w == "REDO")
        Step(+1);
    else
        Kill();
    if (OnBusy)
        OnBusy(false);
}

void UndoHistory::Save()
{
    // A save is skipped only when nothing changed and a snapshot already backs the state. With
    // position 3, top 3 and a clean image the call returns; a dirty image, a position below 2 or
    // an empty history always writes.
    if (!(ImageDirty || UndoPosition < 2 || UndoTop <= 0))
        return;
    std::error_code ec;
    fs::create_directories(Folder(), ec);
    ++UndoPosition;
    UndoTop = UndoPosition; // redo steps beyond this point are dropped
    // A snapshot that cannot be written is ignored; the counters still move.
    image_.SaveBMP(SnapshotPath(UndoPosition));
    ImageDirty = false;
    UndoAvailable = true;
    if (OnButtons)
        OnButtons(true, UndoPosition < UndoTop);
}

void UndoHistory::Step(int delta)
{
    if (UndoTop == 0)
        return;
    // Undo stops at snapshot 1, the oldest state.
    if (delta < 0 && UndoPosition < 2)
        return;
    if (delta > 0 && UndoPosition >= UndoTop)
        return;
    UndoPosition = int16_t(UndoPosition + delta);
    // OnRestored fires only when the snapshot loaded, but the buttons are refreshed either way.
    if (image_.LoadFromFile(SnapshotPath(UndoPosition)) && OnRestored)
        OnRestored();
    RefreshUndoButtons();
}

void UndoHistory::Kill()
{
    std::error_code ec;
    // Errors are ignored, and a folder that cannot be opened ends the loop at once.
    for (const auto& entry : fs::directory_iterator(Folder(), ec))
        if (entry.is_regular_file(ec))
            fs::remove(entry.path(), ec);
    UndoPosition = 0;
    UndoTop = 0;
    RefreshUndoButtons();
}

void UndoHistory::MarkChanged()
{
    ImageDirty = true;
    if (UndoPosition < UndoTop) {
        UndoTop = UndoPosition;
        RefreshUndoButtons();
    }
}

void UndoHistory::RefreshUndoButtons()
{
    if (Startup) {
        std::error_code ec;
        fs::create_directories(Folder(), ec);
    }
    UndoAvailable = UndoPosition >= 2;
    if (OnButtons)
        OnButtons(UndoPosition >= 2, UndoPosition < UndoTop);
}

void WorkProgress::SetBusyPointer(bool on)
{
    busy_ = on;
    if (OnBusy)
        OnBusy(on);
}

void WorkProgress::ShowWorkProgress(int rows)
{
    SetBusyPointer(true);
    visible_ = true;
    if (OnBar)
        OnBar(true, rows);
}

void WorkProgress::Advance(int row)
{
    if (OnStep)
        OnStep(row);
}

void WorkProgress::HideWorkProgress()
{
    SetBusyPointer(false);
    visible_ = false;
    if (OnBar)
        OnBar(false, 0);
}

} // namespace vt::converter
