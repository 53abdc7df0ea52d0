/*
 * Moves pixels between the library's bitmaps and the interleaved byte buffers that codecs use,
 * reads a stream's remaining bytes, and handles Exif blocks and their orientation. ToInterleaved
 * converts the image to Rgb24 and reverses the three colour bytes of each pixel, with an optional
 * fourth alpha byte; FromInterleaved goes the other way from one to four channels. The Exif
 * helpers find and parse the TIFF-structured block, then either rotate the image to match its
 * orientation tag or reset that tag to 1 so the image is not rotated twice.
 */
#include "interleaved.h"

#include "exif.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vt {

namespace {

constexpr uint8_t kOpaque = 255;

// Stops at the first row holding a value other than 255; an all-opaque mask returns false, so
// writers emit three channels instead of four.
bool AnyTransparent(const TImageMask& mask)
{
    for (int32_t y = 0; y < mask.Height(); ++y) {
        const uint8_t* m = mask.ScanLine(y);
        if (!std::all_of(m, m + mask.Width(), [](uint8_t v) { return v == kOpaque; }))
            return true;
    }
    return false;
}

} // namespace

bool ToInterleaved(const TImageBitmap& bitmap, const TImageMask* mask, TInterleaved& out, ProgressRecord& progress)
{
    if (bitmap.Empty()) {
        progress.Fail("there is no image to write");
        return false;
    }
    const TImageBitmap* source = &bitmap;
    TImageBitmap converted;
    // The copy is converted only when needed, and source points at whichever bitmap holds Rgb24
    // pixels.
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        converted = bitmap;
        if (!converted.ConvertToRgb24() || converted.PixelFormat() != TPixelFormat::Rgb24) {
            progress.Fail("the image cannot be converted to RGB");
            return false;
        }
        source = &converted;
    }
    const int32_t w = source->Width(), h = source->Height();
    TImageMask ownAlpha;
    const TImageMask* alpha = nullptr;
    // The caller's mask is used only when it matches the image size and has some transparency;
    // otherwise the bitmap's own alpha plane is tried.
    if (mask && !mask->Empty() && mask->Width() == w && mask->Height() == h && AnyTransparent(*mask)) {
        alpha = mask;
    } else if (source->HasAlpha()) {
        if (!ownAlpha.Allocate(w, h)) {
            progress.Fail("out of memory for the image");
            return false;
        }
        // The alpha plane is copied into a mask of its own and kept only if some pixel is not
        // fully opaque.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(ownAlpha.ScanLine(y), source->AlphaLine(y), size_t(w));
        if (AnyTransparent(ownAlpha))
            alpha = &ownAlpha;
    }
    out.width = w;
    out.height = h;
    out.channels = alpha ? 4 : 3;
    try {
        // The buffer is zero-filled; an allocation failure is reported through progress rather
        // than thrown.
        out.pixels.assign(out.Stride() * size_t(h), 0);
    } catch (const std::bad_alloc&) {
        progress.Fail("out of memory for the image");
        return false;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = source->ScanLine(y);
        const uint8_t* a = alpha ? alpha->ScanLine(y) : nullptr;
        uint8_t* o = out.pixels.data() + size_t(y) * out.Stride();
        // For example, with alpha, a 3-pixel row writes 12 bytes: each pixel's colour bytes in
        // reverse order, then its mask value.
        for (int32_t x = 0; x < w; ++x, in += 3) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            if (a) {
                o[3] = a[x];
                o += 4;
            } else {
                o += 3;
            }
        }
    }
    return true;
}

bool ReadRest(TStream& stream, std::vector<uint8_t>& bytes, ProgressRecord& progress)
{
    const int64_t rest = stream.Remaining();
    if (rest <= 0) {
        progress.Fail("the file is empty");
        return false;
    }
    try {
        bytes.resize(size_t(rest));
    } catch (const std::bad_alloc&) {
        progress.Fail("out of memory for the file");
        return false;
    }
    // Shrinks to the count Read actually returned, so a short read still succeeds with fewer
    // bytes.
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    return true;
}

