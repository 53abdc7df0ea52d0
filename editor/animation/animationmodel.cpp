/*
 * Keeps the editor's frame list together with per-line check marks and selection flags that stay
 * parallel to it, a canvas size, and a revision counter that rises whenever something a saved file
 * would hold changes. AddImage, Paste and AppendFrames convert bitmaps to Rgb24 before storing
 * them. The pixel helpers assume Rgb24 rows of three bytes per pixel written b, g, r. Transition
 * composes the current frame and the next onto the canvas, then calls TransitionStep once per step
 * and inserts each result after the current frame, so one output bitmap is carried from step to
 * step.
 */
#include "animationmodel.h"

#include <algorithm>
#include <cmath>

namespace vt::editor {

namespace {

// Upper bound for the step count of Transition, which clamps the requested value to 1..kMaxStep.
constexpr int kMaxStep = 50;
constexpr int kBox = 8; // side of a "RandomBoxes" block

// Rounding of the effects: to the nearest integer, ties to even.
int Nearest(double v) { return int(std::nearbyint(v)); }
// Truncates toward zero, so the wipe and move effects below get the whole-pixel part of a
// non-negative fraction, e.g. 7.9 becomes 7.
int Trunc(double v) { return int(std::trunc(v)); }

// Address of pixel (x, y) in an Rgb24 row. There is no clipping, so callers must keep x and y in
// range.
uint8_t* Px(TImageBitmap& b, int x, int y) { return b.ScanLine(y) + 3 * x; }
const uint8_t* Px(const TImageBitmap& b, int x, int y) { return b.ScanLine(y) + 3 * x; }

// Copies the w x h block of |src| at (sx, sy) to (dx, dy) of |dst|, clipped
// to both bitmaps.
void CopyBlock(TImageBitmap& dst, const TImageBitmap& src, int sx, int sy, int w, int h, int dx, int dy)
{
    // A negative source origin shrinks the block and shifts the destination by the same amount.
    // For example, sx = -3, w = 10, dx = 0 becomes sx = 0, w = 7, dx = 3.
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    // A negative destination origin is clipped the same way, moving the source start forward.
    if (dx < 0) { w += dx; sx -= dx; dx = 0; }
    if (dy < 0) { h += dy; sy -= dy; dy = 0; }
    // The width shrinks to what is left in both bitmaps. It may end up zero or negative, and then
    // nothing is copied.
    w = std::min({w, src.Width() - sx, dst.Width() - dx});
    h = std::min({h, src.Height() - sy, dst.Height() - dy});
    for (int y = 0; y < h; ++y)
        std::copy_n(Px(src, sx, sy + y), 3 * std::max(0, w), Px(dst, dx, dy + y));
}

// The whole of |src| stretched (nearest pixel) into the rectangle of |dst|.
void StretchInto(TImageBitmap& dst, const TImageBitmap& src, int rx, int ry, int rw, int rh)
{
    // A zero or negative rectangle, as happens at the end of a shrinking centre effect, draws
    // nothing.
    if (rw <= 0 || rh <= 0)
        return;
    // Only the on-canvas part of the rectangle is visited, but offsets are still measured from rx
    // and ry, so a rectangle that starts off the canvas samples the correct part of src.
    for (int y = std::max(0, ry); y < std::min(dst.Height(), ry + rh); ++y) {
        // Maps the row proportionally: rh = 50, src height 100, y - ry = 10 gives sy = 20. The
        // 64-bit product avoids overflow on large canvases, and because y - ry < rh, sy stays
        // below the source height.
        const int sy = int(int64_t(y - ry) * src.Height() / rh);
        for (int x = std::max(0, rx); x < std::min(dst.Width(), rx + rw); ++x) {
            const int sx = int(int64_t(x - rx) * src.Width() / rw);
            std::copy_n(Px(src, sx, sy), 3, Px(dst, x, y));
        }
    }
}

// Per channel: D := round(f(a, b)) for every byte of the image.
template <typename F>
void Blend(TImageBitmap& d, const TImageBitmap& a, const TImageBitmap& b, F f)
{
    // Works over d's row length in bytes, so a and b must be at least as large as d. Each colour
    // byte is blended independently, rounded ties-to-even and clamped to 0..255.
    const int n = 3 * d.Width();
    for (int y = 0; y < d.Height(); ++y) {
        const uint8_t* pa = a.ScanLine(y);
        const uint8_t* pb = b.ScanLine(y);
        uint8_t* pd = d.ScanLine(y);
        for (int x = 0; x < n; ++x)
            pd[x] = uint8_t(std::clamp(Nearest(f(double(pa[x]), double(pb[x]))), 0, 255));
    }
}

// Returns false when no Rgb24 version could be made. In that case b is left as it was, because b
// is replaced only at the end.
bool ToRgb24(TImageBitmap& b)
{
    if (b.PixelFormat() == TPixelFormat::Rgb24)
        return true;
    // Formats other than Rgb24 and Bilevel1 go through the bitmap's own conversion, and the result
    // is accepted only if the format really became Rgb24.
    if (b.PixelFormat() != TPixelFormat::Bilevel1)
        return b.ConvertToRgb24() && b.PixelFormat() == TPixelFormat::Rgb24;
    TImageBitmap rgb;
    if (!rgb.Allocate(b.Width(), b.Height(), TPixelFormat::Rgb24))
        return false;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TRGB c = b.PixelRGB(x, y);
            uint8_t* p = Px(rgb, x, y);
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    // The alpha plane is carried over so that DrawOver can still skip and blend transparent
    // pixels.
    if (b.HasAlpha()) {
        rgb.CreateAlpha();
        for (int y = 0; y < b.Height(); ++y)
            std::copy_n(b.AlphaLine(y), b.Width(), rgb.AlphaLine(y));
    }
    b = std::move(rgb);
    return true;
}

} // namespace

// Clipped to the bitmap. A zero or negative width or height gives an empty range and draws
// nothing.
void FillRect(TImageBitmap& b, int x0, int y0, int w, int h, TRGB c)
{
    const int x1 = std::min(b.Width(), x0 + w), y1 = std::min(b.Height(), y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y)
        for (int x = std::max(0, x0); x < x1; ++x) {
            uint8_t* p = Px(b, x, y);
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
}

void DrawOver(TImageBitmap& canvas, const TImageBitmap& image, int left, int top)
{
    // Rgb24 sources are read straight from the row; any other format goes through PixelRGB per
    // pixel.
    const bool rgb = image.PixelFormat() == TPixelFormat::Rgb24;
    for (int y = 0; y < image.Height(); ++y) {
        const int cy = top + y;
        if (cy < 0 || cy >= canvas.Height())
            continue;
        const uint8_t* src = image.ScanLine(y);
        const uint8_t* alpha = image.HasAlpha() ? image.AlphaLine(y) : nullptr;
        for (int x = 0; x < image.Width(); ++x) {
            const int cx = left + x;
            // Pixels outside the canvas and fully transparent pixels leave the canvas untouched.
            if (cx < 0 || cx >= canvas.Width() || (alpha && alpha[x] == 0))
                continue;
            const TRGB c = rgb ? TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]} : image.PixelRGB(x, y);
            uint8_t* p = Px(canvas, cx, cy);
            // Partial alpha mixes with rounding: colour 255 over 0 at alpha 128 gives (32640 +
            // 127) / 255 = 128.
            if (alpha && alpha[x] != 255) {
                const int a = alpha[x];
                p[0] = uint8_t((c.b * a + p[0] * (255 - a) + 127) / 255);
                p[1] = uint8_t((c.g * a + p[1] * (255 - a) + 127) / 255);
                p[2] = uint8_t((c.r * a + p[2] * (255 - a) + 127) / 255);
            } else {
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
            }
        }
    }
}

