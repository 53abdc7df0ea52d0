// The undo and redo history of one document. A step is either the whole
// image (commands that change its size or every pixel), the blocks of
// pixels a paint action touched, saved before they were first written, or
// the spans a fill of one exact colour wrote (the colour is all the old
// pixels were, so the spans alone restore them).
// Undo and redo swap a step with the document, so the same step serves both
// directions. All histories share one memory budget; when it is exceeded
// the oldest steps of the growing history go first, never its newest one.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace vt::editor {

struct SelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const SelRect&, const SelRect&) = default;
};

// What a step restores besides pixels.
struct DocumentExtras {
    int dpiX = 0, dpiY = 0;
    std::optional<SelRect> selection;
    std::vector<uint8_t> selectionMask;
};

class UndoStep {
public:
    // A copy of the whole image and its extras.
    static std::unique_ptr<UndoStep> Whole(const TImageBitmap& bitmap, const DocumentExtras& extras);
    size_t Bytes() const;
    // Exchanges the step's content with the document's.
    void SwapWith(TImageBitmap& bitmap, DocumentExtras& extras);
    uint64_t serial = 0;

private:
    friend class BlockRecorder;
    struct Block {
        int byteX = 0, y = 0, byteW = 0, h = 0;
        uint8_t* bytes = nullptr; // in one of the chunks
    };
    struct FreeChunk {
        void operator()(uint8_t* p) const;
    };
    struct Chunk {
        std::unique_ptr<uint8_t, FreeChunk> bytes;
        size_t size = 0, used = 0;
    };
    struct Span {
        int32_t y = 0, x0 = 0, x1 = 0;
    };
    void AddSpan(int width, int height, int y, int x0, int x1);
    void SwapSpans(TImageBitmap& bitmap);
    // Room for |n| bytes of a block. Blocks live in a few chunks that grow
    // as the step does: a fill over a whole large image makes tens of
    // thousands of blocks, and one allocation each (zeroed, in small pages)
    // cost far more than copying the pixels.
    uint8_t* Room(size_t n);
    bool whole_ = false;
    TImageBitmap bitmap_;
    DocumentExtras extras_;
    std::vector<Block> blocks_;
    std::vector<Chunk> chunks_;
    size_t chunkBytes_ = 0;
    // A fill's step: the spans it wrote and the colour they held. When the
    // spans would take more room than a bit a pixel, they turn into a mask.
    bool spans_ = false;
    TRGB spanColour_{};
    std::vector<Span> spanList_;
    std::vector<uint64_t> spanMask_;
    int maskWidth_ = 0;
};

// Saves the blocks of a bitmap that an action is about to write, the first
// time each is written, so that the action becomes an undo step of only the
// changed area and a preview can be taken back (rubber bands).
class BlockRecorder {
public:
    static constexpr int kTile = 64; // pixels a side
    explicit BlockRecorder(const TImageBitmap& bitmap);
    // Call before writing pixels [x0, x1) of row y.
    void Touch(int y, int x0, int x1)
    {
        if (y < 0 || y >= height_)
            return;
        if (spans_) {
            step_->AddSpan(width_, height_, y, x0, x1);
            return;
        }
        const int ty = y / kTile;
        const int a = x0 / kTile, b = (x1 - 1) / kTile;
        for (int tx = a; tx <= b; ++tx) {
            const size_t key = size_t(ty) * size_t(across_) + size_t(tx);
            if (index_[key] < 0)
                Save(tx, ty);
            if (!inPreview_[key]) {
                inPreview_[key] = 1;
                preview_.push_back(int32_t(key));
            }
        }
    }
    // Every pixel written from now on held |colour| exactly (a flood fill
    // or colour replacement without tolerance): the step keeps the spans
    // written instead of copies of the blocks, which for a fill over a
    // large picture is the difference between a few megabytes and all of
    // its pixels again. Call before the first write.
    void RecordSpans(TRGB colour);
    // Puts back every block written since the last call (or the start).
    void RestorePreview(TImageBitmap& bitmap, SelRect* dirty);
    // Forgets which blocks the preview wrote; they stay saved.
    void KeepPreview();
    bool Empty() const { return step_->blocks_.empty() && step_->spanList_.empty() && step_->spanMask_.empty(); }
    std::unique_ptr<UndoStep> Finish() { return std::move(step_); }

private:
    void Save(int tx, int ty);
    const TImageBitmap& bitmap_;
    int width_, height_, across_, down_;
    int bitsPerPixel_;
    std::vector<int32_t> index_;
    std::vector<uint8_t> inPreview_;
    std::vector<int32_t> preview_;
    std::unique_ptr<UndoStep> step_;
    bool spans_ = false;
};

class UndoHistory {
public:
    UndoHistory();
    ~UndoHistory();
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Drops the redo steps and keeps |step| as the newest undo step.
    void Push(std::unique_ptr<UndoStep> step);
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    size_t UndoCount() const { return undo_.size(); }
    size_t RedoCount() const { return redo_.size(); }
    bool Undo(TImageBitmap& bitmap, DocumentExtras& extras);
    bool Redo(TImageBitmap& bitmap, DocumentExtras& extras);
    void Clear();
    // Names the state the document is in now: the newest undo step's serial.
    uint64_t StateId() const { return undo_.empty() ? baseId_ : undo_.back()->serial; }
    size_t Bytes() const { return bytes_; }

    // Steps kept per document at most.
    static constexpr size_t kMaxSteps = 100;
    // The budget of all histories together; a quarter of the physical
    // memory unless set.
    static size_t Budget();
    static void SetBudget(size_t bytes);
    static size_t TotalBytes();

private:
    void DropOldest();
    void Account(std::ptrdiff_t delta);
    std::deque<std::unique_ptr<UndoStep>> undo_, redo_;
    size_t bytes_ = 0;
    uint64_t baseId_ = 0;
};

} // namespace vt::editor
