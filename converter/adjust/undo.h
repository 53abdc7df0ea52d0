// Undo and redo of the export image: a numbered series of BMP snapshots
// (<program folder>/Undo/<n>.bmp, n from 1) with the position of the shown
// state, plus the busy pointer and work progress helpers of the main window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vt::converter {

class TImageComponent;

class UndoHistory {
public:
    // |exportImage| is written with SaveBMP and read with LoadFromFile.
    UndoHistory(std::string programFolder, TImageComponent& exportImage);

    int16_t UndoPosition = 0; // snapshot matching the shown state (0: none)
    int16_t UndoTop = 0;      // highest valid snapshot
    bool ImageDirty = false;  // the export image changed since the last snapshot
    bool UndoAvailable = false;
    bool Startup = false;     // during start-up the folder is created first

    // "SAVE", "UNDO", "REDO" or "KILL", in any case; other words do nothing.
    void UndoCommand(const std::string& word);
    void RefreshUndoButtons();
    // Called after every change of the export image: sets ImageDirty and
    // drops the redo steps, whose snapshots no longer follow from the
    // shown state.
    void MarkChanged();

    std::string Folder() const;
    std::string SnapshotPath(int n) const;

    // Main toolbar buttons 8 ("Undo") and 9 ("Redo").
    std::function<void(bool undoEnabled, bool redoEnabled)> OnButtons;
    // Busy pointer on or off while a command runs.
    std::function<void(bool busy)> OnBusy;
    // Called after a snapshot was loaded into the export image.
    std::function<void()> OnRestored;

private:
    void Save();
    void Step(int delta);
    void Kill();

    std::string programFolder_;
    TImageComponent& image_;
};

// The busy pointer and the main window's work progress bar.
class WorkProgress {
public:
    std::function<void(bool busy)> OnBusy;
    // Shows the bar ranged 0..rows (visible true) or hides it.
    std::function<void(bool visible, int rows)> OnBar;
    std::function<void(int row)> OnStep;

    void SetBusyPointer(bool on);
    void ShowWorkProgress(int rows);
    void Advance(int row);
    void HideWorkProgress();
    bool Visible() const { return visible_; }
    bool Busy() const { return busy_; }

private:
    bool visible_ = false;
    bool busy_ = false;
};

} // namespace vt::converter
