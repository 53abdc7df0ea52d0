/*
 * Keeps the resize dialog's state apart from any widget. That state is a copy of the image taken
 * at Open, two sides (each with a value, maximum, box text and unit), and the pixel/percent and
 * constrain choices. Edits pass through SetSide, which clamps to the side's maximum, and Follow,
 * which moves the other side when proportions are kept. Each Apply starts again from the copy
 * taken at Open, so repeated applies do not compound. Close writes the default resize when asked
 * and drops the copy.
 */
#include "resizelogic.h"

#include "converter/conversion/imagecomponent.h"
#include "imaging/common.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vt::converter {

namespace {

constexpr int32_t kPercentMaximum = 500;
// The pixel limit is five times the longer side; e.g. 64 x 48 gives 320.
constexpr int32_t kLimitFactor = 5;

// Only leading spaces are skipped. Text that is not a number reads as 0, and "12abc" reads as 12.
long long ReadNumber(const std::string& text)
{
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    return end == p ? 0 : v;
}

} // namespace

ResizeLogic::ResizeLogic(TImageComponent& exportImage, UndoHistory& undo, SettingsRecord& settings)
    : image_(exportImage), undo_(undo), settings_(settings)
{
}

bool ResizeLogic::Open()
{
    if (image_.ImageWidth() == 0)
        return false;
    try {
        // This copy can throw bad_alloc, and Open then reports false, which the dialogs show as a
        // memory message.
        start_ = image_.Bitmap();
    } catch (const std::bad_alloc&) {
        start_.Clear();
        return false;
    }
    OriginalWidth = start_.Width();
    OriginalHeight = start_.Height();
    PixelLimit = kLimitFactor * std::max(OriginalWidth, OriginalHeight);
    Pixel = true;
    Constrain = true;
    SaveDefault = false;
    for (int i = 0; i < 2; ++i) {
        Sides[size_t(i)].maximum = PixelLimit;
        Sides[size_t(i)].unit = "Pixels";
        SetSide(i, Original(i));
    }
    return true;
}

void ResizeLogic::SetSide(int index, int32_t value)
{
    Side& s = Sides[size_t(index)];
    s.value = std::clamp(value, 0, s.maximum);
    s.box = std::to_string(s.value);
}

// The other side follows side |index| when proportions are kept: in pixels
// by the starting picture's ratio, in percent with the same value.
void ResizeLogic::Follow(int index)
{
    if (!Constrain)
        return;
    const int other = 1 - index;
    const int32_t v = Sides[size_t(index)].value;
    if (!Pixel) {
        SetSide(other, v);
        return;
    }
    // With a 64 x 48 start and the width set to 32: 32 / 64 x 48 = 24, rounded half to even and
    // capped at INT32_MAX.
    const double scaled = double(v) / Original(index) * Original(other);
    SetSide(other, int32_t(std::min<int64_t>(imaging::RoundHalfEven(scaled), INT32_MAX)));
}

void ResizeLogic::SliderChanged(int index, int32_t value)
{
    if (!IsOpen() || index < 0 || index > 1)
        return;
    SetSide(index, value);
    Follow(index);
}

bool ResizeLogic::BoxTyped(int index, const std::string& text)
{
    // When the dialog is not open, true is returned so that no beep follows.
    if (!IsOpen() || index < 0 || index > 1)
        return true;
    long long typed = ReadNumber(text);
    bool kept = true;
    if (typed > PixelLimit) {
        typed = PixelLimit;
        kept = false;
    } else if (typed < 0) {
        typed = 0;
        kept = false;
    }
    SetSide(index, int32_t(typed));
    Sides[size_t(index)].box = std::to_string(typed);
    Follow(index);
    return kept;
}

void ResizeLogic::SetPercent(bool percent)
{
    if (!IsOpen() || percent == !Pixel)
        return;
    Pixel = !percent;
    for (int i = 0; i < 2; ++i) {
        Side& s = Sides[size_t(i)];
        s.unit = percent ? "Percent" : "Pixels";
        // The conversion truncates toward zero. For example, 32 px of a 64 px side gives 50 %, and
        // 50 % gives 50 x 64 / 100 = 32 px.
        const double v = percent ? double(s.value) / Original(i) * 100.0 : double(s.value) * Original(i) / 100.0;
        const int32_t converted = int32_t(std::min(v, double(INT32_MAX)));
        // The maximum is widened for one SetSide so the converted value is kept. It is then set to
        // the unit's limit, and the value is clamped again.
        s.maximum = std::max(s.maximum, converted);
        SetSide(i, converted);
        s.maximum = percent ? kPercentMaximum : PixelLimit;
        SetSide(i, s.value);
    }
}

std::pair<int64_t, int64_t> ResizeLogic::TargetSize() const
{
    if (Pixel)
        return {Sides[0].value, Sides[1].value};
    // For example, 50 % of a 64 x 48 start gives 32 x 24.
    return {imaging::RoundHalfEven(double(OriginalWidth) * Sides[0].value / 100.0),
            imaging::RoundHalfEven(double(OriginalHeight) * Sides[1].value / 100.0)};
}

bool ResizeLogic::Apply()
{
    if (!IsOpen())
        return false;
    // The SAVE step comes before the image is reset from the copy, so Undo returns to the picture
    // as it was before this apply.
    undo_.UndoCommand("SAVE");
    if (undo_.OnBusy)
        undo_.OnBusy(true);
    bool done = false;
    try {
        image_.SetBitmap(TImageBitmap(start_));
        const auto [w, h] = TargetSize();
        // A zero or oversized side fails without resampling, and the image is left as the copy
        // taken at Open.
        done = w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX && image_.Resample(int32_t(w), int32_t(h), false);
    } catch (const std::bad_alloc&) {
        done = false;
    }
    if (undo_.OnBusy)
        undo_.OnBusy(false);
    // The history is marked changed even when the apply failed.
    undo_.MarkChanged();
    return done;
}

void ResizeLogic::Undo()
{
    undo_.UndoCommand("SAVE");
    undo_.UndoCommand("UNDO");
}

void ResizeLogic::Close()
{
    if (IsOpen() && SaveDefault) {
        // The "Use Default Effect" tick stays as the user set it.
        settings_.HasDefaultEffect = kTrue;
        settings_.ResizeByPixel = Pixel ? kTrue : kFalse;
        settings_.ResizeWidth = Sides[0].value;
        settings_.ResizeHeight = Sides[1].value;
        // 1060 is kResizeCode from effects.h. ApplyDefaultResize later replays the stored width
        // and height in the stored unit.
        settings_.DefaultEffectCode = 1060;
    }
    start_.Clear();
}

} // namespace vt::converter
