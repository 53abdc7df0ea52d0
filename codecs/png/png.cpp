#include "png.h"

#include "imageio/colour.h"
#include "quantizer/quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

namespace vt {

namespace {

constexpr double kCmPerInch = 2.54;
// Largest side libpng is allowed to accept; the pixel limit of the progress
// record applies on top.
constexpr png_uint_32 kMaxSide = 1u << 24;

struct IoContext {
    TStream* stream = nullptr;
    ProgressRecord* progress = nullptr;
    bool ok = true;
};

void PngError(png_structp png, png_const_charp message)
{
    auto* io = static_cast<IoContext*>(png_get_error_ptr(png));
    if (io && io->progress)
        io->progress->Fail(std::string("PNG error: ") + message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<IoContext*>(png_get_io_ptr(png));
    if (io->stream->Read(data, length) != length)
        png_error(png, "the file ends too early");
}

void WriteData(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<IoContext*>(png_get_io_ptr(png));
    if (!io->stream->WriteAll(data, length))
        png_error(png, "the file could not be written");
}

void FlushData(png_structp) {}

int32_t DpiFromPpm(png_uint_32 ppm)
{
    const long dpi = std::lround(double(ppm) / 100.0 * kCmPerInch);
    return dpi > 0 && dpi < 1000000 ? int32_t(dpi) : ScreenDpi();
}

// Everything with a destructor lives here, outside the function that holds
// the jump buffer.
struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    IoContext io;
    std::vector<uint8_t> row;
    TImageMask localMask;
    ~ReadState()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// The file's background colour as 8-bit red, green, blue, when it has one.
bool FileBackground(png_structp png, png_infop info, int colorType, int depth, TRGB& out)
{
    png_color_16p bk = nullptr;
    if (!png_get_bKGD(png, info, &bk) || !bk)
        return false;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &palette, &count) || bk->index >= count)
            return false;
        out = MakeRGB(palette[bk->index].red, palette[bk->index].green, palette[bk->index].blue);
        return true;
    }
    auto scale = [depth](unsigned v) -> uint8_t {
        if (depth == 16) return uint8_t(v >> 8);
        const unsigned max = (1u << depth) - 1;
        return uint8_t(std::min(v, max) * 255 / max);
    };
    if (colorType & PNG_COLOR_MASK_COLOR)
        out = MakeRGB(scale(bk->red), scale(bk->green), scale(bk->blue));
    else
        out = MakeRGB(scale(bk->gray), scale(bk->gray), scale(bk->gray));
    return true;
}

// XMP travels in an international text chunk with this keyword.
constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

// The colour profile (iCCP), EXIF (eXIf) and XMP (iTXt) the reader has met
// so far; called after the header chunks and again after the image data,
// where text chunks may also stand.
void ReadMetadata(png_structp png, png_infop info, TImageParams& params, int colorType)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    // A grey profile does not describe the colour pixels the reader makes
    // of a grey image, so only colour profiles of colour images are kept.
    if (params.IccProfile.empty() && (colorType & PNG_COLOR_MASK_COLOR) &&
        png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length)
        params.IccProfile.assign(profile, profile + length);
    png_uint_32 exifLength = 0;
    png_bytep exif = nullptr;
    if (params.ExifRaw.empty() && png_get_eXIf_1(png, info, &exifLength, &exif) && exif && exifLength)
        params.ExifRaw.assign(exif, exif + exifLength);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count && params.XmpPacket.empty(); ++i)
        if (text[i].key && std::strcmp(text[i].key, kXmpKeyword) == 0 && text[i].text) {
            const size_t n = text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
            params.XmpPacket.assign(text[i].text, text[i].text + n);
        }
}

