// The imaging component the converter hosts: one image, a selection, the
// pixel under the last click, and the calls the converter makes on it
// (load, save in ten formats, clipboard, resample, rotate, effects). This
// class holds the state and does the work on vt::imaging; the widget
// (TImageComponentWidget, an image view) shows it and reports the pointer
// events. Nothing here needs a display; the clipboard, screen and QImage
// calls are built apart (imagecomponent_qt.cpp), so the rest links without Qt.
#pragma once

#include "codecs/imageio/bitmap.h"
#include "codecs/imageio/metadata.h"
#include "codecs/imageio/params.h"
#include "codecs/imageio/stream.h"

#include <cstdint>
#include <functional>
#include <string>

// Only named here: the calls that use them are built with the window parts.
class QImage;
class QString;

namespace vt::converter {

struct NativeSaveOptions;

// The system clipboard as the component sees it (replaced in tests).
class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;
    virtual bool HasImage() const = 0;
    virtual QImage Image() const = 0;
    virtual void SetImage(const QImage& image) = 0;
    virtual bool HasText() const = 0;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
};

// The application's clipboard; needs a QGuiApplication.
ClipboardPort& SystemClipboard();

// Colours given as 32-bit RGB values: red in the low byte, then green, blue.
inline uint32_t RgbValue(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16); }
inline TRGB ToTRGB(uint32_t rgb) { return MakeRGB(uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)); }
inline constexpr uint32_t kWhite = 0xFFFFFF;

// Reads the formats no own codec handles (the extended formats); set once
// at start-up by a program that has them, before any picture is loaded.
using ExtendedPictureReader = std::function<bool(const std::string& path, TImageBitmap& bitmap, std::string& error)>;
void SetExtendedPictureReader(ExtendedPictureReader reader);

class TImageComponent {
public:
    explicit TImageComponent(int index = 0) : index_(index) {}
    virtual ~TImageComponent() = default;
    TImageComponent(const TImageComponent&) = delete;
    TImageComponent& operator=(const TImageComponent&) = delete;

    // Keeps the image in |storage| from now on (the image view's own bitmap,
    // so the picture is not held twice); the current image moves there.
    void UseStorage(TImageBitmap& storage);

    int Index() const { return index_; }

    // Properties.
    int32_t ImageWidth() const { return bitmap_->Empty() ? 0 : bitmap_->Width(); }
    int32_t ImageHeight() const { return bitmap_->Empty() ? 0 : bitmap_->Height(); }
    // Inclusive rectangle; all four are -1 when there is no selection.
    int32_t SelectionLeft() const { return selLeft_; }
    int32_t SelectionRight() const { return selRight_; }
    int32_t SelectionTop() const { return selTop_; }
    int32_t SelectionBottom() const { return selBottom_; }
    bool HasSelection() const { return selLeft_ >= 0 && selRight_ >= selLeft_ && selTop_ >= 0 && selBottom_ >= selTop_; }
    int32_t PointerX() const { return pointerX_; }
    int32_t PointerY() const { return pointerY_; }
    // Both modes show a loaded image at its own size, scrolled when larger and
    // centred when smaller; a display-only Resample changes the zoom until
    // the next change of the image.
    int LoadDisplayMode = 0;
    int ViewerDisplayMode = 0;

    // Calls. Each returns whether it worked; a failed call leaves the image
    // as it was and ErrorText() says why.
    void ClearImage();
    // Reads by the name's format; a file whose name lies about its content
    // is then read by its content (the codec library's detection), and one
    // no own codec recognises by the extended reader when one is set. The
    // reason shown for a failure is the first one.
    bool LoadFromFile(const std::string& path);
    bool PasteFromClipboard();
    bool CopyToClipboard();
    bool CopySelection();
    void ClearSelection();
    void BeginPointerAction();
    bool CaptureScreen();
    // Filtered (Lanczos when shrinking, Mitchell when enlarging). With
    // |displayOnly| only the view's zoom changes: the image is shown at the
    // smaller of the two ratios, so it keeps its proportions.
    bool Resample(int32_t width, int32_t height, bool displayOnly);
    // -90 turns right, +90 left; other angles widen the image and fill the
    // uncovered corners with |background| (edges antialiased).
    bool Rotate(double degrees, uint32_t background);
    bool SaveBMP(const std::string& path);
    bool SavePNG(const std::string& path);
    bool SaveWBMP(const std::string& path);
    bool SaveTIFF(const std::string& path);
    bool SaveEMF(const std::string& path);
    bool SaveWMF(const std::string& path);
    bool SaveTGA(const std::string& path);
    bool SaveJPEG(const std::string& path, int quality, bool grayscale, bool progressive);
    bool SaveGIF(const std::string& path, bool useTransparency, uint32_t& colour);
    bool SaveICO(const std::string& path, bool useTransparency, uint32_t colour);

