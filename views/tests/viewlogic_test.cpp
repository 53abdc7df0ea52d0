// Rules of the image view without a window: coordinates, zoom, selections,
// magic wand, rendering, thumbnails and the frame list.
#include "views/framelist.h"
#include "views/selection.h"
#include "views/viewgeometry.h"
#include "views/viewrender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

// Bytes are written blue, green, red for each pixel, the order Rgb24 is read in throughout these
// tests. Each row is reached through ScanLine, so any row padding Allocate adds is never touched.
TImageBitmap Solid(int32_t w, int32_t h, TRGB c)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    return b;
}

// There is no bounds check, so callers must keep x in 0 .. width-1 and y in 0 .. height-1. The
// byte order matches Solid, so a pixel set here reads back through PixelRGB with the same colour.
void SetPixel(TImageBitmap& b, int32_t x, int32_t y, TRGB c)
{
    uint8_t* p = b.ScanLine(y) + 3 * x;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

// A picture whose every pixel differs: red = x, green = y, blue = x ^ y.
TImageBitmap Pattern(int32_t w, int32_t h)
{
    // The uint8_t casts wrap at 256. The renderer test picks 203 x 157 so that red and green still
    // equal x and y with no wrap.
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            SetPixel(b, x, y, MakeRGB(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
    return b;
}

// Packs a colour as 0xAARRGGBB with full alpha, the layout the renderer and row converter write.
// For example, red 200, green 100, blue 40 gives 0xffc86428.
uint32_t Argb(TRGB c) { return 0xff000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// ---------------------------------------------------------------------------
// Coordinates and zoom

struct CoordCase {
    // Zoom is in percent. Scroll is in view pixels of the zoomed content. (vx, vy) is a view
    // position and expected is the image pixel under it.
    int32_t imageW, imageH, viewW, viewH;
    double zoom;
    int32_t scrollX, scrollY;
    double vx, vy;
    TPointI expected;
};

TEST(ViewGeometry, ViewToBitmapAtZoomsAndScrolls)
{
    // Worked rows: at 200 % with scroll (101, 51), view (0, 0) gives 101 x 100 / 200 = 50.5 and 51
    // x 100 / 200 = 25.5, truncated to (50, 25). At 800 % with scroll (800, 400), view (7, 15)
    // gives 807 / 8 = 100.875 and 415 / 8 = 51.875, so (100, 51).
    const CoordCase cases[] = {
        {1000, 800, 400, 300, 100, 0, 0, 0, 0, {0, 0}},
        {1000, 800, 400, 300, 100, 0, 0, 399, 299, {399, 299}},
        {1000, 800, 400, 300, 100, 120, 45, 10, 20, {130, 65}},
        {1000, 800, 400, 300, 200, 0, 0, 3, 5, {1, 2}},
        {1000, 800, 400, 300, 200, 101, 51, 0, 0, {50, 25}},
        {1000, 800, 400, 300, 800, 800, 400, 7, 15, {100, 51}},
        {1000, 800, 400, 300, 50, 10, 10, 100, 100, {220, 220}},
        {1000, 800, 200, 150, 33, 0, 0, 33, 66, {100, 200}},
        {1000, 800, 200, 150, 25, 0, 0, 99, 1, {396, 4}},
        // 100 x 50 at 100 % in 400 x 300 is centred at (150, 125).
        {100, 50, 400, 300, 100, 0, 0, 150, 125, {0, 0}},
        {100, 50, 400, 300, 100, 0, 0, 249, 174, {99, 49}},
        // Just left of and above the image: pixel -1, not 0.
        {100, 50, 400, 300, 100, 0, 0, 149, 124, {-1, -1}},
        {100, 50, 400, 300, 800, 0, 0, 0.5, 0.5, {0, 0}},
    };
    for (const CoordCase& c : cases) {
        TViewGeometry g;
        g.SetImageSize(c.imageW, c.imageH);
        g.SetViewportSize(c.viewW, c.viewH);
        g.SetZoom(c.zoom);
        g.SetScroll(c.scrollX, c.scrollY);
        // Checks that SetScroll kept the requested scroll unclamped, since each expected pixel is
        // worked out from that exact scroll.
        ASSERT_EQ(g.ScrollX(), c.scrollX) << "zoom " << c.zoom;
        ASSERT_EQ(g.ScrollY(), c.scrollY) << "zoom " << c.zoom;
        EXPECT_EQ(g.ViewToBitmap(c.vx, c.vy), c.expected) << "zoom " << c.zoom << " at " << c.vx << "," << c.vy;
        // Integer zooms with the image at the top-left follow
        // truncate((X + scroll) x 100 / Z) exactly.
        if (g.OffsetX() == 0 && g.OffsetY() == 0 && c.vx >= 0)
            EXPECT_EQ(g.ViewToBitmap(c.vx, c.vy).x, int32_t((int64_t(c.vx) + c.scrollX) * 100 / int64_t(c.zoom)));
        // Back and forth through the continuous mapping.
        const TPointD i = g.ViewToImage(c.vx, c.vy);
        // ViewToImage and ImageToView must be exact inverses, including at fractional view
        // positions and with the centring offset.
        const TPointD v = g.ImageToView(i.x, i.y);
        EXPECT_NEAR(v.x, c.vx, 1e-9);
        EXPECT_NEAR(v.y, c.vy, 1e-9);
    }
}

TEST(ViewGeometry, ZoomLimitsAndBadValues)
{
    TViewGeometry g;
    g.SetImageSize(500, 500);
    g.SetViewportSize(200, 200);
    // Out-of-range zooms are clamped to the class limits rather than rejected. A NaN is ignored
    // and leaves the previous zoom in place.
    g.SetZoom(0.01);
    EXPECT_EQ(g.Zoom(), TViewGeometry::kMinZoom);
    g.SetZoom(1e9);
    EXPECT_EQ(g.Zoom(), TViewGeometry::kMaxZoom);
    g.SetZoom(2400);
    EXPECT_EQ(g.Zoom(), 2400);
    g.SetZoom(std::nan(""));
    EXPECT_EQ(g.Zoom(), 2400);
    // Narrowing the limits also re-clamps the current zoom, so 2400 drops to the new maximum of
    // 400.
    g.SetZoomLimits(10, 400);
    EXPECT_EQ(g.Zoom(), 400);
    EXPECT_FALSE(g.SetZoom(1000)); // already at the limit
    // 2 is below the new minimum, so the zoom is clamped up to 10.
    g.SetZoom(2);
    EXPECT_EQ(g.Zoom(), 10);
    g.SetZoomLimits(500, 100); // max below min: max follows min
    EXPECT_EQ(g.MinZoom(), 500);
    EXPECT_EQ(g.MaxZoom(), 500);
}

TEST(ViewGeometry, ZoomKeepsTheAnchoredPointAndClampsScroll)
{
    TViewGeometry g;
    g.SetImageSize(1000, 1000);
    g.SetViewportSize(200, 100);
    g.SetScroll(300, 400);
    // SetZoom without an anchor keeps the image point under the viewport centre. Scroll is a whole
    // number of view pixels, and at 400 % one view pixel is 0.25 image pixel, hence the 0.25
    // tolerance.
    const TPointD centre = g.ViewToImage(100, 50);
    g.SetZoom(400);
    const TPointD after = g.ViewToImage(100, 50);
    EXPECT_NEAR(after.x, centre.x, 0.25);
    EXPECT_NEAR(after.y, centre.y, 0.25);
    // At 50 % the 1000 x 1000 image is 500 view pixels wide. The scroll can therefore reach 500 -
    // 200 = 300 horizontally and 500 - 100 = 400 vertically.
    g.SetZoomAt(50, 10, 10);
    EXPECT_EQ(g.ContentWidth(), 500);
    EXPECT_EQ(g.MaxScrollX(), 300);
    EXPECT_EQ(g.MaxScrollY(), 400);
    g.SetScroll(-5, 100000);
    EXPECT_EQ(g.ScrollX(), 0);
    EXPECT_EQ(g.ScrollY(), 400);
    // Zooming out until the image fits centres it and resets the scroll.
    g.SetZoom(5);
    EXPECT_EQ(g.ScrollX(), 0);
    EXPECT_EQ(g.OffsetX(), (200 - 50) / 2);
}

TEST(ViewGeometry, FitModesFollowResizeUntilZoomIsSet)
{
    TViewGeometry g;
    g.SetImageSize(1000, 500);
    g.SetViewportSize(250, 250);
    // Fit takes the smaller ratio: min(250 / 1000, 250 / 500) = 25 %. After the resize it is
    // min(1280 / 1000, 1000 / 500) = 128 %, which fills exactly 1280 pixels.
    g.SetFitMode(TFitMode::Fit);
    EXPECT_DOUBLE_EQ(g.Zoom(), 25.0);
    EXPECT_LE(g.ContentWidth(), 250);
    g.SetViewportSize(1280, 1000);
    EXPECT_DOUBLE_EQ(g.Zoom(), 128.0);
    EXPECT_EQ(g.ContentWidth(), 1280); // no spill into a scroll bar
    EXPECT_EQ(g.MaxScrollX(), 0);
    // ShrinkToFit stops at 100 % because the image already fits, where Fit would enlarge it.
    g.SetFitMode(TFitMode::ShrinkToFit);
    EXPECT_DOUBLE_EQ(g.Zoom(), 100.0);
    // An explicit zoom switches the fit mode off, so the later resize keeps 300 %.
    g.SetZoom(300);
    EXPECT_EQ(g.FitMode(), TFitMode::None);
    g.SetViewportSize(100, 100);
    EXPECT_DOUBLE_EQ(g.Zoom(), 300.0);
}

TEST(ViewGeometry, ZoomToRectShowsTheRectangle)
{
    TViewGeometry g;
    g.SetImageSize(2000, 1000);
    g.SetViewportSize(400, 200);
    // The 100 x 50 rectangle in a 400 x 200 viewport needs 400 % on both axes. The visible area
    // then equals the rectangle exactly.
    ASSERT_TRUE(g.ZoomToRect(TRectD{500, 300, 600, 350}));
    EXPECT_DOUBLE_EQ(g.Zoom(), 400.0);
    const TRectI vis = g.VisibleImageRect();
    EXPECT_EQ(vis, (TRectI{500, 300, 600, 350}));
    EXPECT_FALSE(g.ZoomToRect(TRectD{10, 10, 10, 20})); // no area
}

// ---------------------------------------------------------------------------
// Selections

TEST(Selection, ShapesCoverPixelsByTheirCentres)
{
    TSelection s;
    s.SetImageSize(100, 50);
    // Rows 10 .. 14 each give one span, five in all. Bounds are half-open, like the box.
    s.SetRectangle(TRectI{10, 10, 20, 15});
    EXPECT_EQ(s.Bounds(), (TRectI{10, 10, 20, 15}));
    EXPECT_EQ(s.Spans().size(), 5u);
    // Clipped to the image.
    s.SetRectangle(TRectI{-5, 40, 8, 80});
    EXPECT_EQ(s.Bounds(), (TRectI{0, 40, 8, 50}));
    s.SetRectangle(TRectI{200, 0, 210, 10});
    EXPECT_TRUE(s.Empty());

    // A circle of diameter 20: symmetric, area close to pi r^2.
    s.SetEllipse(TRectI{0, 0, 20, 20});
    EXPECT_EQ(s.Bounds(), (TRectI{0, 0, 20, 20}));
    int64_t area = 0;
    for (const TSpan& sp : s.Spans()) {
        area += sp.x1 - sp.x0;
        EXPECT_EQ(sp.x0, 20 - sp.x1) << "row " << sp.y;
    }
    EXPECT_NEAR(double(area), M_PI * 100.0, 8.0);
    // The only pixel's centre (3.5, 4.5) is the ellipse centre, so even a one-pixel box selects
    // it.
    s.SetEllipse(TRectI{3, 4, 4, 5}); // one pixel
    EXPECT_EQ(s.Bounds(), (TRectI{3, 4, 4, 5}));

    // Right triangle with legs 10: row y keeps the pixels whose centre lies
    // in [0, 9.5 - y), that is 9 - y of them; 45 in all.
    s.SetPolygon({{0, 0}, {10, 0}, {0, 10}});
    area = 0;
    for (const TSpan& sp : s.Spans())
        area += sp.x1 - sp.x0;
    EXPECT_EQ(area, 45);
    // Pixel (0, 0) has its centre at 0.5, which is inside row 0's range [0, 9.5). Row 9 keeps 9 -
    // 9 = 0 pixels, so (9, 9) is out.
    EXPECT_TRUE(s.Contains(0, 0));
    EXPECT_FALSE(s.Contains(9, 9));
    s.SetPolygon({{0, 0}, {10, 0}}); // two points select nothing
    EXPECT_TRUE(s.Empty());

    // Mask selection.
    std::vector<uint8_t> bits = {1, 0, 1, 1, 1, 1};
    s.SetMask(TRectI{5, 5, 8, 7}, bits);
    EXPECT_TRUE(s.Contains(5, 5));
    EXPECT_FALSE(s.Contains(6, 5));
    EXPECT_EQ(s.Bounds(), (TRectI{5, 5, 8, 7}));
    // BuildMask spans the full 100 x 50 image, with 255 only at selected pixels.
    TImageMask m;
    ASSERT_TRUE(s.BuildMask(m));
    EXPECT_EQ(m.Width(), 100);
    EXPECT_EQ(m.ScanLine(5)[5], 255);
    EXPECT_EQ(m.ScanLine(5)[6], 0);
    EXPECT_EQ(m.ScanLine(6)[7], 255);
    EXPECT_EQ(m.ScanLine(0)[0], 0);
}

TEST(Selection, OutlineRunsAlongPixelEdges)
{
    TSelection s;
    s.SetImageSize(50, 50);
    s.SetRectangle(TRectI{10, 10, 20, 15});
    // Outline segments run along pixel edges, so each one's length is |dx| + |dy|. The 10 x 5
    // rectangle's perimeter is 2 x (10 + 5) = 30.
    int64_t length = 0;
    for (const TSegment& seg : s.Outline())
        length += std::abs(seg.b.x - seg.a.x) + std::abs(seg.b.y - seg.a.y);
    EXPECT_EQ(length, 2 * (10 + 5));
    // An L shape: perimeter of the union.
    std::vector<uint8_t> bits = {1, 0, 1, 1};
    s.SetMask(TRectI{0, 0, 2, 2}, bits);
    length = 0;
    for (const TSegment& seg : s.Outline())
        length += std::abs(seg.b.x - seg.a.x) + std::abs(seg.b.y - seg.a.y);
    EXPECT_EQ(length, 8);
}

TEST(Selection, MoveAndResizeKeepTheShape)
{
    TSelection s;
    s.SetImageSize(100, 100);
    s.SetPolygon({{10, 10}, {30, 10}, {30, 20}, {10, 20}});
    // The 20 x 10 polygon moves from 10 .. 30 x 10 .. 20 to 15 .. 35 x 8 .. 18.
    s.Translate(5, -2);
    EXPECT_EQ(s.Bounds(), (TRectI{15, 8, 35, 18}));
    s.Resize(TRectI{0, 0, 40, 40});
    EXPECT_EQ(s.Bounds(), (TRectI{0, 0, 40, 40}));
    // The diagonal 2 x 2 mask scaled onto 4 x 4 turns each source pixel into a 2 x 2 block. (1, 1)
    // lies in the set top-left block, (2, 1) in the clear top-right block and (3, 3) in the set
    // bottom-right block.
    std::vector<uint8_t> bits = {1, 0, 0, 1};
    s.SetMask(TRectI{0, 0, 2, 2}, bits);
    s.Resize(TRectI{0, 0, 4, 4});
    EXPECT_TRUE(s.Contains(1, 1));
    EXPECT_FALSE(s.Contains(2, 1));
    EXPECT_TRUE(s.Contains(3, 3));
}

// ---------------------------------------------------------------------------
// Magic wand

TEST(MagicWand, ToleranceAndConnectivity)
{
    // Row 0: greys 0, 10, 20, 30, 100, 110; row 1: a wall of 255 except x = 5.
    TImageBitmap b = Solid(6, 3, MakeRGB(255, 255, 255));
    // From seed 0 each pixel is compared with the seed, not with its neighbour. Tolerance 10
    // therefore reaches 10 but not 20, and 29 stops short of 30.
    const uint8_t greys[6] = {0, 10, 20, 30, 100, 110};
    for (int x = 0; x < 6; ++x)
        SetPixel(b, x, 0, MakeRGB(greys[x], greys[x], greys[x]));
    // (5, 1) touches (4, 0) only at a corner, so from seed 100 it is reached only through 110 at
    // (5, 0). At tolerance 5, 110 is too far and the count stays 1.
    SetPixel(b, 5, 1, MakeRGB(105, 105, 105));
    SetPixel(b, 0, 2, MakeRGB(5, 5, 5)); // diagonal neighbour only through the wall
    struct Case {
        int32_t x, y;
        int tolerance;
        int64_t expectedCount;
    } cases[] = {
        {0, 0, 0, 1},  {0, 0, 10, 2},  {0, 0, 29, 3}, {0, 0, 30, 4},
        {4, 0, 5, 1},  {4, 0, 10, 3},  // 100, 110 and 105 below
        {1, 1, 0, 10}, // the white wall: row 1 (five) and row 2 (five)
        {0, 2, 5, 1},  // isolated: not connected to (0, 0) through a corner
    };
    for (const Case& c : cases) {
        TRectI box;
        std::vector<uint8_t> bits;
        ASSERT_TRUE(MagicWandFlood(b, c.x, c.y, c.tolerance, box, bits));
        int64_t count = 0;
        for (uint8_t v : bits)
            count += v ? 1 : 0;
        EXPECT_EQ(count, c.expectedCount) << c.x << "," << c.y << " tolerance " << c.tolerance;
    }
    TRectI box;
    std::vector<uint8_t> bits;
    // x = 6 equals the width, so the seed lies outside the image, as does x = -1.
    EXPECT_FALSE(MagicWandFlood(b, 6, 0, 10, box, bits));
    EXPECT_FALSE(MagicWandFlood(b, -1, 0, 10, box, bits));
    // Channels count separately: a red step of 40 stops at tolerance 39.
    TImageBitmap c = Solid(2, 1, MakeRGB(0, 0, 0));
    SetPixel(c, 1, 0, MakeRGB(40, 0, 0));
    ASSERT_TRUE(MagicWandFlood(c, 0, 0, 39, box, bits));
    EXPECT_EQ(box, (TRectI{0, 0, 1, 1}));
}

TEST(MagicWand, WorksOnEveryPixelFormat)
{
    TImageBitmap b;
    // 0xF0 sets the first four bits of the row, the leftmost pixels first. Flooding equal values
    // from (0, 0) covers 4 columns on both rows.
    ASSERT_TRUE(b.Allocate(16, 2, TPixelFormat::Bilevel1));
    b.ScanLine(0)[0] = 0xF0; // four white pixels, then black
    b.ScanLine(1)[0] = 0xF0;
    TRectI box;
    std::vector<uint8_t> bits;
    ASSERT_TRUE(MagicWandFlood(b, 0, 0, 0, box, bits));
    EXPECT_EQ(box, (TRectI{0, 0, 4, 2}));
    // Gray16 compares the high byte of each two-byte pixel. 12 is within 5 of 10 and 50 is not. 11
    // would pass the tolerance, but it lies beyond 50, so the box is two pixels wide.
    ASSERT_TRUE(b.Allocate(4, 1, TPixelFormat::Gray16));
    b.ScanLine(0)[1] = 10; // high bytes 10, 12, 50, 11
    b.ScanLine(0)[3] = 12;
    b.ScanLine(0)[5] = 50;
    b.ScanLine(0)[7] = 11;
    ASSERT_TRUE(MagicWandFlood(b, 0, 0, 5, box, bits));
    EXPECT_EQ(box, (TRectI{0, 0, 2, 1}));
}

// ---------------------------------------------------------------------------
// Selection tool driven like the mouse

struct ToolFixture : ::testing::Test {
    // The tool keeps a pointer to image. Members are destroyed in reverse order, so image outlives
    // tool.
    TImageBitmap image = Solid(100, 80, MakeRGB(0, 0, 0));
    TSelectionTool tool;
    void SetUp() override { tool.SetImage(&image); }
    // Pixel x covers [x, x + 1) in the continuous coordinates, so x + 0.5 is its centre.
    static TPointD Centre(int x, int y) { return {x + 0.5, y + 0.5}; }
};

TEST_F(ToolFixture, RectangleDragClickMoveAndResize)
{
    using E = TSelectionTool::TEvent;
    tool.SetMode(TSelectionMode::Rectangle);
    // Both the pressed and the released pixel are included, so pixel 10 to pixel 19 gives the box
    // 10 .. 20.
    EXPECT_EQ(tool.Press(Centre(10, 10), true, 1), E::Feedback);
    EXPECT_EQ(tool.Move(Centre(15, 12)), E::Changing);
    EXPECT_EQ(tool.Release(Centre(19, 14)), E::Changed);
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{10, 10, 20, 15})); // "10x5"

    // Drag inside: move by (5, 5).
    tool.Press(Centre(12, 12), true, 1);
    EXPECT_EQ(tool.Drag(), TSelectionTool::TDrag::Move);
    tool.Move(Centre(17, 17));
    tool.Release(Centre(17, 17));
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{15, 15, 25, 20}));
    // A move stops at the image edge.
    tool.Press(Centre(16, 16), true, 1);
    tool.Release(Centre(96, 96));
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{90, 75, 100, 80}));

    // The bottom-right handle (index 4) resizes.
    ASSERT_EQ(tool.HandleAt({100, 80}, 1.0), 4);
    tool.Press({100, 80}, true, 1.0);
    EXPECT_EQ(tool.Drag(), TSelectionTool::TDrag::Resize);
    // The dragged corner lands after pixel (94, 77), giving right 95 and bottom 78.
    tool.Release(Centre(94, 77));
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{90, 75, 95, 78}));

    // A click outside without dragging removes the selection.
    tool.Press(Centre(2, 2), true, 1);
    EXPECT_EQ(tool.Release(Centre(2, 2)), E::Changed);
    EXPECT_TRUE(tool.Selection().Empty());

    // Escape during a drag brings back the selection from before.
    tool.Selection().SetRectangle(TRectI{1, 1, 5, 5});
    tool.Press(Centre(50, 50), true, 1);
    tool.Move(Centre(60, 60));
    EXPECT_EQ(tool.Cancel(), E::Changed);
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{1, 1, 5, 5}));
}