void Decode(ReadState& st, TImageBitmap& bitmap, TImageParams& params, bool compose, TImageMask& callerMask,
            bool preview, ProgressRecord& progress)
{
    png_structp png = st.png;
    png_infop info = st.info;
    if (setjmp(png_jmpbuf(png)))
        return; // the error handler has set the abort flag
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_read_fn(png, &st.io, ReadData);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!progress.AllowSize(width, height))
        return;
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_get_PLTE(png, info, &palette, &paletteCount);
    // A 1-bit image stays bilevel when its two values are black and white
    // in that order; other two-colour palettes keep their colours.
    bool bilevel = false;
    if (depth == 1 && !hasTrns) {
        if (colorType == PNG_COLOR_TYPE_GRAY)
            bilevel = true;
        else if (colorType == PNG_COLOR_TYPE_PALETTE && paletteCount == 2)
            bilevel = palette[0].red == 0 && palette[0].green == 0 && palette[0].blue == 0 &&
                      palette[1].red == 255 && palette[1].green == 255 && palette[1].blue == 255;
    }

    TRGB background = params.PngBackground;
    if (compose) {
        TRGB fileBackground;
        if (FileBackground(png, info, colorType, depth, fileBackground))
            background = params.PngBackground = fileBackground;
    }

    if (!bilevel) {
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (hasTrns)
            png_set_tRNS_to_alpha(png);
        if (depth == 16)
            png_set_strip_16(png);
        if (!(colorType & PNG_COLOR_MASK_COLOR))
            png_set_gray_to_rgb(png);
        png_set_bgr(png);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);

    params.Width = int32_t(width);
    params.Height = int32_t(height);
    params.BitsPerSample = depth;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SamplesPerPixel = 2; break;
    case PNG_COLOR_TYPE_RGB: params.SamplesPerPixel = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params.SamplesPerPixel = 4; break;
    default: params.SamplesPerPixel = 1; break;
    }
    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &ppmX, &ppmY, &unit) && unit == PNG_RESOLUTION_METER) {
        params.DpiX = DpiFromPpm(ppmX);
        params.DpiY = DpiFromPpm(ppmY);
    } else {
        params.DpiX = params.DpiY = ScreenDpi();
    }
    params.ColorMap.clear();
    for (int i = 0; palette && i < paletteCount; ++i)
        params.ColorMap.push_back(MakeRGB(palette[i].red, palette[i].green, palette[i].blue));
    params.ColorMapCount = int32_t(params.ColorMap.size());
    params.PngInterlaced = interlace != PNG_INTERLACE_NONE;
    ReadMetadata(png, info, params, colorType);
    if (preview)
        return;

    if (!bitmap.Allocate(params.Width, params.Height, bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        progress.Fail("out of memory for the image");
        return;
    }
    const bool alpha = channels == 4;
    // Alpha goes into the caller's mask, or into a scratch mask from which
    // the colours are composed onto the background at the end.
    TImageMask* mask = nullptr;
    if (alpha || !compose) {
        mask = compose ? &st.localMask : &callerMask;
        if (!mask->Allocate(params.Width, params.Height, 255)) {
            progress.Fail("out of memory for the mask");
            return;
        }
    }
    if (alpha)
        st.row.resize(size_t(width) * 4);
    progress.SetRows(int64_t(height) * passes);
    int64_t step = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (!progress.Row(step++))
                return;
            uint8_t* out = bitmap.ScanLine(int32_t(y));
            if (!alpha) {
                png_read_row(png, out, nullptr);
                continue;
            }
            uint8_t* m = mask->ScanLine(int32_t(y));
            uint8_t* buf = st.row.data();
            if (passes > 1) {
                // Later passes fill in pixels between those already read.
                for (png_uint_32 x = 0; x < width; ++x) {
                    std::memcpy(buf + x * 4, out + x * 3, 3);
                    buf[x * 4 + 3] = m[x];
                }
            }
            png_read_row(png, buf, nullptr);
            for (png_uint_32 x = 0; x < width; ++x) {
                std::memcpy(out + x * 3, buf + x * 4, 3);
                m[x] = buf[x * 4 + 3];
            }
        }
    }
    if (compose && alpha) {
        const uint8_t bg[3] = {background.b, background.g, background.r};
        for (png_uint_32 y = 0; y < height; ++y) {
            uint8_t* out = bitmap.ScanLine(int32_t(y));
            const uint8_t* m = mask->ScanLine(int32_t(y));
            for (png_uint_32 x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    out[x * 3 + c] = uint8_t((out[x * 3 + c] * m[x] + bg[c] * (255 - m[x]) + 127) / 255);
        }
    }
    png_read_end(png, info);
    ReadMetadata(png, info, params, colorType);
}

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    IoContext io;
    std::vector<uint8_t> row;
    std::vector<uint8_t> indices; // palette index + 1 per pixel, 0 transparent
    std::vector<png_color> palette;
    int backgroundIndex = 0; // palette entry of the background, -1 for none
    std::string xmp;         // the packet as a C string for the text chunk
    ~WriteState()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

