/*
 * Reads animated GIF and WebP files into fully composed 24-bit frames with delays in milliseconds,
 * and writes equal-sized frames back out in either format. GIF reading gathers the decoded images
 * in TFrameCollector and sizes a canvas that fits every image at its offset. It then draws each
 * image onto that canvas and applies the image's disposal before the next one, so every stored
 * frame is a snapshot of the canvas. GIF writing builds the header and loop extension by hand; for
 * each frame it quantizes to a palette of its own, maps pixels to indices through a hash cache and
 * hands the indices to the LZW coder. Both writers go through TSafeFileWriter, which has to be
 * begun before any write and committed at the end.
 */
#include "gifanimation.h"

#include "animationmodel.h"

#include "codecs/imageio/imageio.h"
#include "codecs/imageio/stream.h"
#include "codecs/lzw/lzw.h"
#include "codecs/quantizer/quantizer.h"
#include "codecs/webp/webp.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace vt::editor {

namespace {

// GIF disposal methods (graphic control extension, bits 2..4).
constexpr int kDisposeBackground = 2;
// Disposal 3 puts back what the area held before the frame was drawn, so ReadGifAnimation keeps a
// copy of the canvas for it.
constexpr int kDisposePrevious = 3;

// Collects the frames the multi-image reader hands over.
class TFrameCollector : public TMultiImageTarget {
public:
    // Kept in step with |delays|: every append and removal touches both vectors, so index i means
    // the same frame in each.
    std::vector<TImageBitmap> frames;
    std::vector<int> delays;
    // Appends an empty bitmap and a zero delay, and returns the new frame's index, which is the
    // index SetFrame and RemoveFrame take.
    int AppendFrame() override
    {
        frames.emplace_back();
        delays.push_back(0);
        return int(frames.size()) - 1;
    }
    void SetFrame(int index, TImageBitmap&& bitmap) override { frames[size_t(index)] = std::move(bitmap); }
    void RemoveFrame(int index) override
    {
        frames.erase(frames.begin() + index);
        delays.erase(delays.begin() + index);
    }
    int FrameCount() const override { return int(frames.size()); }
};

// Copies the w by h rectangle at (x0, y0) from |src| to |dst|, clipped only to |dst|'s bounds, so
// |src| must be at least as large. For example, x0 = -5 and w = 20 on a 100-wide canvas give x1 =
// 15 and x0 = 0, so columns 0 to 14 are copied at 3 bytes each.
void CopyRect(TImageBitmap& dst, const TImageBitmap& src, int x0, int y0, int w, int h)
{
    const int x1 = std::min(dst.Width(), x0 + w), y1 = std::min(dst.Height(), y0 + h);
    x0 = std::max(0, x0);
    if (x1 <= x0)
        return;
    for (int y = std::max(0, y0); y < y1; ++y)
        std::copy_n(src.ScanLine(y) + 3 * x0, 3 * (x1 - x0), dst.ScanLine(y) + 3 * x0);
}

// Appends |v| as two little-endian bytes, the byte order of GIF's 16-bit fields; only the low 16
// bits are kept, so 300 gives 0x2C then 0x01.
void PutU16(std::vector<uint8_t>& out, int v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

} // namespace

bool ReadGifAnimation(const std::string& path, TRGB background, TGifAnimationFrames& out, std::string& error)
{
    InstallDefaultCoders();
    TFrameCollector collected;
    TMultiImageIO io;
    io.AttachedMView = &collected;
    io.LoadMultiImage(path);
    // No collected frame counts as failure even when the reader left no error text; the reader's
    // own text is used when there is one.
    if (collected.frames.empty()) {
        error = io.ErrorText.empty() ? "the file holds no image" : io.ErrorText;
        return false;
    }
    const TImageParams* first = io.FrameParams(0);
    // The screen size starts from the first frame's parameters, or 0 by 0 when there are none, and
    // then only grows.
    int32_t width = first ? first->GifWinWidth : 0, height = first ? first->GifWinHeight : 0;
    // A screen smaller than its images (written by careless encoders) grows.
    for (size_t i = 0; i < collected.frames.size(); ++i) {
        const TImageParams* p = io.FrameParams(int(i));
        const int x = p ? p->GifXPos : 0, y = p ? p->GifYPos : 0;
        // For example, a 100-wide screen holding a 50-wide image at x 60 becomes 110 wide.
        width = std::max(width, x + collected.frames[i].Width());
        height = std::max(height, y + collected.frames[i].Height());
    }
    TImageBitmap canvas, saved;
    if (!canvas.Allocate(width, height, TPixelFormat::Rgb24)) {
        error = "out of memory";
        return false;
    }
    // The canvas starts as |background|, which shows wherever no image has yet covered it.
    FillRect(canvas, 0, 0, width, height, background);
    // |out| is reset only after the canvas is allocated, so an early failure leaves it untouched.
    out = {};
    out.screenWidth = width;
    out.screenHeight = height;
    for (size_t i = 0; i < collected.frames.size(); ++i) {
        const TImageParams* p = io.FrameParams(int(i));
        const TImageBitmap& image = collected.frames[i];
        const int x = p ? p->GifXPos : 0, y = p ? p->GifYPos : 0;
        const int disposal = p ? p->GifDisposal : 0;
        // Saved before drawing, so that disposal 3 can restore what this frame covers.
        if (disposal == kDisposePrevious)
            saved = canvas;
        DrawOver(canvas, image, x, y);
        // The canvas is copied after drawing and before disposal, so each stored frame is what is
        // seen during that frame's delay.
        out.frames.push_back(canvas);
        // GIF delays are in hundredths of a second, so 7 becomes 70 ms.
        out.delaysMs.push_back(p ? p->GifDelayTime * 10 : 0);
        // Disposal only changes the canvas the next frame is drawn on; other values, such as 0 or
        // 1, leave the canvas as drawn.
        if (disposal == kDisposeBackground)
            FillRect(canvas, x, y, image.Width(), image.Height(), background);
        else if (disposal == kDisposePrevious)
            CopyRect(canvas, saved, x, y, image.Width(), image.Height());
    }
    return true;
}

bool WriteGifAnimation(const std::string& path, const std::vector<const TImageBitmap*>& frames,
                       const std::vector<int>& delaysMs, int loopCount, std::string& error)
{
    if (frames.empty()) {
        error = "there is no frame to save";
        return false;
    }
    const int32_t width = frames[0]->Width(), height = frames[0]->Height();
    // GIF stores both dimensions in 16 bits, which sets the 65535 limit.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        error = "the frames are too large for GIF";
        return false;
    }
    // Every frame must match frame 0's size and be Rgb24, because the index buffer and each image
    // descriptor are sized from frame 0.
    for (const TImageBitmap* f : frames) {
        if (f->Width() != width || f->Height() != height || f->PixelFormat() != TPixelFormat::Rgb24) {
            error = "the frames differ in size";
            return false;
        }
    }
    TSafeFileWriter writer(path);
    // Nothing reaches |path| until Commit; an early return leaves the temporary file uncommitted.
    if (!writer.Begin(&error))
        return false;
    TStream& stream = *writer.Stream();
    // Header bytes are gathered in |out| and written before each frame's LZW data, then cleared.
    std::vector<uint8_t> out;
    out.insert(out.end(), {'G', 'I', 'F', '8', '9', 'a'});
    PutU16(out, width);
    PutU16(out, height);
    out.insert(out.end(), {0, 0, 0}); // no global colour table: each frame has its own
    // Looping: the application extension every player understands.
    out.insert(out.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1});
    // 0 loops for ever; out-of-range counts are clamped, so -1 becomes 0 and 100000 becomes 65535.
    PutU16(out, std::clamp(loopCount, 0, 65535));
    // Terminates the application extension's sub-blocks.
    out.push_back(0);

    constexpr int kBits = 8;
    // One index byte per pixel, reused for every frame since all frames share a single size.
    std::vector<uint8_t> indices(size_t(width) * size_t(height));
    std::vector<TRGB> palette;
    struct CacheEntry {
        uint32_t key = 0xFFFFFFFF;
        uint8_t index = 0;
    };
    // A direct-mapped cache of 65536 slots maps a packed colour to its palette index and spares
    // repeated quantizer lookups. 0xFFFFFFFF can never equal a 24-bit key, so it marks an empty
    // slot.
    std::vector<CacheEntry> cache(size_t(1) << 16);
    for (size_t k = 0; k < frames.size(); ++k) {
        const TImageBitmap& frame = *frames[k];
        palette.clear();
        TColorQuantizer quantizer(frame, 1 << kBits, palette);
        // Padding to 256 entries keeps the table the size the descriptor declares (kBits - 1 = 7
        // in the size field means 2^8 entries), even when the quantizer returns fewer colours.
        palette.resize(size_t(1) << kBits);
        // Cleared for each frame because each frame has its own palette, so an index cached for
        // one frame would be wrong for the next.
        std::fill(cache.begin(), cache.end(), CacheEntry{});
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = frame.ScanLine(y);
            uint8_t* d = indices.data() + size_t(y) * size_t(width);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t key = (uint32_t(s[3 * x + 2]) << 16) | (uint32_t(s[3 * x + 1]) << 8) | s[3 * x];
                // The 32-bit product wraps, and its top 16 bits pick one of the 65536 slots.
                CacheEntry& e = cache[(key * 2654435761u) >> 16];
                // A collision just overwrites the slot, so the cache can cost extra quantizer
                // calls but never yields another colour's index.
                if (e.key != key) {
                    e.key = key;
                    e.index = uint8_t(quantizer.ColorIndex(TRGB{s[3 * x], s[3 * x + 1], s[3 * x + 2]}));
                }
                d[x] = e.index;
            }
        }
        // Frames beyond the end of |delaysMs| get 100 ms.
        const int ms = k < delaysMs.size() ? delaysMs[k] : 100;
        // Rounded to hundredths, so 250 ms gives 25 and 104 ms gives 10; negative delays become 0.
        const int hundredths = std::clamp(int(std::lround(ms / 10.0)), 0, 65535);
        // Graphic control: disposal 1 (frames are whole, nothing to restore).
        out.insert(out.end(), {0x21, 0xF9, 4, 1 << 2});
        PutU16(out, hundredths);
        // Transparent index 0 and the block terminator; the packed byte above leaves the
        // transparency flag clear.
        out.insert(out.end(), {0, 0});
        // Image descriptor at (0, 0) covering the whole screen.
        out.push_back(0x2C);
        PutU16(out, 0);
        PutU16(out, 0);
        PutU16(out, width);
        PutU16(out, height);
        out.push_back(uint8_t(0x80 | (kBits - 1))); // local colour table of 256 entries
        for (const TRGB& c : palette)
            out.insert(out.end(), {c.r, c.g, c.b});
        if (!stream.WriteAll(out.data(), out.size())
            || !GifLzwCompress(stream, height, width, kBits, indices.data(), false)) {
            error = "write error";
            return false;
        }
        out.clear();
    }
    // 0x3B is the GIF trailer.
    out.push_back(0x3B);
    // Failed() is checked as well, so a failure the stream recorded earlier is still reported.
    if (!stream.WriteAll(out.data(), out.size()) || stream.Failed()) {
        error = "write error";
        return false;
    }
    return writer.Commit(&error);
}

