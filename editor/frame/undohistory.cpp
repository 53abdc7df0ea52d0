/*
 * Implements undo steps, the recorder that builds them, and the per-document history that holds
 * them. A BlockRecorder copies each 64-pixel tile into one UndoStep's chunked storage the first
 * time an action touches it, or in span mode notes only the row spans written; Finish hands the
 * step to UndoHistory::Push. Undo and Redo move a step between the two deques and swap its content
 * with the document, so applying it twice returns to the start. Every history adds its steps'
 * sizes to a process-wide total that Push checks against one shared budget.
 */
#include "undohistory.h"

#include "paintcanvas.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vt::editor {

namespace {

// Shared by all histories, so serials, and hence StateId values, never repeat across documents.
std::atomic<uint64_t> g_serial{0};
// Sum of Bytes() of every step held by any history, kept up to date only through Account.
std::atomic<size_t> g_total{0};
// Zero means unset; Budget then uses a quarter of physical memory.
std::atomic<size_t> g_budget{0};

// Falls back to 1 << 32 bytes when the system query fails.
size_t PhysicalMemory()
{
#if defined(_WIN32)
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof(m);
    return GlobalMemoryStatusEx(&m) ? size_t(m.ullTotalPhys) : size_t(1) << 32;
#else
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? size_t(pages) * size_t(page) : size_t(1) << 32;
#endif
}

} // namespace

std::unique_ptr<UndoStep> UndoStep::Whole(const TImageBitmap& bitmap, const DocumentExtras& extras)
{
    auto s = std::make_unique<UndoStep>();
    s->whole_ = true;
    s->bitmap_ = bitmap;
    s->extras_ = extras;
    return s;
}

size_t UndoStep::Bytes() const
{
    // Counts vector capacities and whole chunk sizes, so the figure is what the step holds
    // allocated; a whole step's bitmap can change size on a swap, which is why Undo and Redo
    // re-account.
    return sizeof(UndoStep) + bitmap_.ByteSize() + extras_.selectionMask.size() + chunkBytes_ +
           blocks_.capacity() * sizeof(Block) + spanList_.capacity() * sizeof(Span) +
           spanMask_.capacity() * sizeof(uint64_t);
}

void UndoStep::AddSpan(int width, int height, int y, int x0, int x1)
{
    // Clips to the row; a span empty after clipping records nothing.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width);
    if (x0 >= x1)
        return;
    if (spanMask_.empty()) {
        spanList_.push_back(Span{y, x0, x1});
        // Example: a 1000x1000 image needs (1000000 + 63) / 64 = 15625 words, 125000 bytes.
        const size_t maskWords = (size_t(width) * size_t(height) + 63) / 64;
        constexpr size_t kListBytes = size_t(64) << 10; // a list this long costs nothing worth saving
        // The list stays while it is no larger than 64 KB or the mask, whichever is larger; with
        // 12-byte spans and the 125000-byte mask above, the 10417th span switches to the mask.
        if (spanList_.size() * sizeof(Span) <= std::max(kListBytes, maskWords * sizeof(uint64_t)))
            return;
        // Many short spans (a fill through a fine pattern): a bit a pixel.
        maskWidth_ = width;
        spanMask_.assign(maskWords, 0);
        std::vector<Span> list;
        // spanMask_ is no longer empty, so the replayed calls set bits instead of appending; the
        // old list is freed when list goes out of scope.
        list.swap(spanList_);
        for (const Span& s : list)
            AddSpan(width, height, s.y, s.x0, s.x1);
        return;
    }
    // Bit index is y * maskWidth_ + x; Touch has already rejected rows outside the image.
    const size_t row = size_t(y) * size_t(maskWidth_);
    for (size_t i = row + size_t(x0); i < row + size_t(x1); ++i)
        spanMask_[i >> 6] |= uint64_t(1) << (i & 63);
}

void UndoStep::SwapSpans(TImageBitmap& bitmap)
{
    PaintCanvas canvas(bitmap, nullptr);
    // Every span holds one colour now too: the one the other direction
    // puts back.
    std::optional<TRGB> now;
    // The first pixel read, before anything is filled, gives the colour every span holds now,
    // because a span step only covers pixels of one colour.
    const auto fill = [&](int y, int x0, int x1) {
        if (!now)
            now = canvas.Pixel(x0, y);
        canvas.FillSpan(y, x0, x1, spanColour_);
    };
    if (spanMask_.empty()) {
        for (const Span& s : spanList_)
            fill(s.y, s.x0, s.x1);
    } else {
        // Padding in the last word can overstate the rows (width 10, height 1 gives 64 / 10 = 6),
        // hence the clamp to the bitmap's height.
        const int height = int(spanMask_.size() * 64 / size_t(std::max(1, maskWidth_)));
        for (int y = 0; y < std::min(height, bitmap.Height()); ++y) {
            const size_t row = size_t(y) * size_t(maskWidth_);
            const auto set = [&](int x) {
                const size_t i = row + size_t(x);
                return (spanMask_[i >> 6] >> (i & 63)) & 1;
            };
            for (int x = 0; x < maskWidth_;) {
                const size_t i = row + size_t(x);
                // Skips a whole zero word when x starts a word and 64 pixels remain in the row.
                if ((i & 63) == 0 && x + 64 <= maskWidth_ && spanMask_[i >> 6] == 0) {
                    x += 64;
                    continue;
                }
                if (!set(x)) {
                    ++x;
                    continue;
                }
                // Extends to the end of the run of set bits so each run is one FillSpan call.
                int e = x + 1;
                while (e < maskWidth_ && set(e))
                    ++e;
                fill(y, x, e);
                x = e;
            }
        }
    }
    // Keeps the colour the spans held before this swap, so the next swap puts it back; with
    // nothing filled the colour is unchanged.
    if (now)
        spanColour_ = *now;
}

