// The rules of the editor's dialogs without widgets: New Image, Paper Size,
// Resample, Rotate Custom and Convert to Black-and-White. The widgets bind
// their controls to these classes.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <optional>
#include <string>
#include <vector>

namespace vt::editor {

// Used in place of a resolution of 0 (images read without one) in the
// millimetre conversions.
inline constexpr int kFallbackDpi = 96;
int UsableDpi(int dpi);

// Truncation that forgives the last bit of a product meant to be whole
// (14.8 x 10 must give 148, not 147).
int TruncPixels(double value);

// ---------------------------------------------------------------- New Image

class NewImageRules {
public:
    enum class Unit { Pixels = 0, Inches = 1, Cm = 2 };
    enum class ResolutionUnit { PixelsPerInch = 0, PixelsPerCm = 1 };

    static const std::vector<std::string>& PresetNames();
    static const std::vector<std::string>& ScreenNames();
    static constexpr int kDefaultPreset = 3;  // "320 x 240 Pixels"
    static constexpr int kDefaultScreen = 2;  // " 1024 x 768"
    static constexpr int kMinSize = 1, kMaxSize = 10000;
    static constexpr int kMinResolution = 1, kMaxResolution = 2400;

    // Controls.
    bool blackAndWhite = false;
    bool whiteCanvas = true;
    TRGB swatchColor = MakeRGB(192, 220, 192);
    bool standardSize = true;
    int preset = kDefaultPreset;
    int customWidth = 320;
    int customHeight = 240;
    Unit customUnit = Unit::Pixels;
    int resolution = 72;
    ResolutionUnit resolutionUnit = ResolutionUnit::PixelsPerInch;
    int screen = kDefaultScreen;

    // Results, kept up to date by Recompute().
    int width = 320;
    int height = 240;

    void Recompute();
    // "Standard" / "Custom" radio; Custom copies the size in, unit Pixels.
    void SetStandard(bool standard);
    void SwapOrientation();

    TPixelFormat PixelFormat() const { return blackAndWhite ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24; }
    TRGB FillColor() const;
    // The DPI a blank document gets: Pixels/Cm are converted to inches.
    int DocumentDpi() const;
    std::string CustomRadioCaption() const { return blackAndWhite ? "Black" : "Custom color"; }
    bool SwatchVisible() const { return !blackAndWhite; }
    bool SwatchEnabled() const { return !whiteCanvas; }

    std::string ImageSizeText() const;
    std::string FileSizeText() const;
    // The preview picture's size at the scale of the chosen screen.
    std::pair<int, int> PreviewSize() const;
    bool ExceedsScreen() const;

    // Preset |index| in pixels at the given resolution.
    static std::pair<int, int> PresetPixels(int index, int resolution, ResolutionUnit unit);
    static std::string FileSizeText(int64_t width, int64_t height, int bitsPerPixel);
    static std::pair<int, int> ScreenSize(int index);
};

// --------------------------------------------------------------- Paper Size

enum class SizeUnit { Pixels = 0, Millimeters = 1 };

class PaperSizeRules {
public:
    enum Placement { TopLeft, TopCenter, TopRight, CenterLeft, Centered, CenterRight, BottomLeft, BottomCenter, BottomRight };
    static const std::vector<std::string>& PlacementNames();
    static constexpr int kMinField = 1, kMaxField = 9999;

    // Reset: fields and current values from the document, pixels, white,
    // centred.
    void Reset(int w0, int h0, int r0);
    void SetWidth(int value);
    void SetHeight(int value);
    void SetUnit(SizeUnit unit);

    int w0 = 0, h0 = 0, r0 = 0;
    int widthField = 0, heightField = 0;
    int currentWidth = 0, currentHeight = 0;
    SizeUnit unit = SizeUnit::Pixels;
    bool keepAspect = true;
    Placement placement = Centered;
    TRGB paperColor = MakeRGB(255, 255, 255);

    // The new size in pixels.
    std::pair<int, int> ResultSize() const;
    // Where the source's top-left corner lands on the paper.
    static std::pair<int, int> Offset(Placement p, int w, int h, int w0, int h0);
    // The paper with the source drawn on it. The result is 24-bit; a 1-bit
    // source gives a 1-bit result.
    bool Compose(const TImageBitmap& source, TImageBitmap& result) const;
    // The preview picture: the result scaled into 318 x 175 inside a
    // 1-pixel black border.
    static bool PreviewPicture(const TImageBitmap& result, TImageBitmap& preview);
};

// ----------------------------------------------------------------- Resample

class ResampleRules {
public:
    static const std::vector<std::string>& FilterNames();
    static constexpr int kMinField = 1, kMaxField = 9999;
    static constexpr int kMinResolution = 1, kMaxResolution = 2400;

    void Activate(int w0, int h0, int r0);
    void SetWidth(int value);
    void SetHeight(int value);
    void SetUnit(SizeUnit unit);

    int w0 = 0, h0 = 0;
    int widthField = 0, heightField = 0;
    int currentWidth = 0, currentHeight = 0;
    int widthPercent = 100, heightPercent = 100;
    SizeUnit unit = SizeUnit::Pixels;
    bool keepAspect = true;
    int resolution = 72;
    int filter = 0;

    // The pixel size the document is resampled to.
    std::pair<int, int> NewSize() const { return NewPixelSize(widthField, heightField, unit, resolution); }
    static std::pair<int, int> NewPixelSize(int w, int h, SizeUnit unit, int resolution);
};

// ------------------------------------------------------------ Rotate Custom

inline constexpr int kMinAngle = -359, kMaxAngle = 359;
// The angle an edit text stands for: not a number counts as 0; numbers
// are held to -359 ... 359.
int ParseAngle(const std::string& text);

// -------------------------------------------------- Convert to Black-and-White

inline constexpr int kDefaultThreshold = 128;
// Fills |result| (allocated as 1 bit a pixel of the source size when it is
// not) from |source|: 24-bit pixels are black when blue + green + red is
// below 3 T, 8-bit ones when the value is below T. Other formats leave the
// result as it is.
void ThresholdToBilevel(const TImageBitmap& source, int threshold, TImageBitmap& result);

// The threshold edit: the value typed, or the message refusing it.
struct ThresholdEntry {
    std::optional<int> value;
    std::string message;
};
ThresholdEntry ParseThreshold(const std::string& text);

} // namespace vt::editor