    // Effects on the whole image. Parameters outside the effect dialog's
    // ranges are refused and leave the image as it was. The step filters do
    // one step per call.
    bool Colorize(int hue, int saturation, int luminance);
    bool ColorBalance(int red, int green, int blue);
    bool Brightness(int amount);
    bool Contrast(int amount);
    bool TweakGamma(float& gamma);
    bool GrayScale();
    bool SwapRedBlue();
    bool SwapRedGreen();
    bool SwapGreenBlue();
    bool BlurStep();
    bool SoftenStep();
    bool SharpenStep();
    bool HighPass();
    bool AntiAlias();
    bool FindEdges();
    bool EnhanceEdge();
    bool MaskEllipse(uint32_t& colour);
    bool RippleSine(int amplitude);
    bool RippleTooth(int amplitude);
    bool RippleRandom(int amplitude);
    bool RippleTriangle(int amplitude);
    bool ShakeUpDown(float amount);
    bool ShakeLeftRight(float amount);
    bool StretchUpLeft();
    bool StretchUpRight();
    bool StretchDownLeft();
    bool StretchDownRight();
    bool Wind(int strength);
    bool Swirl(int degrees);
    bool FishEye(float amount);
    bool TexturedGlass(float scale, int chaos);
    bool EmbossStep();
    bool EmbossColorStep();
    bool Diffuse(int amount);
    bool Negative();
    bool NeonTrace();
    bool Posterize(int bits);
    bool Solarize(int threshold);
    bool ButtonizeSmooth(int depth);
    bool ButtonizeSimple(int depth, int weight);
    bool ButtonizeEllipse1(int depth, int weight);
    bool ButtonizeEllipse2(int depth, int weight);
    bool ButtonizeEllipse3(int depth, int weight);
    bool FlipHorizontal();
    bool FlipVertical();
    bool Tile1(int percent);
    bool Tile2(int percent);
    bool Mosaic(int width, int height);
    bool AddNoise(int percent, bool monochromatic);
    bool ReflectLeftRight();
    bool ReflectUpDown();

    // For the view and the pointer handling of the widget.
    void SetSelection(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetPointer(int32_t x, int32_t y);
    // Shown size; differs from the image size after a display-only resample.
    int32_t DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : ImageWidth(); }
    int32_t DisplayHeight() const { return displayHeight_ > 0 ? displayHeight_ : ImageHeight(); }

    // Counts replacements of the image and display-only resamples: the view
    // sets its zoom again when it changes, and keeps it through effects.
    uint64_t Generation() const { return generation_; }

    TImageBitmap& Bitmap() { return *bitmap_; }
    const TImageBitmap& Bitmap() const { return *bitmap_; }
    // Replaces the image (effects, tests); the view is told.
    void SetBitmap(TImageBitmap bitmap);
    QImage ToImage() const;
    QImage SelectionImage() const;
    const std::string& ErrorText() const { return error_; }

    // Colour profile and metadata of the loaded file; the Save calls store
    // them where the format holds them. A new picture from elsewhere (paste,
    // capture, clear) has none.
    TPictureMetadata Metadata;

    // Called after every change of the image, the selection or the zoom.
    std::function<void()> OnChanged;
    // Where clipboard calls go; null means the system clipboard.
    ClipboardPort* Clipboard = nullptr;

private:
    bool Fail(const std::string& reason);
    bool SaveNative(int format, const std::string& path, const NativeSaveOptions& options);
    bool SaveWith(const std::string& path, const std::function<bool(TStream&, std::string&)>& write);
    // Runs |op| on the image; the image changes only when it succeeds.
    bool Apply(const char* name, const std::function<bool(TImageBitmap&)>& op);
    void Changed();
    ClipboardPort& Board();

    int index_;
    TImageBitmap own_;
    TImageBitmap* bitmap_ = &own_;
    int32_t selLeft_ = -1, selRight_ = -1, selTop_ = -1, selBottom_ = -1;
    int32_t pointerX_ = 0, pointerY_ = 0;
    int32_t displayWidth_ = 0, displayHeight_ = 0;
    uint64_t generation_ = 0;
    std::string error_;
};

} // namespace vt::converter