// The names follow the enum order of TTransition. A value outside the table gets an empty name
// instead of a read past its end.
const char* TransitionName(TTransition t)
{
    static const char* const names[kTransitionCount] = {
        "CrossDissolve", "FadeOutIn", "LeftRight", "RightLeft", "UpDown", "DownUp",
        "FromUpLeft", "FromUpRight", "FromBottomLeft", "FromBottomRight",
        "MoveLeftRight1", "MoveLeftRight2", "MoveRightLeft1", "MoveRightLeft2",
        "MoveUpDown1", "MoveUpDown2", "MoveDownUp1", "MoveDownUp2",
        "RandomPoints", "RandomBoxes", "Center1", "Center2", "CenterZoom1", "CenterZoom2"};
    const int i = int(t);
    return i >= 0 && i < kTransitionCount ? names[i] : "";
}

// ------------------------------------------------------------------ lines

void TAnimationModel::SetTicked(int line, bool ticked)
{
    // Out-of-range lines are ignored, as they are in SetSelected.
    if (line >= 0 && line < Count())
        ticks_[size_t(line)] = ticked;
}

void TAnimationModel::TickAll(bool ticked) { std::fill(ticks_.begin(), ticks_.end(), uint8_t(ticked)); }

// Ascending line order; ComposeTicked relies on this for the list order of the output.
std::vector<int> TAnimationModel::TickedLines() const
{
    std::vector<int> out;
    for (int i = 0; i < Count(); ++i)
        if (ticks_[size_t(i)])
            out.push_back(i);
    return out;
}

