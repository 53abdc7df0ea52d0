// The in-memory image every codec reads into and writes from, its
// transparency mask and the progress/abort record passed to every codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vt {

// A colour triple in the order blue, green, red (palettes, parameter record).
struct TRGB {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};

inline TRGB MakeRGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

enum class TPixelFormat : int {
    None = 0,
    Bilevel1 = 1, // 8 pixels a byte, leftmost in the MSB; 0 black, 1 white
    Palette8 = 2, // index into a 256-entry palette of 4-byte entries
    Gray8 = 3,
    Gray16 = 4,
    Rgb24 = 5, // blue, green, red
};

int BitsPerPixel(TPixelFormat format);

// Zero-filled pixel storage. Large blocks come straight from the system
// already zeroed, so allocating a big image costs no extra pass over it.
class TPixelBuffer {
public:
    TPixelBuffer() = default;
    TPixelBuffer(const TPixelBuffer& other);
    TPixelBuffer(TPixelBuffer&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; other.size_ = 0; }
    TPixelBuffer& operator=(const TPixelBuffer& other);
    TPixelBuffer& operator=(TPixelBuffer&& other) noexcept;
    ~TPixelBuffer();

    bool Allocate(size_t size); // false when the memory cannot be had
    void Clear();
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    bool Obtain(size_t size, bool zero);
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Bytes in one stored row: rows are padded to a multiple of 4 bytes.
// Returns 0 when the width is absurd.
size_t RowBytesFor(int32_t width, TPixelFormat format);

// Largest image any reader may allocate unless the caller says otherwise.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t(1) << 28;

// Palette entry of a Palette8 bitmap (4 bytes, blue, green, red, reserved).
struct TPaletteEntry {
    uint8_t b = 0, g = 0, r = 0, reserved = 0;
};

class TImageBitmap {
public:
    TImageBitmap() = default;

    // Allocates a zeroed image; false (and an empty bitmap) when the size is
    // not positive or the storage cannot be had.
    bool Allocate(int32_t width, int32_t height, TPixelFormat format);
    void Clear();
    bool Empty() const { return format_ == TPixelFormat::None || width_ <= 0 || height_ <= 0; }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    TPixelFormat PixelFormat() const { return format_; }
    size_t RowBytes() const { return rowBytes_; }
    // Rows are stored bottom-up; ScanLine(y) counts y from the top.
    uint8_t* ScanLine(int32_t y) { return data_.data() + size_t(height_ - 1 - y) * rowBytes_; }
    const uint8_t* ScanLine(int32_t y) const { return data_.data() + size_t(height_ - 1 - y) * rowBytes_; }
    uint8_t* Bits() { return data_.data(); }
    const uint8_t* Bits() const { return data_.data(); }
    size_t ByteSize() const { return data_.size(); }

    TPaletteEntry* Palette() { return palette_.data(); }
    const TPaletteEntry* Palette() const { return palette_.data(); }

    // Alpha channel: a second 8-bit plane of the image size, rows from the
    // top; empty when the image has no transparency.
    bool HasAlpha() const { return !alpha_.empty(); }
    uint8_t* AlphaLine(int32_t y) { return alpha_.data() + size_t(y) * size_t(width_); }
    const uint8_t* AlphaLine(int32_t y) const { return alpha_.data() + size_t(y) * size_t(width_); }
    void CreateAlpha(uint8_t fill = 255);
    void RemoveAlpha() { alpha_.clear(); alpha_.shrink_to_fit(); }

    // Expands Palette8, Gray8 and Gray16 images into Rgb24 in place; other
    // formats are left as they are.
    bool ConvertToRgb24();

    // Pixel access for tests and tools (not for inner loops).
    TRGB PixelRGB(int32_t x, int32_t y) const;

    bool operator==(const TImageBitmap& other) const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    TPixelFormat format_ = TPixelFormat::None;
    size_t rowBytes_ = 0;
    TPixelBuffer data_;
    std::vector<TPaletteEntry> palette_;
    std::vector<uint8_t> alpha_;
};

// Transparency mask: 8 bits a pixel, 255 opaque, 0 transparent, rows from the
// top like ScanLine.
class TImageMask {
public:
    bool Allocate(int32_t width, int32_t height, uint8_t fill = 255);
    void Clear() { width_ = height_ = 0; data_.clear(); }
    bool Empty() const { return data_.empty(); }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint8_t* ScanLine(int32_t y) { return data_.data() + size_t(y) * size_t(width_); }
    const uint8_t* ScanLine(int32_t y) const { return data_.data() + size_t(y) * size_t(width_); }
    void CopyToAlpha(TImageBitmap& bitmap) const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> data_;
};

using TProgressEvent = std::function<void(void* sender, int percent)>;

// Passed by reference to every codec call. A codec calls Row() once before
// each row and stops its row loop as soon as it returns false.
struct ProgressRecord {
    TProgressEvent OnProgress;
    void* Sender = nullptr;
    double PercentPerRow = 0.0;
    bool* Aborting = nullptr;
    // Largest image (in pixels) a reader may allocate for this operation.
    uint64_t MaxPixels = kDefaultMaxPixels;
    // Threads a codec may use on one picture (0: one a core).
    int Threads = 0;
    // Reason of the first failure, for the caller's message (may be null).
    std::string* ErrorText = nullptr;

    bool IsAborting() const { return Aborting && *Aborting; }
    // Reports progress before |row| and tells whether to go on.
    bool Row(int64_t row);
    void SetRows(int64_t rows) { PercentPerRow = rows > 0 ? 100.0 / double(rows) : 0.0; }
    // Sets the abort flag and keeps the first reason given.
    void Fail(const std::string& reason);
    // True when width x height is positive and within MaxPixels; otherwise
    // fails with a reason and returns false.
    bool AllowSize(int64_t width, int64_t height);
    // For a reader about to allocate width x height pixels from a file whose
    // data can yield at most |mostPixels| (the bytes left times the format's
    // best compression, or the exact byte count of uncompressed data): true
    // when the image is small (kSmallImagePixels) or the data can fill it;
    // otherwise fails, so a tiny file never costs hundreds of megabytes.
    bool AllowData(int64_t width, int64_t height, uint64_t mostPixels);
};

// Turns a stored image (and its mask, when it has the image's size) upright
// by a TIFF/EXIF orientation (2 to 8; others leave it as it is): the value
// tells where row 0 and column 0 of the stored image belong on the display.
void ApplyOrientation(TImageBitmap& bitmap, TImageMask& mask, int orientation);

// Images up to this many pixels are allocated whatever the file holds, so a
// cut file still shows the rows it has.
constexpr uint64_t kSmallImagePixels = uint64_t(1) << 20;

// The pixels |bytes| of stored rows hold, |rowBytes| a row of |width|
// pixels, a part row counted by its share: the bound for AllowData of data
// stored as plain rows (one more row would let a single row of a huge
// width through).
inline uint64_t PixelsInRows(uint64_t bytes, uint64_t rowBytes, uint64_t width)
{
    if (rowBytes == 0)
        return UINT64_MAX;
    const double pixels = double(bytes) / double(rowBytes) * double(width);
    return pixels >= 1.8e19 ? UINT64_MAX : uint64_t(pixels) + 1;
}

} // namespace vt
