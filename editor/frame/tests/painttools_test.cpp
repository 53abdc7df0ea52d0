// The paint tools and the document commands on small bitmaps, without a
// window: exact pixels, one undo step per finished action.
#include "editor/frame/bitmapops.h"
#include "editor/frame/doccommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

#include <string>
#include <vector>

using namespace vt;
using namespace vt::editor;

namespace {

const TRGB kBlack = MakeRGB(0, 0, 0), kWhite = MakeRGB(255, 255, 255), kRed = MakeRGB(255, 0, 0);

struct Doc {
    MemoryClipboard clip;
    DocumentModel model;
    DocumentCommands cmd{model, clip};
    PaintOptions o;
    explicit Doc(int w, int h, TRGB fill = kWhite, TPixelFormat f = TPixelFormat::Rgb24)
    {
        model.bitmap.Allocate(w, h, f);
        FillBitmap(model.bitmap, fill);
    }
    PaintSession& paint() { return cmd.paint(); }
    // One drag from a to b through the points between.
    void Drag(Tool t, std::vector<std::pair<int, int>> path, bool shift = false, bool left = true)
    {
        paint().Press(t, path.front().first, path.front().second, left, shift, o);
        for (size_t i = 1; i < path.size(); ++i)
            paint().Move(path[i].first, path[i].second, shift, o);
        paint().Release(path.back().first, path.back().second, shift, o);
    }
    // '#' black (pen), 'r' red, '.' white, '?' anything else.
    std::string Row(int y) const
    {
        std::string s;
        for (int x = 0; x < model.bitmap.Width(); ++x) {
            const TRGB c = model.bitmap.PixelRGB(x, y);
            s += c == kBlack ? '#' : c == kWhite ? '.' : c == kRed ? 'r' : '?';
        }
        return s;
    }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> out;
        for (int y = 0; y < model.bitmap.Height(); ++y)
            out.push_back(Row(y));
        return out;
    }
};

bool SameBytes(const TImageBitmap& a, const TImageBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const size_t n = (size_t(a.Width()) * size_t(BitsPerPixel(a.PixelFormat())) + 7) / 8;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), n) != 0)
            return false;
    return true;
}

} // namespace

