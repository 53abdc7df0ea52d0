// The rules of the effect dialog (Dialog2): which sliders it shows with
// which labels, ranges and starting values, what the value boxes and the
// value label read, "Apply" (every run starts again from the picture taken
// when the dialog opened), "Undo", the live mode of the drag box, the quick
// preview on a screen-sized copy while a slider is dragged, and the default
// effect stored on closing. The widget only forwards its events here.
#pragma once

#include "effects.h"

#include "converter/adjust/undo.h"

#include <array>
#include <functional>
#include <string>

namespace vt::converter {

class Dialog2Logic {
public:
    struct Slider {
        bool visible = false;
        std::string label;
        int minimum = 0;
        int maximum = 0;
        int value = 0;
        std::string box; // the value box beside the slider
    };

    Dialog2Logic(TImageComponent& exportImage, UndoHistory& undo, SettingsRecord& settings, WorkProgress& progress,
                 const int32_t& transparentColour);

    // Opening for a slider or pixel effect: takes the source picture (a copy
    // of the export image) and sets every control. False when the item has
    // no dialog, there is no image, or no memory for the copy; then nothing
    // changed.
    bool Open(const TEffectInfo& effect);
    bool IsOpen() const { return effect_ != nullptr; }

    std::string Caption() const;
    std::array<Slider, 3> Sliders;
    // The label beside the middle slider that shows its value ("15 %",
    // "Degree 30", ...); empty for two- and three-slider effects.
    std::string ValueLabel() const;
    bool TickVisible = false;
    std::string TickText;
    bool Tick = false;
    std::string DragText;
    bool Drag = false;
    bool SaveDefaultVisible = false;
    bool SaveDefault = false;
    bool UndoEnabled() const;
    std::string HelpTopic() const;
    int EffectCode() const { return code_; }
    TEffectValues Values() const;

    // A slider moved (by the user or the program): its box follows. In live
    // mode a user move runs the effect: while the thumb is being dragged on
    // the preview copy only (see Preview()), otherwise on the export image.
    void SliderChanged(int index, int value, bool dragging = false);
    // Text typed into a value box: out of range, the nearest limit is put
    // in and false returned (the widget beeps); the slider follows.
    bool BoxTyped(int index, const std::string& text);
    // The drag box; ticking it takes a snapshot.
    void SetDrag(bool on);

    // "Apply": a snapshot (not in live mode), then the effect from the source
    // picture onto the export image.
    TRunResult Apply(bool live = false);
    // "Undo": a snapshot, one step back, the value boxes of the colour and
    // rotation effects back to 0.
    void Undo();
    // Closing: stores the default effect when asked to; the effect code is
    // cleared.
    void Close();

    // The largest size of the preview copy (the export view's size).
    void SetPreviewBox(int width, int height);
    // The last preview result; empty when the last slider move ran on the
    // export image.
    const TImageBitmap& Preview() const { return preview_; }
    bool Running() const { return running_; }

    // Told of each finished row of a pixel effect; returning false stops it
    // (the export image is left as the dialog found it at opening).
    std::function<bool(int32_t done, int32_t total)> OnProgress;
    // After each change of the export image ("mark the image changed").
    std::function<void()> OnImageChanged;
    // A new preview is ready.
    std::function<void()> OnPreview;

private:
    void SetValue(int index, int value);
    std::string BoxText(int value) const;
    bool SignedBoxes() const;
    void MakePreviewSource();

    TImageComponent& image_;
    UndoHistory& undo_;
    SettingsRecord& settings_;
    WorkProgress& progress_;
    const int32_t& transparent_;
    const TEffectInfo* effect_ = nullptr;
    int code_ = kNoEffect;
    TImageBitmap source_;
    TImageBitmap previewSource_;
    TImageBitmap preview_;
    int previewWidth_ = 1280;
    int previewHeight_ = 1024;
    bool running_ = false;
};

} // namespace vt::converter
