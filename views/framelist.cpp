/*
 * TFrameList keeps its frames (bitmap, caption, selected flag) together with a checks_ vector of
 * the same length and a current index, where -1 means none. Under the FollowsFrame policy a
 * frame's check moves with it on insert, remove and move; under the other policy checks belong to
 * positions and only grow or shrink at the end. ThumbnailSize fits a picture into a box keeping
 * its shape, and MakeThumbnail builds packed 32-bit pixels of that size by averaging the rows
 * TRowConverter yields.
 */
#include "framelist.h"

#include "viewrender.h"

#include <algorithm>

namespace vt {

int TFrameList::Insert(int index, TImageBitmap&& bitmap, std::string caption)
{
    // An out-of-range index is clamped rather than refused: -5 inserts at the front, and anything
    // past Count() appends.
    index = std::clamp(index, 0, Count());
    TFrame f;
    f.bitmap = std::move(bitmap);
    f.caption = std::move(caption);
    frames_.insert(frames_.begin() + index, std::move(f));
    if (policy_ == TCheckPolicy::FollowsFrame)
        checks_.insert(checks_.begin() + index, 1);
    else
        checks_.push_back(1);
    // Inserting at or before the current frame shifts it, so the same frame stays current: a
    // current of 2 becomes 3 after an insert at 2. A current of -1 is left alone because index is
    // never negative.
    if (current_ >= index)
        ++current_;
    return index;
}

bool TFrameList::Remove(int index)
{
    if (!Valid(index))
        return false;
    frames_.erase(frames_.begin() + index);
    if (policy_ == TCheckPolicy::FollowsFrame)
        checks_.erase(checks_.begin() + index);
    else
        checks_.pop_back();
    // When the current frame is removed, the frame that slid into its place becomes current, or
    // the new last one; removing the only frame gives Count() - 1 = -1.
    if (current_ == index)
        current_ = std::min(index, Count() - 1);
    else if (current_ > index)
        --current_;
    return true;
}

bool TFrameList::Move(int from, int to)
{
    if (!Valid(from) || !Valid(to))
        return false;
    if (from == to)
        return true;
    // A single-step rotate: on [A,B,C,D], moving 1 to 3 gives [A,C,D,B], and moving 3 to 1 gives
    // [A,D,B,C].
    auto rotate = [&](auto& v) {
        if (from < to)
            std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
        else
            std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
    };
    rotate(frames_);
    // Under the other policy checks stay with positions and are not rotated.
    if (policy_ == TCheckPolicy::FollowsFrame)
        rotate(checks_);
    // The current frame stays current wherever it goes.
    if (current_ == from)
        current_ = to;
    else if (from < to && current_ > from && current_ <= to)
        --current_;
    else if (from > to && current_ >= to && current_ < from)
        ++current_;
    return true;
}

void TFrameList::Clear()
{
    frames_.clear();
    checks_.clear();
    current_ = -1;
}

void TFrameList::SetChecked(int index, bool checked)
{
    // An invalid index is ignored without a report.
    if (Valid(index))
        checks_[size_t(index)] = checked ? 1 : 0;
}

std::vector<int> TFrameList::CheckedIndexes() const
{
    std::vector<int> out;
    for (int i = 0; i < Count(); ++i)
        if (checks_[size_t(i)])
            out.push_back(i);
    return out;
}

bool TFrameList::SetCurrent(int index)
{
    // -1 is accepted and means no current frame.
    if (index != -1 && !Valid(index))
        return false;
    current_ = index;
    return true;
}

std::vector<int> TFrameList::SelectedIndexes() const
{
    std::vector<int> out;
    for (int i = 0; i < Count(); ++i)
        if (frames_[size_t(i)].selected)
            out.push_back(i);
    return out;
}

TSizeI ThumbnailSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight)
{
    // Any non-positive size gives a default-constructed TSizeI; a picture that already fits is
    // returned at its own size and never enlarged.
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return {};
    if (width <= boxWidth && height <= boxHeight)
        return {width, height};
    TSizeI s;
    // Compare width / height with boxWidth / boxHeight without rounding.
    if (int64_t(width) * boxHeight <= int64_t(boxWidth) * height) {
        s.height = boxHeight;
        s.width = int32_t(double(width) / height * boxHeight);
    } else {
        s.width = boxWidth;
        s.height = int32_t(double(height) / width * boxWidth);
    }
    // A 1000 x 1 picture in 100 x 100 works out to height 0.1, which truncates to 0; the clamp
    // raises it to 1.
    s.width = std::clamp(s.width, 1, boxWidth);
    s.height = std::clamp(s.height, 1, boxHeight);
    return s;
}

