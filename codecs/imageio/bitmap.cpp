/*
 * Holds the pixel storage, the bitmap and mask built on it, the progress record's reporting and
 * size limits, and the orientation turn. TPixelBuffer owns one raw block, from calloc or malloc
 * or, on Linux, posix_memalign for large sizes, and frees every kind with std::free. TImageBitmap
 * keeps rows bottom-up in that buffer, each padded to 4 bytes, plus a palette for Palette8 and a
 * separate top-down alpha plane of width times height bytes. TImageMask is a plain top-down byte
 * plane that CopyToAlpha can pour into a bitmap's alpha. ApplyOrientation writes every source
 * pixel into a freshly allocated bitmap and mask and then moves them over the originals.
 */
#include "bitmap.h"
#include "numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <cstring>
#include <limits>
#include <new>

namespace vt {

// The members start null and zero, so the Clear inside Obtain frees nothing before the copy.
TPixelBuffer::TPixelBuffer(const TPixelBuffer& other)
{
    *this = other;
}

TPixelBuffer& TPixelBuffer::operator=(const TPixelBuffer& other)
{
    // Without this guard, Obtain would free the source's block before the memcpy reads from it.
    if (this == &other)
        return *this;
    // The block is not zeroed because the memcpy overwrites every byte. Assignment cannot return
    // false, so a failed allocation throws, leaving this buffer empty.
    if (!Obtain(other.size_, false))
        throw std::bad_alloc();
    // A zero-size source has a null pointer, which memcpy must not be given.
    if (other.size_)
        std::memcpy(data_, other.data_, other.size_);
    return *this;
}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& other) noexcept
{
    if (this != &other) {
        // The own block is freed before the other's is taken over. The emptied source's destructor
        // then frees nothing.
        Clear();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

TPixelBuffer::~TPixelBuffer()
{
    Clear();
}

bool TPixelBuffer::Allocate(size_t size)
{
    // Zeroing is requested, which is what gives freshly allocated images their zero fill.
    return Obtain(size, true);
}

bool TPixelBuffer::Obtain(size_t size, bool zero)
{
    // The old block goes first, so a failed request leaves the buffer empty rather than holding
    // the old contents. Size 0 ends here with a null pointer.
    Clear();
    if (size == 0)
        return true;
#ifdef __linux__
    // Big images go on transparent huge pages: touching a fresh 2 MB page
    // costs about what a 4 KB page does, so filling a new 24 MP image is
    // several times faster than on small pages.
    constexpr size_t kHugePage = size_t(2) << 20;
    // The threshold is 4 MiB. A 1000 x 1000 Rgb24 image (3,000,000 bytes) stays on calloc or
    // malloc, while 2000 x 1000 (6,000,000 bytes) is aligned to a 2 MiB page.
    if (size >= 2 * kHugePage) {
        void* p = nullptr;
        // Memory from posix_memalign is released by free, which is why Clear needs no separate
        // path. The madvise result is not checked because it is only a hint.
        if (posix_memalign(&p, kHugePage, size) != 0 || !p)
            return false;
        madvise(p, size, MADV_HUGEPAGE);
        // posix_memalign does not zero memory, so zeroing is done here when asked.
        if (zero)
            std::memset(p, 0, size);
        data_ = static_cast<uint8_t*>(p);
        size_ = size;
        return true;
    }
#endif
    data_ = static_cast<uint8_t*>(zero ? std::calloc(size, 1) : std::malloc(size));
    if (!data_)
        return false;
    size_ = size;
    return true;
}

void TPixelBuffer::Clear()
{
    // free of a null pointer does nothing, so Clear may run on an already empty buffer.
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::Bilevel1: return 1;
    case TPixelFormat::Palette8:
    case TPixelFormat::Gray8: return 8;
    case TPixelFormat::Gray16: return 16;
    case TPixelFormat::Rgb24: return 24;
    case TPixelFormat::None: break;
    }
    // None gives 0, which RowBytesFor and the callers treat as an invalid format.
    return 0;
}

size_t RowBytesFor(int32_t width, TPixelFormat format)
{
    const int bpp = BitsPerPixel(format);
    if (width <= 0 || bpp == 0)
        return 0;
    // The product is taken in 64 bits so that a huge width cannot overflow int.
    const uint64_t bits = uint64_t(width) * uint64_t(bpp);
    // Rounds up to whole 32-bit words. Rgb24 width 10 is 240 bits, (240+31)/32 = 8 words, so 32
    // bytes with 2 bytes of padding. Bilevel1 width 10 is 10 bits, so one word of 4 bytes.
    return size_t((bits + 31) / 32 * 4);
}

bool TImageBitmap::Allocate(int32_t width, int32_t height, TPixelFormat format)
{
    // Clearing first means every failure below leaves an empty bitmap.
    Clear();
    const size_t row = RowBytesFor(width, format);
    if (row == 0 || height <= 0)
        return false;
    // Rejects any height whose product with the row size would overflow size_t.
    if (size_t(height) > std::numeric_limits<size_t>::max() / row)
        return false;
    try {
        if (!data_.Allocate(row * size_t(height))) {
            Clear();
            return false;
        }
        // A Palette8 bitmap starts with a grey ramp, index i giving grey level i, until a reader
        // fills in real colours.
        if (format == TPixelFormat::Palette8) {
            palette_.assign(256, TPaletteEntry{});
            for (int i = 0; i < 256; ++i)
                palette_[i] = TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        }
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    // Dimensions are set only once storage exists, so Empty() stays true after any failure.
    width_ = width;
    height_ = height;
    format_ = format;
    rowBytes_ = row;
    return true;
}

void TImageBitmap::Clear()
{
    width_ = height_ = 0;
    format_ = TPixelFormat::None;
    rowBytes_ = 0;
    data_.Clear();
    palette_.clear();
    alpha_.clear();
    alpha_.shrink_to_fit();
}

void TImageBitmap::CreateAlpha(uint8_t fill)
{
    // The alpha plane has no row padding and is sized from the current dimensions, so it must be
    // created after Allocate.
    if (Empty())
        return;
    alpha_.assign(size_t(width_) * size_t(height_), fill);
}

bool TImageBitmap::ConvertToRgb24()
{
    // Bilevel1, Rgb24 and None return true unchanged.
    if (format_ != TPixelFormat::Palette8 && format_ != TPixelFormat::Gray8 && format_ != TPixelFormat::Gray16)
        return true;
    TImageBitmap out;
    // Converts into a separate bitmap, so a failed allocation leaves this one intact.
    if (!out.Allocate(width_, height_, TPixelFormat::Rgb24))
        return false;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* src = ScanLine(y);
        uint8_t* dst = out.ScanLine(y);
        for (int32_t x = 0; x < width_; ++x, dst += 3) {
            switch (format_) {
            case TPixelFormat::Palette8: {
                const TPaletteEntry& e = palette_[src[x]];
                // The palette's blue, green and red are written in Rgb24's blue-green-red byte
                // order.
                dst[0] = e.b; dst[1] = e.g; dst[2] = e.r;
                break;
            }
            case TPixelFormat::Gray8:
                dst[0] = dst[1] = dst[2] = src[x];
                break;
            default: { // Gray16, little-endian samples
                const uint8_t v = ScaleTo8(uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8, 65535);
                dst[0] = dst[1] = dst[2] = v;
                break;
            }
            }
        }
    }
    // The alpha plane does not depend on the pixel format, so it moves over as it is before the
    // whole bitmap is replaced.
    out.alpha_ = std::move(alpha_);
    *this = std::move(out);
    return true;
}

TRGB TImageBitmap::PixelRGB(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    const uint8_t* row = ScanLine(y);
    switch (format_) {
    case TPixelFormat::Bilevel1: {
        // Packing is MSB first. For x = 10, the code reads byte 1, bit 7 - 2 = 5.
        const bool white = (row[x >> 3] >> (7 - (x & 7))) & 1;
        const uint8_t v = white ? 255 : 0;
        return TRGB{v, v, v};
    }
    case TPixelFormat::Palette8: {
        const TPaletteEntry& e = palette_[row[x]];
        return TRGB{e.b, e.g, e.r};
    }
    case TPixelFormat::Gray8: return TRGB{row[x], row[x], row[x]};
    case TPixelFormat::Gray16: {
        const uint8_t v = ScaleTo8(uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8, 65535);
        return TRGB{v, v, v};
    }
    // Stored bytes and TRGB fields share the blue, green, red order, so they copy straight across.
    case TPixelFormat::Rgb24: return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case TPixelFormat::None: break;
    }
    return {};
}

bool TImageBitmap::operator==(const TImageBitmap& other) const
{
    if (width_ != other.width_ || height_ != other.height_ || format_ != other.format_)
        return false;
    if (Empty())
        return true;
    // Compare only the pixels, not the row padding.
    const size_t used = (size_t(width_) * size_t(BitsPerPixel(format_)) + 7) / 8;
    const int tailBits = int((size_t(width_) * size_t(BitsPerPixel(format_))) % 8);
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* a = ScanLine(y);
        const uint8_t* b = other.ScanLine(y);
        if (tailBits == 0) {
            if (std::memcmp(a, b, used) != 0)
                return false;
        } else {
            if (used > 1 && std::memcmp(a, b, used - 1) != 0)
                return false;
            const uint8_t keep = uint8_t(0xFF << (8 - tailBits));
            if ((a[used - 1] & keep) != (b[used - 1] & keep))
                return false;
        }
    }
    // Only the colours count: the reserved byte of each entry is ignored.
    if (format_ == TPixelFormat::Palette8) {
        for (int i = 0; i < 256; ++i) {
            const TPaletteEntry& p = palette_[i];
            const TPaletteEntry& q = other.palette_[i];
            if (p.b != q.b || p.g != q.g || p.r != q.r)
                return false;
        }
    }
    // Alpha is compared in full, so an all-255 alpha plane differs from no alpha at all.
    return alpha_ == other.alpha_;
}

