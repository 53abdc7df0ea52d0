/*
 * Holds the widget-free rules behind the New Image, Paper Size, Resample, Rotate Custom and
 * Black-and-White dialogs. New Image turns a preset or custom size plus a resolution and its unit
 * into pixels. Paper Size and Resample show fields in pixels or millimetres, derived from the
 * document's original size, with an optional aspect lock. The text parsers turn typed strings into
 * clamped values. All of these round through TruncPixels, and the millimetre conversions go
 * through UsableDpi.
 */
#include "dialogrules.h"

#include "editor/frame/bitmapops.h"
#include "imaging/paper.h"
#include "imaging/reduce.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vt::editor {

// A resolution of zero or less becomes kFallbackDpi (96), so the millimetre conversions never
// divide by zero.
int UsableDpi(int dpi) { return dpi > 0 ? dpi : kFallbackDpi; }

int TruncPixels(double value)
{
    // The slack lifts 147.99999999 (14.8 x 10) past 148 before truncation; on negative values it
    // pushes the other way, so -147.99999999 gives -148.
    constexpr double kSlack = 1e-9;
    const double t = std::trunc(value + (value >= 0 ? kSlack : -kSlack));
    // Clamping to ±2e9 keeps the cast to int in range for huge products.
    if (t > 2e9)
        return 2000000000;
    if (t < -2e9)
        return -2000000000;
    return static_cast<int>(t);
}

// Ties go to the even neighbour.
static int Nearest(double value) { return static_cast<int>(std::nearbyint(value)); }

// ---------------------------------------------------------------- New Image

namespace {
constexpr double kCmPerInch = 2.54;
constexpr double kMmPerInch = 25.4;

// w and h are in the unit named by kind; only Pixels entries are used as they stand.
struct Preset {
    const char* name;
    double w, h;
    enum Kind { Pixels, Inches, Cm } kind;
};
// Indexes here match PresetNames(), so kDefaultPreset 3 is the 320 x 240 entry.
const Preset kPresets[] = {
    {"32 x 32 Pixels", 32, 32, Preset::Pixels},
    {"160 x 120 Pixels", 160, 120, Preset::Pixels},
    {"320 x 200 Pixels", 320, 200, Preset::Pixels},
    {"320 x 240 Pixels", 320, 240, Preset::Pixels},
    {"512 x 482 Pixels", 512, 482, Preset::Pixels},
    {"640 x 350 Pixels", 640, 350, Preset::Pixels},
    {"720 x 348 Pixels", 720, 348, Preset::Pixels},
    {"800 x 600 Pixels", 800, 600, Preset::Pixels},
    {"1024 x 768 Pixels", 1024, 768, Preset::Pixels},
    {"1280 x 1024 Pixels", 1280, 1024, Preset::Pixels},
    {"Photo Size  3.5 x 5 Inches", 3.5, 5, Preset::Inches},
    {"Photo Size  4 x 6 Inches", 4, 6, Preset::Inches},
    {"Photo Size  5 x 7 Inches", 5, 7, Preset::Inches},
    {"Letter  8.5 x 11 Inches", 8.5, 11, Preset::Inches},
    {"Legal  8.5 x 14 Inches", 8.5, 14, Preset::Inches},
    {"A4  21 x 29.7 Cm", 21, 29.7, Preset::Cm},
    {"A5  14.8 x 21.5 Cm", 14.8, 21.5, Preset::Cm},
    {"B5  18.2 x 25.7 Cm", 18.2, 25.7, Preset::Cm},
};
constexpr int kPresetCount = int(sizeof kPresets / sizeof kPresets[0]);

// Kept parallel to ScreenNames().
const std::pair<int, int> kScreens[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1280}};

int InchesToPixels(double inches, int r, NewImageRules::ResolutionUnit unit)
{
    return TruncPixels(unit == NewImageRules::ResolutionUnit::PixelsPerInch ? inches * r : inches * r * kCmPerInch);
}
// A4's 21 cm at 72 pixels per inch gives 21 x 72 / 2.54 = 595.27, so 595.
int CmToPixels(double cm, int r, NewImageRules::ResolutionUnit unit)
{
    return TruncPixels(unit == NewImageRules::ResolutionUnit::PixelsPerInch ? cm * r / kCmPerInch : cm * r);
}
} // namespace