void UndoStep::FreeChunk::operator()(uint8_t* p) const { std::free(p); }

uint8_t* UndoStep::Room(size_t n)
{
    // A new chunk is taken when none exists or the last lacks n free bytes; the old chunk's unused
    // tail is left as is.
    if (chunks_.empty() || chunks_.back().size - chunks_.back().used < n) {
        // Each chunk doubles the step's room, from 64 KB up to 64 MB.
        constexpr size_t kFirst = size_t(64) << 10, kLargest = size_t(64) << 20;
        // First chunk 64 KB, then 64 KB, 128 KB, 256 KB and so on up to 64 MB, but never less than
        // n.
        const size_t size = std::max(n, std::clamp(chunkBytes_, kFirst, kLargest));
        auto* p = static_cast<uint8_t*>(std::malloc(size));
        // Reports failure as new would, since malloc only returns null.
        if (!p)
            throw std::bad_alloc();
        chunks_.push_back(Chunk{std::unique_ptr<uint8_t, FreeChunk>(p), size, 0});
        chunkBytes_ += size;
    }
    Chunk& c = chunks_.back();
    uint8_t* p = c.bytes.get() + c.used;
    c.used += n;
    return p;
}

void UndoStep::SwapWith(TImageBitmap& bitmap, DocumentExtras& extras)
{
    if (whole_) {
        // Swaps image and extras outright, so changes of size or resolution undo too.
        std::swap(bitmap, bitmap_);
        std::swap(extras, extras_);
        return;
    }
    if (spans_) {
        SwapSpans(bitmap);
        return;
    }
    std::vector<uint8_t> row;
    // Each block swaps its saved bytes with the bitmap row by row through a temporary row, so
    // afterwards the step holds what the bitmap had.
    for (Block& b : blocks_) {
        row.resize(size_t(b.byteW));
        for (int y = 0; y < b.h; ++y) {
            uint8_t* p = bitmap.ScanLine(b.y + y) + b.byteX;
            uint8_t* q = b.bytes + size_t(y) * size_t(b.byteW);
            std::memcpy(row.data(), p, size_t(b.byteW));
            std::memcpy(p, q, size_t(b.byteW));
            std::memcpy(q, row.data(), size_t(b.byteW));
        }
    }
}

// ------------------------------------------------------------ recorder

BlockRecorder::BlockRecorder(const TImageBitmap& bitmap)
    : bitmap_(bitmap), width_(bitmap.Width()), height_(bitmap.Height()),
      across_((bitmap.Width() + kTile - 1) / kTile), down_((bitmap.Height() + kTile - 1) / kTile),
      bitsPerPixel_(BitsPerPixel(bitmap.PixelFormat())), step_(std::make_unique<UndoStep>())
{
    // An empty bitmap can give negative counts; they become zero tiles.
    const size_t tiles = size_t(std::max(0, across_)) * size_t(std::max(0, down_));
    // -1 marks a tile not yet saved; otherwise the value indexes step_->blocks_.
    index_.assign(tiles, -1);
    inPreview_.assign(tiles, 0);
}

void BlockRecorder::Save(int tx, int ty)
{
    // Tiles on the right and bottom edges are clipped to the image.
    const int px0 = tx * kTile, px1 = std::min(width_, px0 + kTile);
    const int y0 = ty * kTile, y1 = std::min(height_, y0 + kTile);
    UndoStep::Block b;
    // Covers every byte touching the tile's pixels: at 4 bits, pixels 64 to 100 give byteX 32 and
    // byteW (400 + 7) / 8 - 32 = 18.
    b.byteX = int((int64_t(px0) * bitsPerPixel_) / 8);
    b.byteW = int((int64_t(px1) * bitsPerPixel_ + 7) / 8) - b.byteX;
    b.y = y0;
    b.h = y1 - y0;
    // Each chunk is its own allocation, so this pointer stays valid as later chunks are added.
    b.bytes = step_->Room(size_t(b.byteW) * size_t(b.h));
    for (int y = 0; y < b.h; ++y)
        std::memcpy(b.bytes + size_t(y) * size_t(b.byteW), bitmap_.ScanLine(y0 + y) + b.byteX,
                    size_t(b.byteW));
    // Row-major tile key, the same one Touch computes.
    index_[size_t(ty) * size_t(across_) + size_t(tx)] = int32_t(step_->blocks_.size());
    step_->blocks_.push_back(std::move(b));
}

