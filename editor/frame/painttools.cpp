/*
 * Turns the mouse press, moves and release of a paint tool into pixel changes on the document's
 * bitmap, drawn through a PaintCanvas whose writes a BlockRecorder collects. Begin makes the
 * recorder and the canvas; Finish pushes the recorded blocks as one undo step, and Cancel swaps
 * them back into the bitmap instead. Shapes, art-draw figures and text are redrawn on each move
 * after RestorePreview puts back the previous preview. Collect merges the canvas's dirty area and
 * any restored area into the result that the view repaints.
 */
#include "painttools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vt::editor {

namespace {

// The eraser is FillRect(x-5, y-5, x+5, y+5), a 10 x 10 square whose right and bottom edges are
// outside, so it covers x-5 ... x+4 and is not centred on the pointer.
constexpr int kEraserHalf = 5;
const TRGB kRed = MakeRGB(255, 0, 0), kGreen = MakeRGB(0, 255, 0), kBlue = MakeRGB(0, 0, 255);
const TRGB kWhite = MakeRGB(255, 255, 255);

SelRect Union(const SelRect& a, const SelRect& b)
{
    // An empty operand is skipped, so an empty rectangle at (0, 0) never stretches the box to the
    // origin.
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    const int l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    const int r = std::max(a.x + a.w, b.x + b.w), btm = std::max(a.y + a.h, b.y + b.h);
    return {l, t, r - l, btm - t};
}

// Shift keeps lines at multiples of 45 degrees and boxes square.
void Constrain(Tool tool, int sx, int sy, int& x, int& y)
{
    const int dx = x - sx, dy = y - sy;
    const int ax = std::abs(dx), ay = std::abs(dy);
    if (tool == Tool::Line) {
        // Lines snap to horizontal when the vertical offset is under half the horizontal one, and
        // to vertical in the mirrored case; otherwise to 45 degrees. With dx = 10, dy = 4 the line
        // becomes horizontal (8 < 10); with dy = 6 it becomes (sx+10, sy+10).
        if (ay * 2 < ax)
            y = sy;
        else if (ax * 2 < ay)
            x = sx;
        else {
            const int m = std::max(ax, ay);
            x = sx + (dx < 0 ? -m : m);
            y = sy + (dy < 0 ? -m : m);
        }
        return;
    }
    // Other tools get a square on the longer side, each axis keeping its own sign.
    const int m = std::max(ax, ay);
    x = sx + (dx < 0 ? -m : m);
    y = sy + (dy < 0 ? -m : m);
}

// The half lengths of the three sizes of bars, diagonals and squares.
int TipHalf(int tip) { return 1 + 2 * (tip % 3); }

} // namespace

PaintSession::PaintSession(DocumentModel& doc) : doc_(doc) {}
PaintSession::~PaintSession() = default;

void PaintSession::Stamp(PaintCanvas& c, int tip, int x, int y, TRGB col)
{
    // Tips 0 to 2 are round dots. For the others tip / 3 picks the shape (square, vertical,
    // horizontal, the two diagonals) and n is 1, 3 or 5. For example, tip 7 is a vertical bar with
    // n = 3, which is 7 pixels long.
    const int n = TipHalf(tip);
    switch (tip) {
    case 0: c.SetPixel(x, y, col); return;
    case 1:
        // The two rectangles make a 4 x 4 dot with its corners cut off, covering x-1 ... x+2.
        c.FillRect(x - 1, y, x + 3, y + 2, col);
        c.FillRect(x, y - 1, x + 2, y + 3, col);
        return;
    case 2:
        // A 7 x 3 bar, a 3 x 7 bar and a 5 x 5 square give a round dot 7 pixels across, centred on
        // (x, y).
        c.FillRect(x - 3, y - 1, x + 4, y + 2, col);
        c.FillRect(x - 1, y - 3, x + 2, y + 4, col);
        c.FillRect(x - 2, y - 2, x + 3, y + 3, col);
        return;
    default: break;
    }
    switch (tip / 3) {
    case 1: c.FillRect(x - n, y - n, x + n + 1, y + n + 1, col); break;
    // Line leaves its end out, so the +1 makes the bar reach y+n and gives it 2n+1 pixels.
    case 2: c.Line(x, y - n, x, y + n + 1, col); break;
    case 3: c.Line(x - n, y, x + n + 1, y, col); break;
    // The anti-diagonal runs from (x+n, y-n) to (x-n, y+n), since its end point is left out.
    case 4: c.Line(x + n, y - n, x - n - 1, y + n + 1, col); break;
    case 5: c.Line(x - n, y - n, x + n + 1, y + n + 1, col); break;
    default: break;
    }
}

