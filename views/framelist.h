// The frames of a multi-image view kept in memory, and thumbnail making
// (no Qt). Indices run from 0; -1 means "none".
#pragma once

#include "codecs/imageio/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

struct TFrame {
    TImageBitmap bitmap;
    std::string caption;
    int delayMs = 100;
    bool hasBackground = false;
    TRGB background{};
    bool selected = false;
    // Bumped on every change of the bitmap; thumbnails compare it.
    uint64_t version = 0;
};

class TFrameList {
public:
    // Whether a check mark travels with its frame when frames are inserted,
    // removed or moved, or stays on its line (the line count changes only
    // at the end of the list).
    enum class TCheckPolicy : int { FollowsFrame, StaysWithLine };

    void SetCheckPolicy(TCheckPolicy policy) { policy_ = policy; }
    TCheckPolicy CheckPolicy() const { return policy_; }

    int Count() const { return int(frames_.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    // Inserts before |index| (clamped to 0 .. Count()); returns the index
    // the frame got. New lines are checked.
    int Insert(int index, TImageBitmap&& bitmap, std::string caption = {});
    int Append(TImageBitmap&& bitmap, std::string caption = {}) { return Insert(Count(), std::move(bitmap), std::move(caption)); }
    bool Remove(int index);
    // Moves the frame at |from| so that it ends up at |to|.
    bool Move(int from, int to);
    void Clear();

    TFrame& Frame(int index) { return frames_[size_t(index)]; }
    const TFrame& Frame(int index) const { return frames_[size_t(index)]; }
    void Touch(int index) { ++frames_[size_t(index)].version; }

    bool Checked(int index) const { return Valid(index) && checks_[size_t(index)]; }
    void SetChecked(int index, bool checked);
    std::vector<int> CheckedIndexes() const;

    int Current() const { return current_; }
    // -1 or a valid index; false when out of range.
    bool SetCurrent(int index);
    std::vector<int> SelectedIndexes() const;

private:
    std::vector<TFrame> frames_;
    std::vector<uint8_t> checks_;
    TCheckPolicy policy_ = TCheckPolicy::FollowsFrame;
    int current_ = -1;
};

struct TSizeI {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const TSizeI&, const TSizeI&) = default;
};

// Size of the thumbnail of a width x height picture in a box: a picture no
// wider than the box and no higher than it keeps its size; a larger one is
// scaled to touch the box, keeping its aspect (sizes truncated, at least 1).
TSizeI ThumbnailSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

// Box-filtered copy of |bitmap| at width x height as 0xAARRGGBB pixels
// (premultiplied), rows from the top. False when a size is not positive.
bool MakeThumbnail(const TImageBitmap& bitmap, int32_t width, int32_t height, std::vector<uint32_t>& out);

} // namespace vt