void BlockRecorder::RecordSpans(TRGB colour)
{
    // From here on Touch records spans and saves no more tiles.
    spans_ = true;
    step_->spans_ = true;
    step_->spanColour_ = colour;
}

void BlockRecorder::RestorePreview(TImageBitmap& bitmap, SelRect* dirty)
{
    // Bounds start inverted, so an empty preview leaves dirty untouched.
    int l = width_, t = height_, r = 0, btm = 0;
    for (int32_t key : preview_) {
        inPreview_[size_t(key)] = 0;
        // Copies the saved bytes back; the tile stays saved in the step and only leaves the
        // preview.
        const UndoStep::Block& b = step_->blocks_[size_t(index_[size_t(key)])];
        for (int y = 0; y < b.h; ++y)
            std::memcpy(bitmap.ScanLine(b.y + y) + b.byteX, b.bytes + size_t(y) * size_t(b.byteW),
                        size_t(b.byteW));
        // Turns the key back into tile coordinates; dirty becomes the union of the tiles, clipped
        // to the image.
        const int tx = key % across_, ty = key / across_;
        l = std::min(l, tx * kTile);
        t = std::min(t, ty * kTile);
        r = std::max(r, std::min(width_, tx * kTile + kTile));
        btm = std::max(btm, std::min(height_, ty * kTile + kTile));
    }
    preview_.clear();
    if (dirty && r > l && btm > t)
        *dirty = SelRect{l, t, r - l, btm - t};
}

void BlockRecorder::KeepPreview()
{
    // Clears the flags so the next preview starts empty.
    for (int32_t key : preview_)
        inPreview_[size_t(key)] = 0;
    preview_.clear();
}

// ------------------------------------------------------------- history

UndoHistory::UndoHistory() = default;

UndoHistory::~UndoHistory() { Clear(); }

size_t UndoHistory::Budget()
{
    const size_t b = g_budget.load();
    return b ? b : PhysicalMemory() / 4;
}

void UndoHistory::SetBudget(size_t bytes) { g_budget = bytes; }
size_t UndoHistory::TotalBytes() { return g_total.load(); }

void UndoHistory::Account(std::ptrdiff_t delta)
{
    // Negative deltas wrap through size_t, which still lowers both counters correctly.
    bytes_ = size_t(std::ptrdiff_t(bytes_) + delta);
    g_total += size_t(delta); // wraps correctly for negative deltas
}

void UndoHistory::Push(std::unique_ptr<UndoStep> step)
{
    if (!step)
        return;
    // The dropped redo steps are subtracted before the new step is counted.
    for (auto& s : redo_)
        Account(-std::ptrdiff_t(s->Bytes()));
    redo_.clear();
    step->serial = ++g_serial;
    Account(std::ptrdiff_t(step->Bytes()));
    undo_.push_back(std::move(step));
    // Caps the count first, then the budget; the budget is measured over all histories but only
    // this one's steps are dropped, and the newest is always kept even if it alone exceeds it.
    while (undo_.size() > kMaxSteps)
        DropOldest();
    while (undo_.size() > 1 && g_total.load() > Budget())
        DropOldest();
}

void UndoHistory::DropOldest()
{
    // Remembers the dropped step's serial so StateId still names the current state once every undo
    // step is gone.
    baseId_ = undo_.front()->serial;
    Account(-std::ptrdiff_t(undo_.front()->Bytes()));
    undo_.pop_front();
}

bool UndoHistory::Undo(TImageBitmap& bitmap, DocumentExtras& extras)
{
    if (undo_.empty())
        return false;
    auto step = std::move(undo_.back());
    undo_.pop_back();
    // A whole step can change size when swapped, so only the difference is accounted.
    const size_t before = step->Bytes();
    step->SwapWith(bitmap, extras);
    Account(std::ptrdiff_t(step->Bytes()) - std::ptrdiff_t(before));
    redo_.push_back(std::move(step));
    return true;
}

bool UndoHistory::Redo(TImageBitmap& bitmap, DocumentExtras& extras)
{
    if (redo_.empty())
        return false;
    auto step = std::move(redo_.back());
    redo_.pop_back();
    const size_t before = step->Bytes();
    step->SwapWith(bitmap, extras);
    Account(std::ptrdiff_t(step->Bytes()) - std::ptrdiff_t(before));
    undo_.push_back(std::move(step));
    return true;
}

void UndoHistory::Clear()
{
    // Removes this history's share from the shared total; the destructor relies on this.
    for (auto& s : undo_)
        Account(-std::ptrdiff_t(s->Bytes()));
    for (auto& s : redo_)
        Account(-std::ptrdiff_t(s->Bytes()));
    undo_.clear();
    redo_.clear();
}

} // namespace vt::editor
