// Helpers for the tests of the adapters to the newer formats' libraries
// (WebP, AVIF, HEIF, JPEG XL): one call shape for their readers and
// writers, test pictures, and PNG files to exchange with the reference tools.
#pragma once

#include "imageio/bitmap.h"
#include "imageio/params.h"
#include "imageio/stream.h"
#include "png/png.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace vt::test {

using TReadCall = void (*)(TStream&, TImageBitmap&, TImageParams&, TImageMask&, bool, ProgressRecord&);
using TWriteCall = void (*)(TStream&, const TImageBitmap&, const TImageParams&, const TImageMask*, ProgressRecord&);

struct Decoded {
    TImageBitmap bitmap;
    TImageMask mask;
    TImageParams params;
    bool aborting = false;
    std::string error;
};

inline Decoded DecodeBytes(TReadCall read, const std::vector<uint8_t>& bytes, bool preview = false,
                           uint64_t maxPixels = kDefaultMaxPixels, const TImageParams* start = nullptr)
{
    Decoded d;
    if (start)
        d.params = *start;
    TMemoryStream s(bytes.data(), bytes.size());
    ProgressRecord p;
    p.Aborting = &d.aborting;
    p.ErrorText = &d.error;
    p.MaxPixels = maxPixels;
    read(s, d.bitmap, d.params, d.mask, preview, p);
    return d;
}

inline std::vector<uint8_t> EncodeBitmap(TWriteCall write, const TImageBitmap& bitmap, const TImageParams& params,
                                         const TImageMask* mask, std::string* error = nullptr)
{
    TMemoryStream out;
    bool aborting = false;
    std::string text;
    ProgressRecord p;
    p.Aborting = &aborting;
    p.ErrorText = &text;
    write(out, bitmap, params, mask, p);
    if (error)
        *error = text;
    if (aborting)
        return {};
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// A smooth picture (lossy coders keep it close) with a sharp bar, so that
// a turned or mirrored result shows.
inline TImageBitmap Picture(int32_t w, int32_t h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            const bool bar = x < w / 4 && y < h / 4;
            p[0] = uint8_t(bar ? 20 : 255 * x / w);      // blue
            p[1] = uint8_t(bar ? 20 : 255 * y / h);      // green
            p[2] = uint8_t(bar ? 230 : 128 + 60 * (x > y)); // red
        }
    return b;
}

// Left half opaque, right half a ramp down to transparent.
inline TImageMask HalfTransparent(int32_t w, int32_t h)
{
    TImageMask m;
    m.Allocate(w, h, 255);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = w / 2; x < w; ++x)
            m.ScanLine(y)[x] = uint8_t(255 - 255 * (x - w / 2) / (w - w / 2));
    return m;
}

// Whether a mask holds a pixel that is not fully opaque (readers may give
// an all-opaque mask for a file with an alpha channel that is not used).
inline bool Transparent(const TImageMask& m)
{
    for (int32_t y = 0; y < m.Height(); ++y)
        for (int32_t x = 0; x < m.Width(); ++x)
            if (m.ScanLine(y)[x] != 255)
                return true;
    return false;
}

// Mean absolute difference of the RGB samples; a large value when the sizes
// differ.
inline double MeanDiff(const TImageBitmap& a, const TImageBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Empty())
        return 1e9;
    double sum = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.PixelRGB(x, y), q = b.PixelRGB(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * a.Width() * a.Height());
}

inline double MeanDiff(const TImageMask& a, const TImageMask& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Empty())
        return 1e9;
    double sum = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            sum += std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]);
    return sum / (double(a.Width()) * a.Height());
}

inline bool SavePng(const std::string& path, const TImageBitmap& bitmap, const TImageMask* mask)
{
    TMemoryStream out;
    bool aborting = false;
    ProgressRecord p;
    p.Aborting = &aborting;
    TImageBitmap copy = bitmap;
    TImageParams params;
    params.Width = bitmap.Width();
    params.Height = bitmap.Height();
    WritePng(out, copy, params, mask, p);
    WriteFile(path, std::vector<uint8_t>(out.data(), out.data() + out.size()));
    return !aborting;
}

inline Decoded LoadPng(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    Decoded d;
    TMemoryStream s(bytes.data(), bytes.size());
    ProgressRecord p;
    p.Aborting = &d.aborting;
    p.ErrorText = &d.error;
    ReadPng(s, d.bitmap, d.params, false, d.mask, false, p);
    if (bytes.empty())
        d.aborting = true;
    return d;
}

// A TIFF-structured EXIF block (little-endian) holding only Orientation.
inline std::vector<uint8_t> ExifWithOrientation(uint16_t orientation)
{
    return {'I', 'I', 42, 0, 8, 0, 0, 0, // header, first directory at 8
            1, 0,                        // one entry
            0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, // Orientation, SHORT, 1
            0, 0, 0, 0};                 // no next directory
}

// The bytes cut to |keep|, and with a run in the middle overwritten.
inline std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t keep)
{
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}
inline std::vector<uint8_t> Scribbled(std::vector<uint8_t> bytes, size_t from, size_t count)
{
    for (size_t i = from; i < bytes.size() && i < from + count; ++i)
        bytes[i] = uint8_t(bytes[i] ^ 0xA5);
    return bytes;
}

// Runs a reference tool on |bytes| written to a file and reads the PNG it
// makes: "IN" and "OUT" in |argv| stand for the two file names.
inline Decoded ThroughTool(const std::vector<uint8_t>& bytes, const TempDir& dir, const std::string& ext,
                           std::vector<std::string> argv)
{
    const std::string in = dir / ("tool-in." + ext), out = dir / "tool-out.png";
    WriteFile(in, bytes);
    for (std::string& a : argv)
        a = a == "IN" ? in : a == "OUT" ? out : a;
    Decoded d;
    if (RunTool(argv) != 0) {
        d.aborting = true;
        d.error = argv[0] + " failed";
        return d;
    }
    return LoadPng(out);
}

struct BadInput {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Every input is refused with a reason containing |reason|; scribbles over
// |good| at every |step| bytes never crash (they may decode); a picture over
// the pixel limit is refused before anything is allocated.
inline void ExpectRefusals(TReadCall read, const std::vector<BadInput>& inputs, const std::string& reason,
                           const std::vector<uint8_t>& good, size_t step, int64_t goodPixels)
{
    for (const BadInput& c : inputs) {
        const Decoded d = DecodeBytes(read, c.bytes);
        EXPECT_TRUE(d.aborting) << c.name;
        EXPECT_NE(d.error.find(reason), std::string::npos) << c.name << ": " << d.error;
    }
    for (size_t at = 0; at < good.size(); at += step)
        DecodeBytes(read, Scribbled(good, at, 8));
    const Decoded big = DecodeBytes(read, good, false, uint64_t(goodPixels - 1));
    EXPECT_TRUE(big.aborting);
    EXPECT_TRUE(big.bitmap.Empty());
    EXPECT_NE(big.error.find("limit"), std::string::npos) << big.error;
}

} // namespace vt::test