enum class Layout { Gray1, Palette8, Rgb8, Rgba8 };

void Encode(WriteState& st, const TImageBitmap& source, const TImageParams& params, const TImageMask* mask,
            Layout layout, ProgressRecord& progress)
{
    png_structp png = st.png;
    png_infop info = st.info;
    if (setjmp(png_jmpbuf(png)))
        return;
    png_set_write_fn(png, &st.io, WriteData, FlushData);
    const png_uint_32 width = png_uint_32(source.Width());
    const png_uint_32 height = png_uint_32(source.Height());
    int colorType = PNG_COLOR_TYPE_RGB, depth = 8;
    switch (layout) {
    case Layout::Gray1: colorType = PNG_COLOR_TYPE_GRAY; depth = 1; break;
    case Layout::Palette8: colorType = PNG_COLOR_TYPE_PALETTE; break;
    case Layout::Rgb8: break;
    case Layout::Rgba8: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(png, info, width, height, depth, colorType,
                 params.PngInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout == Layout::Palette8) {
        png_set_PLTE(png, info, st.palette.data(), int(st.palette.size()));
        if (mask) {
            png_byte transparent = 0; // entry 0, the background, is see-through
            png_set_tRNS(png, info, &transparent, 1, nullptr);
        }
    }
    if (params.DpiX > 0 && params.DpiY > 0)
        png_set_pHYs(png, info, png_uint_32(std::lround(params.DpiX * 100 / kCmPerInch)),
                     png_uint_32(std::lround(params.DpiY * 100 / kCmPerInch)), PNG_RESOLUTION_METER);
    switch (params.PngFilter) {
    case 1: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB); break;
    case 2: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH); break;
    default: png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE); break;
    }
    png_color_16 bk{};
    if (layout == Layout::Palette8) {
        // The background colour is entry 0 of the palette, unless the
        // picture's own colours fill it.
        if (st.backgroundIndex >= 0) {
            bk.index = png_byte(st.backgroundIndex);
            png_set_bKGD(png, info, &bk);
        }
    } else if (layout != Layout::Gray1) {
        bk.red = png_uint_16(params.PngBackground.r * 256);
        bk.green = png_uint_16(params.PngBackground.g * 256);
        bk.blue = png_uint_16(params.PngBackground.b * 256);
        // An 8-bit image takes 8-bit background samples.
        bk.red >>= 8, bk.green >>= 8, bk.blue >>= 8;
        png_set_bKGD(png, info, &bk);
    }
    png_set_compression_level(png, std::clamp(params.PngCompression, 0, 9));
    // A profile libpng finds unfit for the image is left out with a warning,
    // not an error that would lose the whole file.
    png_set_benign_errors(png, 1);
    if (layout != Layout::Gray1 && CheckIccProfile(params.IccProfile) == TProfileSpace::Rgb)
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, params.IccProfile.data(),
                     png_uint_32(params.IccProfile.size()));
    if (!params.ExifRaw.empty() && params.ExifRaw.size() < PNG_UINT_31_MAX)
        png_set_eXIf_1(png, info, png_uint_32(params.ExifRaw.size()), const_cast<png_bytep>(params.ExifRaw.data()));
    if (!params.XmpPacket.empty()) {
        st.xmp.assign(params.XmpPacket.begin(), params.XmpPacket.end());
        st.xmp.resize(std::strlen(st.xmp.c_str())); // the chunk's text ends at a 0
        png_text t{};
        t.compression = PNG_ITXT_COMPRESSION_NONE;
        t.key = const_cast<png_charp>(kXmpKeyword);
        t.text = st.xmp.data();
        t.itxt_length = st.xmp.size();
        png_set_text(png, info, &t, 1);
    }
    png_write_info(png, info);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    if (layout == Layout::Palette8)
        st.row.resize(width);
    else if (layout == Layout::Rgba8)
        st.row.resize(size_t(width) * 4);
    progress.SetRows(int64_t(height) * passes);
    int64_t step = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (!progress.Row(step++))
                return;
            const uint8_t* in = source.ScanLine(int32_t(y));
            if (layout == Layout::Palette8) {
                png_write_row(png, st.indices.data() + size_t(y) * width);
            } else if (layout == Layout::Rgba8) {
                const uint8_t* m = mask->ScanLine(int32_t(y));
                uint8_t* buf = st.row.data();
                for (png_uint_32 x = 0; x < width; ++x) {
                    std::memcpy(buf + x * 4, in + x * 3, 3);
                    buf[x * 4 + 3] = m[x];
                }
                png_write_row(png, buf);
            } else {
                png_write_row(png, in);
            }
        }
    }
    png_write_end(png, info);
}

