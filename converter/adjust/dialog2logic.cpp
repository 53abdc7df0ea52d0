/*
 * Implements the effect dialog's rules on top of the export image. Open copies the export image
 * into source_, and every later Apply starts from that copy, so repeated runs never stack. Slider
 * and box changes go through SetValue, which clamps the value and formats the box. In drag mode a
 * move either runs on a small cached previewSource_ while the thumb is dragged, or re-applies to
 * the export image once it is released. running_ is shared by every entry point: it blocks
 * re-entry while an effect runs. Open must come first; until it does, and after Close, effect_ is
 * null and most calls do nothing.
 */
#include "dialog2logic.h"

#include "converter/conversion/imagecomponent.h"
#include "imaging/resample.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vt::converter {

namespace {

// The value boxes of these effects go back to 0 on "Undo".
bool ResetOnUndo(int code)
{
    // These codes are Contrast / Brightness, Arbitrary Rotate, Colorize, Color Balance and Tweak
    // Gamma in the effect table.
    return code == 1 || code == 107 || code == 200 || code == 204 || code == 205;
}

// The leading number of |text| (blanks and a sign allowed), 0 when there is
// none, as the value boxes read it. Out-of-range values saturate.
long ReadNumber(const std::string& text)
{
    // Only spaces are skipped here; strtol itself also skips other whitespace and takes the sign.
    // For example, " +12abc" reads 12, and "abc" reads 0 because end stays at p.
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    return end == p ? 0 : v;
}

} // namespace

Dialog2Logic::Dialog2Logic(TImageComponent& exportImage, UndoHistory& undo, SettingsRecord& settings,
                           WorkProgress& progress, const int32_t& transparentColour)
    : image_(exportImage), undo_(undo), settings_(settings), progress_(progress), transparent_(transparentColour)
{
}

bool Dialog2Logic::Open(const TEffectInfo& effect)
{
    // OneShot, MaskEllipse, Resize and Nothing items are rejected, and so is any Open while a run
    // is in progress. In each of these cases the early return happens before any member is
    // touched.
    if ((effect.kind != TEffectKind::Slider && effect.kind != TEffectKind::Pixel) || image_.ImageWidth() == 0 ||
        running_)
        return false;
    try {
        source_ = image_.Bitmap();
    } catch (const std::bad_alloc&) {
        source_.Clear();
        return false;
    }
    // A new source makes any cached preview copy and preview result stale.
    previewSource_.Clear();
    preview_.Clear();
    // effect_ must be set before SetValue below, because BoxText reads it through SignedBoxes.
    effect_ = &effect;
    code_ = effect.code;

    // Rows are indexed by slider count. A single slider uses the middle slot, which is why
    // ValueLabel reads Sliders[1] and One() puts its label in the middle. The clamp keeps odd
    // counts on a valid row.
    static constexpr int kVisible[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        Slider& s = Sliders[size_t(i)];
        // Hidden sliders keep value 0 and box "0", so Values() passes 0 for them.
        s = Slider{};
        s.value = 0;
        s.box = "0";
        s.visible = kVisible[std::clamp(effect.sliders, 0, 3)][i] != 0;
        if (!s.visible)
            continue;
        s.label = effect.labels[size_t(i)];
        s.minimum = effect.minimum;
        s.maximum = effect.maximum;
        // For example, Tweak Gamma starts at 15 within 1..30. Code 205 has signed boxes, so the
        // box reads "+15".
        SetValue(i, effect.initial);
    }
    TickVisible = code_ == 117;
    TickText = TickVisible ? "Monochromatic" : "Transparent";
    Tick = false;
    const bool pixel = effect.kind == TEffectKind::Pixel;
    DragText = effect.sliders >= 2 || pixel ? "Apply when sliders being dragged" : "Apply when slider being dragged";
    Drag = false;
    // The box is hidden for codes 12 (Diffuse) and 114 (Wave), and for every pixel effect.
    SaveDefaultVisible = !(code_ == 12 || code_ == 114 || pixel);
    SaveDefault = false;
    return true;
}

std::string Dialog2Logic::Caption() const
{
    if (!effect_)
        return {};
    if (effect_->IsEffectsGroup())
        return "Effects - " + effect_->EffectCaption();
    // For example, "Filters - Color - Colorize". The Effects group drops the group name and the
    // '&' marks instead: "Effects - Arbitrary Rotate".
    return std::string("Filters - ") + effect_->group + " - " + effect_->EffectCaption();
}

