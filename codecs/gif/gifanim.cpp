// GIF animations frame by frame, on top of the one-frame reader and writer:
// the reader finds where each frame's blocks lie once, then decodes one
// frame at a time and draws it on the canvas; the writer encodes each frame
// as a GIF of its own and moves its blocks into the animation.
#include "gifanim.h"

#include "gif.h"

#include "imageio/bytes.h"

#include <algorithm>
#include <cstring>

namespace vt {

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kApplication = 0xFF;
constexpr size_t kHeaderSize = 13;
constexpr size_t kDescriptorSize = 10; // with its 0x2C
constexpr size_t kGraphicControlSize = 8;
constexpr uint8_t kHasTable = 0x80;
constexpr uint8_t kTransparentFlag = 0x01;
constexpr int kDisposeNone = 1, kDisposeBackground = 2, kDisposePrevious = 3;
// GIF delays count hundredths of a second.
constexpr int32_t kMsPerTick = 10;
constexpr char kLoopApplication[] = "NETSCAPE2.0";

size_t TableBytes(uint8_t packed) { return (packed & kHasTable) ? 3 * (size_t(2) << (packed & 7)) : 0; }

// Skips data sub-blocks from |at|; npos when they run past the end.
size_t SkipSubBlocks(const std::vector<uint8_t>& b, size_t at)
{
    while (at < b.size()) {
        const size_t n = b[at];
        if (n == 0)
            return at + 1;
        if (b.size() - at - 1 < n)
            return std::string::npos;
        at += n + 1;
    }
    return std::string::npos;
}

struct FrameSpan {
    size_t Control = 0, ControlSize = 0; // the graphic control extension before it, if any
    size_t Image = 0, ImageSize = 0;     // descriptor, local table and data
};

// The frames of a GIF file and its loop count, from its block structure.
bool Walk(const std::vector<uint8_t>& b, std::vector<FrameSpan>& frames, int32_t& loops)
{
    frames.clear();
    loops = 1; // without the looping extension an animation plays once
    if (b.size() < kHeaderSize || std::memcmp(b.data(), "GIF", 3) != 0)
        return false;
    size_t at = kHeaderSize;
    if (b.size() - at < TableBytes(b[10]))
        return false;
    at += TableBytes(b[10]);
    size_t control = 0, controlSize = 0;
    while (at < b.size() && b[at] != kTrailer) {
        if (b[at] == kExtension) {
            if (b.size() - at < 3)
                break;
            const uint8_t label = b[at + 1];
            const size_t start = at;
            // An application block: its name, then for the looping
            // extension a sub-block 1, count (little-endian).
            if (label == kApplication && b[at + 2] == 11 && b.size() - at >= 19 &&
                std::memcmp(&b[at + 3], kLoopApplication, 11) == 0 && b[at + 14] == 3 && b[at + 15] == 1)
                loops = LoadU16LE(&b[at + 16]);
            at = SkipSubBlocks(b, at + 2);
            if (at == std::string::npos)
                break;
            if (label == kGraphicControl)
                control = start, controlSize = at - start;
            continue;
        }
        if (b[at] != kImage || b.size() - at < kDescriptorSize + 1)
            break;
        const size_t start = at;
        at += kDescriptorSize;
        if (b.size() - at < TableBytes(b[start + 9]) + 1)
            break;
        at += TableBytes(b[start + 9]) + 1; // the table and the LZW code size
        at = SkipSubBlocks(b, at);
        if (at == std::string::npos)
            break;
        frames.push_back({control, controlSize, start, at - start});
        control = controlSize = 0;
    }
    return !frames.empty();
}

class GifReader : public TAnimationReader {
public:
    GifReader(std::vector<uint8_t> bytes, std::vector<FrameSpan> spans, int32_t loops)
        : bytes_(std::move(bytes)), spans_(std::move(spans))
    {
        width_ = std::max<int32_t>(1, LoadU16LE(&bytes_[6]));
        height_ = std::max<int32_t>(1, LoadU16LE(&bytes_[8]));
        frames_ = int32_t(spans_.size());
        loops_ = loops;
    }