TEST(PaintTools, LinesLeaveOutTheirEndPointAndShiftKeepsThemStraight)
{
    Doc d(8, 4);
    d.Drag(Tool::Line, {{1, 2}, {3, 0}, {5, 2}});
    EXPECT_EQ(d.Rows(), (std::vector<std::string>{"........", "........", ".####...", "........"}));
    EXPECT_EQ(d.model.history.UndoCount(), 1u); // the rubber band left nothing behind
    d.Drag(Tool::Line, {{0, 0}, {6, 1}}, /*shift*/ true);
    EXPECT_EQ(d.Row(0), "######..");
    d.Drag(Tool::Line, {{0, 0}, {3, 3}});
    EXPECT_EQ(d.Row(1), ".#......");
    EXPECT_EQ(d.Row(3), "........");
    EXPECT_EQ(d.model.history.UndoCount(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(d.cmd.Undo().sizeStatus.empty());
    EXPECT_EQ(d.Rows(), (std::vector<std::string>(4, "........")));
    d.cmd.Redo();
    EXPECT_EQ(d.Row(2), ".####...");
}

TEST(PaintTools, FilledEllipseAndRectangle)
{
    Doc d(8, 8);
    d.o.background = kRed;
    d.Drag(Tool::Ellipse, {{0, 0}, {7, 7}});
    EXPECT_EQ(d.Rows(), (std::vector<std::string>{
                            "..###...",
                            ".#rrr#..",
                            "#rrrrr#.",
                            "#rrrrr#.",
                            "#rrrrr#.",
                            ".#rrr#..",
                            "..###...",
                            "........",
                        })) << "ellipse in the box (0, 0, 7, 7) is wrong";
    d.cmd.Undo();
    d.o.penWidth = 2;
    d.o.fill = FillStyle::None;
    d.Drag(Tool::Rectangle, {{7, 6}, {1, 1}}); // dragged up and left
    EXPECT_EQ(d.Rows(), (std::vector<std::string>{
                            "........",
                            ".######.",
                            ".######.",
                            ".##..##.",
                            ".######.",
                            ".######.",
                            "........",
                            "........",
                        }));
}

TEST(PaintTools, FloodFillTakesTheToleranceAndStopsAtEdges)
{
    // Grey 100 on the left with one pixel of 110, a black wall, grey on the right.
    Doc d(7, 3, MakeRGB(100, 100, 100));
    for (int y = 0; y < 3; ++y)
        d.model.bitmap.ScanLine(y)[3 * 3] = d.model.bitmap.ScanLine(y)[3 * 3 + 1] = d.model.bitmap.ScanLine(y)[3 * 3 + 2] = 0;
    uint8_t* p = d.model.bitmap.ScanLine(1) + 3 * 1;
    p[0] = p[1] = p[2] = 110;
    d.o.foreground = kRed;
    d.o.fillTolerance = 5;
    d.paint().Press(Tool::Fill, 0, 0, true, false, d.o);
    EXPECT_EQ(d.Row(1), "r?r#???");
    d.cmd.Undo();
    d.o.fillTolerance = 10;
    d.paint().Press(Tool::Fill, 0, 0, true, false, d.o);
    EXPECT_EQ(d.Row(1), "rrr#???");
    EXPECT_EQ(d.Row(2), "rrr#???");
    // The right button fills with the background colour; global change
    // reaches every pixel of the colour, connected or not.
    d.o.fillMode = FillMode::Global;
    d.o.background = kWhite;
    d.paint().Press(Tool::Fill, 6, 0, false, false, d.o);
    EXPECT_EQ(d.Row(0), "rrr#...");
    EXPECT_EQ(d.model.history.UndoCount(), 2u);
}

TEST(PaintTools, FillOnItsOwnColourStillTakesAStepAndOneBitImagesStayOneBit)
{
    Doc d(9, 5, kWhite, TPixelFormat::Bilevel1);
    d.o.foreground = MakeRGB(250, 250, 250); // white on a 1-bit image
    d.paint().Press(Tool::Fill, 2, 2, true, false, d.o);
    EXPECT_EQ(d.model.history.UndoCount(), 1u);
    d.o.foreground = MakeRGB(20, 20, 20);
    d.Drag(Tool::Brush, {{0, 4}, {8, 4}});
    EXPECT_EQ(d.Row(4), "########."); // the single-pixel line leaves out its end
    d.paint().Press(Tool::Fill, 0, 0, true, false, d.o);
    EXPECT_EQ(d.model.bitmap.PixelFormat(), TPixelFormat::Bilevel1);
    EXPECT_EQ(d.Row(0), "#########");
    d.cmd.Undo();
    EXPECT_EQ(d.Row(0), ".........");
}

TEST(PaintTools, BrushTipsSprayDotsAndEraser)
{
    Doc d(15, 15);
    d.o.tip = 4; // square 7 x 7
    d.Drag(Tool::Brush, {{3, 3}, {11, 3}});
    EXPECT_EQ(d.Row(0), "###############"); // one band, not two stamps
    EXPECT_EQ(d.Row(7), "...............");
    d.cmd.Undo();
    d.o.tip = 0;
    d.Drag(Tool::Brush, {{3, 3}, {11, 3}, {11, 6}});
    EXPECT_EQ(d.Row(3), "...#########...");
    EXPECT_EQ(d.Row(5), "...........#...");
    EXPECT_EQ(d.Row(6), "...............");
    d.cmd.Undo();
    d.o.tip = 4;
    d.paint().Press(Tool::Spray, 7, 7, true, false, d.o);
    d.paint().Release(7, 7, false, d.o);
    int dots = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
            if (d.model.bitmap.PixelRGB(x, y) == kBlack) {
                ++dots;
                EXPECT_TRUE((x - 7) % 2 != 0 && (y - 7) % 2 != 0 && std::abs(x - 7) <= 3 && std::abs(y - 7) <= 3);
            }
    EXPECT_EQ(dots, 16);
    d.cmd.Undo();
    d.o.tip = 16; // falling diagonal 7
    d.paint().Press(Tool::Spray, 7, 7, true, false, d.o);
    d.paint().Release(7, 7, false, d.o);
    EXPECT_EQ(d.Row(4), "....#..........");
    EXPECT_EQ(d.Row(10), "..........#....");
    d.cmd.Undo();
    d.model.bitmap.Allocate(15, 15, TPixelFormat::Rgb24); // black
    d.model.history.Clear();
    d.o.background = kWhite;
    d.Drag(Tool::Eraser, {{7, 7}});
    EXPECT_EQ(d.Row(2), "##..........###"); // (x-5, y-5) to (x+5, y+5), right and bottom out
    EXPECT_EQ(d.Row(11), "##..........###");
    EXPECT_EQ(d.Row(12), "###############");
}

TEST(PaintTools, EyeDropperRightButtonSetsTheBackgroundOnly)
{
    Doc d(4, 4);
    uint8_t* p = d.model.bitmap.ScanLine(2) + 3;
    p[0] = 30, p[1] = 20, p[2] = 10;
    const PaintResult r = d.paint().Press(Tool::EyeDropper, 1, 2, false, false, d.o);
    EXPECT_FALSE(r.foreground);
    ASSERT_TRUE(r.background);
    EXPECT_EQ(*r.background, MakeRGB(10, 20, 30));
    EXPECT_FALSE(d.model.UndoAvailable());
}

TEST(PaintTools, ArtDrawTriColourDots)
{
    Doc d(20, 1);
    d.o.artPattern = 0;
    d.Drag(Tool::ArtDraw, {{0, 0}, {10, 0}, {19, 0}});
    const std::string expected = "rrrrrGGGGGBBBBBrrrr.";
    for (int x = 0; x < 20; ++x) {
        const TRGB c = d.model.bitmap.PixelRGB(x, 0);
        const char got = c == kRed ? 'r' : c == MakeRGB(0, 255, 0) ? 'G' : c == MakeRGB(0, 0, 255) ? 'B' : '.';
        EXPECT_EQ(got, expected[size_t(x)]) << "x " << x;
    }
}

// Strokes that leave the image, a switch of tools in the middle of a drag,
// Escape: the image stays consistent and each finished action is one step.
TEST(PaintTools, BadGesturesKeepTheDocumentConsistent)
{
    Doc d(8, 8);
    d.Drag(Tool::Brush, {{-50, -50}, {100, 100}, {-2000, 4}});
    EXPECT_EQ(d.model.bitmap.PixelRGB(4, 4), kBlack);
    EXPECT_EQ(d.model.history.UndoCount(), 1u);
    d.Drag(Tool::Brush, {{-50, -50}, {-40, -60}}); // never on the image: no step
    EXPECT_EQ(d.model.history.UndoCount(), 1u);
    d.cmd.Undo();
    EXPECT_EQ(d.Rows(), (std::vector<std::string>(8, "........")));

    d.paint().Press(Tool::Rectangle, 1, 1, true, false, d.o);
    d.paint().Move(5, 5, false, d.o);
    d.cmd.CommitPaint(); // the tool changed: the rectangle as drawn stays
    d.paint().Release(6, 6, false, d.o);
    EXPECT_EQ(d.Row(1), ".####...");
    EXPECT_EQ(d.model.history.UndoCount(), 1u);

    d.paint().Press(Tool::Line, 0, 7, true, false, d.o);
    d.paint().Move(7, 7, false, d.o);
    d.paint().Cancel();
    EXPECT_EQ(d.Row(7), "........");
    EXPECT_EQ(d.model.history.UndoCount(), 1u);
    // Any command ends a stroke first.
    d.paint().Press(Tool::Brush, 7, 0, true, false, d.o);
    d.cmd.MirrorHor();
    EXPECT_EQ(d.model.history.UndoCount(), 3u);
    // An effect whose dialog is cancelled changes nothing, not even the history.
    const CommandOutcome none = d.cmd.Effect(ops::Effect::Rgb, [](const TImageBitmap&) { return std::nullopt; });
    EXPECT_FALSE(none.changed);
    EXPECT_EQ(d.model.history.UndoCount(), 3u);
}

TEST(PaintTools, TextIsPlacedAboveThePointAndFollowsItsBox)
{
    Doc d(10, 10);
    TImageBitmap text;
    text.Allocate(4, 2, TPixelFormat::Rgb24);
    FillBitmap(text, kWhite);
    text.ScanLine(0)[0] = text.ScanLine(0)[1] = text.ScanLine(0)[2] = 0; // black top-left
    const PaintResult r = d.paint().PlaceText(text, 2, 5);
    ASSERT_TRUE(r.textBox);
    EXPECT_EQ(*r.textBox, (SelRect{2, 3, 4, 2}));
    EXPECT_EQ(d.Row(3), "..#.......");
    d.paint().MoveText(SelRect{4, 6, 8, 4}); // twice the size, elsewhere
    EXPECT_EQ(d.Row(3), "..........");
    EXPECT_EQ(d.Row(6), "....##....");
    EXPECT_EQ(d.Row(7), "....##....");
    EXPECT_EQ(d.Row(8), "..........");
    d.cmd.Deselect();
    EXPECT_FALSE(d.paint().Active());
    EXPECT_EQ(d.model.history.UndoCount(), 1u);
    d.cmd.Undo();
    EXPECT_EQ(d.Row(6), "..........");
}

TEST(PaintTools, AStrokeKeepsOnlyTheBlocksItTouched)
{
    Doc d(1000, 1000);
    d.Drag(Tool::Brush, {{10, 10}, {60, 20}});
    EXPECT_LT(d.model.history.Bytes(), 100000u); // not the 3 MB image
}

TEST(DocumentCommands, ClipboardAndChangedMark)
{
    Doc d(6, 4);
    EXPECT_FALSE(d.cmd.Modified());
    EXPECT_EQ(d.cmd.PasteAsNew().warning, "Clipboard does not contain graphic objects");
    EXPECT_FALSE(d.model.UndoAvailable());
    d.cmd.SelectCorners(1, 1, 2, 2);
    ASSERT_TRUE(d.cmd.CopySelection());
    TImageBitmap clip;
    ASSERT_TRUE(d.clip.Image(clip));
    EXPECT_EQ(clip.Width(), 2);
    d.Drag(Tool::Brush, {{0, 0}, {5, 0}});
    EXPECT_TRUE(d.cmd.Modified());
    d.cmd.MarkSaved();
    EXPECT_FALSE(d.cmd.Modified());
    d.cmd.Undo();
    EXPECT_TRUE(d.cmd.Modified()); // back before the save
    d.cmd.Redo();
    EXPECT_FALSE(d.cmd.Modified());
    const CommandOutcome crop = d.cmd.Crop();
    EXPECT_TRUE(crop.sizeChanged);
    EXPECT_EQ(d.model.bitmap.Width(), 2);
    EXPECT_FALSE(d.model.HasSelection());
    const CommandOutcome paste = d.cmd.PasteAsNew();
    EXPECT_TRUE(paste.warning.empty());
    EXPECT_EQ(d.model.bitmap.Width(), 2);
    EXPECT_EQ(d.model.history.UndoCount(), 3u);
    // An effect whose dialog is cancelled changes nothing, not even the history.
    const CommandOutcome none = d.cmd.Effect(ops::Effect::Rgb, [](const TImageBitmap&) { return std::nullopt; });
    EXPECT_FALSE(none.changed);
    EXPECT_EQ(d.model.history.UndoCount(), 3u);
}

// Pointer events arrive far apart when the mouse moves fast: every point of
// the path between two events is covered by the tip, so a stroke shows no
// gap at any speed (the tip's centre lies on every point of the path).
TEST(PaintTools, StrokesAreContinuousAtAnySpeed)
{
    struct Case {
        const char* name;
        Tool tool;
        int tip;
        std::vector<std::pair<int, int>> path;
    };
    const Case cases[] = {
        {"square 11, fast and straight", Tool::Brush, 5, {{5, 20}, {75, 20}}},
        {"square 11, fast zig-zag", Tool::Brush, 5, {{5, 5}, {70, 35}, {10, 38}, {74, 2}}},
        {"disc 7, steep", Tool::Brush, 2, {{40, 1}, {44, 38}, {3, 39}}},
        {"vertical bar 11, sideways", Tool::Brush, 8, {{2, 20}, {77, 22}}},
        {"falling diagonal 7, across", Tool::Brush, 16, {{2, 38}, {77, 1}}},
        {"eraser, fast", Tool::Eraser, 0, {{6, 6}, {73, 33}, {6, 33}}},
        {"eraser, from outside the image in", Tool::Eraser, 0, {{-300, 20}, {40, 20}, {900, -400}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d(80, 40, kWhite);
        d.o.tip = c.tip;
        d.o.background = kBlack; // the eraser paints black here
        d.Drag(c.tool, c.path);
        EXPECT_EQ(d.model.history.UndoCount(), 1u);
        for (size_t i = 1; i < c.path.size(); ++i) {
            // The digital line between two events, both ends on.
            auto [x, y] = c.path[i - 1];
            const auto [x1, y1] = c.path[i];
            const int dx = std::abs(x1 - x), sx = x < x1 ? 1 : -1, dy = -std::abs(y1 - y), sy = y < y1 ? 1 : -1;
            for (int err = dx + dy;;) {
                if (x >= 0 && y >= 0 && x < 80 && y < 40) {
                    ASSERT_EQ(d.model.bitmap.PixelRGB(x, y), kBlack) << "gap at " << x << "," << y;
                }
                if (x == x1 && y == y1)
                    break;
                const int e2 = 2 * err;
                if (e2 >= dy)
                    err += dy, x += sx;
                if (e2 <= dx)
                    err += dx, y += sy;
            }
        }
    }
}

// The scanline fill against a plain breadth-first fill of the same area on
// random mazes, for the three pixel depths and with a tolerance (where the
// fill colour itself may match and filled pixels must not be visited again).
TEST(PaintTools, ScanlineFillMatchesAPlainFillOnEveryDepth)
{
    struct Case {
        TPixelFormat format;
        int tolerance;
        TRGB colour;
    };
    const Case cases[] = {
        {TPixelFormat::Bilevel1, 0, kBlack},     {TPixelFormat::Gray8, 0, MakeRGB(10, 10, 10)},
        {TPixelFormat::Rgb24, 0, kRed},          {TPixelFormat::Rgb24, 40, MakeRGB(200, 210, 220)},
        {TPixelFormat::Gray8, 30, MakeRGB(190, 190, 190)},
    };
    std::mt19937 rng(27);
    for (const Case& c : cases) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " tolerance " << c.tolerance << " round "
                                            << round);
            const int w = 37 + round * 11, h = 23 + round * 7;
            Doc d(w, h, kWhite, c.format);
            if (c.format == TPixelFormat::Gray8) { // FillBitmap makes colour of grey
                d.model.bitmap.Allocate(w, h, TPixelFormat::Gray8);
                for (int y = 0; y < h; ++y)
                    std::memset(d.model.bitmap.ScanLine(y), 255, size_t(w));
            }
            PaintCanvas canvas(d.model.bitmap, nullptr);
            // Walls: random dots and lines, some light grey (within a tolerance).
            for (int i = 0; i < w * h / 3; ++i) {
                const int x = int(rng() % unsigned(w)), y = int(rng() % unsigned(h));
                const int kind = int(rng() % 4);
                const TRGB ink = kind == 0 ? MakeRGB(225, 225, 225) : kBlack;
                if (kind == 3)
                    canvas.FillRect(x, y, x + 1, y + int(rng() % 9), ink);
                else
                    canvas.SetPixel(x, y, ink);
            }
            int sx = int(rng() % unsigned(w)), sy = int(rng() % unsigned(h));
            canvas.SetPixel(sx, sy, kWhite);
            // The expected area: 4-connected pixels within the tolerance of
            // the clicked pixel's colour.
            TImageBitmap before = d.model.bitmap;
            const PaintCanvas ref(before, nullptr);
            const TRGB target = ref.Pixel(sx, sy);
            const auto near = [&](TRGB p) {
                return std::abs(p.r - target.r) <= c.tolerance && std::abs(p.g - target.g) <= c.tolerance &&
                       std::abs(p.b - target.b) <= c.tolerance;
            };
            std::vector<uint8_t> in(size_t(w) * size_t(h), 0);
            std::deque<std::pair<int, int>> queue{{sx, sy}};
            in[size_t(sy) * size_t(w) + size_t(sx)] = 1;
            while (!queue.empty()) {
                const auto [x, y] = queue.front();
                queue.pop_front();
                for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || in[size_t(ny) * size_t(w) + size_t(nx)] ||
                        !near(ref.Pixel(nx, ny)))
                        continue;
                    in[size_t(ny) * size_t(w) + size_t(nx)] = 1;
                    queue.emplace_back(nx, ny);
                }
            }
            d.o.foreground = c.colour;
            d.o.fillTolerance = c.tolerance;
            d.paint().Press(Tool::Fill, sx, sy, true, false, d.o);
            EXPECT_EQ(d.model.bitmap.PixelFormat(), c.format);
            const PaintCanvas written(d.model.bitmap, nullptr);
            TImageBitmap want = before;
            PaintCanvas wantCanvas(want, nullptr);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (in[size_t(y) * size_t(w) + size_t(x)])
                        wantCanvas.SetPixel(x, y, c.colour);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(written.Pixel(x, y), wantCanvas.Pixel(x, y)) << "at " << x << "," << y;
            // Undo puts back every byte; redo writes the fill again.
            const TImageBitmap filled = d.model.bitmap;
            d.cmd.Undo();
            ASSERT_TRUE(SameBytes(d.model.bitmap, before));
            d.cmd.Redo();
            ASSERT_TRUE(SameBytes(d.model.bitmap, filled));
        }
    }
}