bool Dialog2Logic::SignedBoxes() const
{
    return effect_ && (effect_->sliders >= 2 || code_ == 205 || code_ == 107);
}

std::string Dialog2Logic::BoxText(int value) const
{
    if (SignedBoxes() && value > 0)
        return "+" + std::to_string(value);
    return std::to_string(value);
}

std::string Dialog2Logic::ValueLabel() const
{
    // Tweak Gamma at 15 reads "15 %", Arbitrary Rotate at 30 reads "Degree 30", and Blur at 3
    // reads plain "3".
    if (!effect_ || effect_->sliders != 1)
        return {};
    const int v = Sliders[1].value;
    if (code_ == 107)
        return "Degree " + std::to_string(v);
    if (code_ == 205 || code_ == 114 || code_ == 117 || effect_->kind == TEffectKind::Pixel)
        return std::to_string(v) + " %";
    return std::to_string(v);
}

bool Dialog2Logic::UndoEnabled() const
{
    return undo_.UndoAvailable;
}

std::string Dialog2Logic::HelpTopic() const
{
    std::string topic = "2-1.htm#";
    if (!effect_)
        return topic;
    const std::string group = effect_->group;
    const int i = effect_->menuIndex;
    // Menu indices up to 3 give 1, indices 4 to 12 give 2, and 13 or above give 3. For example,
    // Distort Wind at index 13 gives "di3".
    auto three = [i](const char* prefix) { return std::string(prefix) + (i <= 3 ? "1" : i < 13 ? "2" : "3"); };
    if (group == "Effects")
        return topic + "e3";
    if (group == "Color")
        return topic + (i <= 4 ? "co1" : "co2");
    if (group == "Outline")
        return topic + (i <= 3 ? "ou1" : "ou2");
    if (group == "Distort")
        return topic + three("di");
    if (group == "Stylize")
        return topic + three("st");
    if (group == "Buttonize")
        return topic + (i <= 1 ? "bu1" : "bu2");
    return topic + "ot1";
}

TEffectValues Dialog2Logic::Values() const
{
    TEffectValues v;
    v.p1 = Sliders[0].value;
    v.p2 = Sliders[1].value;
    v.p3 = Sliders[2].value;
    v.tick = Tick;
    v.background = EffectBackground(transparent_);
    return v;
}

void Dialog2Logic::SetValue(int index, int value)
{
    Slider& s = Sliders[size_t(index)];
    s.value = std::clamp(value, s.minimum, s.maximum);
    s.box = BoxText(s.value);
}

void Dialog2Logic::SliderChanged(int index, int value, bool dragging)
{
    // Out-of-range or hidden indices are ignored, as are calls made before Open.
    if (!effect_ || index < 0 || index > 2 || !Sliders[size_t(index)].visible)
        return;
    SetValue(index, value);
    // Without drag mode, or during a run, only the value and its box change.
    if (!Drag || running_)
        return;
    if (dragging) {
        // The reduced copy is built once and reused until the preview box size changes or the
        // dialog reopens.
        MakePreviewSource();
        if (previewSource_.Empty())
            return;
        TImageComponent scratch(1);
        scratch.Clipboard = image_.Clipboard;
        try {
            scratch.SetBitmap(previewSource_);
        } catch (const std::bad_alloc&) {
            return;
        }
        // running_ is set so that Apply, Undo and Open refuse to start while the preview effect
        // runs.
        running_ = true;
        RunEffectCode(scratch, code_, Values());
        running_ = false;
        // Only the preview changes here; the export image and the undo history are untouched.
        preview_ = std::move(scratch.Bitmap());
        if (OnPreview)
            OnPreview();
        return;
    }
    // The first live change keeps the state before it as a snapshot.
    if (!UndoEnabled()) {
        undo_.MarkChanged();
        undo_.UndoCommand("SAVE");
    }
    // live=true makes Apply skip its own snapshot.
    Apply(true);
}

bool Dialog2Logic::BoxTyped(int index, const std::string& text)
{
    if (!effect_ || index < 0 || index > 2 || !Sliders[size_t(index)].visible)
        return true;
    const Slider& s = Sliders[size_t(index)];
    const long typed = ReadNumber(text);
    // With range 1..30, "45" puts in 30 and returns false. "abc" reads 0, which clamps to 1, and
    // also returns false. The call does not pass dragging, so in drag mode a typed value runs on
    // the export image.
    const bool inRange = typed >= s.minimum && typed <= s.maximum;
    SliderChanged(index, int(std::clamp<long>(typed, s.minimum, s.maximum)));
    return inRange;
}

