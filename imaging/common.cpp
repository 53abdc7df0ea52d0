/*
 * Holds the process-wide worker-thread setting and the helpers the pixel operations share. These
 * clip a selection to a work rectangle, allocate an output shaped like a source, copy alpha, and
 * blend a computed row back through a mask.
 */
#include "common.h"
#include "parallel.h"

#include <atomic>
#include <cstring>

namespace vt::imaging {

namespace {
// 0 means that DefaultThreads decides, and any positive value is used as given.
std::atomic<int> gThreads{0};

int DefaultThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    // Two threads when the machine reports at least two, else one. That includes a report of 0,
    // which means unknown.
    return n >= 2 ? 2 : 1;
}
} // namespace

int SetWorkerThreads(int threads)
{
    return gThreads.exchange(threads < 0 ? 0 : threads);
}

int WorkerThreads()
{
    const int n = gThreads.load();
    return n > 0 ? n : DefaultThreads();
}

TRect WorkRect(const TImageBitmap& bitmap, const TSelection& selection)
{
    if (bitmap.Empty())
        return {};
    // A mask of the wrong size yields an empty rectangle, which the operations treat as a refusal.
    if (selection.mask && (selection.mask->Width() != bitmap.Width() || selection.mask->Height() != bitmap.Height()))
        return {};
    TRect r{0, 0, bitmap.Width(), bitmap.Height()};
    if (!selection.rect.Empty()) {
        r.left = std::max(r.left, selection.rect.left);
        r.top = std::max(r.top, selection.rect.top);
        r.right = std::min(r.right, selection.rect.right);
        r.bottom = std::min(r.bottom, selection.rect.bottom);
        if (r.Empty())
            return {};
    }
    return r;
}

namespace detail {

bool AllocateLike(TImageBitmap& out, const TImageBitmap& src, int32_t width, int32_t height)
{
    if (!out.Allocate(width, height, src.PixelFormat()))
        return false;
    // Palette8 pixels are indices, so the output needs the source's palette to show the same
    // colours.
    if (src.PixelFormat() == TPixelFormat::Palette8)
        std::memcpy(out.Palette(), src.Palette(), 256 * sizeof(TPaletteEntry));
    return true;
}

void CopyAlpha(const TImageBitmap& from, TImageBitmap& to)
{
    if (!from.HasAlpha() || from.Width() != to.Width() || from.Height() != to.Height())
        return;
    to.CreateAlpha();
    for (int32_t y = 0; y < from.Height(); ++y)
        std::memcpy(to.AlphaLine(y), from.AlphaLine(y), size_t(from.Width()));
}

void BlendRow(uint8_t* dst, const uint8_t* result, int32_t x0, int32_t x1, const uint8_t* maskRow)
{
    if (!maskRow) {
        std::memcpy(dst + 3 * x0, result + 3 * x0, size_t(x1 - x0) * 3);
        return;
    }
    for (int32_t x = x0; x < x1; ++x) {
        const int m = maskRow[x];
        if (m == 0)
            continue;
        uint8_t* d = dst + 3 * x;
        const uint8_t* s = result + 3 * x;
        if (m == 255) {
            d[0] = s[0]; d[1] = s[1]; d[2] = s[2];
        } else {
            // Rounded blend: mask 128 with new 200 over old 0 gives (25600 + 127) / 255 = 100.
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t((s[c] * m + d[c] * (255 - m) + 127) / 255);
        }
    }
}

} // namespace detail
} // namespace vt::imaging
