// The rules of the resize dialog (DialogResize): width and height in pixels
// or percent with two sliders and value boxes, proportions kept on request,
// "Apply" always resampling the picture taken at opening, and the default
// resize stored on closing.
#pragma once

#include "converter/adjust/undo.h"
#include "converter/shell/settings.h"

#include "codecs/imageio/bitmap.h"

#include <array>
#include <string>
#include <utility>

namespace vt::converter {

class TImageComponent;

class ResizeLogic {
public:
    struct Side {
        int32_t value = 0;
        int32_t maximum = 0;
        std::string box;
        std::string unit; // "Pixels" or "Percent"
    };

    ResizeLogic(TImageComponent& exportImage, UndoHistory& undo, SettingsRecord& settings);

    // Takes the starting picture and sets every control; false when there is
    // no image or no memory for the copy.
    bool Open();
    bool IsOpen() const { return !start_.Empty(); }

    int32_t OriginalWidth = 0;
    int32_t OriginalHeight = 0;
    // Five times the larger side of the starting picture.
    int32_t PixelLimit = 0;
    bool Pixel = true;
    bool Constrain = true;
    bool SaveDefault = false;
    std::array<Side, 2> Sides; // 0 width, 1 height
    int32_t SmallStep() const { return 1; }
    int32_t LargeStep() const { return PixelLimit / 8; }

    void SliderChanged(int index, int32_t value);
    // Above the pixel limit the limit is put in, below 0 "0"; false when the
    // text was replaced.
    bool BoxTyped(int index, const std::string& text);
    void SetPercent(bool percent);

    // The size "Apply" resamples to.
    std::pair<int64_t, int64_t> TargetSize() const;
    // A snapshot, then the starting picture resampled; false when the size
    // is impossible (the export image then shows the starting picture).
    bool Apply();
    void Undo();
    void Close();

private:
    int32_t Original(int index) const { return index == 0 ? OriginalWidth : OriginalHeight; }
    void SetSide(int index, int32_t value);
    void Follow(int index);

    TImageComponent& image_;
    UndoHistory& undo_;
    SettingsRecord& settings_;
    TImageBitmap start_;
};

} // namespace vt::converter