void Dialog2Logic::SetDrag(bool on)
{
    Drag = on;
    // Only ticking the box takes a snapshot; unticking it does not.
    if (on)
        undo_.UndoCommand("SAVE");
}

TRunResult Dialog2Logic::Apply(bool live)
{
    if (!effect_ || running_)
        return TRunResult::Failed;
    if (!live)
        undo_.UndoCommand("SAVE");
    preview_.Clear();
    running_ = true;
    // rows is 0 when the export image has no height.
    const int32_t rows = image_.ImageHeight() > 0 ? source_.Height() : 0;
    progress_.ShowWorkProgress(code_ == imaging::kPixelWave ? 2 * rows : rows);
    TRunResult result = TRunResult::Failed;
    try {
        // Every run starts again from the picture taken at opening.
        image_.SetBitmap(TImageBitmap(source_));
        // If OnProgress returns false, the engine stops with Cancelled and leaves the source copy
        // set just above in place.
        result = RunEffectCode(image_, code_, Values(), [this](int32_t done, int32_t total) {
            progress_.Advance(done);
            return OnProgress ? OnProgress(done, total) : true;
        });
    } catch (const std::bad_alloc&) {
        result = TRunResult::Failed;
    }
    // These steps run after success, failure and cancel alike, so the bar is always hidden and
    // running_ is always cleared. The image is marked changed even on failure, because SetBitmap
    // has already replaced it.
    progress_.HideWorkProgress();
    running_ = false;
    undo_.MarkChanged();
    if (OnImageChanged)
        OnImageChanged();
    return result;
}

void Dialog2Logic::Undo()
{
    if (!effect_ || running_)
        return;
    // A snapshot is taken before stepping back.
    undo_.UndoCommand("SAVE");
    undo_.UndoCommand("UNDO");
    preview_.Clear();
    if (ResetOnUndo(code_))
        for (int i = 0; i < 3; ++i)
            if (Sliders[size_t(i)].visible)
                SetValue(i, 0);
    if (OnImageChanged)
        OnImageChanged();
}

void Dialog2Logic::Close()
{
    // The default is stored only when the box is both visible and ticked. Close always clears
    // effect_, so later calls do nothing until the next Open.
    if (effect_ && SaveDefaultVisible && SaveDefault)
        StoreDefaultEffect(settings_, code_, Values());
    effect_ = nullptr;
    code_ = kNoEffect;
    source_.Clear();
    previewSource_.Clear();
    preview_.Clear();
}

void Dialog2Logic::SetPreviewBox(int width, int height)
{
    // Sizes are held to at least 16. A change of size drops the cached copy, so the next drag
    // resamples.
    width = std::max(width, 16);
    height = std::max(height, 16);
    if (width != previewWidth_ || height != previewHeight_)
        previewSource_.Clear();
    previewWidth_ = width;
    previewHeight_ = height;
}

void Dialog2Logic::MakePreviewSource()
{
    if (!previewSource_.Empty() || source_.Empty())
        return;
    // For example, a 2560x1024 source in a 1280x1024 box gives min(1, 0.5, 1.0) = 0.5, so the copy
    // is 1280x512. A ratio of 1 means the source already fits and is copied whole.
    const double ratio =
        std::min({1.0, double(previewWidth_) / source_.Width(), double(previewHeight_) / source_.Height()});
    try {
        if (ratio >= 1.0) {
            previewSource_ = source_;
            return;
        }
        // Adding 0.5 rounds to the nearest size, and max keeps each side at least 1. For example,
        // a side of 4 at ratio 0.1 gives 0.9, which truncates to 0 and is raised to 1.
        const int32_t w = std::max<int32_t>(1, int32_t(source_.Width() * ratio + 0.5));
        const int32_t h = std::max<int32_t>(1, int32_t(source_.Height() * ratio + 0.5));
        // An empty previewSource_ after a failure tells SliderChanged to skip the preview.
        if (!imaging::ResampleInto(source_, previewSource_, w, h, imaging::TResampleFilter::Triangle))
            previewSource_.Clear();
    } catch (const std::bad_alloc&) {
        previewSource_.Clear();
    }
}

} // namespace vt::converter