TEST_F(ToolFixture, EllipseLassoPolygonWandAndZoom)
{
    using E = TSelectionTool::TEvent;
    tool.SetMode(TSelectionMode::Ellipse);
    tool.Press(Centre(0, 0), true, 1);
    tool.Move(Centre(9, 9));
    tool.Release(Centre(9, 9));
    EXPECT_EQ(tool.Selection().GetKind(), TSelection::Kind::Ellipse);
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{0, 0, 10, 10}));
    // Pixel (0, 0)'s centre lies outside the circle inscribed in the 10 x 10 box.
    EXPECT_FALSE(tool.Selection().Contains(0, 0));

    tool.SetMode(TSelectionMode::Lasso);
    tool.Press({20, 20}, true, 1);
    tool.Move({40, 20});
    tool.Move({40, 40});
    // Release closes the lasso outline into a polygon through the four points.
    EXPECT_EQ(tool.Release({20, 40}), E::Changed);
    EXPECT_EQ(tool.Selection().GetKind(), TSelection::Kind::Polygon);
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{20, 20, 40, 40}));

    tool.SetMode(TSelectionMode::Polygon);
    // The first press and release add one corner. The later presses each add another, and Move
    // only updates the live point.
    tool.Press({50, 10}, true, 1);
    tool.Release({50, 10});
    tool.Press({60, 10}, true, 1);
    tool.Move({70, 30});
    EXPECT_EQ(tool.OpenOutline().size(), 3u); // two corners and the live point
    tool.Press({60, 20}, true, 1);
    // (50.2, 10.3) lies within handleRadius 1 of the first corner, so the press closes the polygon
    // instead of adding a corner.
    EXPECT_EQ(tool.Press({50.2, 10.3}, true, 1), E::Changed); // on the first corner
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{50, 10, 60, 20}));
    // Closing by double-click (the press of the second click came first).
    tool.Press({10, 50}, true, 1);
    tool.Press({30, 50}, true, 1);
    tool.Press({30, 70}, true, 1);
    EXPECT_EQ(tool.DoubleClick({30, 70}), E::Changed);
    // Three points show that the double-click position, already added by the preceding press, is
    // not added again.
    EXPECT_EQ(tool.Selection().Points().size(), 3u);
    // Outside the image the corners are held at the edge.
    tool.Press({1, 1}, true, 1);
    tool.Press({500, 1}, true, 1);
    tool.Press({500, 500}, true, 1);
    tool.Press({1, 500}, true, 1);
    EXPECT_EQ(tool.Press({7, 7}, false, 1), E::Changed); // right button closes
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{1, 1, 100, 80}));

    // Against a black image the default tolerance of 32 cannot take in red 200, so the flood stays
    // on the one pixel.
    SetPixel(image, 70, 70, MakeRGB(200, 0, 0));
    tool.SetMode(TSelectionMode::MagicWand);
    EXPECT_EQ(tool.Press(Centre(70, 70), true, 1), E::Changed);
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{70, 70, 71, 71}));

    tool.SetMode(TSelectionMode::ZoomRect);
    tool.Press({10, 10}, true, 1);
    tool.Move({30, 25});
    EXPECT_EQ(tool.Release({30, 25}), E::ZoomRect);
    // The zoom rectangle keeps the continuous press and release points, unrounded.
    EXPECT_EQ(tool.ZoomRectangle(), (TRectD{10, 10, 30, 25}));
    EXPECT_EQ(tool.Selection().Bounds(), (TRectI{70, 70, 71, 71})); // untouched
}

