/*
 * Holds one working image behind bitmap_, together with its metadata, a selection rectangle, a
 * display size and a generation counter, and reports every change through OnChanged. Loading goes
 * through the image I/O layer; when that fails it retries by content detection and then a
 * process-wide extended reader. Each whole-image replacement passes through SetBitmap, which
 * normalises the layout and resets the selection and display size. Saves run an encoder inside
 * SaveWith around a TSafeFileWriter. Effects run through Apply on a copy, so a refused or failed
 * operation leaves the image as it was; failures leave their reason in error_ via Fail.
 */
#include "imagecomponent.h"

#include "exportwriters.h"
#include "wbmp.h"

#include "codecs/imageio/formats.h"
#include "codecs/imageio/imageio.h"
#include "imaging/imaging.h"

#include <algorithm>
#include <cmath>

namespace vt::converter {

namespace {

// The text after the last dot, in lower case. It is empty when there is no dot or when the last
// dot comes before the last "/": "x/Pic.JPG" gives "jpg", and "a.b/c" gives "". Only "/" counts as
// a separator.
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
    // Formats other than bilevel use the bitmap's own conversion; bilevel is expanded here pixel
    // by pixel through PixelRGB.
    if (bitmap.PixelFormat() != TPixelFormat::Bilevel1)
        return bitmap.ConvertToRgb24();
    TImageBitmap rgb;
    if (!rgb.Allocate(bitmap.Width(), bitmap.Height(), TPixelFormat::Rgb24))
        return false;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* out = rgb.ScanLine(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const TRGB c = bitmap.PixelRGB(x, y);
            // Scan lines hold blue, green, red in that order.
            out[3 * x] = c.b;
            out[3 * x + 1] = c.g;
            out[3 * x + 2] = c.r;
        }
    }
    bitmap = std::move(rgb);
    return true;
}

// Lanczos keeps detail when shrinking; Mitchell enlarges without ringing.
imaging::TResampleFilter FilterFor(const TImageBitmap& bitmap, int32_t width, int32_t height)
{
    // Shrinking along either axis picks Lanczos: 800 x 600 to 400 x 900 still uses Lanczos3.
    return width < bitmap.Width() || height < bitmap.Height() ? imaging::TResampleFilter::Lanczos3
                                                              : imaging::TResampleFilter::Mitchell;
}

// One reader shared by every component, replaced by SetExtendedPictureReader; it may be unset,
// which is why callers test it before calling it.
ExtendedPictureReader& ExtendedReader()
{
    static ExtendedPictureReader reader;
    return reader;
}

// The second try of LoadFromFile: the format the content shows when it is
// not the one the name gave, else (nothing of ours recognised) the extended
// reader. |reason| becomes the extended reader's when it tried and failed.
bool LoadByContent(const std::string& path, TImageBitmap& loaded, std::string& reason)
{
    TImageIO io;
    io.SetAttachedBitmap(&loaded);
    // Asks the I/O layer which format the content is; ftNone means none of its formats recognised
    // it.
    const int32_t id = io.FindFileFormat(path, false);
    if (id == ftNone) {
        std::string error;
        if (ExtendedReader() && ExtendedReader()(path, loaded, error) && !loaded.Empty())
            return true;
        if (!error.empty())
            reason = error;
        return false;
    }
    const FormatRow* named = FormatRowForExtension(LowerExtension(path));
    if (named && named->id == id)
        return false; // the name was right: its reader's reason stands
    // Metafiles have their own loader; every other detected format is read by its id.
    if (id == ftWmf || id == ftEmf)
        io.LoadMetafile(path, -1, -1);
    else
        io.LoadFormatFile(id, path);
    // Success needs both no abort and a non-empty image.
    return !io.Aborting && !loaded.Empty();
}

} // namespace

// Affects every component in the process; the reader is only consulted when content detection
// finds no known format.
void SetExtendedPictureReader(ExtendedPictureReader reader)
{
    ExtendedReader() = std::move(reader);
}

// Stores the reason and returns false, so callers can write return Fail(...). Each public
// operation clears error_ first.
bool TImageComponent::Fail(const std::string& reason)
{
    error_ = reason;
    return false;
}

// Nothing happens when no handler is set.
void TImageComponent::Changed()
{
    if (OnChanged)
        OnChanged();
}

