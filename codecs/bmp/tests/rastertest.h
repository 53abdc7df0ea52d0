// Test helpers shared by the BMP, PCX and Targa tests: compare bitmaps, and
// run ImageMagick (an independent decoder) to compare its pixels with ours.
#pragma once

#include "runtool.h"

#include "imageio/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vt::test {

inline void ExpectSamePixels(const TImageBitmap& a, const TImageBitmap& b, const std::string& what)
{
    ASSERT_EQ(a.Width(), b.Width()) << what;
    ASSERT_EQ(a.Height(), b.Height()) << what;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            ASSERT_EQ(a.PixelRGB(x, y), b.PixelRGB(x, y)) << what << " at " << x << "," << y;
}

// Runs |argv| (no shell) and returns its standard output; |ok| tells whether
// it exited with status 0.
inline std::string RunCapture(const std::vector<std::string>& argv, bool& ok)
{
    std::string out;
    ok = vt::test::RunTool(argv, &out) == 0;
    return out;
}

inline bool HaveMagick()
{
    bool ok = false;
    RunCapture({"convert", "-version"}, ok);
    return ok;
}

// The pixels of |file| as ImageMagick decodes them: R, G, B bytes from the top.
inline std::string MagickRgb(const std::string& file, int& width, int& height)
{
    bool ok = false;
    const std::string size = RunCapture({"identify", "-format", "%w %h", file + "[0]"}, ok);
    if (!ok || std::sscanf(size.c_str(), "%d %d", &width, &height) != 2)
        return {};
    std::string rgb = RunCapture({"convert", file + "[0]", "-depth", "8", "rgb:-"}, ok);
    return ok ? rgb : std::string();
}

// Largest channel difference between our bitmap and an R, G, B dump,
// leaving out the pixels a mask (when given) makes fully transparent.
inline int MaxDifference(const TImageBitmap& bmp, const std::string& rgb, const TImageMask* mask = nullptr)
{
    if (rgb.size() != size_t(bmp.Width()) * size_t(bmp.Height()) * 3)
        return 256;
    int worst = 0;
    size_t i = 0;
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x, i += 3) {
            if (mask && !mask->Empty() && mask->ScanLine(y)[x] == 0)
                continue;
            const TRGB c = bmp.PixelRGB(x, y);
            worst = std::max({worst, std::abs(c.r - uint8_t(rgb[i])), std::abs(c.g - uint8_t(rgb[i + 1])),
                              std::abs(c.b - uint8_t(rgb[i + 2]))});
        }
    return worst;
}

} // namespace vt::test