// ---------------------------------------------------------------------------
// Rendering

struct RenderCase {
    // Zoom in percent, scroll in view pixels, as in the geometry cases.
    double zoom;
    int32_t scrollX, scrollY;
};

// Reference: view pixel centre -> image point -> expected pixel value.
TEST(ViewRenderer, MatchesAReferenceAtEveryZoom)
{
    const TImageBitmap image = Pattern(203, 157);
    TViewRenderer r;
    r.SetBitmap(&image);
    const RenderCase cases[] = {{100, 10, 7}, {800, 400, 300}, {250, 33, 12}, {50, 0, 0},
                                {25, 0, 0},   {33, 0, 0},      {12.5, 0, 0},  {70, 20, 5}};
    for (const RenderCase& c : cases) {
        TViewGeometry g;
        g.SetImageSize(image.Width(), image.Height());
        g.SetViewportSize(120, 90);
        g.SetZoom(c.zoom);
        g.SetScroll(c.scrollX, c.scrollY);
        // The sentinel fill detects any write outside the image's rectangle in the view.
        std::vector<uint32_t> out(120 * 90, 0x12345678u);
        // The last argument is the row stride of out, counted in pixels.
        r.Render(g, TRectI{0, 0, 120, 90}, out.data(), 120);
        const TRectI inView = g.ImageRectInView();
        for (int32_t vy = 0; vy < 90; ++vy)
            for (int32_t vx = 0; vx < 120; ++vx) {
                const uint32_t got = out[size_t(vy) * 120 + size_t(vx)];
                if (!inView.Contains(vx, vy)) {
                    ASSERT_EQ(got, 0x12345678u) << "outside the image is left alone";
                    continue;
                }
                const TPointD p = g.ViewToImage(vx + 0.5, vy + 0.5);
                // At 100 % and above the renderer must give the exact nearest pixel. The clamp
                // keeps a centre that falls on the far edge inside the image.
                if (c.zoom >= 100) {
                    const int32_t x = std::clamp(int32_t(std::floor(p.x)), 0, image.Width() - 1);
                    const int32_t y = std::clamp(int32_t(std::floor(p.y)), 0, image.Height() - 1);
                    ASSERT_EQ(got, Argb(image.PixelRGB(x, y))) << "zoom " << c.zoom << " at " << vx << "," << vy;
                } else {
                    // Smoothly sampled: red and green are x and y (mod 256),
                    // so they must be close to the sampled position.
                    const double red = double((got >> 16) & 0xff);
                    const double green = double((got >> 8) & 0xff);
                    // Below 100 % one view pixel spans 100 / zoom image pixels, for example 4 at
                    // 25 %. The sampled colour may come from anywhere within that span plus one
                    // pixel.
                    ASSERT_NEAR(red, p.x, 100.0 / c.zoom + 1.0) << "zoom " << c.zoom;
                    ASSERT_NEAR(green, p.y, 100.0 / c.zoom + 1.0) << "zoom " << c.zoom;
                    ASSERT_EQ(got >> 24, 0xffu);
                }
            }
    }
}