// ---------------------------------------------------------------------------

bool TImageMask::Allocate(int32_t width, int32_t height, uint8_t fill)
{
    Clear();
    if (width <= 0 || height <= 0)
        return false;
    try {
        // assign can throw on a huge size, and the catch turns that into false with an empty mask.
        data_.assign(size_t(width) * size_t(height), fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void TImageMask::CopyToAlpha(TImageBitmap& bitmap) const
{
    if (Empty() || bitmap.Empty())
        return;
    // Pixels of the bitmap that the mask does not cover stay opaque at 255. Mask rows and columns
    // beyond the bitmap are ignored. Each line is copied with the smaller width because the two
    // planes have different strides.
    bitmap.CreateAlpha(255);
    const int32_t w = std::min(width_, bitmap.Width());
    const int32_t h = std::min(height_, bitmap.Height());
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(bitmap.AlphaLine(y), ScanLine(y), size_t(w));
}

// ---------------------------------------------------------------------------

bool ProgressRecord::Row(int64_t row)
{
    if (OnProgress)
        OnProgress(Sender, static_cast<int>(std::trunc(double(row) * PercentPerRow)));
    // This turns false once the shared abort flag is set, either by Fail or by whoever owns the
    // flag.
    return !IsAborting();
}

void ProgressRecord::Fail(const std::string& reason)
{
    // A non-empty text means an earlier failure, whose reason is kept.
    if (ErrorText && ErrorText->empty())
        *ErrorText = reason;
    if (Aborting)
        *Aborting = true;
}

bool ProgressRecord::AllowSize(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0) {
        Fail("invalid image size " + std::to_string(width) + " x " + std::to_string(height));
        return false;
    }
    // Dividing avoids overflowing the product. With the default MaxPixels of 2^28 and height
    // 16384, width 16384 passes (exactly 2^28) and width 16385 fails.
    if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max()
        || uint64_t(width) > MaxPixels / uint64_t(height)) {
        Fail("image of " + std::to_string(width) + " x " + std::to_string(height)
             + " pixels exceeds the limit of " + std::to_string(MaxPixels) + " pixels");
        return false;
    }
    return true;
}

bool ProgressRecord::AllowData(int64_t width, int64_t height, uint64_t mostPixels)
{
    if (!AllowSize(width, height))
        return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // Images up to 2^20 pixels, such as 1024 x 1024, pass whatever the data bound says.
    if (pixels <= kSmallImagePixels || pixels <= mostPixels)
        return true;
    Fail("the file holds too little data for an image of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels");
    return false;
}

namespace {

TRGB GetPixel(const TImageBitmap& b, int32_t x, int32_t y)
{
    // Reads either a Bilevel1 bit or a three-byte triple; SetPixel writes the same two layouts.
    const uint8_t* row = b.ScanLine(y);
    if (b.PixelFormat() == TPixelFormat::Bilevel1) {
        const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        return TRGB{v, v, v};
    }
    return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

void SetPixel(TImageBitmap& b, int32_t x, int32_t y, const TRGB& c)
{
    uint8_t* row = b.ScanLine(y);
    if (b.PixelFormat() == TPixelFormat::Bilevel1) {
        const uint8_t m = uint8_t(0x80 >> (x & 7));
        // Only red decides black or white, since a Bilevel1 source gives equal channels.
        row[x >> 3] = c.r ? uint8_t(row[x >> 3] | m) : uint8_t(row[x >> 3] & ~m);
        return;
    }
    row[3 * x] = c.b;
    row[3 * x + 1] = c.g;
    row[3 * x + 2] = c.r;
}

} // namespace

// Turns a stored image upright: the orientation tells where row 0 and column
// 0 of the stored image belong on the display.
void ApplyOrientation(TImageBitmap& bitmap, TImageMask& mask, int orientation)
{
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    // Orientations 5 to 8 transpose the image, so the output's width and height trade places.
    const bool swap = orientation >= 5;
    TImageBitmap out;
    if (!out.Allocate(swap ? h : w, swap ? w : h, bitmap.PixelFormat()))
        return;
    // A mask of any other size is not turned and stays as it is.
    const bool hasMask = !mask.Empty() && mask.Width() == w && mask.Height() == h;
    TImageMask outMask;
    if (hasMask)
        outMask.Allocate(out.Width(), out.Height());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Orientation 6 with w=4, h=3 gives a 3-wide, 4-high output. Source (0,0) lands at
            // X=2, Y=0 and source (3,2) at X=0, Y=3, a quarter turn clockwise.
            int32_t X = x, Y = y;
            switch (orientation) {
            case 2: X = w - 1 - x; break;
            case 3: X = w - 1 - x; Y = h - 1 - y; break;
            case 4: Y = h - 1 - y; break;
            case 5: X = y; Y = x; break;
            case 6: X = h - 1 - y; Y = x; break;
            case 7: X = h - 1 - y; Y = w - 1 - x; break;
            case 8: X = y; Y = w - 1 - x; break;
            // Orientation 1 keeps every pixel in place.
            default: break;
            }
            SetPixel(out, X, Y, GetPixel(bitmap, x, y));
            if (hasMask)
                outMask.ScanLine(Y)[X] = mask.ScanLine(y)[x];
        }
    }
    bitmap = std::move(out);
    if (hasMask)
        mask = std::move(outMask);
}

} // namespace vt