// Moves the current image into caller-owned storage and points bitmap_ at it, so later changes
// land there; the previous storage is left empty. Passing the current storage returns at once
// without notifying, which also avoids moving the image onto itself.
void TImageComponent::UseStorage(TImageBitmap& storage)
{
    if (&storage == bitmap_)
        return;
    storage = std::move(*bitmap_);
    *bitmap_ = TImageBitmap{};
    bitmap_ = &storage;
    Changed();
}

// Every whole-image replacement ends here. It normalises to Rgb24, drops the display size (0 means
// none), bumps generation_, clears the selection (-1 means none), then notifies. Metadata is not
// touched; callers set it themselves.
void TImageComponent::SetBitmap(TImageBitmap bitmap)
{
    *bitmap_ = std::move(bitmap);
    NormaliseToRgb24(*bitmap_);
    displayWidth_ = displayHeight_ = 0;
    ++generation_;
    selLeft_ = selRight_ = selTop_ = selBottom_ = -1;
    Changed();
}

void TImageComponent::ClearImage()
{
    // The metadata is reset before the empty image goes in, so the change notification sees both
    // cleared.
    error_.clear();
    Metadata = TPictureMetadata();
    SetBitmap(TImageBitmap{});
}

bool TImageComponent::LoadFromFile(const std::string& path)
{
    error_.clear();
    TImageBitmap loaded;
    TPictureMetadata metadata;
    // ".wbmp" names go to the WBMP reader, capped at kDefaultMaxPixels. Everything else goes
    // through TImageIO first, then LoadByContent.
    if (LowerExtension(path) == "wbmp") {
        // On an open failure Open fills error_, so the reason is kept without Fail.
        auto stream = TFileStream::Open(path, TFileStream::Mode::Read, &error_);
        if (!stream)
            return false;
        if (!ReadWbmp(*stream, loaded, kDefaultMaxPixels, error_))
            return false;
    } else {
        TImageIO io;
        io.SetAttachedBitmap(&loaded);
        io.LoadImage(path);
        if (io.Aborting || loaded.Empty()) {
            // A default reason for when the I/O layer gives none; LoadByContent may replace it
            // with the extended reader's.
            std::string reason = io.ErrorText.empty() ? "the file could not be read" : io.ErrorText;
            // Throws away any partial result before the second try.
            loaded = TImageBitmap();
            if (!LoadByContent(path, loaded, reason))
                return Fail(reason);
        } else {
            // Metadata is only taken from a successful named load; a picture found by content
            // detection keeps the empty metadata.
            metadata = TPictureMetadata::From(io.Params);
        }
    }
    // Until here the current image and metadata are untouched, so any failure above leaves the
    // component as it was. Metadata is set before SetBitmap so the notification sees the new pair.
    Metadata = std::move(metadata);
    SetBitmap(std::move(loaded));
    return true;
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

// Orders the corners, then clamps each one to the pixel range. On a 100 x 50 image, (500, -10, 20,
// 30) becomes left 20, right 99, top 0, bottom 30. An empty image clears the selection instead.
void TImageComponent::SetSelection(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (bitmap_->Empty()) {
        selLeft_ = selRight_ = selTop_ = selBottom_ = -1;
    } else {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
        selLeft_ = std::clamp(left, 0, bitmap_->Width() - 1);
        selRight_ = std::clamp(right, 0, bitmap_->Width() - 1);
        selTop_ = std::clamp(top, 0, bitmap_->Height() - 1);
        selBottom_ = std::clamp(bottom, 0, bitmap_->Height() - 1);
    }
    Changed();
}

// Only records the position; no change is reported.
void TImageComponent::SetPointer(int32_t x, int32_t y)
{
    pointerX_ = x;
    pointerY_ = y;
}

bool TImageComponent::Resample(int32_t width, int32_t height, bool displayOnly)
{
    error_.clear();
    if (bitmap_->Empty())
        return Fail("no image");
    // The product is taken in 64 bits, so a request like 70000 x 70000 is refused rather than
    // overflowing.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kDefaultMaxPixels)
        return Fail("impossible size");
    if (displayOnly) {
        // The view has one zoom for both axes: the smaller ratio keeps the
        // whole picture inside the requested box.
        const double ratio = std::min(double(width) / bitmap_->Width(), double(height) / bitmap_->Height());
        // Never below one pixel. Example: a 400 x 300 image in a 200 x 200 box gives ratios 0.5
        // and 0.667; the smaller, 0.5, gives 200 x 150.
        displayWidth_ = std::max<int32_t>(1, int32_t(std::lround(bitmap_->Width() * ratio)));
        displayHeight_ = std::max<int32_t>(1, int32_t(std::lround(bitmap_->Height() * ratio)));
        // Only the display size and generation change; the pixels stay as they are.
        ++generation_;
        Changed();
        return true;
    }
    // An unchanged size returns at once, without resetting the display size or notifying.
    if (width == bitmap_->Width() && height == bitmap_->Height())
        return true;
    const imaging::TResampleFilter filter = FilterFor(*bitmap_, width, height);
    TImageBitmap result;
    bool done = false;
    if (bitmap_->HasAlpha()) {
        // Only the in-place form carries the alpha plane along.
        result = *bitmap_;
        done = imaging::Resample(result, width, height, filter);
    } else {
        done = imaging::ResampleInto(*bitmap_, result, width, height, filter);
    }
    if (!done)
        return Fail("out of memory");
    // SetBitmap also clears the selection and display size, since the old coordinates no longer
    // fit.
    SetBitmap(std::move(result));
    return true;
}

bool TImageComponent::Rotate(double degrees, uint32_t background)
{
    error_.clear();
    if (bitmap_->Empty())
        return Fail("no image");
    if (!std::isfinite(degrees))
        return Fail("impossible angle");
    int32_t w = 0, h = 0;
    // The target size is computed and checked against the pixel cap before any pixels are
    // allocated.
    imaging::RotatedSize(bitmap_->Width(), bitmap_->Height(), degrees, w, h);
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kDefaultMaxPixels)
        return Fail("impossible size");
    // The rotation works on a copy, so a failure leaves the current image intact; the background
    // colour is converted from its packed form by ToTRGB.
    TImageBitmap rotated = *bitmap_;
    if (!imaging::Rotate(rotated, degrees, true, ToTRGB(background)))
        return Fail("out of memory");
    SetBitmap(std::move(rotated));
    return true;
}

