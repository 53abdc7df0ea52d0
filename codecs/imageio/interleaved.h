// Interleaved 8-bit RGB and RGBA buffers, the pixel layout the libraries of
// the newer formats (WebP, AVIF, HEIF, JPEG XL) take and give, and the
// metadata steps those readers share.
#pragma once

#include "bitmap.h"
#include "params.h"
#include "stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// Top-down rows of width x channels bytes (red, green, blue[, alpha]), no
// padding.
struct TInterleaved {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int channels = 3;
    size_t Stride() const { return size_t(width) * size_t(channels); }
};

// YCbCr with the chroma halved both ways (4:2:0), full-range BT.601
// samples: the luma plane Width by Height, the chroma planes (Width + 1) / 2
// by (Height + 1) / 2, rows Stride apart (planes may hold padding beyond).
struct TYuv420Planes {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Planes[3];
    size_t Stride[3] = {};
};

// The picture as RGB, or RGBA when |mask| (of the picture's size) or the
// bitmap's own alpha plane holds a pixel that is not fully opaque. False
// with a reason when the picture is empty or memory runs out.
bool ToInterleaved(const TImageBitmap& bitmap, const TImageMask* mask, TInterleaved& out, ProgressRecord& progress);

// Reads the stream from its position to the end into |bytes| (the
// libraries parse whole files held in memory). False with a reason when
// nothing can be read or memory runs out.
bool ReadRest(TStream& stream, std::vector<uint8_t>& bytes, ProgressRecord& progress);

// Stores |height| rows of |channels| bytes a pixel, |stride| apart: 3 or 4
// (red, green, blue, alpha) into an Rgb24 bitmap, 1 or 2 (grey, alpha) into
// a Gray8 one; the alpha goes into |mask|.
bool FromInterleaved(const uint8_t* pixels, size_t stride, int32_t width, int32_t height, int channels,
                     TImageBitmap& bitmap, TImageMask& mask, ProgressRecord& progress);

// An EXIF block as the containers store it (with or without the
// "Exif\0\0" prefix or a 4-byte offset in front) cut to start at its TIFF
// byte-order mark; empty when none is found in the first bytes.
std::vector<uint8_t> ExifFromPayload(const uint8_t* data, size_t size);

// Keeps an EXIF block in the record (ExifRaw) and parses its fields into
// ExifTags.
void KeepExif(const uint8_t* data, size_t size, TImageParams& params);

// Turns the picture (and the mask) upright by ExifTags.ExifOrientation when
// the record asks for it (JpegApplyOrientation) and records orientation 1
// there; Width and Height follow. In a preview only the record changes.
// True when the orientation was applied: the caller then marks its stored
// EXIF block upright too.
bool UprightByOrientation(TImageBitmap& bitmap, TImageMask& mask, TImageParams& params, bool preview);

// Turns the picture upright by the orientation of the kept EXIF block when
// the record asks for it (JpegApplyOrientation, the setting the JPEG reader
// follows), then records orientation 1 in ExifRaw and ExifTags so that a
// save does not turn it again elsewhere. Width and Height follow.
void UprightByExif(TImageBitmap& bitmap, TImageMask& mask, TImageParams& params, bool preview);

// Marks the kept EXIF block upright without turning the picture: for the
// formats whose own transforms (HEIF and AVIF "irot"/"imir", the JPEG XL
// code stream) are what decoders apply, the EXIF value only repeats them.
void MarkExifUpright(TImageParams& params);

} // namespace vt