// A fill through a fine comb writes more short spans than a bit a pixel
// would take; its undo step keeps them as a mask and still restores every
// byte, in each pixel format, both ways.
TEST(PaintTools, FillThroughACombUndoesExactly)
{
    for (const TPixelFormat format : {TPixelFormat::Rgb24, TPixelFormat::Gray8, TPixelFormat::Bilevel1}) {
        SCOPED_TRACE(int(format));
        const int w = 600, h = 400;
        Doc d(w, h, kWhite, format);
        if (format == TPixelFormat::Gray8) { // FillBitmap makes colour of grey
            d.model.bitmap.Allocate(w, h, TPixelFormat::Gray8);
            for (int y = 0; y < h; ++y)
                std::memset(d.model.bitmap.ScanLine(y), 255, size_t(w));
        }
        ASSERT_EQ(d.model.bitmap.PixelFormat(), format);
        PaintCanvas canvas(d.model.bitmap, nullptr);
        for (int x = 1; x < w; x += 2) // teeth open at the bottom row
            canvas.FillRect(x, 0, x + 1, h - 1, kBlack);
        canvas.SetPixel(3, 5, MakeRGB(200, 200, 200)); // not the fill's colour: stays
        const TImageBitmap before = d.model.bitmap;
        d.o.foreground = format == TPixelFormat::Bilevel1 ? kBlack : kRed;
        d.paint().Press(Tool::Fill, 0, 0, true, false, d.o);
        const TImageBitmap filled = d.model.bitmap;
        const PaintCanvas after(d.model.bitmap, nullptr);
        EXPECT_EQ(after.Pixel(w - 2, 0), after.Pixel(0, h - 1)); // reached the last gap
        EXPECT_FALSE(SameBytes(filled, before));
        for (int round = 0; round < 2; ++round) {
            d.cmd.Undo();
            ASSERT_TRUE(SameBytes(d.model.bitmap, before));
            d.cmd.Redo();
            ASSERT_TRUE(SameBytes(d.model.bitmap, filled));
        }
    }
}