const std::vector<std::string>& NewImageRules::PresetNames()
{
    // Built once from kPresets, so names and sizes cannot drift apart.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Preset& p : kPresets)
            n.emplace_back(p.name);
        return n;
    }();
    return names;
}

const std::vector<std::string>& NewImageRules::ScreenNames()
{
    static const std::vector<std::string> names{" 640 x 480", " 800 x 600", " 1024 x 768", " 1280 x 1024", " 1600 x 1280"};
    return names;
}

std::pair<int, int> NewImageRules::ScreenSize(int index)
{
    // An out-of-range index takes the nearest end of the table instead of reading past it.
    return kScreens[std::clamp(index, 0, int(std::size(kScreens)) - 1)];
}

std::pair<int, int> NewImageRules::PresetPixels(int index, int r, ResolutionUnit unit)
{
    const Preset& p = kPresets[std::clamp(index, 0, kPresetCount - 1)];
    switch (p.kind) {
    case Preset::Inches: return {InchesToPixels(p.w, r, unit), InchesToPixels(p.h, r, unit)};
    case Preset::Cm: return {CmToPixels(p.w, r, unit), CmToPixels(p.h, r, unit)};
    case Preset::Pixels: break;
    }
    return {int(p.w), int(p.h)};
}

void NewImageRules::Recompute()
{
    // In standard mode the custom fields are ignored and the size comes only from the preset.
    if (standardSize) {
        std::tie(width, height) = PresetPixels(preset, resolution, resolutionUnit);
        return;
    }
    switch (customUnit) {
    // Custom pixel values are copied unclamped; only SetStandard clamps them.
    case Unit::Pixels: width = customWidth; height = customHeight; break;
    case Unit::Inches:
        width = InchesToPixels(customWidth, resolution, resolutionUnit);
        height = InchesToPixels(customHeight, resolution, resolutionUnit);
        break;
    case Unit::Cm:
        width = CmToPixels(customWidth, resolution, resolutionUnit);
        height = CmToPixels(customHeight, resolution, resolutionUnit);
        break;
    }
}

void NewImageRules::SetStandard(bool standard)
{
    standardSize = standard;
    if (!standard) {
        // Switching to Custom keeps the size currently shown, clamped to 1..10000. The unit
        // becomes Pixels because width and height are already pixels.
        customWidth = std::clamp(width, kMinSize, kMaxSize);
        customHeight = std::clamp(height, kMinSize, kMaxSize);
        customUnit = Unit::Pixels;
    }
    Recompute();
}

void NewImageRules::SwapOrientation()
{
    // Only the custom fields swap, so in standard mode Recompute restores the preset size and the
    // swap shows nothing.
    std::swap(customWidth, customHeight);
    Recompute();
}

TRGB NewImageRules::FillColor() const
{
    // A white canvas wins over black-and-white; black is used only when the canvas is not white.
    if (whiteCanvas)
        return MakeRGB(255, 255, 255);
    return blackAndWhite ? MakeRGB(0, 0, 0) : swatchColor;
}

int NewImageRules::DocumentDpi() const
{
    // 28 pixels per cm gives 28 x 2.54 = 71.12, truncated to 71 dpi.
    return resolutionUnit == ResolutionUnit::PixelsPerInch ? resolution : TruncPixels(resolution * kCmPerInch);
}

std::string NewImageRules::ImageSizeText() const
{
    return std::to_string(width) + " x " + std::to_string(height) + " Pixels";
}

std::string NewImageRules::FileSizeText(int64_t w, int64_t h, int bitsPerPixel)
{
    // 320 x 240 at 24 bits is 230400 bytes, shown as 225 kB. At 1 bit it is 9600 bytes, shown as 9
    // kB (integer division).
    const int64_t bytes = w * h * bitsPerPixel / 8;
    if (bytes < 1024)
        return std::to_string(bytes) + " Bytes";
    if (bytes < 1048576)
        return std::to_string(bytes / 1024) + " kB";
    return std::to_string(bytes / 1048576) + " MB";
}

std::string NewImageRules::FileSizeText() const { return FileSizeText(width, height, blackAndWhite ? 1 : 24); }

std::pair<int, int> NewImageRules::PreviewSize() const
{
    // The preview width of 160 stands for the chosen screen's width: with 1024 x 768, a 320 x 240
    // image previews at 50 x 37.
    const double scale = 160.0 / ScreenSize(screen).first;
    return {TruncPixels(width * scale), TruncPixels(height * scale)};
}