TEST(ViewRenderer, HalfZoomAveragesAndInvalidationRefreshesLevels)
{
    TImageBitmap image = Solid(512, 512, MakeRGB(0, 0, 0));
    SetPixel(image, 0, 0, MakeRGB(200, 100, 40));
    SetPixel(image, 1, 1, MakeRGB(200, 100, 40));
    TViewRenderer r;
    r.SetBitmap(&image);
    TViewGeometry g;
    g.SetImageSize(512, 512);
    g.SetViewportSize(256, 256);
    g.SetZoom(50);
    std::vector<uint32_t> out(256 * 256);
    r.Render(g, TRectI{0, 0, 256, 256}, out.data(), 256);
    // View pixel (0, 0) at 50 % averages image pixels (0, 0), (1, 0), (0, 1) and (1, 1). Two of
    // the four hold (200, 100, 40), giving (100, 50, 20), which is 0x64, 0x32, 0x14.
    EXPECT_EQ(out[0], 0xff643214u); // half of (200, 100, 40)
    EXPECT_EQ(r.LevelFor(50), 1);
    EXPECT_GT(r.CacheBytes(), 0u);

    // Change a pixel far from (0, 0): only after Invalidate(rect) does the
    // cached level show it.
    SetPixel(image, 300, 300, MakeRGB(255, 255, 255));
    SetPixel(image, 301, 300, MakeRGB(255, 255, 255));
    SetPixel(image, 300, 301, MakeRGB(255, 255, 255));
    SetPixel(image, 301, 301, MakeRGB(255, 255, 255));
    r.Render(g, TRectI{0, 0, 256, 256}, out.data(), 256);
    EXPECT_EQ(out[150 * 256 + 150], 0xff000000u);
    r.Invalidate(TRectI{300, 300, 302, 302});
    r.Render(g, TRectI{0, 0, 256, 256}, out.data(), 256);
    EXPECT_EQ(out[150 * 256 + 150], 0xffffffffu);
    // And deeper levels too.
    g.SetZoom(12.5);
    std::vector<uint32_t> small(64 * 64);
    TViewGeometry g2;
    g2.SetImageSize(512, 512);
    g2.SetViewportSize(64, 64);
    g2.SetZoom(12.5);
    // At 12.5 % each view pixel covers 8 x 8 image pixels, so pixel 300 lands at 37. Blackening
    // one of the four white pixels there must change that average once the area is invalidated.
    r.Render(g2, TRectI{0, 0, 64, 64}, small.data(), 64);
    SetPixel(image, 300, 300, MakeRGB(0, 0, 0));
    r.Invalidate(TRectI{300, 300, 301, 301});
    std::vector<uint32_t> again(64 * 64);
    r.Render(g2, TRectI{0, 0, 64, 64}, again.data(), 64);
    EXPECT_NE(small[37 * 64 + 37], again[37 * 64 + 37]);
}