bool HasTransparency(const TImageMask* mask, const TImageBitmap& source)
{
    if (!mask || mask->Empty() || mask->Width() != source.Width() || mask->Height() != source.Height())
        return false;
    for (int32_t y = 0; y < mask->Height(); ++y) {
        const uint8_t* m = mask->ScanLine(y);
        for (int32_t x = 0; x < mask->Width(); ++x)
            if (m[x] != 255)
                return true;
    }
    return false;
}

// Luminance threshold of a colour image, for bilevel output.
bool ToBilevel(const TImageBitmap& in, TImageBitmap& out)
{
    if (!out.Allocate(in.Width(), in.Height(), TPixelFormat::Bilevel1))
        return false;
    for (int32_t y = 0; y < in.Height(); ++y) {
        const uint8_t* s = in.ScanLine(y);
        uint8_t* d = out.ScanLine(y);
        for (int32_t x = 0; x < in.Width(); ++x) {
            const int lum = (s[x * 3] * 8 + s[x * 3 + 1] * 71 + s[x * 3 + 2] * 21) / 100;
            if (lum >= 128)
                d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return true;
}

bool BilevelToRgb(const TImageBitmap& in, TImageBitmap& out)
{
    if (!out.Allocate(in.Width(), in.Height(), TPixelFormat::Rgb24))
        return false;
    for (int32_t y = 0; y < in.Height(); ++y) {
        const uint8_t* s = in.ScanLine(y);
        uint8_t* d = out.ScanLine(y);
        for (int32_t x = 0; x < in.Width(); ++x)
            d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
    return true;
}

} // namespace

void ReadPng(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool composeOnBackground,
             TImageMask& mask, bool preview, ProgressRecord& progress)
{
    auto st = std::make_unique<ReadState>();
    st->io.stream = &stream;
    st->io.progress = &progress;
    st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st->io, PngError, PngWarning);
    if (st->png)
        st->info = png_create_info_struct(st->png);
    if (!st->png || !st->info) {
        progress.Fail("the PNG reader could not be created");
        return;
    }
    Decode(*st, bitmap, params, composeOnBackground, mask, preview, progress);
}

void WritePng(TStream& stream, TImageBitmap& bitmap, TImageParams& params, const TImageMask* mask,
              ProgressRecord& progress)
{
    if (bitmap.Empty()) {
        progress.Fail("there is no image to write");
        return;
    }
    auto st = std::make_unique<WriteState>();
    st->io.stream = &stream;
    st->io.progress = &progress;
    st->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st->io, PngError, PngWarning);
    if (st->png)
        st->info = png_create_info_struct(st->png);
    if (!st->png || !st->info) {
        progress.Fail("Error on creating PNG");
        return;
    }

    // Source: bilevel for one bit per sample, 24-bit colour otherwise.
    TImageBitmap converted;
    const TImageBitmap* source = &bitmap;
    if (params.BitsPerSample == 1) {
        if (bitmap.PixelFormat() != TPixelFormat::Bilevel1) {
            TImageBitmap rgb = bitmap;
            if (!rgb.ConvertToRgb24() || !ToBilevel(rgb, converted)) {
                progress.Fail("the image cannot be converted for PNG");
                return;
            }
            source = &converted;
        }
    } else if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        const bool ok = bitmap.PixelFormat() == TPixelFormat::Bilevel1
                            ? BilevelToRgb(bitmap, converted)
                            : ((converted = bitmap).ConvertToRgb24() && converted.PixelFormat() == TPixelFormat::Rgb24);
        if (!ok) {
            progress.Fail("the image cannot be converted for PNG");
            return;
        }
        source = &converted;
    }
    const bool transparent = HasTransparency(mask, *source);

    Layout layout;
    if (params.SamplesPerPixel != 1)
        layout = transparent && source->PixelFormat() == TPixelFormat::Rgb24 ? Layout::Rgba8 : Layout::Rgb8;
    else if (source->PixelFormat() == TPixelFormat::Bilevel1)
        layout = Layout::Gray1;
    else
        layout = Layout::Palette8;
    if (layout == Layout::Rgb8 && source->PixelFormat() == TPixelFormat::Bilevel1) {
        if (!BilevelToRgb(*source, converted)) {
            progress.Fail("out of memory");
            return;
        }
        source = &converted;
    }

    if (layout == Layout::Palette8) {
        // The background takes entry 0; the quantizer's colours follow. A
        // picture of exactly 2^bits colours and no transparency fills the
        // whole palette with its own colours instead, so none is merged.
        const int bits = std::clamp(params.BitsPerSample, 1, 8);
        const int colors = std::min(1 << bits, 255);
        std::vector<TRGB> palette;
        auto quantizer = std::make_unique<TColorQuantizer>(*source, colors, palette);
        int base = 1;
        if (!transparent && quantizer->Method() != TColorQuantizer::TMethod::Exact) {
            std::vector<TRGB> full;
            auto whole = std::make_unique<TColorQuantizer>(*source, 1 << bits, full);
            if (whole->Method() == TColorQuantizer::TMethod::Exact ||
                whole->Method() == TColorQuantizer::TMethod::GrayRamp) {
                quantizer = std::move(whole);
                palette = std::move(full);
                base = 0;
            }
        }
        if (base == 1)
            st->palette.push_back(png_color{params.PngBackground.r, params.PngBackground.g, params.PngBackground.b});
        for (const TRGB& c : palette)
            if (st->palette.size() < 256)
                st->palette.push_back(png_color{c.r, c.g, c.b});
        st->backgroundIndex = base == 1 ? 0 : -1;
        for (size_t i = 0; base == 0 && i < palette.size(); ++i)
            if (palette[i] == params.PngBackground) {
                st->backgroundIndex = int(i);
                break;
            }
        const size_t w = size_t(source->Width());
        st->indices.resize(w * size_t(source->Height()));
        for (int32_t y = 0; y < source->Height(); ++y) {
            const uint8_t* in = source->ScanLine(y);
            const uint8_t* m = transparent ? mask->ScanLine(y) : nullptr;
            uint8_t* out = st->indices.data() + size_t(y) * w;
            // Neighbouring pixels often repeat; skip the search for those.
            int lastKey = -1;
            uint8_t lastIndex = 0;
            for (size_t x = 0; x < w; ++x) {
                if (m && m[x] != 255) {
                    out[x] = 0;
                    continue;
                }
                const int key = in[x * 3] | in[x * 3 + 1] << 8 | in[x * 3 + 2] << 16;
                if (key != lastKey) {
                    const int index = quantizer->ColorIndex(TRGB{in[x * 3], in[x * 3 + 1], in[x * 3 + 2]});
                    lastIndex = uint8_t(std::clamp(index + base, base, int(st->palette.size()) - 1));
                    lastKey = key;
                }
                out[x] = lastIndex;
            }
        }
        // The palette always has min(2^bits + 1, 256) entries, also when
        // the image has fewer colours.
        st->palette.resize(size_t(std::min((1 << bits) + 1, 256)), png_color{0, 0, 0});
    }
    Encode(*st, *source, params, transparent ? mask : nullptr, layout, progress);
}

bool IsPng(TStream& stream)
{
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    const int64_t start = stream.Position();
    uint8_t buf[8];
    const bool ok = stream.ReadExact(buf, 8) && std::memcmp(buf, kSignature, 8) == 0;
    stream.Seek(start);
    return ok;
}

} // namespace vt