void TAnimationModel::SetSelected(int line, bool selected)
{
    if (line >= 0 && line < Count())
        selected_[size_t(line)] = selected;
}

void TAnimationModel::SelectOnly(int line)
{
    ClearSelection();
    SetSelected(line, true);
}

void TAnimationModel::ClearSelection() { std::fill(selected_.begin(), selected_.end(), uint8_t(0)); }

// With nothing selected, or an empty list, this returns 0, so callers must check Count before
// indexing frames_ with it.
int TAnimationModel::Current() const
{
    for (int i = Count() - 1; i >= 0; --i)
        if (selected_[size_t(i)])
            return i;
    return 0;
}

// ------------------------------------------------------------------ settings

int TAnimationModel::ParseDelay(const std::string& text, int maximum)
{
    // The whole text must be a number from kMinimum to maximum. For example, with maximum 1000,
    // "250" gives 250, while "5", "250ms" or "abc" give 100. stol throws on non-numbers and
    // out-of-range values, and that also yields the default.
    constexpr int kDefault = 100, kMinimum = 10;
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(text, &used);
    } catch (...) {
        return kDefault;
    }
    if (used != text.size() || v > maximum || v < kMinimum)
        return kDefault;
    return int(v);
}

void TAnimationModel::SetCanvas(int width, int height)
{
    // Sizes are clamped to 0..kMaxCanvas (20000 becomes 10000), and the revision rises only when
    // the clamped size actually differs.
    if (AnimWidth != std::clamp(width, 0, kMaxCanvas) || AnimHeight != std::clamp(height, 0, kMaxCanvas))
        ++revision_;
    AnimWidth = std::clamp(width, 0, kMaxCanvas);
    AnimHeight = std::clamp(height, 0, kMaxCanvas);
}

void TAnimationModel::SetOffsets(int k, int x, int y)
{
    if (k < 0 || k >= Count())
        return;
    // As with the canvas, offsets are clamped to 0..kMaxCanvas, and an unchanged position does not
    // count as a change.
    if (frames_[size_t(k)].offsetX != std::clamp(x, 0, kMaxCanvas) ||
        frames_[size_t(k)].offsetY != std::clamp(y, 0, kMaxCanvas))
        ++revision_;
    frames_[size_t(k)].offsetX = std::clamp(x, 0, kMaxCanvas);
    frames_[size_t(k)].offsetY = std::clamp(y, 0, kMaxCanvas);
}