bool FromInterleaved(const uint8_t* pixels, size_t stride, int32_t width, int32_t height, int channels,
                     TImageBitmap& bitmap, TImageMask& mask, ProgressRecord& progress)
{
    // One or two channels give Gray8 and three or four give Rgb24; two and four carry alpha in the
    // last byte of each pixel.
    const bool gray = channels <= 2;
    if (!bitmap.Allocate(width, height, gray ? TPixelFormat::Gray8 : TPixelFormat::Rgb24)) {
        progress.Fail("out of memory for the image");
        return false;
    }
    const bool alpha = channels == 2 || channels == 4;
    // The mask starts opaque and is left untouched when the data has no alpha.
    if (alpha && !mask.Allocate(width, height, kOpaque)) {
        progress.Fail("out of memory for the mask");
        return false;
    }
    progress.SetRows(height);
    for (int32_t y = 0; y < height; ++y) {
        // A false from Row stops the copy, leaving the bitmap partly filled.
        if (!progress.Row(y))
            return false;
        const uint8_t* in = pixels + size_t(y) * stride;
        uint8_t* out = bitmap.ScanLine(y);
        uint8_t* m = alpha ? mask.ScanLine(y) : nullptr;
        if (gray) {
            for (int32_t x = 0; x < width; ++x, in += channels) {
                out[x] = in[0];
                if (m)
                    m[x] = in[1];
            }
            continue;
        }
        for (int32_t x = 0; x < width; ++x, in += channels, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (m)
                m[x] = in[3];
        }
    }
    return true;
}

std::vector<uint8_t> ExifFromPayload(const uint8_t* data, size_t size)
{
    // The TIFF header is at most a 4-byte offset plus "Exif\0\0" in.
    constexpr size_t kSearch = 16;
    // Looks for a TIFF byte-order mark within the first 17 offsets; for example, a payload
    // starting with the 6 bytes of "Exif\0\0" matches at offset 6.
    for (size_t i = 0; i + 4 <= size && i <= kSearch; ++i) {
        const uint8_t* p = data + i;
        if ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) || (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42))
            return std::vector<uint8_t>(p, data + size);
    }
    return {};
}

void KeepExif(const uint8_t* data, size_t size, TImageParams& params)
{
    params.ExifRaw = ExifFromPayload(data, size);
    // Empty or unparsable data leaves no Exif at all.
    if (params.ExifRaw.empty() || !ParseExifTiff(params.ExifRaw.data(), params.ExifRaw.size(), params.ExifTags))
        params.ResetExif();
}

void MarkExifUpright(TImageParams& params)
{
    // Patches both the raw bytes and the parsed tag, so a saved copy of an already upright image
    // is not turned again.
    if (params.ExifTags.ExifOrientation > 1 && !params.ExifRaw.empty()) {
        SetExifOrientation(params.ExifRaw.data(), params.ExifRaw.size(), 1);
        params.ExifTags.ExifOrientation = 1;
    }
}

bool UprightByOrientation(TImageBitmap& bitmap, TImageMask& mask, TImageParams& params, bool preview)
{
    const int orientation = params.ExifTags.ExifOrientation;
    // Only tag values 2 through 8 describe a transformation, and they are applied only when
    // JpegApplyOrientation is set.
    if (!params.JpegApplyOrientation || orientation < 2 || orientation > 8)
        return false;
    // A preview or an empty bitmap updates the params alone.
    if (!preview && !bitmap.Empty())
        ApplyOrientation(bitmap, mask, orientation);
    // Values 5 to 8 swap the axes, so a 640x480 image tagged 6 becomes 480x640.
    if (orientation >= 5)
        std::swap(params.Width, params.Height);
    params.ExifTags.ExifOrientation = 1;
    return true;
}

void UprightByExif(TImageBitmap& bitmap, TImageMask& mask, TImageParams& params, bool preview)
{
    // The raw block is patched only when a turn was actually applied.
    if (UprightByOrientation(bitmap, mask, params, preview) && !params.ExifRaw.empty())
        SetExifOrientation(params.ExifRaw.data(), params.ExifRaw.size(), 1);
}

} // namespace vt