bool NewImageRules::ExceedsScreen() const
{
    const auto [sw, sh] = ScreenSize(screen);
    return width > sw || height > sh;
}

// --------------------------------------------------------------- Paper Size

const std::vector<std::string>& PaperSizeRules::PlacementNames()
{
    static const std::vector<std::string> names{" Top Left", " Top Center", " Top Right", " Center Left", " Centered",
                                                " Center Right", " Bottom Left", " Bottom Center", " Bottom Right"};
    return names;
}

void PaperSizeRules::Reset(int w, int h, int r)
{
    // The originals w0, h0 and r0 stay fixed, and every unit switch converts from them rather than
    // from the fields.
    w0 = w;
    h0 = h;
    r0 = r;
    widthField = currentWidth = w;
    heightField = currentHeight = h;
    unit = SizeUnit::Pixels;
    paperColor = MakeRGB(255, 255, 255);
    placement = Centered;
}

void PaperSizeRules::SetWidth(int value)
{
    widthField = value;
    // With w0 = 320 and h0 = 240, typing 100 sets the height to 75. Ties round to even, and the
    // result is held to 1..9999.
    if (keepAspect && w0 > 0)
        heightField = std::clamp(Nearest(double(value) / w0 * h0), kMinField, kMaxField);
}

void PaperSizeRules::SetHeight(int value)
{
    heightField = value;
    if (keepAspect && h0 > 0)
        widthField = std::clamp(Nearest(double(value) / h0 * w0), kMinField, kMaxField);
}

void PaperSizeRules::SetUnit(SizeUnit u)
{
    unit = u;
    // Changing the unit discards typed values. In millimetres, 320 px at 72 dpi shows 320 x 25.4 /
    // 72 = 112.
    if (u == SizeUnit::Pixels) {
        currentWidth = widthField = w0;
        currentHeight = heightField = h0;
    } else {
        const int r = UsableDpi(r0);
        currentWidth = widthField = TruncPixels(w0 * kMmPerInch / r);
        currentHeight = heightField = TruncPixels(h0 * kMmPerInch / r);
    }
}

std::pair<int, int> PaperSizeRules::ResultSize() const
{
    if (unit == SizeUnit::Pixels)
        return {widthField, heightField};
    const int r = UsableDpi(r0);
    // Converting back, 112 mm at 72 dpi is 317 px, so a round trip through millimetres can lose
    // pixels.
    return {TruncPixels(widthField * r / kMmPerInch), TruncPixels(heightField * r / kMmPerInch)};
}

std::pair<int, int> PaperSizeRules::Offset(Placement p, int w, int h, int sw, int sh)
{
    // The Placement value is passed to TPlacement by its number, so both enumerations must keep
    // the same order.
    int32_t x = 0, y = 0;
    imaging::PaperOrigin(w, h, sw, sh, imaging::TPlacement(int(p)), x, y);
    return {x, y};
}

bool PaperSizeRules::Compose(const TImageBitmap& source, TImageBitmap& result) const
{
    const auto [w, h] = ResultSize();
    // A non-positive result size refuses the compose and leaves the result untouched.
    if (w <= 0 || h <= 0)
        return false;
    // With no source, the result is blank paper of the result size in paperColor.
    if (source.Empty())
        return result.Allocate(w, h, TPixelFormat::Rgb24) && FillBitmap(result, paperColor);
    return imaging::ComposePaper(source, w, h, paperColor, imaging::TPlacement(int(placement)), result);
}

bool PaperSizeRules::PreviewPicture(const TImageBitmap& result, TImageBitmap& preview)
{
    // An empty result returns false without building a preview.
    return !result.Empty() &&
           imaging::PaperPreview(result, imaging::kPaperPreviewWidth, imaging::kPaperPreviewHeight, preview);
}

// ----------------------------------------------------------------- Resample

const std::vector<std::string>& ResampleRules::FilterNames()
{
    static const std::vector<std::string> names{" None", " Triangle", " Hermite", " Bell", " BSpline",
                                                " Lanczos3", " Mitchell", " Nearest", " Linear", " FastLinear"};
    return names;
}