int TAnimationModel::GifFrameDelay(int k) const
{
    // A frame's own positive delay wins. A zero delay, or an index outside the list, falls back to
    // the sequence's GifDelay.
    return k >= 0 && k < Count() && frames_[size_t(k)].delayMs > 0 ? frames_[size_t(k)].delayMs : GifDelay;
}

// ------------------------------------------------------------------ commands

void TAnimationModel::InsertFrame(int at, TAnimFrame&& frame)
{
    // The flags belong to line positions, not frames. Each insertion therefore appends one ticked,
    // unselected line at the end, and existing lines keep their flags.
    at = std::clamp(at, 0, Count());
    ++revision_;
    frames_.insert(frames_.begin() + at, std::move(frame));
    ticks_.push_back(1);
    selected_.push_back(0);
}

// Never shrinks the canvas and does not touch the revision; the insertion or paste that follows it
// does.
void TAnimationModel::GrowCanvas(const TImageBitmap& b)
{
    AnimWidth = std::clamp(std::max(AnimWidth, b.Width()), 0, kMaxCanvas);
    AnimHeight = std::clamp(std::max(AnimHeight, b.Height()), 0, kMaxCanvas);
}

TAnimationModel::TResult TAnimationModel::AddImage(TImageBitmap bitmap) { return AddImageWhere(std::move(bitmap), false); }

TAnimationModel::TResult TAnimationModel::AddImageAfter(TImageBitmap bitmap)
{
    return AddImageWhere(std::move(bitmap), true);
}

TAnimationModel::TResult TAnimationModel::AddImageWhere(TImageBitmap bitmap, bool after)
{
    // The frame limit is checked first, so a full list reports Full even for an empty bitmap.
    if (Count() >= kMaxFrames)
        return TResult::Full;
    if (bitmap.Empty() || !ToRgb24(bitmap))
        return TResult::Nothing;
    GrowCanvas(bitmap);
    if (!after) {
        // With nothing selected, Current is 0, so the image goes to the top of the list.
        InsertFrame(Current(), TAnimFrame{std::move(bitmap)});
        return TResult::Done;
    }
    const int at = AnySelected() ? Current() + 1 : Count();
    InsertFrame(at, TAnimFrame{std::move(bitmap)});
    // The next one follows this one.
    SelectOnly(at);
    return TResult::Done;
}

void TAnimationModel::Restore(std::vector<TAnimFrame>&& frames, const std::vector<bool>& ticks)
{
    frames_ = std::move(frames);
    // Lines beyond the given ticks stay ticked, and extra ticks are ignored. The canvas size is
    // left as it is.
    ticks_.assign(frames_.size(), 1);
    for (size_t i = 0; i < ticks_.size() && i < ticks.size(); ++i)
        ticks_[i] = ticks[i] ? 1 : 0;
    selected_.assign(frames_.size(), 0);
    ++revision_;
}

bool TAnimationModel::AnySelected() const
{
    return std::find(selected_.begin(), selected_.end(), uint8_t(1)) != selected_.end();
}


TAnimationModel::TResult TAnimationModel::AddEmpty()
{
    if (Count() >= kMaxFrames)
        return TResult::Full;
    constexpr int kFirstCanvas = 10;
    // An empty list, or a zero-sized canvas, gets 10 per dimension, except that a positive
    // dimension is kept when frames exist. For example, 300 x 0 with frames becomes 300 x 10, and
    // any size with no frames becomes 10 x 10.
    if (Count() == 0 || AnimWidth <= 0 || AnimHeight <= 0) {
        AnimWidth = AnimWidth > 0 && Count() ? AnimWidth : kFirstCanvas;
        AnimHeight = AnimHeight > 0 && Count() ? AnimHeight : kFirstCanvas;
    }
    TImageBitmap b;
    if (!b.Allocate(AnimWidth, AnimHeight, TPixelFormat::Rgb24))
        return TResult::Nothing;
    FillRect(b, 0, 0, AnimWidth, AnimHeight, Background);
    InsertFrame(Current(), TAnimFrame{std::move(b)});
    return TResult::Done;
}

