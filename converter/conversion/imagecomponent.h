// The imaging component the converter hosts: one image, a selection, the
// pixel under the last click, and the calls the converter makes on it
// (load, save in ten formats, clipboard, resample, rotate). This class holds
// the state and does the work; TImageComponentWidget shows it on screen and
// reports the pointer events. Nothing here needs a display.
#pragma once

#include "codecs/imageio/bitmap.h"
#include "codecs/imageio/params.h"
#include "codecs/imageio/stream.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace vt::converter {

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

class TImageComponent {
public:
    explicit TImageComponent(int index = 0) : index_(index) {}
    virtual ~TImageComponent() = default;

    int Index() const { return index_; }

    // Properties.
    int32_t ImageWidth() const { return bitmap_.Empty() ? 0 : bitmap_.Width(); }
    int32_t ImageHeight() const { return bitmap_.Empty() ? 0 : bitmap_.Height(); }
    // Inclusive rectangle; all four are -1 when there is no selection.
    int32_t SelectionLeft() const { return selLeft_; }
    int32_t SelectionRight() const { return selRight_; }
    int32_t SelectionTop() const { return selTop_; }
    int32_t SelectionBottom() const { return selBottom_; }
    bool HasSelection() const { return selLeft_ >= 0 && selRight_ >= selLeft_ && selTop_ >= 0 && selBottom_ >= selTop_; }
    int32_t PointerX() const { return pointerX_; }
    int32_t PointerY() const { return pointerY_; }
    // 1: a loaded image is shown at its own size, scrolled when larger.
    int LoadDisplayMode = 0;
    // 2: the view fits the image into the window (viewer windows).
    int ViewerDisplayMode = 0;

    // Calls. Each returns whether it worked; a failed call leaves the image
    // as it was and ErrorText() says why.
    void ClearImage();
    bool LoadFromFile(const std::string& path);
    bool PasteFromClipboard();
    bool CopyToClipboard();
    bool CopySelection();
    void ClearSelection();
    void BeginPointerAction();
    bool CaptureScreen();
    // With |displayOnly| only the view's zoom changes.
    bool Resample(int32_t width, int32_t height, bool displayOnly);
    // -90 turns right, +90 left; other angles widen the image and fill the
    // uncovered corners with |background|.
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

    // For the view and the pointer handling of the widget.
    void SetSelection(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetPointer(int32_t x, int32_t y);
    // Shown size; differs from the image size after a display-only resample.
    int32_t DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : ImageWidth(); }
    int32_t DisplayHeight() const { return displayHeight_ > 0 ? displayHeight_ : ImageHeight(); }

    TImageBitmap& Bitmap() { return bitmap_; }
    const TImageBitmap& Bitmap() const { return bitmap_; }
    // Replaces the image (effects, tests); the view is told.
    void SetBitmap(TImageBitmap bitmap);
    QImage ToImage() const;
    QImage SelectionImage() const;
    const std::string& ErrorText() const { return error_; }

    // Called after every change of the image or the selection.
    std::function<void()> OnChanged;
    // Where clipboard calls go; null means the system clipboard.
    ClipboardPort* Clipboard = nullptr;

private:
    bool Fail(const std::string& reason);
    bool SaveFormat(int32_t formatId, const std::string& path, const std::function<void(TImageParams&)>& options);
    bool SaveWith(const std::string& path, const std::function<bool(TStream&, std::string&)>& write);
    void Changed();
    ClipboardPort& Board();

    int index_;
    TImageBitmap bitmap_;
    int32_t selLeft_ = -1, selRight_ = -1, selTop_ = -1, selBottom_ = -1;
    int32_t pointerX_ = 0, pointerY_ = 0;
    int32_t displayWidth_ = 0, displayHeight_ = 0;
    std::string error_;
};

} // namespace vt::converter
