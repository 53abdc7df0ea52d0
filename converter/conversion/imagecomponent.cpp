#include "imagecomponent.h"

#include "icowriter.h"
#include "wbmp.h"

#include "codecs/imageio/formats.h"
#include "codecs/imageio/imageio.h"
#include "views/bitmapimage.h"
#ifdef VT_HAVE_METAFILE
#include "codecs/metafile/metafile.h"
#endif

#include <QClipboard>
#include <QMimeData>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vt::converter {

namespace {

class QtClipboard : public ClipboardPort {
public:
    bool HasImage() const override { return Board() && Board()->mimeData() && Board()->mimeData()->hasImage(); }
    QImage Image() const override { return Board() ? Board()->image() : QImage(); }
    void SetImage(const QImage& image) override
    {
        if (Board())
            Board()->setImage(image);
    }
    bool HasText() const override { return Board() && Board()->mimeData() && Board()->mimeData()->hasText(); }
    QString Text() const override { return Board() ? Board()->text() : QString(); }
    void SetText(const QString& text) override
    {
        if (Board())
            Board()->setText(text);
    }

private:
    static QClipboard* Board() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }
};

std::string LowerExtension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t sep = path.find_last_of('/');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The working image is always Rgb24 (plus alpha when it has one), so every
// effect and writer sees one layout.
bool NormaliseToRgb24(TImageBitmap& bitmap)
{
    if (bitmap.Empty() || bitmap.PixelFormat() == TPixelFormat::Rgb24)
        return true;
    if (bitmap.PixelFormat() != TPixelFormat::Bilevel1)
        return bitmap.ConvertToRgb24();
    TImageBitmap rgb;
    if (!rgb.Allocate(bitmap.Width(), bitmap.Height(), TPixelFormat::Rgb24))
        return false;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* out = rgb.ScanLine(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const TRGB c = bitmap.PixelRGB(x, y);
            out[3 * x] = c.b;
            out[3 * x + 1] = c.g;
            out[3 * x + 2] = c.r;
        }
    }
    bitmap = std::move(rgb);
    return true;
}

// Quarter turns are exact copies; |quarters| counts left (anticlockwise) turns.
TImageBitmap QuarterTurns(const TImageBitmap& src, int quarters)
{
    quarters = ((quarters % 4) + 4) % 4;
    const int32_t w = src.Width(), h = src.Height();
    const bool swap = quarters % 2 == 1;
    TImageBitmap dst;
    if (!dst.Allocate(swap ? h : w, swap ? w : h, TPixelFormat::Rgb24))
        return dst;
    if (src.HasAlpha())
        dst.CreateAlpha();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = src.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            int32_t dx = x, dy = y;
            switch (quarters) {
            case 1: dx = y; dy = w - 1 - x; break;          // left
            case 2: dx = w - 1 - x; dy = h - 1 - y; break;
            case 3: dx = h - 1 - y; dy = x; break;          // right
            default: break;
            }
            uint8_t* out = dst.ScanLine(dy) + 3 * dx;
            out[0] = in[3 * x];
            out[1] = in[3 * x + 1];
            out[2] = in[3 * x + 2];
            if (src.HasAlpha())
                dst.AlphaLine(dy)[dx] = src.AlphaLine(y)[x];
        }
    }
    return dst;
}

TImageBitmap FreeRotation(const TImageBitmap& src, double degrees, TRGB background)
{
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const int32_t w = src.Width(), h = src.Height();
    const int32_t nw = int32_t(std::ceil(std::abs(w * c) + std::abs(h * s) - 1e-9));
    const int32_t nh = int32_t(std::ceil(std::abs(w * s) + std::abs(h * c) - 1e-9));
    TImageBitmap dst;
    if (nw <= 0 || nh <= 0 || !dst.Allocate(nw, nh, TPixelFormat::Rgb24))
        return dst;
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, ncx = (nw - 1) / 2.0, ncy = (nh - 1) / 2.0;
    for (int32_t y = 0; y < nh; ++y) {
        uint8_t* out = dst.ScanLine(y);
        for (int32_t x = 0; x < nw; ++x) {
            // Positive angles turn left on screen (y grows downwards).
            const double dx = x - ncx, dy = y - ncy;
            const double sx = c * dx - s * dy + cx;
            const double sy = s * dx + c * dy + cy;
            const int32_t ix = int32_t(std::lround(sx)), iy = int32_t(std::lround(sy));
            TRGB px = background;
            if (ix >= 0 && iy >= 0 && ix < w && iy < h)
                px = src.PixelRGB(ix, iy);
            out[3 * x] = px.b;
            out[3 * x + 1] = px.g;
            out[3 * x + 2] = px.r;
        }
    }
    return dst;
}

} // namespace

