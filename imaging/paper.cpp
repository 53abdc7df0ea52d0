/*
 * Places an image on a paper of another size and builds the dialog's scaled preview of the result.
 * PaperOrigin turns one of nine placements into a top-left offset. ComposePaper uses that offset
 * to fill each paper row with the paper colour and copy in the overlapping slice of the source
 * row, running the rows in parallel bands. PaperPreview shrinks a composed result into a bordered
 * Rgb24 thumbnail.
 */
#include "paper.h"
#include "parallel.h"
#include "reduce.h"
#include "resample.h"

#include <algorithm>
#include <cstring>

namespace vt::imaging {

using detail::GetBit;
using detail::SetBit;

void PaperOrigin(int32_t paperWidth, int32_t paperHeight, int32_t imageWidth, int32_t imageHeight,
                 TPlacement placement, int32_t& x, int32_t& y)
{
    // Placements form a 3 x 3 grid in row-major order; BottomCenter = 7 gives col 1, row 2. For a
    // paper 10 wide and an image 15 wide, centred gives x = -5 / 2 = -2.
    const int col = int(placement) % 3, row = int(placement) / 3;
    const int32_t dw = paperWidth - imageWidth, dh = paperHeight - imageHeight;
    // Integer division truncates toward zero, as the placement rule asks.
    x = col == 0 ? 0 : (col == 1 ? dw / 2 : dw);
    y = row == 0 ? 0 : (row == 1 ? dh / 2 : dh);
}

bool ComposePaper(const TImageBitmap& source, int32_t paperWidth, int32_t paperHeight, TRGB paper,
                  TPlacement placement, TImageBitmap& result)
{
    // Placements outside 0..8 are rejected, since the grid arithmetic in PaperOrigin would give a
    // column or row beyond 2.
    if (source.Empty() || paperWidth <= 0 || paperHeight <= 0 || int(placement) < 0 || int(placement) > 8)
        return false;
    const TImageBitmap* src = &source;
    TImageBitmap expanded;
    // The converted copy lives in this scope, so src stays valid for the parallel row loop below.
    if (source.PixelFormat() != TPixelFormat::Rgb24 && source.PixelFormat() != TPixelFormat::Bilevel1) {
        expanded = source;
        if (!expanded.ConvertToRgb24())
            return false;
        src = &expanded;
    }
    const bool bits = src->PixelFormat() == TPixelFormat::Bilevel1;
    TImageBitmap out;
    if (!out.Allocate(paperWidth, paperHeight, src->PixelFormat()))
        return false;
    int32_t ox = 0, oy = 0;
    PaperOrigin(paperWidth, paperHeight, src->Width(), src->Height(), placement, ox, oy);
    const bool paperWhite = Luminance(paper.r, paper.g, paper.b) >= 128;
    // Source columns that land on the paper.
    const int32_t x0 = std::max(0, ox), x1 = std::min(paperWidth, ox + src->Width());
    detail::ParallelRows(paperHeight, [&](int32_t a, int32_t b) {
        for (int32_t y = a; y < b; ++y) {
            uint8_t* d = out.ScanLine(y);
            const int32_t sy = y - oy;
            const bool inside = sy >= 0 && sy < src->Height() && x0 < x1;
            if (bits) {
                for (int32_t x = 0; x < paperWidth; ++x)
                    SetBit(d, x, inside && x >= x0 && x < x1 ? GetBit(src->ScanLine(sy), x - ox) : paperWhite);
                continue;
            }
            for (int32_t x = 0; x < paperWidth; ++x) {
                // Pixels are stored blue, green, red, so the paper colour is written in that order
                // before the source slice overwrites its part.
                d[3 * x] = paper.b; d[3 * x + 1] = paper.g; d[3 * x + 2] = paper.r;
            }
            if (inside)
                std::memcpy(d + 3 * size_t(x0), src->ScanLine(sy) + 3 * size_t(x0 - ox), 3 * size_t(x1 - x0));
        }
    });
    result = std::move(out);
    return true;
}

bool PaperPreview(const TImageBitmap& result, int32_t maxWidth, int32_t maxHeight, TImageBitmap& preview)
{
    if (result.Empty() || maxWidth <= 0 || maxHeight <= 0)
        return false;
    // For a 636 x 200 result in 318 x 175, f = min(0.5, 0.875) = 0.5, giving a 318 x 100 preview.
    const double f = std::min(double(maxWidth) / result.Width(), double(maxHeight) / result.Height());
    const int32_t pw = std::max(1, int32_t(result.Width() * f));
    const int32_t ph = std::max(1, int32_t(result.Height() * f));
    TImageBitmap black;
    if (!black.Allocate(pw, ph, TPixelFormat::Rgb24))
        return false;
    // At 2 pixels or fewer the inner area would be empty, so nothing is drawn into the allocated
    // image.
    if (pw > 2 && ph > 2) {
        TImageBitmap inner = result;
        if (!ConvertTo24Bit(inner) || !Resample(inner, pw - 2, ph - 2, TResampleFilter::None))
            return false;
        for (int32_t y = 0; y < ph - 2; ++y)
            std::memcpy(black.ScanLine(y + 1) + 3, inner.ScanLine(y), size_t(pw - 2) * 3);
    }
    preview = std::move(black);
    return true;
}

} // namespace vt::imaging