    bool Next(TAnimationFrame& frame, ProgressRecord& progress) override
    {
        if (next_ >= spans_.size())
            return false;
        if (next_ == 0) {
            if (!progress.AllowSize(width_, height_))
                return false;
            if (!canvas_.Allocate(width_, height_, TPixelFormat::Rgb24) || !alpha_.Allocate(width_, height_, 0)) {
                progress.Fail("out of memory for the animation");
                return false;
            }
        }
        Dispose();
        // The frame alone, as a GIF of its own: header and global table,
        // its control block and its image.
        const FrameSpan& span = spans_[next_++];
        const size_t head = kHeaderSize + TableBytes(bytes_[10]);
        std::vector<uint8_t> one(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(head));
        one.insert(one.end(), bytes_.begin() + std::ptrdiff_t(span.Control),
                   bytes_.begin() + std::ptrdiff_t(span.Control + span.ControlSize));
        one.insert(one.end(), bytes_.begin() + std::ptrdiff_t(span.Image),
                   bytes_.begin() + std::ptrdiff_t(span.Image + span.ImageSize));
        one.push_back(kTrailer);
        TMemoryStream stream(one.data(), one.size());
        TImageBitmap part;
        TImageMask partMask;
        TImageParams params;
        int32_t count = 0;
        ReadGif(stream, part, count, false, partMask, false, progress, params);
        if (progress.IsAborting() || part.Empty())
            return false;
        if (part.PixelFormat() != TPixelFormat::Rgb24 && !part.ConvertToRgb24()) {
            progress.Fail("out of memory for the animation");
            return false;
        }
        if (next_ == 1)
            params_ = params;
        disposal_ = params.GifDisposal;
        rect_ = {params.GifXPos, params.GifYPos, part.Width(), part.Height()};
        if (disposal_ == kDisposePrevious)
            SavePrevious();
        // The frame over the canvas: its transparent pixels leave what is there.
        for (int32_t y = 0; y < part.Height(); ++y) {
            const int32_t cy = rect_.y + y;
            if (cy >= height_)
                break;
            const uint8_t* src = part.ScanLine(y);
            const uint8_t* m = partMask.Empty() ? nullptr : partMask.ScanLine(y);
            uint8_t* dst = canvas_.ScanLine(cy);
            uint8_t* a = alpha_.ScanLine(cy);
            for (int32_t x = 0; x < part.Width() && rect_.x + x < width_; ++x) {
                if (m && m[x] == 0)
                    continue;
                std::memcpy(dst + 3 * (rect_.x + x), src + 3 * x, 3);
                a[rect_.x + x] = 255;
            }
        }
        frame.Bitmap = canvas_;
        frame.Mask = alpha_;
        ClearMaskIfOpaque(frame.Mask);
        // No delay at all is shown as the usual tenth of a second.
        frame.DelayMs = params.GifDelayTime > 0 ? params.GifDelayTime * kMsPerTick : kDefaultFrameDelayMs;
        return true;
    }

private:
    struct Rect {
        int32_t x = 0, y = 0, w = 0, h = 0;
    };

    // What the frame before asked to be done with its area.
    void Dispose()
    {
        if (disposal_ == kDisposeBackground) {
            // Browsers clear to transparent rather than to the background colour.
            for (int32_t y = rect_.y; y < std::min(height_, rect_.y + rect_.h); ++y)
                for (int32_t x = rect_.x; x < std::min(width_, rect_.x + rect_.w); ++x) {
                    std::memset(canvas_.ScanLine(y) + 3 * x, 0, 3);
                    alpha_.ScanLine(y)[x] = 0;
                }
        } else if (disposal_ == kDisposePrevious && !previous_.empty()) {
            size_t i = 0;
            for (int32_t y = rect_.y; y < std::min(height_, rect_.y + rect_.h); ++y)
                for (int32_t x = rect_.x; x < std::min(width_, rect_.x + rect_.w); ++x, i += 4) {
                    std::memcpy(canvas_.ScanLine(y) + 3 * x, &previous_[i], 3);
                    alpha_.ScanLine(y)[x] = previous_[i + 3];
                }
        }
        disposal_ = 0;
    }

    // Only the frame's area is kept for "restore to previous", never a
    // third canvas.
    void SavePrevious()
    {
        previous_.clear();
        for (int32_t y = rect_.y; y < std::min(height_, rect_.y + rect_.h); ++y)
            for (int32_t x = rect_.x; x < std::min(width_, rect_.x + rect_.w); ++x) {
                const uint8_t* p = canvas_.ScanLine(y) + 3 * x;
                previous_.insert(previous_.end(), {p[0], p[1], p[2], alpha_.ScanLine(y)[x]});
            }
    }

    std::vector<uint8_t> bytes_;
    std::vector<FrameSpan> spans_;
    size_t next_ = 0;
    TImageBitmap canvas_;
    TImageMask alpha_;
    int disposal_ = 0;
    Rect rect_;
    std::vector<uint8_t> previous_;
};

class GifWriter : public TAnimationWriter {
public:
    explicit GifWriter(const TAnimationOptions& options) : options_(options) {}