// Compares the last five characters without regard to case, so a.WEBP matches; a path shorter than
// ".webp" never does.
bool IsWebpName(const std::string& path)
{
    constexpr std::string_view kExt = ".webp";
    if (path.size() < kExt.size())
        return false;
    std::string tail = path.substr(path.size() - kExt.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == kExt;
}

bool ReadWebpAnimationFile(const std::string& path, TRGB background, TGifAnimationFrames& out, std::string& error)
{
    // Unlike the GIF reader, this one clears |out| before anything can fail.
    out = TGifAnimationFrames{};
    auto file = TFileStream::Open(path, TFileStream::Mode::Read, &error);
    if (!file)
        return false;
    TWebpAnimation animation;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.ErrorText = &error;
    ReadWebpAnimation(*file, animation, progress);
    // Failure is judged only by |aborting|; |error| is reachable through the same progress record.
    if (aborting)
        return false;
    out.screenWidth = animation.width;
    out.screenHeight = animation.height;
    for (TImageBitmap& frame : animation.frames) {
        // Transparent parts of the canvas show the background.
        if (frame.HasAlpha()) {
            for (int32_t y = 0; y < frame.Height(); ++y) {
                uint8_t* p = frame.ScanLine(y);
                const uint8_t* a = frame.AlphaLine(y);
                for (int32_t x = 0; x < frame.Width(); ++x, p += 3) {
                    const int alpha = a[x];
                    // The first byte is blended with background.b, so pixels are stored blue,
                    // green, red. Each blend rounds: alpha 128 over a channel of 200 on black
                    // gives (25600 + 127) / 255 = 100.
                    p[0] = uint8_t((p[0] * alpha + background.b * (255 - alpha) + 127) / 255);
                    p[1] = uint8_t((p[1] * alpha + background.g * (255 - alpha) + 127) / 255);
                    p[2] = uint8_t((p[2] * alpha + background.r * (255 - alpha) + 127) / 255);
                }
            }
            // Once blended, the alpha channel is dropped so these frames match the 24-bit frames
            // of the GIF path.
            frame.RemoveAlpha();
        }
        out.frames.push_back(std::move(frame));
    }
    out.delaysMs.assign(animation.delaysMs.begin(), animation.delaysMs.end());
    return true;
}

bool WriteWebpAnimationFile(const std::string& path, const std::vector<const TImageBitmap*>& frames,
                            const std::vector<int>& delaysMs, std::string& error)
{
    if (frames.empty()) {
        error = "there is no frame to save";
        return false;
    }
    std::vector<TWebpFrame> list;
    for (size_t k = 0; k < frames.size(); ++k)
        list.push_back({frames[k], k < delaysMs.size() ? delaysMs[k] : 100});
    TSafeFileWriter writer(path);
    if (!writer.Begin(&error))
        return false;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.ErrorText = &error;
    // A default TImageParams leaves the codec at its default settings.
    WriteWebpAnimation(*writer.Stream(), list, TImageParams(), progress);
    if (aborting) {
        // Discarding drops the temporary file, so a failed write leaves |path| as it was.
        writer.Discard();
        return false;
    }
    return writer.Commit(&error);
}

} // namespace vt::editor
