/*
 * Builds the fixed effect table and looks items up in it, by code or by menu group and index. Each
 * item records its kind, caption, slider count, labels, range and initial value. RunEffectCode
 * runs an effect: component effects are passed to CallComponentEffect, and pixel effects run
 * through the engine into a copy that replaces the image only on success. The default-effect
 * functions store dialog values into SettingsRecord, replay them on an image, and describe them as
 * text. Resize is kept apart: its default uses the settings' resize fields instead of the slider
 * parameters.
 */
#include "effects.h"

#include "imaging/common.h"

#include <new>

namespace vt::converter {

namespace {

using K = TEffectKind;

// A OneShot item has no sliders and no range; Dialog2Logic::Open rejects this kind.
TEffectInfo OneShot(const char* group, int index, const char* caption, int code)
{
    return {K::OneShot, code, group, index, caption, 0, {"", "", ""}, 0, 0, 0};
}

// The single label goes in the middle slot, matching the {0,1,0} visibility row in
// Dialog2Logic::Open.
TEffectInfo One(K kind, const char* group, int index, const char* caption, int code, const char* label, int lo,
                int hi, int initial)
{
    return {kind, code, group, index, caption, 1, {"", label, ""}, lo, hi, initial};
}

TEffectInfo Two(const char* group, int index, const char* caption, int code, const char* first, const char* second,
                int lo, int hi, int initial)
{
    return {K::Slider, code, group, index, caption, 2, {first, second, ""}, lo, hi, initial};
}

TEffectInfo Three(const char* group, int index, const char* caption, int code, std::array<const char*, 3> labels,
                  int lo, int hi, int initial)
{
    return {K::Slider, code, group, index, caption, 3, labels, lo, hi, initial};
}

// A Hidden item has kind Nothing and code kNoEffect. FindEffect never returns it, but FindMenuItem
// can.
TEffectInfo Hidden(const char* group, int index)
{
    return {K::Nothing, kNoEffect, group, index, "", 0, {"", "", ""}, 0, 0, 0};
}

const char* const kDepth = " Depth:";

std::vector<TEffectInfo> BuildTable()
{
    // Gaps in the menu indices, such as Color 5, have no row, so FindMenuItem returns null for
    // them. FindEffect returns the first row with a given code, so the order of rows matters.
    return {
        Three("Color", 0, "Colorize", 200, {"Hue", "Saturation", "Luminance"}, -250, 250, 0),
        Three("Color", 1, "Color Balance", 204, {"Red", "Green", "Blue"}, -250, 250, 0),
        Two("Color", 2, "Contrast / Brightness", 1, "Brightness", "Contrast", -100, 100, 0),
        One(K::Slider, "Color", 3, "Tweak Gamma", 205, "Gamma:", 1, 30, 15),
        OneShot("Color", 4, "GrayScale", 1004),
        OneShot("Color", 6, "Swap Red Blue", 1006),
        OneShot("Color", 7, "Swap Red Green", 1007),
        OneShot("Color", 8, "Swap Green Blue", 1008),

        One(K::Slider, "Outline", 0, "Blur", 9, "Depth:", 0, 10, 1),
        One(K::Slider, "Outline", 1, "Soften", 206, "", 0, 10, 1),
        One(K::Slider, "Outline", 2, "Sharpen", 10, "", 0, 10, 1),
        OneShot("Outline", 4, "High-Pass", 1014),
        OneShot("Outline", 5, "Anti Alias", 1015),
        OneShot("Outline", 6, "Find Edges", 1016),
        OneShot("Outline", 7, "Enhance Edge", 1017),
        {K::MaskEllipse, kNoEffect, "Outline", 8, "Mask Ellipse", 0, {"", "", ""}, 0, 0, 0},

        One(K::Slider, "Distort", 0, "Ripple : Sine", 210, "", 1, 20, 1),
        One(K::Slider, "Distort", 1, "Ripple : Tooth", 211, "", 1, 20, 1),
        One(K::Slider, "Distort", 2, "Ripple : Random", 212, "", 1, 20, 1),
        One(K::Slider, "Distort", 3, "Ripple : Triangle", 213, "", 1, 20, 1),
        One(K::Slider, "Distort", 5, "Shake : UpDown", 215, "", 5, 100, 5),
        One(K::Slider, "Distort", 6, "Shake : LeftRight", 216, "", 5, 100, 5),
        OneShot("Distort", 7, "Stretch : UpLeft", 1027),
        OneShot("Distort", 8, "Stretch : UpRight", 1028),
        OneShot("Distort", 9, "Stretch : DownLeft", 1029),
        OneShot("Distort", 10, "Stretch : DownRight", 1030),
        One(K::Slider, "Distort", 13, "Wind", 217, "", 5, 50, 5),
        One(K::Slider, "Distort", 14, "Swirl", 218, "", 1, 300, 1),
        One(K::Slider, "Distort", 15, "Fish Eye", 219, "", 1, 300, 1),
        Two("Distort", 16, "Textured Glass", 220, "Scale", "Chaos", 1, 20, 10),

        Hidden("Stylize", 0),
        One(K::Slider, "Stylize", 1, "Emboss", 221, "", 0, 10, 1),
        One(K::Slider, "Stylize", 2, "Emboss [Color] ", 222, "", 0, 10, 1),
        One(K::Slider, "Stylize", 3, "Diffuse", 12, "", 0, 20, 5),
        Hidden("Stylize", 5),
        OneShot("Stylize", 6, "Negative", 1036),
        OneShot("Stylize", 7, "NeonTrace", 1037),
        One(K::Slider, "Stylize", 8, "Posterize", 230, "Bits:", 1, 4, 1),
        One(K::Slider, "Stylize", 9, "Solarize", 231, "", 1, 250, 100),
        One(K::Pixel, "Stylize", 10, "Black and White", 30, kDepth, 0, 200, 125),
        One(K::Pixel, "Stylize", 13, "Heat", 19, kDepth, 0, 200, 100),
        One(K::Pixel, "Stylize", 14, "Night", 20, kDepth, 0, 200, 100),
        One(K::Pixel, "Stylize", 15, "Ice", 21, kDepth, 0, 200, 75),
        One(K::Pixel, "Stylize", 16, "Aqua ", 22, kDepth, 0, 200, 100),
        One(K::Pixel, "Stylize", 17, "Strange", 23, kDepth, 0, 200, 100),
        One(K::Pixel, "Stylize", 18, "Darkness", 24, kDepth, 0, 200, 100),
        One(K::Pixel, "Stylize", 19, "Africa", 25, kDepth, 0, 200, 100),

        One(K::Slider, "Buttonize", 0, "Buttonize : Smooth", 240, "", 0, 100, 40),
        Two("Buttonize", 1, "Buttonize : Simple", 241, "Depth", "Weight", 0, 100, 40),
        Two("Buttonize", 3, "Buttonize : Ellipse1", 243, "Depth", "Weight", 0, 100, 40),
        Two("Buttonize", 4, "Buttonize : Ellipse2", 244, "Depth", "Weight", 0, 100, 40),
        Two("Buttonize", 5, "Buttonize : Ellipse3", 245, "Depth", "Weight", 0, 100, 40),

        One(K::Pixel, "Others", 0, "Rects", 27, "", 0, 100, 100),
        One(K::Pixel, "Others", 1, "Comic", 28, "", 0, 200, 100),
        One(K::Pixel, "Others", 2, "Crazy Lines", 29, "", 0, 200, 100),

        OneShot("Effects", 0, "Rotate 90 &Right", 1040),
        OneShot("Effects", 1, "Rotate 90 &Left", 1041),
        One(K::Slider, "Effects", 2, "&Arbitrary Rotate", 107, "Angle:", 0, 360, 0),
        OneShot("Effects", 4, "Flip &Horizontal", 1044),
        OneShot("Effects", 5, "Flip &Vertical", 1045),
        One(K::Pixel, "Effects", 7, "Wave", 114, "", 0, 200, 100),
        One(K::Slider, "Effects", 8, "Tile&1", 250, "", 1, 100, 50),
        One(K::Slider, "Effects", 9, "Tile&2", 251, "", 1, 100, 50),
        Two("Effects", 10, "&Mosaic", 252, "Width", "Height", 2, 20, 5),
        One(K::Slider, "Effects", 11, "Add &Noise", 117, "Percent:", 0, 100, 30),
        OneShot("Effects", 13, "Reflect [Lef&tRight]", 1053),
        OneShot("Effects", 14, "Reflect [Up&Down]", 1054),
        {K::Resize, kResizeCode, "Effects", 16, "Re&size", 0, {"", "", ""}, 0, 0, 0},
        // The hidden Distort item 12 is Wave as well; the Effects item above
        // is the one found by code.
        One(K::Pixel, "Distort", 12, "Wave", 114, "", 0, 200, 100),
    };
}

// For example, a width of 333 at 50 % is 166.5 before imaging::RoundHalfEven rounds it.
int64_t RoundedPercent(int32_t size, int32_t percent)
{
    return imaging::RoundHalfEven(double(size) * double(percent) / 100.0);
}

} // namespace

std::string TEffectInfo::EffectCaption() const
{
    std::string s;
    // Every '&' is dropped: "&Arbitrary Rotate" becomes "Arbitrary Rotate" and "Tile&1" becomes
    // "Tile1".
    for (const char* p = caption; *p; ++p)
        if (*p != '&')
            s += *p;
    return s;
}

bool TEffectInfo::IsEffectsGroup() const
{
    return std::string(group) == "Effects";
}

const std::vector<TEffectInfo>& EffectTable()
{
    // The table is built once, on the first call. It never changes afterwards, so pointers from
    // FindEffect and FindMenuItem stay valid for the whole program.
    static const std::vector<TEffectInfo> table = BuildTable();
    return table;
}

const TEffectInfo* FindEffect(int code)
{
    // This early return keeps the Hidden and Mask Ellipse rows, whose code is kNoEffect, from
    // matching.
    if (code == kNoEffect)
        return nullptr;
    for (const TEffectInfo& e : EffectTable())
        if (e.code == code)
            return &e;
    return nullptr;
}

const TEffectInfo* FindMenuItem(const std::string& group, int menuIndex)
{
    for (const TEffectInfo& e : EffectTable())
        if (e.group == group && e.menuIndex == menuIndex)
            return &e;
    return nullptr;
}

TRunResult RunEffectCode(TImageComponent& image, int code, const TEffectValues& values,
                         const imaging::TPixelProgress& progress)
{
    if (image.ImageWidth() == 0)
        return TRunResult::Failed;
    // Component effects act on the image directly, with no copy and no progress.
    if (IsComponentEffect(code))
        return CallComponentEffect(image, code, values) ? TRunResult::Done : TRunResult::Failed;
    // A code that is neither a component effect nor a pixel code fails.
    if (!IsPixelCode(code))
        return TRunResult::Failed;
    // The engine writes a copy, so a stopped or refused run leaves the image
    // as it was.
    const TImageBitmap& source = image.Bitmap();
    TImageBitmap target;
    try {
        target = source;
    } catch (const std::bad_alloc&) {
        return TRunResult::Failed;
    }
    // Only Rgb24 bitmaps are accepted; any other format fails and the image is left unchanged.
    if (target.PixelFormat() != TPixelFormat::Rgb24)
        return TRunResult::Failed;
    // Pixel effects have one slider, in the middle slot, so their value is p2. For example, Ice at
    // its initial 75 gives a depth of 0.75.
    const double depth = double(values.p2) / 100.0;
    // A false result means the run was stopped; the target is dropped and the image keeps its old
    // bitmap.
    if (!imaging::RunPixelEffect(source, target, code, depth, progress))
        return TRunResult::Cancelled;
    image.SetBitmap(std::move(target));
    return TRunResult::Done;
}

uint32_t EffectBackground(int32_t transparentColour)
{
    // -1 gives kWhite. Any other value keeps its low 24 bits, so 0x12345678 gives 0x345678.
    return transparentColour == -1 ? kWhite : uint32_t(transparentColour) & 0xFFFFFF;
}

bool ApplyDefaultResize(TImageComponent& image, const SettingsRecord& settings)
{
    if (image.ImageWidth() == 0)
        return false;
    // A nonzero ResizeByPixel means the fields are sizes in pixels. Otherwise they are
    // percentages: 640x480 at 50 and 50 gives 320x240.
    if (settings.ResizeByPixel != 0)
        return image.Resample(settings.ResizeWidth, settings.ResizeHeight, false);
    const int64_t w = RoundedPercent(image.ImageWidth(), settings.ResizeWidth);
    const int64_t h = RoundedPercent(image.ImageHeight(), settings.ResizeHeight);
    // A zero or negative result, or one too large for int32_t, fails before Resample is called.
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
        return false;
    return image.Resample(int32_t(w), int32_t(h), false);
}

bool ApplyDefaultEffect(TImageComponent& image, const SettingsRecord& settings, int32_t transparentColour)
{
    if (settings.HasDefaultEffect != kTrue)
        return false;
    if (settings.DefaultEffectCode == kResizeCode)
        return ApplyDefaultResize(image, settings);
    TEffectValues values;
    values.p1 = settings.DefaultEffectParam1;
    values.p2 = settings.DefaultEffectParam2;
    values.p3 = settings.DefaultEffectParam3;
    values.tick = settings.DefaultEffectTransparent != 0;
    values.background = EffectBackground(transparentColour);
    // Cancelled and Failed both count as not applied.
    return RunEffectCode(image, settings.DefaultEffectCode, values) == TRunResult::Done;
}

void StoreDefaultEffect(SettingsRecord& settings, int code, const TEffectValues& values)
{
    // "Use Default Effect/Filter Option" stays as the user set it: storing an
    // effect does not switch it on for every later conversion.
    settings.HasDefaultEffect = kTrue;
    // The code is narrowed to int16_t; every code in the table fits.
    settings.DefaultEffectCode = int16_t(code);
    // Codes of 1000 and above, the OneShot items, carry no slider values, so the stored parameters
    // from before are kept.
    if (code < 1000) {
        settings.DefaultEffectParam1 = int16_t(values.p1);
        settings.DefaultEffectParam2 = int16_t(values.p2);
        settings.DefaultEffectParam3 = int16_t(values.p3);
        settings.DefaultEffectTransparent = values.tick ? 1 : 0;
        settings.DefaultEffectAllColors = 0;
    }
}

std::string DefaultEffectText(const SettingsRecord& settings)
{
    if (settings.HasDefaultEffect != kTrue)
        return {};
    const int code = settings.DefaultEffectCode;
    if (code == kResizeCode) {
        // This yields "Resize 50 % x 50 %" for a percentage resize, or "Resize 640 x 480" for one
        // in pixels.
        const std::string unit = settings.ResizeByPixel != 0 ? "" : " %";
        return "Resize " + std::to_string(settings.ResizeWidth) + unit + " x " + std::to_string(settings.ResizeHeight) +
               unit;
    }
    const TEffectInfo* e = FindEffect(code);
    if (!e)
        return {};
    std::string text = e->EffectCaption();
    // Trailing blanks are trimmed, so "Aqua " becomes "Aqua".
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    // One-slider effects stored their value in the middle slot. For example, Tweak Gamma stored at
    // 15 reads "Tweak Gamma (15)".
    if (e->sliders == 1)
        text += " (" + std::to_string(settings.DefaultEffectParam2) + ")";
    else if (e->sliders == 2)
        text += " (" + std::to_string(settings.DefaultEffectParam1) + ", " +
                std::to_string(settings.DefaultEffectParam2) + ")";
    else if (e->sliders == 3)
        text += " (" + std::to_string(settings.DefaultEffectParam1) + ", " +
                std::to_string(settings.DefaultEffectParam2) + ", " + std::to_string(settings.DefaultEffectParam3) + ")";
    return text;
}

} // namespace vt::converter