ClipboardPort& SystemClipboard()
{
    static QtClipboard board;
    return board;
}

ClipboardPort& TImageComponent::Board()
{
    return Clipboard ? *Clipboard : SystemClipboard();
}

bool TImageComponent::Fail(const std::string& reason)
{
    error_ = reason;
    return false;
}

void TImageComponent::Changed()
{
    if (OnChanged)
        OnChanged();
}

void TImageComponent::SetBitmap(TImageBitmap bitmap)
{
    bitmap_ = std::move(bitmap);
    NormaliseToRgb24(bitmap_);
    displayWidth_ = displayHeight_ = 0;
    selLeft_ = selRight_ = selTop_ = selBottom_ = -1;
    Changed();
}

void TImageComponent::ClearImage()
{
    error_.clear();
    SetBitmap(TImageBitmap{});
}

bool TImageComponent::LoadFromFile(const std::string& path)
{
    error_.clear();
    TImageBitmap loaded;
    if (LowerExtension(path) == "wbmp") {
        auto stream = TFileStream::Open(path, TFileStream::Mode::Read, &error_);
        if (!stream)
            return false;
        if (!ReadWbmp(*stream, loaded, kDefaultMaxPixels, error_))
            return false;
    } else {
        TImageIO io;
        io.SetAttachedBitmap(&loaded);
        io.LoadImage(path);
        if (io.Aborting || loaded.Empty())
            return Fail(io.ErrorText.empty() ? "the file could not be read" : io.ErrorText);
    }
    SetBitmap(std::move(loaded));
    return true;
}

QImage TImageComponent::ToImage() const
{
    return bitmap_.Empty() ? QImage() : ToQImage(bitmap_);
}

QImage TImageComponent::SelectionImage() const
{
    const QImage whole = ToImage();
    if (whole.isNull() || !HasSelection())
        return whole;
    return whole.copy(selLeft_, selTop_, selRight_ - selLeft_ + 1, selBottom_ - selTop_ + 1);
}

bool TImageComponent::PasteFromClipboard()
{
    error_.clear();
    ClipboardPort& board = Board();
    if (!board.HasImage())
        return Fail("the clipboard holds no picture");
    TImageBitmap pasted;
    if (!FromQImage(board.Image(), pasted) || pasted.Empty())
        return Fail("the clipboard picture could not be taken");
    SetBitmap(std::move(pasted));
    return true;
}

bool TImageComponent::CopyToClipboard()
{
    const QImage image = SelectionImage();
    if (image.isNull())
        return Fail("no image");
    Board().SetImage(image);
    return true;
}

bool TImageComponent::CopySelection()
{
    if (!HasSelection())
        return Fail("no selection");
    return CopyToClipboard();
}

void TImageComponent::ClearSelection()
{
    selLeft_ = selRight_ = selTop_ = selBottom_ = -1;
    Changed();
}

void TImageComponent::BeginPointerAction()
{
    // A press starts a new selection at the pointer.
    selLeft_ = selRight_ = selTop_ = selBottom_ = -1;
    Changed();
}

void TImageComponent::SetSelection(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (bitmap_.Empty()) {
        selLeft_ = selRight_ = selTop_ = selBottom_ = -1;
    } else {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
        selLeft_ = std::clamp(left, 0, bitmap_.Width() - 1);
        selRight_ = std::clamp(right, 0, bitmap_.Width() - 1);
        selTop_ = std::clamp(top, 0, bitmap_.Height() - 1);
        selBottom_ = std::clamp(bottom, 0, bitmap_.Height() - 1);
    }
    Changed();
}

void TImageComponent::SetPointer(int32_t x, int32_t y)
{
    pointerX_ = x;
    pointerY_ = y;
}

bool TImageComponent::CaptureScreen()
{
    error_.clear();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen())
        return Fail("no screen");
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    TImageBitmap captured;
    if (shot.isNull() || !FromQImage(shot, captured))
        return Fail("the screen could not be captured");
    SetBitmap(std::move(captured));
    return true;
}

bool TImageComponent::Resample(int32_t width, int32_t height, bool displayOnly)
{
    error_.clear();
    if (bitmap_.Empty())
        return Fail("no image");
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kDefaultMaxPixels)
        return Fail("impossible size");
    if (displayOnly) {
        displayWidth_ = width;
        displayHeight_ = height;
        Changed();
        return true;
    }
    TImageBitmap copy = bitmap_;
    if (!ResizeBitmap(copy, width, height, true))
        return Fail("out of memory");
    SetBitmap(std::move(copy));
    return true;
}