TEST(RowConverter, EveryFormatAndAlpha)
{
    TImageBitmap b;
    ASSERT_TRUE(b.Allocate(9, 1, TPixelFormat::Bilevel1));
    // 0x81 sets pixels 0 and 7, and 0x80 sets pixel 8. Set bits convert to white and clear bits to
    // black.
    b.ScanLine(0)[0] = 0x81;
    b.ScanLine(0)[1] = 0x80;
    uint32_t out[9];
    TRowConverter(b).Convert(0, 0, 9, out);
    EXPECT_EQ(out[0], 0xffffffffu);
    EXPECT_EQ(out[1], 0xff000000u);
    EXPECT_EQ(out[7], 0xffffffffu);
    EXPECT_EQ(out[8], 0xffffffffu);

    ASSERT_TRUE(b.Allocate(2, 1, TPixelFormat::Palette8));
    b.Palette()[7] = TPaletteEntry{1, 2, 3, 0};
    b.ScanLine(0)[1] = 7;
    // The arguments here are row 0 and columns 1 .. 2, and the result starts at out[0]. The
    // entry's first three fields come out as blue, green and red, with full alpha whatever the
    // fourth field holds.
    TRowConverter(b).Convert(0, 1, 2, out);
    EXPECT_EQ(out[0], 0xff030201u);

    ASSERT_TRUE(b.Allocate(2, 1, TPixelFormat::Gray16));
    b.ScanLine(0)[2] = 0xff; // low byte ignored
    b.ScanLine(0)[3] = 0x80;
    // Pixel 1's bytes are 0xff then 0x80. Only the second one sets the grey level.
    TRowConverter(b).Convert(0, 0, 2, out);
    EXPECT_EQ(out[1], 0xff808080u);

    b = Solid(3, 1, MakeRGB(255, 128, 0));
    b.CreateAlpha(255);
    b.AlphaLine(0)[1] = 128;
    b.AlphaLine(0)[2] = 0;
    // Colours are multiplied by alpha: 255 x 128 / 255 = 128 and 128 x 128 / 255 is about 64. Zero
    // alpha gives all zeros.
    TRowConverter(b).Convert(0, 0, 3, out);
    EXPECT_EQ(out[0], 0xffff8000u);
    EXPECT_EQ(out[1], 0x80804000u); // premultiplied
    EXPECT_EQ(out[2], 0u);
}

