// The animation editor's sequence: frames with their offsets, the check
// marks and selection of the list lines, the canvas, the delays, the
// commands that add, move and delete frames and the generated transitions.
// No Qt: the window binds its controls to this class.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vt::editor {

namespace animtext {
inline constexpr const char* kTooMany = "Quantity of images no more than 256.";
inline constexpr const char* kGifTooMany =
    "Do not make a GIF file, which contains more than 256 frames.\nIt can break work of the program.";
inline constexpr const char* kNoClipboard = "Clipboard does not contain graphic objects";
inline constexpr const char* kDeleteSome = "This image (images) will be deleted. Are you sure?";
inline constexpr const char* kDeleteAll = "All images will be deleted. Are you sure?";
} // namespace animtext

// The transition effects in the order of the effect list.
enum class TTransition : int {
    CrossDissolve, FadeOutIn, LeftRight, RightLeft, UpDown, DownUp,
    FromUpLeft, FromUpRight, FromBottomLeft, FromBottomRight,
    MoveLeftRight1, MoveLeftRight2, MoveRightLeft1, MoveRightLeft2,
    MoveUpDown1, MoveUpDown2, MoveDownUp1, MoveDownUp2,
    RandomPoints, RandomBoxes, Center1, Center2, CenterZoom1, CenterZoom2,
};
inline constexpr int kTransitionCount = 24;
const char* TransitionName(TTransition t);

struct TAnimFrame {
    TImageBitmap bitmap; // Rgb24
    int offsetX = 0;
    int offsetY = 0;
    // Own display time from an imported GIF; 0 = the sequence's delay.
    int delayMs = 0;
};

class TAnimationModel {
public:
    static constexpr int kMaxFrames = 256;
    static constexpr int kMaxCanvas = 10000;

    enum class TResult { Done, Full, Nothing };

    int Count() const { return int(frames_.size()); }
    const TAnimFrame& Frame(int k) const { return frames_[size_t(k)]; }

    // List lines: check marks and selection belong to lines, not frames.
    bool Ticked(int line) const { return line >= 0 && line < Count() && ticks_[size_t(line)]; }
    void SetTicked(int line, bool ticked);
    void TickAll(bool ticked);
    std::vector<int> TickedLines() const;
    bool Selected(int line) const { return line >= 0 && line < Count() && selected_[size_t(line)]; }
    void SetSelected(int line, bool selected);
    void SelectOnly(int line);
    void ClearSelection();
    // The selected line with the highest index, or 0 when none is.
    int Current() const;

    int AnimWidth = 0;
    int AnimHeight = 0;
    TRGB Background = MakeRGB(255, 255, 255);
    int GifDelay = 100;
    int AviDelay = 100;
    // The delay edits: a number within the limits, else 100.
    void SetGifDelayText(const std::string& text) { GifDelay = ParseDelay(text, 5000); }
    void SetAviDelayText(const std::string& text) { AviDelay = ParseDelay(text, 1000); }
    static int ParseDelay(const std::string& text, int maximum);
    void SetCanvas(int width, int height);
    void SetOffsets(int k, int x, int y);
    // Milliseconds frame k is shown for in a GIF.
    int GifFrameDelay(int k) const;

    // Inserts |bitmap| at the current frame (the old one moves down); grows
    // the canvas to hold it.
    TResult AddImage(TImageBitmap bitmap);
    // Add image: inserts |bitmap| after the selected frame (at the end when
    // no line is selected) and selects it, so that added files keep their
    // order; grows the canvas to hold it.
    TResult AddImageAfter(TImageBitmap bitmap);
    bool AnySelected() const;
    // Replaces the sequence (a restored one): frames with their offsets and
    // own delays, and the lines' check marks; nothing is selected.
    void Restore(std::vector<TAnimFrame>&& frames, const std::vector<bool>& ticks);
    // Counts every change of the frames, their order, offsets or the canvas
    // (what a saved file would hold); the window compares it with the count
    // at the last save.
    uint64_t Revision() const { return revision_; }
    // Inserts a canvas-sized frame of the background colour (an empty
    // sequence gets a 10 x 10 canvas first).
    TResult AddEmpty();
    // Inserts a copy of the current frame after it.
    TResult Duplicate();
    // Replaces the current frame; grows the canvas to hold it.
    TResult Paste(TImageBitmap bitmap);
    bool MoveUp();
    bool MoveDown();
    void DeleteSelected();
    void DeleteAll();
    // Appends the frames of an animation file composed on its screen (each
    // keeps its own delay); the canvas grows to the screen.
    TResult AppendFrames(std::vector<TImageBitmap>&& frames, const std::vector<int>& delaysMs, int screenWidth,
                         int screenHeight);
    // Inserts step + 1 frames between the current frame and the next one.
    // |progress| gets the step done and may return false to stop early.
    TResult Transition(TTransition effect, int step, const std::function<bool(int)>& progress = {});

    // Frame k on the canvas: the background with the frame at its offsets.
    TImageBitmap Compose(int k) const;
    // Every ticked line's frame composed, in list order (empty on no memory).
    std::vector<TImageBitmap> ComposeTicked() const;

    // The random source of the random effects (tests seed it).
    std::mt19937 Random{20260101u};

private:
    void InsertFrame(int at, TAnimFrame&& frame);
    // At the current frame, or after the selected one (selecting it).
    TResult AddImageWhere(TImageBitmap bitmap, bool after);
    void GrowCanvas(const TImageBitmap& b);
    std::vector<TAnimFrame> frames_;
    std::vector<uint8_t> ticks_;
    std::vector<uint8_t> selected_;
    uint64_t revision_ = 0;
};

// Fills a rectangle of an Rgb24 bitmap (clipped).
void FillRect(TImageBitmap& b, int x0, int y0, int w, int h, TRGB c);
// Draws |image| (any pixel format) onto the Rgb24 |canvas| at (left, top),
// blended by its alpha plane when it has one.
void DrawOver(TImageBitmap& canvas, const TImageBitmap& image, int left, int top);

// One step of a transition: D (kept between the steps of one transition,
// the first call sees it empty) from A, B and the background canvas C.
void TransitionStep(TTransition effect, int i, int steps, const TImageBitmap& a, const TImageBitmap& b,
                    const TImageBitmap& c, TImageBitmap& d, std::mt19937& random);

} // namespace vt::editor