bool TImageComponent::Rotate(double degrees, uint32_t background)
{
    error_.clear();
    if (bitmap_.Empty())
        return Fail("no image");
    const double turns = degrees / 90.0;
    TImageBitmap rotated;
    if (std::abs(turns - std::round(turns)) < 1e-9)
        rotated = QuarterTurns(bitmap_, int(std::lround(turns)));
    else
        rotated = FreeRotation(bitmap_, degrees, ToTRGB(background));
    if (rotated.Empty())
        return Fail("out of memory");
    SetBitmap(std::move(rotated));
    return true;
}

bool TImageComponent::SaveFormat(int32_t formatId, const std::string& path, const std::function<void(TImageParams&)>& options)
{
    error_.clear();
    if (bitmap_.Empty())
        return Fail("no image");
    TImageIO io;
    TImageBitmap copy = bitmap_;
    io.SetAttachedBitmap(&copy);
    io.Params.Width = copy.Width();
    io.Params.Height = copy.Height();
    io.Params.BitsPerSample = 8;
    io.Params.SamplesPerPixel = 3;
    if (options)
        options(io.Params);
    io.SaveFormatFile(formatId, path);
    if (io.Aborting)
        return Fail(io.ErrorText.empty() ? "the file could not be written" : io.ErrorText);
    return true;
}

bool TImageComponent::SaveWith(const std::string& path, const std::function<bool(TStream&, std::string&)>& write)
{
    error_.clear();
    if (bitmap_.Empty())
        return Fail("no image");
    TSafeFileWriter writer(path);
    if (!writer.Begin(&error_))
        return false;
    if (!write(*writer.Stream(), error_)) {
        writer.Discard();
        return false;
    }
    return writer.Commit(&error_);
}

bool TImageComponent::SaveBMP(const std::string& path) { return SaveFormat(ftBmp, path, nullptr); }
bool TImageComponent::SavePNG(const std::string& path) { return SaveFormat(ftPng, path, nullptr); }

bool TImageComponent::SaveTIFF(const std::string& path)
{
    // LZW keeps files small and loses nothing.
    return SaveFormat(ftTiff, path, [](TImageParams& p) { p.TiffCompression = 5; });
}

bool TImageComponent::SaveTGA(const std::string& path)
{
    return SaveFormat(ftTga, path, [](TImageParams& p) { p.TgaCompressed = true; });
}

bool TImageComponent::SaveJPEG(const std::string& path, int quality, bool grayscale, bool progressive)
{
    constexpr uint8_t kJpegGray = 1, kJpegYCbCr = 2;
    return SaveFormat(ftJpeg, path, [&](TImageParams& p) {
        p.JpegQuality = std::clamp(quality, 1, 100);
        p.JpegProgressive = progressive;
        p.JpegColorSpace = grayscale ? kJpegGray : kJpegYCbCr;
    });
}

bool TImageComponent::SaveGIF(const std::string& path, bool useTransparency, uint32_t& colour)
{
    return SaveFormat(ftGif, path, [&](TImageParams& p) {
        p.GifHasTransparentColor = useTransparency;
        p.GifTransparentColor = ToTRGB(colour);
    });
}

bool TImageComponent::SaveWBMP(const std::string& path)
{
    return SaveWith(path, [this](TStream& s, std::string& e) { return WriteWbmp(s, bitmap_, e); });
}

bool TImageComponent::SaveICO(const std::string& path, bool useTransparency, uint32_t colour)
{
    return SaveWith(path, [&](TStream& s, std::string& e) { return WriteIco(s, bitmap_, useTransparency, ToTRGB(colour), e); });
}

#ifdef VT_HAVE_METAFILE
bool TImageComponent::SaveEMF(const std::string& path)
{
    return SaveWith(path, [this](TStream& s, std::string& e) {
        if (WriteEmf(s, bitmap_))
            return true;
        e = "the image cannot be stored as a metafile";
        return false;
    });
}

bool TImageComponent::SaveWMF(const std::string& path)
{
    return SaveWith(path, [this](TStream& s, std::string& e) {
        if (WriteWmf(s, bitmap_))
            return true;
        e = "the image cannot be stored as a metafile";
        return false;
    });
}
#else
bool TImageComponent::SaveEMF(const std::string&)
{
    return Fail("the metafile writer is not available");
}

bool TImageComponent::SaveWMF(const std::string&)
{
    return Fail("the metafile writer is not available");
}
#endif

} // namespace vt::converter