bool MakeThumbnail(const TImageBitmap& bitmap, int32_t width, int32_t height, std::vector<uint32_t>& out)
{
    // out is cleared first, so it is empty whenever false is returned.
    out.clear();
    if (bitmap.Empty() || width <= 0 || height <= 0)
        return false;
    const int32_t sw = bitmap.Width();
    const int32_t sh = bitmap.Height();
    out.assign(size_t(width) * size_t(height), 0);
    // Each thumbnail pixel averages the source pixels whose centre falls in
    // it; when enlarging, the source pixel under its centre.
    std::vector<int32_t> colOf(static_cast<size_t>(sw));
    for (int32_t x = 0; x < sw; ++x)
        colOf[size_t(x)] = std::min(width - 1, int32_t((int64_t(x) * width + width / 2) / sw));
    std::vector<uint32_t> row(static_cast<size_t>(sw));
    std::vector<uint64_t> sums(size_t(width) * 4);
    std::vector<uint32_t> counts(static_cast<size_t>(width));
    const TRowConverter conv(bitmap);
    int32_t sy = 0;
    for (int32_t ty = 0; ty < height; ++ty) {
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        // Source rows whose centre lies in this thumbnail row.
        int32_t end = int32_t((int64_t(ty + 1) * sh + sh / 2) / height);
        // The clamp makes each thumbnail row take at least one source row beyond sy.
        end = std::clamp(end, sy + 1, sh);
        if (sy >= sh)
            sy = sh - 1;
        for (int32_t y = sy; y < end; ++y) {
            // Channels are summed byte by byte into 64-bit totals, so a large source block cannot
            // overflow them.
            conv.Convert(y, 0, sw, row.data());
            for (int32_t x = 0; x < sw; ++x) {
                const uint32_t p = row[size_t(x)];
                uint64_t* s = &sums[size_t(colOf[size_t(x)]) * 4];
                s[0] += p >> 24;
                s[1] += (p >> 16) & 0xff;
                s[2] += (p >> 8) & 0xff;
                s[3] += p & 0xff;
                ++counts[size_t(colOf[size_t(x)])];
            }
        }
        sy = end;
        uint32_t* d = out.data() + size_t(ty) * size_t(width);
        uint32_t last = 0;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t n = counts[size_t(x)];
            if (n == 0) {
                // Enlarging: repeat the neighbour on the left.
                d[x] = last;
                continue;
            }
            const uint64_t* s = &sums[size_t(x) * 4];
            // Adding n / 2 rounds to nearest: 255 + 254 over n = 2 gives (509 + 1) / 2 = 255.
            last = uint32_t((s[0] + n / 2) / n) << 24 | uint32_t((s[1] + n / 2) / n) << 16 |
                   uint32_t((s[2] + n / 2) / n) << 8 | uint32_t((s[3] + n / 2) / n);
            d[x] = last;
        }
        // When column 0 receives no source pixel (as with sw = 2, width = 4), last is still 0, so
        // the leading empty columns are overwritten with the first filled one.
        if (counts[0] == 0 && width > 0) {
            // Find the first filled column and copy it leftwards.
            int32_t x = 0;
            while (x < width && counts[size_t(x)] == 0)
                ++x;
            for (int32_t k = 0; k < x && x < width; ++k)
                d[k] = d[x];
        }
    }
    return true;
}

} // namespace vt