// Runs |write| against the writer's stream. When it fails, Discard is called and false is returned
// with the reason |write| gave. Otherwise Commit decides the result and fills error_ on failure.
bool TImageComponent::SaveWith(const std::string& path, const std::function<bool(TStream&, std::string&)>& write)
{
    error_.clear();
    if (bitmap_->Empty())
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

bool TImageComponent::SaveNative(int format, const std::string& path, const NativeSaveOptions& options)
{
    // The options are copied so the component's metadata can be attached; the pointer only has to
    // live for this call.
    NativeSaveOptions withMetadata = options;
    withMetadata.Metadata = &Metadata;
    return SaveWith(path, [&](TStream& s, std::string& e) {
        return EncodeNative(static_cast<NativeFormat>(format), *bitmap_, withMetadata, s, e);
    });
}

// These formats are saved with default options.
bool TImageComponent::SaveBMP(const std::string& path) { return SaveNative(int(NativeFormat::Bmp), path, {}); }
bool TImageComponent::SavePNG(const std::string& path) { return SaveNative(int(NativeFormat::Png), path, {}); }
bool TImageComponent::SaveTIFF(const std::string& path) { return SaveNative(int(NativeFormat::Tif), path, {}); }
bool TImageComponent::SaveTGA(const std::string& path) { return SaveNative(int(NativeFormat::Tga), path, {}); }
bool TImageComponent::SaveWBMP(const std::string& path) { return SaveNative(int(NativeFormat::Wbmp), path, {}); }
bool TImageComponent::SaveEMF(const std::string& path) { return SaveNative(int(NativeFormat::Emf), path, {}); }
bool TImageComponent::SaveWMF(const std::string& path) { return SaveNative(int(NativeFormat::Wmf), path, {}); }

bool TImageComponent::SaveJPEG(const std::string& path, int quality, bool grayscale, bool progressive)
{
    NativeSaveOptions options;
    options.JpegQuality = quality;
    options.JpegGrayscale = grayscale;
    options.JpegProgressive = progressive;
    return SaveNative(int(NativeFormat::Jpg), path, options);
}

// |colour| is passed by reference but only read.
bool TImageComponent::SaveGIF(const std::string& path, bool useTransparency, uint32_t& colour)
{
    NativeSaveOptions options;
    options.UseTransparency = useTransparency;
    options.TransparentColour = colour;
    return SaveNative(int(NativeFormat::Gif), path, options);
}

bool TImageComponent::SaveICO(const std::string& path, bool useTransparency, uint32_t colour)
{
    NativeSaveOptions options;
    options.UseTransparency = useTransparency;
    options.TransparentColour = colour;
    return SaveNative(int(NativeFormat::Ico), path, options);
}

// ---- Effects --------------------------------------------------------------

bool TImageComponent::Apply(const char* name, const std::function<bool(TImageBitmap&)>& op)
{
    error_.clear();
    if (bitmap_->Empty())
        return Fail("no image");
    // The imaging operations leave the image untouched when they refuse, but
    // one that fails half-way (out of memory) must not leave half an effect.
    TImageBitmap work = *bitmap_;
    // A refused operation, for example a value outside its range, reports the effect's name with a
    // fixed message.
    if (!op(work))
        return Fail(std::string(name) + ": not possible with these values");
    // Effects keep the size and the selection; geometry calls replace both.
    const bool sameSize = work.Width() == bitmap_->Width() && work.Height() == bitmap_->Height();
    if (!sameSize) {
        SetBitmap(std::move(work));
        return true;
    }
    *bitmap_ = std::move(work);
    Changed();
    return true;
}

namespace {

// Both bounds are inclusive.
bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

} // namespace

using namespace vt::imaging;

bool TImageComponent::Colorize(int hue, int saturation, int luminance)
{
    // Range checks sit inside the operation, so an out-of-range value fails through Apply's named
    // message like any refused effect.
    return Apply("Colorize", [=](TImageBitmap& b) {
        return InRange(hue, kColorShiftMin, kColorShiftMax) && InRange(saturation, kColorShiftMin, kColorShiftMax)
               && InRange(luminance, kColorShiftMin, kColorShiftMax)
               && imaging::Colorize(b, hue, saturation, luminance);
    });
}

bool TImageComponent::ColorBalance(int red, int green, int blue)
{
    return Apply("ColorBalance", [=](TImageBitmap& b) {
        return InRange(red, kColorShiftMin, kColorShiftMax) && InRange(green, kColorShiftMin, kColorShiftMax)
               && InRange(blue, kColorShiftMin, kColorShiftMax) && imaging::ColorBalance(b, red, green, blue);
    });
}

bool TImageComponent::Brightness(int amount)
{
    return Apply("Brightness", [=](TImageBitmap& b) {
        return InRange(amount, kBrightnessMin, kBrightnessMax) && imaging::Brightness(b, amount);
    });
}

bool TImageComponent::Contrast(int amount)
{
    return Apply("Contrast", [=](TImageBitmap& b) {
        return InRange(amount, kContrastMin, kContrastMax) && imaging::Contrast(b, amount);
    });
}

bool TImageComponent::TweakGamma(float& gamma)
{
    const double g = gamma;
    return Apply("TweakGamma", [=](TImageBitmap& b) {
        // The tenths bounds get a 1e-6 margin because the float argument widened to double is not
        // exact: 2.2f becomes 2.2000000476…, which would otherwise fail a maximum of 2.2.
        return InRange(g, kGammaTenthsMin / 10.0 - 1e-6, kGammaTenthsMax / 10.0 + 1e-6) && imaging::TweakGamma(b, g);
    });
}

// Effects without parameters; the step effects always run one step.
bool TImageComponent::GrayScale() { return Apply("GrayScale", [](TImageBitmap& b) { return ConvertToGray(b); }); }
bool TImageComponent::SwapRedBlue() { return Apply("SwapRedBlue", [](TImageBitmap& b) { return imaging::SwapRedBlue(b); }); }
bool TImageComponent::SwapRedGreen() { return Apply("SwapRedGreen", [](TImageBitmap& b) { return imaging::SwapRedGreen(b); }); }
bool TImageComponent::SwapGreenBlue() { return Apply("SwapGreenBlue", [](TImageBitmap& b) { return imaging::SwapGreenBlue(b); }); }
bool TImageComponent::BlurStep() { return Apply("BlurStep", [](TImageBitmap& b) { return Blur(b, 1); }); }
bool TImageComponent::SoftenStep() { return Apply("SoftenStep", [](TImageBitmap& b) { return Soften(b, 1); }); }
bool TImageComponent::SharpenStep() { return Apply("SharpenStep", [](TImageBitmap& b) { return Sharpen(b, 1); }); }
bool TImageComponent::HighPass() { return Apply("HighPass", [](TImageBitmap& b) { return imaging::HighPass(b); }); }
bool TImageComponent::AntiAlias() { return Apply("AntiAlias", [](TImageBitmap& b) { return imaging::AntiAlias(b); }); }
bool TImageComponent::FindEdges() { return Apply("FindEdges", [](TImageBitmap& b) { return imaging::FindEdges(b); }); }
bool TImageComponent::EnhanceEdge() { return Apply("EnhanceEdge", [](TImageBitmap& b) { return imaging::EnhanceEdge(b); }); }

bool TImageComponent::MaskEllipse(uint32_t& colour)
{
    // The packed colour is converted once, outside the operation.
    const TRGB c = ToTRGB(colour);
    return Apply("MaskEllipse", [=](TImageBitmap& b) { return imaging::MaskEllipse(b, c); });
}

namespace {

// One operation builder shared by the four ripple kinds, with the same amplitude range for each.
std::function<bool(TImageBitmap&)> RippleOp(TRippleKind kind, int amplitude)
{
    return [=](TImageBitmap& b) { return InRange(amplitude, kRippleMin, kRippleMax) && Ripple(b, kind, amplitude); };
}

std::function<bool(TImageBitmap&)> ShakeOp(TShakeDirection direction, float amount)
{
    const double a = amount;
    return [=](TImageBitmap& b) {
        // The same float-to-double margin as the gamma check, applied here to thousandths.
        return InRange(a, kShakeThousandthsMin / 1000.0 - 1e-6, kShakeThousandthsMax / 1000.0 + 1e-6)
               && Shake(b, direction, a);
    };
}

std::function<bool(TImageBitmap&)> ButtonOp(TButtonKind kind, int depth, int weight)
{
    return [=](TImageBitmap& b) {
        // Depth and weight share one range.
        return InRange(depth, kButtonMin, kButtonMax) && InRange(weight, kButtonMin, kButtonMax)
               && Buttonize(b, kind, depth, weight);
    };
}

} // namespace

bool TImageComponent::RippleSine(int amplitude) { return Apply("RippleSine", RippleOp(TRippleKind::Sine, amplitude)); }
bool TImageComponent::RippleTooth(int amplitude) { return Apply("RippleTooth", RippleOp(TRippleKind::Tooth, amplitude)); }
bool TImageComponent::RippleRandom(int amplitude) { return Apply("RippleRandom", RippleOp(TRippleKind::Random, amplitude)); }
bool TImageComponent::RippleTriangle(int amplitude) { return Apply("RippleTriangle", RippleOp(TRippleKind::Triangle, amplitude)); }
bool TImageComponent::ShakeUpDown(float amount) { return Apply("ShakeUpDown", ShakeOp(TShakeDirection::UpDown, amount)); }
bool TImageComponent::ShakeLeftRight(float amount) { return Apply("ShakeLeftRight", ShakeOp(TShakeDirection::LeftRight, amount)); }
bool TImageComponent::StretchUpLeft() { return Apply("StretchUpLeft", [](TImageBitmap& b) { return Stretch(b, TStretchCorner::UpLeft); }); }
bool TImageComponent::StretchUpRight() { return Apply("StretchUpRight", [](TImageBitmap& b) { return Stretch(b, TStretchCorner::UpRight); }); }
bool TImageComponent::StretchDownLeft() { return Apply("StretchDownLeft", [](TImageBitmap& b) { return Stretch(b, TStretchCorner::DownLeft); }); }
bool TImageComponent::StretchDownRight() { return Apply("StretchDownRight", [](TImageBitmap& b) { return Stretch(b, TStretchCorner::DownRight); }); }

bool TImageComponent::Wind(int strength)
{
    return Apply("Wind", [=](TImageBitmap& b) { return InRange(strength, kWindMin, kWindMax) && imaging::Wind(b, strength); });
}

bool TImageComponent::Swirl(int degrees)
{
    return Apply("Swirl", [=](TImageBitmap& b) { return InRange(degrees, kSwirlMin, kSwirlMax) && imaging::Swirl(b, degrees); });
}

bool TImageComponent::FishEye(float amount)
{
    const double a = amount;
    return Apply("FishEye", [=](TImageBitmap& b) {
        // The hundredths bounds get the same 1e-6 margin as the other float-valued effects.
        return InRange(a, kFishEyeHundredthsMin / 100.0 - 1e-6, kFishEyeHundredthsMax / 100.0 + 1e-6) && imaging::FishEye(b, a);
    });
}

bool TImageComponent::TexturedGlass(float scale, int chaos)
{
    const double s = scale;
    return Apply("TexturedGlass", [=](TImageBitmap& b) {
        // Scale and chaos are checked against the same bounds, and scale gets no margin here.
        return InRange(s, kGlassMin, kGlassMax) && InRange(chaos, kGlassMin, kGlassMax) && imaging::TexturedGlass(b, s, chaos);
    });
}

bool TImageComponent::EmbossStep() { return Apply("EmbossStep", [](TImageBitmap& b) { return Emboss(b, 1); }); }
bool TImageComponent::EmbossColorStep() { return Apply("EmbossColorStep", [](TImageBitmap& b) { return EmbossColor(b, 1); }); }

bool TImageComponent::Diffuse(int amount)
{
    // The amount must lie inside the diffuse range, both ends included.
    return Apply("Diffuse", [=](TImageBitmap& b) { return InRange(amount, kDiffuseMin, kDiffuseMax) && imaging::Diffuse(b, amount); });
}

bool TImageComponent::Negative() { return Apply("Negative", [](TImageBitmap& b) { return imaging::Negative(b); }); }
bool TImageComponent::NeonTrace() { return Apply("NeonTrace", [](TImageBitmap& b) { return imaging::NeonTrace(b); }); }

bool TImageComponent::Posterize(int bits)
{
    // The bit count must lie inside the posterize range, both ends included.
    return Apply("Posterize", [=](TImageBitmap& b) { return InRange(bits, kPosterizeMin, kPosterizeMax) && imaging::Posterize(b, bits); });
}

bool TImageComponent::Solarize(int threshold)
{
    // The threshold must lie inside the solarize range, both ends included.
    return Apply("Solarize", [=](TImageBitmap& b) { return InRange(threshold, kSolarizeMin, kSolarizeMax) && imaging::Solarize(b, threshold); });
}

// Smooth has one slider; its strength is fixed inside the operation.
bool TImageComponent::ButtonizeSmooth(int depth) { return Apply("ButtonizeSmooth", ButtonOp(TButtonKind::Smooth, depth, kButtonDefault)); }
// The four-argument button styles pass both sliders straight to ButtonOp.
bool TImageComponent::ButtonizeSimple(int depth, int weight) { return Apply("ButtonizeSimple", ButtonOp(TButtonKind::Simple, depth, weight)); }
bool TImageComponent::ButtonizeEllipse1(int depth, int weight) { return Apply("ButtonizeEllipse1", ButtonOp(TButtonKind::Ellipse1, depth, weight)); }
bool TImageComponent::ButtonizeEllipse2(int depth, int weight) { return Apply("ButtonizeEllipse2", ButtonOp(TButtonKind::Ellipse2, depth, weight)); }
bool TImageComponent::ButtonizeEllipse3(int depth, int weight) { return Apply("ButtonizeEllipse3", ButtonOp(TButtonKind::Ellipse3, depth, weight)); }
// Mirror effects of the same size keep the selection; only the pixels move.
bool TImageComponent::FlipHorizontal() { return Apply("FlipHorizontal", [](TImageBitmap& b) { return imaging::FlipHorizontal(b); }); }
bool TImageComponent::FlipVertical() { return Apply("FlipVertical", [](TImageBitmap& b) { return imaging::FlipVertical(b); }); }

bool TImageComponent::Tile1(int percent)
{
    // Tile1 and Tile2 share the percentage range and differ only in the flag passed to Tile.
    return Apply("Tile1", [=](TImageBitmap& b) { return InRange(percent, kTileMin, kTileMax) && Tile(b, percent, false); });
}

bool TImageComponent::Tile2(int percent)
{
    return Apply("Tile2", [=](TImageBitmap& b) { return InRange(percent, kTileMin, kTileMax) && Tile(b, percent, true); });
}

bool TImageComponent::Mosaic(int width, int height)
{
    // Block width and height share one range.
    return Apply("Mosaic", [=](TImageBitmap& b) {
        return InRange(width, kMosaicMin, kMosaicMax) && InRange(height, kMosaicMin, kMosaicMax) && imaging::Mosaic(b, width, height);
    });
}

bool TImageComponent::AddNoise(int percent, bool monochromatic)
{
    return Apply("AddNoise", [=](TImageBitmap& b) {
        // The percentage is range-checked; the monochromatic flag goes through unchanged.
        return InRange(percent, kNoiseMin, kNoiseMax) && imaging::AddNoise(b, percent, monochromatic);
    });
}

// Reflections go through Apply like the other effects, so the selection survives when the size
// does.
bool TImageComponent::ReflectLeftRight() { return Apply("ReflectLeftRight", [](TImageBitmap& b) { return imaging::ReflectLeftRight(b); }); }
bool TImageComponent::ReflectUpDown() { return Apply("ReflectUpDown", [](TImageBitmap& b) { return imaging::ReflectUpDown(b); }); }

} // namespace vt::converter