TAnimationModel::TResult TAnimationModel::Duplicate()
{
    if (Count() == 0)
        return TResult::Nothing;
    if (Count() >= kMaxFrames)
        return TResult::Full;
    const int a = Current();
    // The copy keeps the offsets and the own delay. Selection stays with the line positions, so
    // the original remains current.
    TAnimFrame copy = frames_[size_t(a)];
    InsertFrame(a + 1, std::move(copy));
    return TResult::Done;
}

TAnimationModel::TResult TAnimationModel::Paste(TImageBitmap bitmap)
{
    // Needs an existing frame to replace.
    if (Count() == 0 || bitmap.Empty() || !ToRgb24(bitmap))
        return TResult::Nothing;
    GrowCanvas(bitmap);
    // The new frame starts at offset (0, 0) with no own delay, dropping those of the replaced
    // frame.
    frames_[size_t(Current())] = TAnimFrame{std::move(bitmap)};
    ++revision_;
    return TResult::Done;
}

bool TAnimationModel::MoveUp()
{
    const int a = Current();
    if (Count() == 0 || a == 0)
        return false;
    // Only the frames swap; check marks stay with their line positions, and the selection follows
    // the moved frame.
    std::swap(frames_[size_t(a)], frames_[size_t(a - 1)]);
    ++revision_;
    SelectOnly(a - 1);
    return true;
}

bool TAnimationModel::MoveDown()
{
    const int a = Current();
    // Also covers an empty list, where Current is 0 and 1 >= 0.
    if (a + 1 >= Count())
        return false;
    std::swap(frames_[size_t(a)], frames_[size_t(a + 1)]);
    ++revision_;
    SelectOnly(a + 1);
    return true;
}

void TAnimationModel::DeleteSelected()
{
    int lowest = -1;
    // Erasing from the end keeps the indices still to visit valid, and lowest ends as the smallest
    // deleted index.
    for (int i = Count() - 1; i >= 0; --i) {
        if (!selected_[size_t(i)])
            continue;
        frames_.erase(frames_.begin() + i);
        ++revision_;
        lowest = i;
    }
    if (lowest < 0)
        return;
    // The list is rebuilt: one ticked line per remaining frame.
    ticks_.assign(frames_.size(), 1);
    selected_.assign(frames_.size(), 0);
    if (Count() == 0)
        AnimWidth = AnimHeight = 0;
    else
        SelectOnly(std::max(0, lowest - 1));
}

void TAnimationModel::DeleteAll()
{
    // Clearing an already empty list does not count as a change.
    if (!frames_.empty())
        ++revision_;
    frames_.clear();
    // Releases the frames' storage as well as their contents.
    frames_.shrink_to_fit();
    ticks_.clear();
    selected_.clear();
    AnimWidth = AnimHeight = 0;
}

TAnimationModel::TResult TAnimationModel::AppendFrames(std::vector<TImageBitmap>&& frames,
                                                       const std::vector<int>& delaysMs, int screenWidth,
                                                       int screenHeight)
{
    if (frames.empty())
        return TResult::Nothing;
    // The whole batch must fit, so nothing is appended when it would pass kMaxFrames.
    if (Count() + int(frames.size()) > kMaxFrames)
        return TResult::Full;
    // The canvas grows to the source screen, not to the bitmaps' own sizes.
    AnimWidth = std::clamp(std::max(AnimWidth, screenWidth), 0, kMaxCanvas);
    AnimHeight = std::clamp(std::max(AnimHeight, screenHeight), 0, kMaxCanvas);
    for (size_t i = 0; i < frames.size(); ++i) {
        // A frame that cannot be converted is skipped, and the call still reports Done. Delays are
        // indexed by source position, so a skipped frame does not shift the delays of the ones
        // after it.
        if (!ToRgb24(frames[i]))
            continue;
        TAnimFrame f{std::move(frames[i])};
        // Negative delays become 0, which means the sequence's delay is used.
        f.delayMs = i < delaysMs.size() ? std::max(0, delaysMs[i]) : 0;
        InsertFrame(Count(), std::move(f));
    }
    return TResult::Done;
}