void ResampleRules::Activate(int w, int h, int r)
{
    // Like PaperSizeRules::Reset, but the resolution is stored (0 becomes 96, then clamped to
    // 1..2400) and filter 0 is " None".
    w0 = w;
    h0 = h;
    widthField = currentWidth = w;
    heightField = currentHeight = h;
    resolution = std::clamp(UsableDpi(r), kMinResolution, kMaxResolution);
    widthPercent = heightPercent = 100;
    unit = SizeUnit::Pixels;
    filter = 0;
}

// The percentage is taken against the current value in the active unit: 100 of 320 gives 31. A
// current value of 0 reads as 100.
static int Percent(int value, int current) { return current > 0 ? TruncPixels(value * 100.0 / current) : 100; }

void ResampleRules::SetWidth(int value)
{
    widthField = value;
    widthPercent = Percent(value, currentWidth);
    // The linked height is recomputed from the pixel originals, and its percentage follows it.
    if (keepAspect && w0 > 0) {
        heightField = std::clamp(Nearest(double(value) / w0 * h0), kMinField, kMaxField);
        heightPercent = Percent(heightField, currentHeight);
    }
}

void ResampleRules::SetHeight(int value)
{
    heightField = value;
    heightPercent = Percent(value, currentHeight);
    if (keepAspect && h0 > 0) {
        widthField = std::clamp(Nearest(double(value) / h0 * w0), kMinField, kMaxField);
        widthPercent = Percent(widthField, currentWidth);
    }
}

void ResampleRules::SetUnit(SizeUnit u)
{
    unit = u;
    if (u == SizeUnit::Pixels) {
        currentWidth = widthField = w0;
        currentHeight = heightField = h0;
    } else {
        // This uses the stored resolution, which may have been edited since Activate, so the
        // millimetre fields follow the latest value.
        const int r = UsableDpi(resolution);
        currentWidth = widthField = TruncPixels(w0 * kMmPerInch / r);
        currentHeight = heightField = TruncPixels(h0 * kMmPerInch / r);
    }
    // Percentages restart at 100 because the fields now equal the current values.
    widthPercent = heightPercent = 100;
}

std::pair<int, int> ResampleRules::NewPixelSize(int w, int h, SizeUnit unit, int resolution)
{
    if (unit == SizeUnit::Pixels)
        return {w, h};
    // Millimetres go back to pixels at the same resolution: 100 mm at 96 dpi gives 377.
    const int r = UsableDpi(resolution);
    return {TruncPixels(w * r / kMmPerInch), TruncPixels(h * r / kMmPerInch)};
}

// ------------------------------------------------------------ Rotate Custom

int ParseAngle(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // strtol skips leading blanks, and the loop below allows trailing spaces. Empty text, other
    // trailing characters or overflow give 0, so "12abc" is 0, "400" is 359 and "-720" is -359.
    const long v = std::strtol(begin, &end, 10);
    while (end && *end == ' ')
        ++end;
    if (end == begin || (end && *end) || errno == ERANGE)
        return 0;
    return int(std::clamp<long>(v, kMinAngle, kMaxAngle));
}

// -------------------------------------------------- Convert to Black-and-White

void ThresholdToBilevel(const TImageBitmap& source, int t, TImageBitmap& result)
{
    const TPixelFormat f = source.PixelFormat();
    // Formats other than 24-bit and 8-bit return with the result left as it was.
    if (f != TPixelFormat::Rgb24 && f != TPixelFormat::Gray8)
        return;
    // The result is reallocated only when its size or format differs, so a repeated preview reuses
    // the same buffer.
    if (result.Width() != source.Width() || result.Height() != source.Height() ||
        result.PixelFormat() != TPixelFormat::Bilevel1) {
        if (!result.Allocate(source.Width(), source.Height(), TPixelFormat::Bilevel1))
            return;
    }
    imaging::ThresholdInto(source, t, result);
}

ThresholdEntry ParseThreshold(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    // Unlike ParseAngle, any trailing character (even a space) or empty text is refused, and the
    // message quotes the text as typed.
    if (text.empty() || end == begin || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return {std::nullopt, "'" + text + "' is not a valid integer value."};
    // An integer outside 0..255, such as 300, gets the range message instead.
    if (v < 0 || v > 255)
        return {std::nullopt, "Incorrect value. Threshold range: 0...255."};
    return {int(v), {}};
}

} // namespace vt::editor