// ---------------------------------------------------------------------------
// Thumbnails and frames

TEST(Thumbnails, SizeRule)
{
    struct Case {
        int32_t w, h;
        TSizeI expected;
    } cases[] = {
        {300, 100, {150, 50}}, {100, 50, {100, 50}}, {150, 70, {150, 70}},  {150, 71, {147, 70}},
        {151, 70, {150, 69}},  {100, 200, {35, 70}}, {10000, 1, {150, 1}}, {0, 10, {0, 0}},
    };
    // The image is scaled to fit 150 x 70 without enlarging, with sizes truncated. For example,
    // 150 x 71 scales by 70 / 71 to 147.9, giving 147. A 10000 x 1 image still keeps at least one
    // row.
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailSize(c.w, c.h, 150, 70), c.expected) << c.w << "x" << c.h;
}

TEST(Thumbnails, BoxFilterAverages)
{
    TImageBitmap b = Solid(4, 2, MakeRGB(0, 0, 0));
    SetPixel(b, 0, 0, MakeRGB(200, 0, 0));
    SetPixel(b, 3, 1, MakeRGB(0, 0, 100));
    std::vector<uint32_t> out;
    // Each thumbnail pixel averages a 2 x 2 block: 200 / 4 = 50 (0x32) and 100 / 4 = 25 (0x19). A
    // zero width fails.
    ASSERT_TRUE(MakeThumbnail(b, 2, 1, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], 0xff320000u); // 200 / 4
    EXPECT_EQ(out[1], 0xff000019u); // 100 / 4
    EXPECT_FALSE(MakeThumbnail(b, 0, 1, out));
}