TAnimationModel::TResult TAnimationModel::Transition(TTransition effect, int step,
                                                     const std::function<bool(int)>& progress)
{
    const int q = Current();
    // Needs a frame after the current one and a non-empty canvas.
    if (Count() == 0 || q + 1 >= Count() || AnimWidth <= 0 || AnimHeight <= 0)
        return TResult::Nothing;
    step = std::clamp(step, 1, kMaxStep);
    // Step + 1 frames are inserted, so 200 frames with step 50 still fit (251 <= 256).
    if (Count() + step + 1 > kMaxFrames)
        return TResult::Full;
    // Both frames are composed on the canvas, so a, b, c and d all share the canvas size that
    // TransitionStep needs.
    const TImageBitmap a = Compose(q), b = Compose(q + 1);
    TImageBitmap c;
    if (a.Empty() || b.Empty() || !c.Allocate(AnimWidth, AnimHeight, TPixelFormat::Rgb24))
        return TResult::Nothing;
    FillRect(c, 0, 0, AnimWidth, AnimHeight, Background);
    TImageBitmap d;
    // d is kept across iterations; the random effects add pixels to the previous step's picture.
    for (int i = 0; i <= step; ++i) {
        TransitionStep(effect, i, step, a, b, c, d, Random);
        // Inserting at q + i + 1 keeps the generated frames in order after q and pushes the old
        // next frame below them. TAnimFrame{d} copies d, so d can keep accumulating.
        InsertFrame(q + i + 1, TAnimFrame{d});
        // progress receives the number of steps done. Stopping early keeps the frames already
        // inserted and still reports Done.
        if (progress && !progress(i + 1))
            break;
    }
    return TResult::Done;
}

TImageBitmap TAnimationModel::Compose(int k) const
{
    TImageBitmap out;
    // At least 1 x 1 is allocated even on a zero canvas. A bad index or a failed allocation
    // returns an empty bitmap.
    if (k < 0 || k >= Count() || !out.Allocate(std::max(1, AnimWidth), std::max(1, AnimHeight), TPixelFormat::Rgb24))
        return out;
    FillRect(out, 0, 0, out.Width(), out.Height(), Background);
    const TAnimFrame& f = frames_[size_t(k)];
    DrawOver(out, f.bitmap, f.offsetX, f.offsetY);
    return out;
}

std::vector<TImageBitmap> TAnimationModel::ComposeTicked() const
{
    std::vector<TImageBitmap> out;
    for (int line : TickedLines()) {
        out.push_back(Compose(line));
        // One failed composition discards the whole result, so callers never get a partial
        // sequence.
        if (out.back().Empty())
            return {};
    }
    return out;
}

// ------------------------------------------------------------------ effects