void PaintSession::Spray(PaintCanvas& c, int tip, int x, int y, TRGB col)
{
    switch (tip) {
    case 0: c.SetPixel(x, y, col); return;
    case 1:
        // Three dots on the diagonal neighbours, leaving out the lower right one.
        for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}})
            c.SetPixel(x + dx, y + dy, col);
        return;
    case 2:
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                c.SetPixel(x + sx, y + 3 * sy, col);
                c.SetPixel(x + 3 * sx, y + sy, col);
                c.SetPixel(x + sx, y + sy, col);
            }
        return;
    default: break;
    }
    const int n = TipHalf(tip);
    // Spray tips above 2 put a dot on every second point of the matching stamp shape. Tip 4 has n
    // = 3, so d takes -3, -1, 1 and 3, and the square row gives a 4 x 4 grid of dots.
    for (int d = -n; d <= n; d += 2) {
        switch (tip / 3) {
        case 1:
            for (int e = -n; e <= n; e += 2)
                c.SetPixel(x + d, y + e, col);
            break;
        case 2: c.SetPixel(x, y + d, col); break;
        case 3: c.SetPixel(x + d, y, col); break;
        case 4: c.SetPixel(x - d, y + d, col); break;
        case 5: c.SetPixel(x + d, y + d, col); break;
        default: break;
        }
    }
}