TEST(FrameList, InsertRemoveMoveWithBothCheckPolicies)
{
    for (auto policy : {TFrameList::TCheckPolicy::FollowsFrame, TFrameList::TCheckPolicy::StaysWithLine}) {
        TFrameList l;
        l.SetCheckPolicy(policy);
        for (int i = 0; i < 3; ++i)
            l.Append(Solid(1, 1, MakeRGB(uint8_t(i), 0, 0)), "f" + std::to_string(i));
        l.SetChecked(1, false);
        l.SetCurrent(1);
        // Insert before the unticked frame.
        EXPECT_EQ(l.Insert(1, Solid(1, 1, MakeRGB(9, 0, 0)), "new"), 1);
        EXPECT_EQ(l.Count(), 4);
        EXPECT_EQ(l.Frame(2).caption, "f1");
        EXPECT_EQ(l.Current(), 2); // the current frame moved with its frame
        if (policy == TFrameList::TCheckPolicy::FollowsFrame) {
            EXPECT_FALSE(l.Checked(2));
            EXPECT_TRUE(l.Checked(1));
        } else {
            // With StaysWithLine the tick marks belong to positions, so position 1 stays unticked.
            // The shifted f1 at position 2 is ticked.
            EXPECT_FALSE(l.Checked(1)); // the mark stayed on its line
            EXPECT_TRUE(l.Checked(2));
            EXPECT_TRUE(l.Checked(3)); // the appended line is ticked
        }
        // After the insert the order is f0, new, f1, f2. Moving f0 to the end gives new, f1, f2,
        // f0, and the current index follows f1 to 1.
        ASSERT_TRUE(l.Move(0, 3));
        EXPECT_EQ(l.Frame(3).caption, "f0");
        EXPECT_EQ(l.Current(), 1);
        // Removing the current frame leaves the current index at 1, now the frame that followed
        // it. Index 3 is then past the end, so the second Remove fails.
        ASSERT_TRUE(l.Remove(1));
        EXPECT_EQ(l.Count(), 3);
        EXPECT_EQ(l.Current(), 1);
        EXPECT_FALSE(l.Remove(3));
        EXPECT_FALSE(l.Move(0, 5));
        EXPECT_FALSE(l.SetCurrent(7));
        l.Clear();
        EXPECT_EQ(l.Current(), -1);
    }
}

} // namespace
} // namespace vt