    bool Add(const TImageBitmap& bitmap, const TImageMask* mask, int32_t delayMs, ProgressRecord& progress) override
    {
        if (bitmap.Empty()) {
            progress.Fail("there is no image to save");
            return false;
        }
        if (out_.empty()) {
            width_ = bitmap.Width(), height_ = bitmap.Height();
        } else if (bitmap.Width() != width_ || bitmap.Height() != height_) {
            progress.Fail("the frames of an animation differ in size");
            return false;
        }
        TImageParams params = options_.Params;
        params.BitsPerSample = 8;
        params.GifComments.clear();
        params.GifXPos = params.GifYPos = 0;
        params.GifInterlaced = false;
        params.GifHasTransparentColor = false;
        params.GifDelayTime = std::clamp((delayMs + kMsPerTick / 2) / kMsPerTick, 0, 65535);
        TImageBitmap copy = bitmap;
        TMemoryStream one;
        WriteGif(one, copy, params, progress, mask && !mask->Empty() ? mask : nullptr);
        if (progress.IsAborting())
            return false;
        std::vector<uint8_t>& b = one.Bytes();
        std::vector<FrameSpan> spans;
        int32_t loops = 0;
        if (!Walk(b, spans, loops) || spans.size() != 1) {
            progress.Fail("the GIF frame could not be encoded");
            return false;
        }
        const FrameSpan& s = spans.front();
        if (out_.empty()) {
            // The header with the logical screen and no global table (each
            // frame brings its own), then the looping extension.
            out_.assign(b.begin(), b.begin() + std::ptrdiff_t(kHeaderSize));
            out_[10] = 0;
            out_[11] = 0;
            if (options_.LoopCount != 1) {
                const int32_t repeat = options_.LoopCount <= kLoopForever ? 0 : std::min(options_.LoopCount, 65535);
                out_.insert(out_.end(), {kExtension, kApplication, 11});
                out_.insert(out_.end(), kLoopApplication, kLoopApplication + 11);
                out_.insert(out_.end(), {3, 1, uint8_t(repeat & 0xFF), uint8_t(repeat >> 8), 0});
            }
        }
        // The frame's control block, with the disposal decided when the
        // next frame is known.
        Flush(FrameHasHoles(mask));
        pendingControl_ = out_.size();
        if (s.ControlSize == kGraphicControlSize) {
            out_.insert(out_.end(), b.begin() + std::ptrdiff_t(s.Control),
                        b.begin() + std::ptrdiff_t(s.Control + s.ControlSize));
        } else {
            const uint16_t delay = uint16_t(params.GifDelayTime);
            out_.insert(out_.end(), {kExtension, kGraphicControl, 4, 0, uint8_t(delay & 0xFF), uint8_t(delay >> 8), 0, 0});
        }
        // The global table of the one-frame file becomes the frame's local one.
        const size_t table = TableBytes(b[10]);
        std::vector<uint8_t> image(b.begin() + std::ptrdiff_t(s.Image), b.begin() + std::ptrdiff_t(s.Image + s.ImageSize));
        if (table && !(image[9] & kHasTable)) {
            image[9] = uint8_t((image[9] & 0x40) | kHasTable | (b[10] & 7));
            image.insert(image.begin() + std::ptrdiff_t(kDescriptorSize), b.begin() + std::ptrdiff_t(kHeaderSize),
                         b.begin() + std::ptrdiff_t(kHeaderSize + table));
        }
        out_.insert(out_.end(), image.begin(), image.end());
        return true;
    }

    bool Finish(TStream& stream, ProgressRecord& progress) override
    {
        if (out_.empty()) {
            progress.Fail("there is no image to save");
            return false;
        }
        Flush(false);
        out_.push_back(kTrailer);
        if (!stream.WriteAll(out_.data(), out_.size()) || stream.Failed()) {
            progress.Fail("write error");
            return false;
        }
        return true;
    }

private:
    static bool FrameHasHoles(const TImageMask* mask)
    {
        if (!mask || mask->Empty())
            return false;
        for (int32_t y = 0; y < mask->Height(); ++y)
            for (int32_t x = 0; x < mask->Width(); ++x)
                if (mask->ScanLine(y)[x] < kGifAlphaThreshold)
                    return true;
        return false;
    }

    // Every frame covers the canvas: it stays in place for the next unless
    // that one has transparent pixels, which must show what is behind the
    // animation, not the frame before.
    void Flush(bool nextHasHoles)
    {
        if (pendingControl_ == 0)
            return;
        uint8_t& packed = out_[pendingControl_ + 3];
        packed = uint8_t((packed & ~0x1C) | ((nextHasHoles ? kDisposeBackground : kDisposeNone) << 2));
        pendingControl_ = 0;
    }

    TAnimationOptions options_;
    std::vector<uint8_t> out_;
    int32_t width_ = 0, height_ = 0;
    size_t pendingControl_ = 0;
};

} // namespace

std::unique_ptr<TAnimationReader> OpenGifAnimation(std::vector<uint8_t> bytes, ProgressRecord& progress)
{
    std::vector<FrameSpan> spans;
    int32_t loops = 1;
    if (!Walk(bytes, spans, loops)) {
        progress.Fail("not a GIF file with a frame");
        return nullptr;
    }
    return std::make_unique<GifReader>(std::move(bytes), std::move(spans), loops);
}

int32_t CountGifFrames(const std::vector<uint8_t>& bytes)
{
    std::vector<FrameSpan> spans;
    int32_t loops = 1;
    Walk(bytes, spans, loops);
    return int32_t(spans.size());
}

std::unique_ptr<TAnimationWriter> CreateGifAnimationWriter(const TAnimationOptions& options)
{
    return std::make_unique<GifWriter>(options);
}

} // namespace vt