// Clear fills the selection only, or the whole image without one, with the
// colour it is given (the background swatch's), as one undo step.
TEST(DocumentCommands, ClearFillsTheSelectionWithTheGivenColour)
{
    struct Case {
        const char* name;
        TPixelFormat format;
        std::optional<SelRect> selection;
        bool ellipse;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"no selection", TPixelFormat::Rgb24, std::nullopt, false, {"rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr"}},
        {"rectangle", TPixelFormat::Rgb24, SelRect{1, 1, 3, 2}, false, {"......", ".rrr..", ".rrr..", "......"}},
        {"shape", TPixelFormat::Rgb24, SelRect{1, 0, 3, 3}, true, {"..r...", ".rrr..", "..r...", "......"}},
        {"one bit, rectangle", TPixelFormat::Bilevel1, SelRect{0, 2, 2, 2}, false, {"......", "......", "##....", "##...."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d(6, 4, kWhite, c.format);
        if (c.selection && c.ellipse)
            d.model.SelectShape(*c.selection, {0, 255, 0, 255, 255, 255, 0, 255, 0});
        else if (c.selection)
            d.model.Select(*c.selection);
        const CommandOutcome o = d.cmd.Clear(c.format == TPixelFormat::Bilevel1 ? kBlack : kRed);
        EXPECT_TRUE(o.changed);
        EXPECT_EQ(d.Rows(), c.rows);
        EXPECT_EQ(d.model.bitmap.PixelFormat(), c.format);
        d.cmd.Undo();
        EXPECT_EQ(d.Rows(), std::vector<std::string>(4, "......"));
    }
}