void PaintSession::ArtLine(PaintCanvas& c, int pattern, int ax, int ay, int bx, int by, TRGB pen, TRGB brush)
{
    int off1x = 0, off1y = 0, off2x = 0, off2y = 0;
    // The feathers are 8 pixels long at 30 degrees either side of the line's direction. For a line
    // to the right this gives (7, 4) and (7, -4).
    if (pattern == 3) {
        const double theta = std::atan2(double(by - ay), double(bx - ax));
        const double a = 30.0 * 3.14159265358979323846 / 180.0;
        // nearbyint rounds halves to even in the default rounding mode.
        off1x = int(std::nearbyint(8 * std::cos(theta + a)));
        off1y = int(std::nearbyint(8 * std::sin(theta + a)));
        off2x = int(std::nearbyint(8 * std::cos(theta - a)));
        off2y = int(std::nearbyint(8 * std::sin(theta - a)));
    }
    // Bresenham for every octant: err holds the error of both axes, with dy kept negative. A step
    // can move x, y or both. The loop stops on reaching b without drawing it, so a == b draws
    // nothing.
    const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
    const int dy = -std::abs(by - ay), sy = ay < by ? 1 : -1;
    int err = dx + dy;
    int x = ax, y = ay;
    for (int counter = 0; x != bx || y != by; ++counter) {
        switch (pattern) {
        case 0: {
            // Pattern 0 draws 5 red, 5 green and 5 blue pixels in turn.
            const int m = counter % 15;
            c.SetPixel(x, y, m < 5 ? kRed : m < 10 ? kGreen : kBlue);
            break;
        }
        case 1:
            // Pattern 1 draws a 5 x 5 plus every 7th pixel.
            if (counter % 7 == 0) {
                c.Line(x - 2, y, x + 3, y, pen);
                c.Line(x, y - 2, x, y + 3, pen);
            }
            break;
        case 2: {
            // Pattern 2 repeats every 28 pixels: 7 large 5 x 5 ellipses, 7 small 3 x 3 ones, 7
            // single red pixels, then 7 small ones again.
            const int m = counter % 28;
            if (m < 7)
                c.Ellipse(x - 2, y - 2, x + 3, y + 3, 1, pen, FillStyle::Solid, brush);
            else if (m < 14 || m >= 21)
                c.Ellipse(x - 1, y - 1, x + 2, y + 2, 1, pen, FillStyle::Solid, brush);
            else
                c.SetPixel(x, y, kRed);
            break;
        }
        case 3:
            // Pattern 3 puts a feather on one side every 10 pixels and one on the other side 5
            // pixels later.
            if (counter % 10 == 0)
                c.Line(x, y, x + off1x, y + off1y, pen);
            else if (counter % 10 == 5)
                c.Line(x, y, x + off2x, y + off2y, pen);
            break;
        default: break;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

bool PaintSession::Begin(Tool tool, PaintResult& r)
{
    // Any earlier action ends first, so its step is pushed before this one begins. r keeps that
    // step's result.
    if (Active())
        r = Commit();
    if (doc_.bitmap.Empty())
        return false;
    // The snapshot comes before the format changes. The whole image is dirty because every pixel
    // was rewritten.
    if (!PaintCanvas::Supports(doc_.bitmap.PixelFormat())) {
        // Palette and 16-bit images are painted on as 24-bit colour.
        doc_.Snapshot();
        if (!doc_.bitmap.ConvertToRgb24())
            return false;
        r.converted = true;
        r.dirty = SelRect{0, 0, doc_.bitmap.Width(), doc_.bitmap.Height()};
    }
    tool_ = tool;
    // Recorder and canvas are made after any conversion so that both see the final format. The
    // canvas gets the recorder, so the recorder must exist first.
    recorder_ = std::make_unique<BlockRecorder>(doc_.bitmap);
    canvas_ = std::make_unique<PaintCanvas>(doc_.bitmap, recorder_.get());
    return true;
}

void PaintSession::Collect(PaintResult& r, const SelRect& extra)
{
    // The canvas is null once an action has ended, and then only the given areas count.
    r.dirty = Union(Union(r.dirty, extra), canvas_ ? canvas_->TakeDirty() : SelRect{});
}

PaintResult PaintSession::Finish(bool keepEmpty)
{
    PaintResult r;
    if (!recorder_)
        return r;
    // This must come before canvas_.reset(), or the canvas's last dirty area would be lost.
    Collect(r);
    // An action that wrote nothing leaves no undo step unless keepEmpty asks for one.
    if (!recorder_->Empty() || keepEmpty) {
        doc_.history.Push(recorder_->Finish());
        r.stepDone = true;
    }
    canvas_.reset();
    recorder_.reset();
    // Resetting the recorder ends the action, since Active tests it.
    tool_ = Tool::None;
    return r;
}

PaintResult PaintSession::Commit() { return Finish(false); }

PaintResult PaintSession::Cancel()
{
    PaintResult r;
    if (!recorder_)
        return r;
    Collect(r);
    // The finished step is swapped into the bitmap to take the drawing back. It is dropped, not
    // pushed to history.
    auto step = recorder_->Finish();
    TImageBitmap& b = doc_.bitmap;
    DocumentExtras none;
    step->SwapWith(b, none);
    canvas_.reset();
    recorder_.reset();
    tool_ = Tool::None;
    return r;
}

void PaintSession::DrawFigure(int x, int y, bool shift, const PaintOptions& o)
{
    PaintCanvas& c = *canvas_;
    // Figures always span from the press point to (x, y).
    if (shift && (tool_ == Tool::Line || tool_ == Tool::Rectangle || tool_ == Tool::Ellipse))
        Constrain(tool_, startX_, startY_, x, y);
    switch (tool_) {
    case Tool::Line:
        if (o.penWidth <= 1)
            c.Line(startX_, startY_, x, y, o.foreground);
        else
            c.WideLine(startX_, startY_, x, y, o.penWidth, o.foreground);
        break;
    case Tool::Rectangle: c.Rectangle(startX_, startY_, x, y, o.penWidth, o.foreground, o.fill, o.background); break;
    case Tool::Ellipse: c.Ellipse(startX_, startY_, x, y, o.penWidth, o.foreground, o.fill, o.background); break;
    case Tool::ArtDraw:
        if (o.artShape == ArtShape::Line) {
            ArtLine(c, o.artPattern, startX_, startY_, x, y, o.foreground, o.background);
        } else {
            // The art rectangle is four art lines along its edges, each starting at a corner.
            const int ax = startX_, ay = startY_;
            ArtLine(c, o.artPattern, ax, ay, x, ay, o.foreground, o.background);
            ArtLine(c, o.artPattern, ax, ay, ax, y, o.foreground, o.background);
            ArtLine(c, o.artPattern, x, ay, x, y, o.foreground, o.background);
            ArtLine(c, o.artPattern, ax, y, x, y, o.foreground, o.background);
        }
        break;
    default: break;
    }
}

void PaintSession::Redraw(int x, int y, bool shift, const PaintOptions& o, PaintResult& r)
{
    SelRect restored;
    // The restored area has to be repainted even where the new figure does not cover it, which is
    // why it goes to Collect.
    recorder_->RestorePreview(doc_.bitmap, &restored);
    DrawFigure(x, y, shift, o);
    Collect(r, restored);
}

PaintResult PaintSession::Press(Tool tool, int x, int y, bool left, bool shift, const PaintOptions& o)
{
    PaintResult r;
    switch (tool) {
    case Tool::EyeDropper: {
        if (Active())
            r = Commit();
        if (x < 0 || y < 0 || x >= doc_.bitmap.Width() || y >= doc_.bitmap.Height())
            return r;
        // A canvas without a recorder is used only to read the pixel. The left button picks the
        // foreground, any other the background.
        const TRGB c = PaintCanvas(doc_.bitmap, nullptr).Pixel(x, y);
        (left ? r.foreground : r.background) = c;
        return r;
    }
    case Tool::Fill: {
        if (x < 0 || y < 0 || x >= doc_.bitmap.Width() || y >= doc_.bitmap.Height())
            return Active() ? Commit() : r;
        if (!Begin(tool, r))
            return r;
        const TRGB colour = left ? o.foreground : o.background;
        // The clicked colour is read before the fill changes it.
        const TRGB target = canvas_->Pixel(x, y);
        // Without tolerance every pixel the fill writes held the clicked
        // colour, so the undo step needs only where it wrote.
        if (o.fillMode == FillMode::Global || o.fillTolerance <= 0)
            recorder_->RecordSpans(target);
        if (o.fillMode == FillMode::Global)
            canvas_->ReplaceColour(target, colour);
        else
            canvas_->FloodFill(x, y, colour, o.fillTolerance);
        // A fill that changes nothing is still an undo step.
        PaintResult f = Finish(true);
        // Finish builds a new result, so the area and flag from a conversion in Begin are carried
        // over here.
        f.dirty = Union(f.dirty, r.dirty);
        f.converted = r.converted;
        return f;
    }
    case Tool::Line:
    case Tool::Rectangle:
    case Tool::Ellipse:
    case Tool::ArtDraw:
    case Tool::Brush:
    case Tool::Eraser:
    case Tool::Spray: break;
    // Any other tool ends the action in progress.
    default: return Active() ? Commit() : r;
    }
    if (!Begin(tool, r))
        return r;
    // Start, pen and current position all begin at the press point.
    startX_ = penX_ = curX_ = x;
    startY_ = penY_ = curY_ = y;
    switch (tool) {
    case Tool::Brush: Stamp(*canvas_, o.tip, x, y, o.foreground); break;
    case Tool::Spray: Spray(*canvas_, o.tip, x, y, o.foreground); break;
    case Tool::Eraser:
        canvas_->FillRect(x - kEraserHalf, y - kEraserHalf, x + kEraserHalf, y + kEraserHalf, o.background);
        break;
    default: (void)shift; break; // figures appear with the first move
    }
    Collect(r);
    return r;
}

PaintResult PaintSession::Move(int x, int y, bool shift, const PaintOptions& o)
{
    PaintResult r;
    // Moves with no action in progress, such as hovering, do nothing.
    if (!Active())
        return r;
    curX_ = x;
    curY_ = y;
    switch (tool_) {
    case Tool::Brush:
        if (o.tip == 0)
            canvas_->Line(penX_, penY_, x, y, o.foreground);
        else
            StampAlong(x, y, [&](int px, int py) { Stamp(*canvas_, o.tip, px, py, o.foreground); });
        break;
    // Spray dots land only on the reported points, so a fast drag leaves them sparser.
    case Tool::Spray: Spray(*canvas_, o.tip, x, y, o.foreground); break;
    case Tool::Eraser:
        StampAlong(x, y, [&](int px, int py) {
            canvas_->FillRect(px - kEraserHalf, py - kEraserHalf, px + kEraserHalf, py + kEraserHalf, o.background);
        });
        break;
    case Tool::Line:
    case Tool::Rectangle:
    case Tool::Ellipse:
    // Figures return here and never move the pen position.
    case Tool::ArtDraw: Redraw(x, y, shift, o, r); return r;
    default: return r;
    }
    // The next move continues the stroke from this point.
    penX_ = x;
    penY_ = y;
    Collect(r);
    return r;
}

void PaintSession::StampAlong(int x, int y, const std::function<void(int, int)>& stamp)
{
    // The pointer reports only some of the points it passes: every point of
    // the digital line from the previous one is stamped, so the stroke stays
    // continuous however fast it moves. Far off the image (a drag that left
    // the window) only the part near the image can draw anything.
    if (penX_ == x && penY_ == y) {
        // With no motion the loop below would stamp nothing, so the point is stamped once.
        stamp(x, y);
        return;
    }
    const int w = doc_.bitmap.Width(), h = doc_.bitmap.Height();
    constexpr int kMargin = 16; // more than the largest tip's half
    const int dx = std::abs(x - penX_), sx = penX_ < x ? 1 : -1;
    const int dy = -std::abs(y - penY_), sy = penY_ < y ? 1 : -1;
    int err = dx + dy;
    int px = penX_, py = penY_;
    while (px != x || py != y) {
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            px += sx;
        }
        if (e2 <= dx) {
            err += dx;
            py += sy;
        }
        // Each point is stamped after its step, so the old pen position is left out.
        if (px > -kMargin && py > -kMargin && px < w + kMargin && py < h + kMargin)
            stamp(px, py);
    }
}

PaintResult PaintSession::Release(int x, int y, bool shift, const PaintOptions& o)
{
    PaintResult r;
    // Placed text stays live after the button is released, so it can be moved until Commit.
    if (!Active() || tool_ == Tool::Text)
        return r;
    if (tool_ == Tool::Line || tool_ == Tool::Rectangle || tool_ == Tool::Ellipse || tool_ == Tool::ArtDraw) {
        curX_ = x;
        curY_ = y;
        Redraw(x, y, shift, o, r);
    }
    // A release that wrote nothing makes no undo step. The preview's restored area is merged in
    // below.
    PaintResult f = Finish(false);
    f.dirty = Union(f.dirty, r.dirty);
    return f;
}

PaintResult PaintSession::PlaceText(const TImageBitmap& text, int x, int y)
{
    PaintResult r;
    // Begin ends any earlier action, including text placed before.
    if (text.Empty() || !Begin(Tool::Text, r))
        return r;
    text_ = text;
    // (x, y) is the bottom-left corner, so text 40 x 12 placed at (10, 50) gets the box (10, 38,
    // 40, 12).
    const SelRect box{x, y - text.Height(), text.Width(), text.Height()};
    // The copy in text_ lets MoveText redraw it. White pixels of a source without alpha are left
    // out.
    canvas_->DrawTransparent(text_, box.x, box.y, box.w, box.h, kWhite);
    Collect(r);
    r.textBox = box;
    return r;
}

PaintResult PaintSession::MoveText(const SelRect& box)
{
    PaintResult r;
    if (!TextLive() || box.Empty())
        return r;
    SelRect restored;
    // Moving the text works like a shape preview: the last drawing is taken back before the text
    // is drawn into the new box.
    recorder_->RestorePreview(doc_.bitmap, &restored);
    canvas_->DrawTransparent(text_, box.x, box.y, box.w, box.h, kWhite);
    Collect(r, restored);
    return r;
}

} // namespace vt::editor