void TransitionStep(TTransition effect, int i, int steps, const TImageBitmap& a, const TImageBitmap& b,
                    const TImageBitmap& c, TImageBitmap& d, std::mt19937& random)
{
    // The sizes come from a; b, c and d are assumed to match, as Transition guarantees.
    const int W = a.Width(), H = a.Height(), S = steps;
    const double fi = i, fS = S;
    // Step 0 starts from a fresh copy of a. Later steps start from the previous result, which the
    // random effects depend on; the wipes rewrite their whole region each time.
    if (i == 0 || d.Empty())
        d = a;
    switch (effect) {
    case TTransition::CrossDissolve:
        // Linear weights: with S = 4 and i = 1 each byte is 0.75 a + 0.25 b. Step 0 gives a and
        // step S gives b.
        Blend(d, a, b, [&](double x, double y) { return x * (fS - fi) / fS + y * fi / fS; });
        break;
    case TTransition::FadeOutIn: {
        // The first half fades a into the background c, step h is exactly c, and the second half
        // fades c into b. With S = 4, i = 1 gives 0.5 a + 0.5 c and i = 3 gives 0.5 c + 0.5 b.
        const int h = Trunc(fS / 2);
        if (i < h) {
            Blend(d, a, c, [&](double x, double y) { return (fS / 2 - fi) * x * 2 / fS + y * fi * 2 / fS; });
        } else if (i == h) {
            d = c;
        } else {
            Blend(d, c, b, [&](double x, double y) { return x * (fS - fi) * 2 / fS + (fi - fS / 2) * y * 2 / fS; });
        }
        break;
    }
    case TTransition::LeftRight:
        CopyBlock(d, b, 0, 0, Trunc(W * fi / fS), H, 0, 0);
        break;
    case TTransition::RightLeft: {
        // b fills the right part. With W = 10, S = 4, i = 1, x = round(7.5) = 8 and the width is
        // round(2.5) = 2, so columns 8..9 are set.
        const int x = Nearest(W * (fS - fi) / fS);
        CopyBlock(d, b, x, 0, Nearest(W * fi / fS), H, x, 0);
        break;
    }
    case TTransition::UpDown:
        CopyBlock(d, b, 0, 0, W, Nearest(H * fi / fS), 0, 0);
        break;
    case TTransition::DownUp: {
        const int y = Nearest(H * (fS - fi) / fS);
        CopyBlock(d, b, 0, y, W, Nearest(H * fi / fS), 0, y);
        break;
    }
    case TTransition::FromUpLeft:
    case TTransition::FromUpRight:
    case TTransition::FromBottomLeft:
    case TTransition::FromBottomRight: {
        // b is drawn offset by a shrinking distance and clipped by CopyBlock. With W = 100, S = 4,
        // i = 1, dx = 75; for FromUpLeft, b sits at x = -75, so its last 25 columns show at the
        // left.
        const int dx = Trunc(W * (fS - fi) / fS), dy = Trunc(H * (fS - fi) / fS);
        const bool right = effect == TTransition::FromUpRight || effect == TTransition::FromBottomRight;
        const bool bottom = effect == TTransition::FromBottomLeft || effect == TTransition::FromBottomRight;
        CopyBlock(d, b, 0, 0, W, H, right ? dx : -dx, bottom ? dy : -dy);
        break;
    }
    case TTransition::MoveLeftRight1:
    case TTransition::MoveLeftRight2:
    case TTransition::MoveRightLeft1:
    case TTransition::MoveRightLeft2: {
        // Each row: k pixels of the first picture, then W - k of the second.
        const TImageBitmap* first = &b;
        const TImageBitmap* second = &a;
        int k, firstFrom;
        if (effect == TTransition::MoveLeftRight1 || effect == TTransition::MoveLeftRight2) {
            // With W = 100, S = 4, i = 1, k = 25. MoveLeftRight1 puts b's columns 75..99 at 0..24,
            // MoveLeftRight2 uses b's columns 0..24, and a's columns 0..74 move to 25..99.
            k = Trunc(W * fi / fS);
            firstFrom = effect == TTransition::MoveLeftRight1 ? W - k : 0;
        } else {
            first = &a;
            second = &b;
            // The right-to-left variants shrink a's share instead. Variant 1 truncates and variant
            // 2 rounds k.
            k = effect == TTransition::MoveRightLeft1 ? Trunc(W * (fS - fi) / fS) : Nearest(W * (fS - fi) / fS);
            firstFrom = effect == TTransition::MoveRightLeft1 ? W - k : 0;
        }
        CopyBlock(d, *first, firstFrom, 0, k, H, 0, 0);
        CopyBlock(d, *second, 0, 0, W - k, H, k, 0);
        break;
    }
    case TTransition::MoveUpDown1:
    case TTransition::MoveUpDown2: {
        // The vertical counterpart of the left-right moves: k rows of b on top (its bottom rows
        // for variant 1, its top rows for variant 2), then a's upper rows pushed down by k.
        const int k = Trunc(H * fi / fS);
        CopyBlock(d, b, 0, effect == TTransition::MoveUpDown1 ? H - k : 0, W, k, 0, 0);
        CopyBlock(d, a, 0, 0, W, H - k, 0, k);
        break;
    }
    case TTransition::MoveDownUp1:
    case TTransition::MoveDownUp2: {
        // k rows of a stay at the top, taken from a's bottom. Below them, variant 1 places b's top
        // rows pushed down, while variant 2 reveals b's rows in place.
        const int k = Trunc(H * (fS - fi) / fS);
        CopyBlock(d, a, 0, H - k, W, k, 0, 0);
        if (effect == TTransition::MoveDownUp1)
            CopyBlock(d, b, 0, 0, W, H - k, 0, k);
        else
            CopyBlock(d, b, 0, k, W, H - k, 0, k);
        break;
    }
    case TTransition::RandomPoints: {
        if (i == 0)
            break;
        // T(j) is the cumulative number of picks per row, growing with j squared. With W = 100, S
        // = 4, T(1) = 25 and T(2) = 100, so step 2 copies 75 random columns per row. Picks may
        // repeat.
        auto T = [&](int j) { return j == 0 ? 0 : Nearest(double(W) * j * j / fS); };
        const int n = T(i) - T(i - 1);
        std::uniform_int_distribution<int> column(0, W - 1);
        for (int y = 0; y < H; ++y)
            for (int p = 0; p < n; ++p) {
                const int x = column(random);
                std::copy_n(Px(b, x, y), 3, Px(d, x, y));
            }
        break;
    }
    case TTransition::RandomBoxes: {
        if (i == 0)
            break;
        // cells counts whole 8 x 8 blocks. A 64 x 64 canvas has 64 cells, so with S = 4, N(1) = 16
        // and N(2) = 64, and step 2 places 48 boxes.
        const double cells = double((int64_t(W) * H) / (kBox * kBox));
        auto N = [&](int j) { return j == 0 ? 0 : Nearest(j * cells * j / fS); };
        const int n = N(i) - N(i - 1);
        // Box origins lie on the 8-pixel grid and include partial edge blocks. With W = 65 the
        // last origin is 64, and CopyBlock clips that box to one column.
        std::uniform_int_distribution<int> bx(0, (W - 1) / kBox), by(0, (H - 1) / kBox);
        for (int p = 0; p < n; ++p) {
            const int x = bx(random) * kBox, y = by(random) * kBox;
            CopyBlock(d, b, x, y, kBox, kBox, x, y);
        }
        break;
    }
    case TTransition::Center1:
    case TTransition::Center2:
    case TTransition::CenterZoom1:
    case TTransition::CenterZoom2: {
        const bool grow = effect == TTransition::Center1 || effect == TTransition::CenterZoom1;
        // Center1 and CenterZoom1 grow a rectangle of b with t = i; the other two shrink a
        // rectangle of a with t = S - i.
        const double t = grow ? fi : fS - fi;
        const int cx = W / 2, cy = H / 2;
        // With W = 100, H = 60, S = 4, t = 1: rx = 12, ry = 7, giving x = 38, y = 23, w = 25, h =
        // 15.
        const int rx = Trunc(t * cx / fS), ry = Trunc(t * cy / fS);
        const int x = cx - rx, y = cy - ry, w = Trunc(W * t / fS), h = Trunc(H * t / fS);
        if (effect == TTransition::Center1)
            CopyBlock(d, b, x, y, w, h, x, y);
        else if (effect == TTransition::CenterZoom1)
            StretchInto(d, b, x, y, w, h);
        else {
            // The shrinking variants start from all of b and keep a's shrinking rectangle on top,
            // either as a's pixels in place or as the whole of a squeezed into it.
            d = b;
            if (effect == TTransition::Center2)
                CopyBlock(d, a, x, y, w, h, x, y);
            else
                StretchInto(d, a, x, y, w, h);
        }
        break;
    }
    }
}

} // namespace vt::editor
