// TImageView wiring: mouse positions in bitmap pixels, every selection mode
// from synthetic mouse events, zoom limits, view-change notification,
// linked views, painting, and reading through TImageIO into the view.
#include "codecs/imageio/imageio.h"
#include "views/bitmapimage.h"
#include "views/imageview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using namespace vt;

namespace {

// Builds a w x h Rgb24 bitmap filled with one colour. Each pixel's three bytes are written blue,
// green, red, the same order the tests below use when they set pixels by hand.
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

// A view whose viewport is exactly w x h (no frame, no scroll bars).
void Prepare(TImageView& v, int w, int h)
{
    // With no frame and both scroll bars off, the viewport equals the widget size. Every expected
    // view coordinate below is therefore computed against exactly w x h, and the QCOMPARE fails
    // the calling test early if the viewport ends up a different size.
    v.setFrameShape(QFrame::NoFrame);
    v.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v.resize(w, h);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QCOMPARE(v.viewport()->size(), QSize(w, h));
}

// Delivers one synthetic mouse event straight to the given widget, normally the viewport. The
// global position is mapped from the local one, so a handler that reads either position gets the
// same point.
void Send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The press also checks that the pressed button reaches the signal's third argument; a right
// button is not the primary button, so it does not start a selection gesture.
void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) { Send(w, QEvent::MouseButtonPress, p, b, b); }
void Move(QWidget* w, QPoint p, Qt::MouseButtons b = Qt::LeftButton) { Send(w, QEvent::MouseMove, p, Qt::NoButton, b); }
void Release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) { Send(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton); }
// A drag is a press, one move at the midpoint, one move at the end, then a release at the end. The
// midpoint move means the view sees real motion before the final point.
void Drag(QWidget* w, QPoint from, QPoint to)
{
    Press(w, from);
    Move(w, (from + to) / 2);
    Move(w, to);
    Release(w, to);
}

} // namespace

// QTest runs each private slot as a separate test, and a _data slot feeds its rows to the test of
// the same name.
class ImageViewTest : public QObject {
    Q_OBJECT

private slots:
    void mouseInBitmapCoordinates_data();
    void mouseInBitmapCoordinates();
    void rectangleAndEllipseSelection();
    void moveAndResizeSelectionBox();
    void polygonLassoAndWand();
    void zoomRectangleMode();
    void zoomLimitsAndViewChanged();
    void linkedViewsFollowEachOther();
    void paintsImageBackgroundAndUpdates();
    void readsThroughImageIo();
    void qimageRoundTrips();
};

// Each row uses a 1000 x 800 bitmap in a 400 x 300 viewport. When the zoomed content is larger
// than the viewport, the pixel is floor((scroll + viewPos) / (zoom / 100)). At 400 %: (1000 + 7) /
// 4 = 251.75 and (800 + 9) / 4 = 202.25, which floor to (251, 202). At 50 %: (100 + 11) / 0.5 =
// 222 and (60 + 13) / 0.5 = 146. When the content is smaller it is centred, and the centring
// offset is subtracted first.
void ImageViewTest::mouseInBitmapCoordinates_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("scroll");
    QTest::addColumn<QPoint>("viewPos");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("100 %") << 100.0 << QPoint(0, 0) << QPoint(17, 23) << QPoint(17, 23);
    QTest::newRow("100 % scrolled") << 100.0 << QPoint(300, 200) << QPoint(17, 23) << QPoint(317, 223);
    QTest::newRow("400 % scrolled") << 400.0 << QPoint(1000, 800) << QPoint(7, 9) << QPoint(251, 202);
    QTest::newRow("50 % scrolled") << 50.0 << QPoint(100, 60) << QPoint(11, 13) << QPoint(222, 146);
    // 25 %: 250 x 200 content centred at (75, 50).
    QTest::newRow("25 % centred") << 25.0 << QPoint(0, 0) << QPoint(199, 53) << QPoint(496, 12);
    // 10 %: the 100 x 80 content is centred in 400 x 300 at (150, 110).
    QTest::newRow("10 % centred") << 10.0 << QPoint(0, 0) << QPoint(155, 112) << QPoint(50, 20);
}

void ImageViewTest::mouseInBitmapCoordinates()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, scroll);
    QFETCH(QPoint, viewPos);
    QFETCH(QPoint, expected);
    TImageView v;
    v.setBitmap(Solid(1000, 800, MakeRGB(10, 20, 30)));
    Prepare(v, 400, 300);
    v.setZoom(zoom);
    v.setScrollPosition(scroll);
    // Reading the zoom back confirms that the row's value was not clamped by the zoom limits;
    // otherwise the expected pixel would not follow from the row.
    QCOMPARE(v.zoom(), zoom);
    QSignalSpy pressed(&v, &TImageView::mousePressed);
    QSignalSpy moved(&v, &TImageView::mouseMoved);
    QSignalSpy released(&v, &TImageView::mouseReleased);
    // The plain move comes first so that exactly one mouseMoved is recorded for the test point.
    Move(v.viewport(), viewPos, Qt::NoButton);
    Press(v.viewport(), viewPos, Qt::RightButton);
    Release(v.viewport(), viewPos, Qt::RightButton);
    QCOMPARE(moved.count(), 1);
    // Arguments 0 and 1 of the mouse signals carry the bitmap x and y, and both must equal the
    // row's expected pixel.
    QCOMPARE(QPoint(moved[0][0].toInt(), moved[0][1].toInt()), expected);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(QPoint(pressed[0][0].toInt(), pressed[0][1].toInt()), expected);
    QCOMPARE(pressed[0][2].value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(released.count(), 1);
    QCOMPARE(v.cursorPosition(), expected);
    // cursorPosition returns the last reported pixel, and viewToBitmap applies the same mapping
    // directly, so both must agree with the signals.
    QCOMPARE(v.viewToBitmap(viewPos), expected);
}

void ImageViewTest::rectangleAndEllipseSelection()
{
    TImageView v;
    v.setBitmap(Solid(200, 100, MakeRGB(0, 0, 0)));
    Prepare(v, 400, 200);
    // At 200 % the 200 x 100 bitmap fills the 400 x 200 viewport exactly, so view point (x, y)
    // falls on pixel (x / 2, y / 2) with no offset.
    v.setZoom(200);
    v.setScrollPosition(QPoint(0, 0));
    v.setSelectionMode(TImageView::SelectionMode::Rectangle);
    QSignalSpy changing(&v, &TImageView::selectionChanging);
    QSignalSpy changed(&v, &TImageView::selectionChanged);
    QSignalSpy released(&v, &TImageView::mouseReleased);
    // Pixels (10, 10) to (19, 14) at 200 %.
    bool selectionAtRelease = false;
    connect(&v, &TImageView::mouseReleased, this, [&] { selectionAtRelease = v.hasSelection(); });
    // View points (21, 21) and (39, 29) fall on pixels (10, 10) and (19, 14). The rectangle
    // includes both corner pixels, giving width 19 - 10 + 1 = 10 and height 14 - 10 + 1 = 5.
    Drag(v.viewport(), QPoint(21, 21), QPoint(39, 29));
    QCOMPARE(v.selectionRect(), QRect(10, 10, 10, 5));
    // The intermediate moves may report selectionChanging more than once, but the finished gesture
    // must report selectionChanged exactly once.
    QVERIFY(changing.count() >= 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(selectionAtRelease); // the selection is final when the release is reported
    QCOMPARE(released.count(), 1);
    TImageMask mask;
    QVERIFY(v.selectionMask(mask));
    // Row 10, column 10 is the top-left selected pixel. Row 15 lies one row below the rectangle,
    // whose last row is 14.
    QCOMPARE(int(mask.ScanLine(10)[10]), 255);
    QCOMPARE(int(mask.ScanLine(15)[10]), 0);
    QCOMPARE(v.selectionImage().size(), QSize(10, 5));
    // The mask image covers the whole bitmap, so pixel (19, 14) is the last selected pixel and
    // (20, 14) lies just right of the rectangle.
    const QImage maskImage = v.selectionMaskImage();
    QCOMPARE(qGray(maskImage.pixel(19, 14)), 255);
    QCOMPARE(qGray(maskImage.pixel(20, 14)), 0);

    // A click without dragging removes it.
    Press(v.viewport(), QPoint(301, 151));
    // View (301, 151) is pixel (150, 75), which is outside the rectangle and away from its
    // handles. The press therefore starts a new shape, and since the pointer never leaves that
    // pixel, the release clears the selection.
    Release(v.viewport(), QPoint(301, 151));
    QVERIFY(!v.hasSelection());
    QCOMPARE(v.selectionRect(), QRect());

    v.setSelectionMode(TImageView::SelectionMode::Ellipse);
    // View points (1, 1) and (41, 21) fall on pixels (0, 0) and (20, 10), giving a 21 x 11 box. On
    // row 0 the ellipse covers only columns 6 to 14 (centre 10.5, half width about 4.4), so the
    // box corner (0, 0) is outside the selection.
    Drag(v.viewport(), QPoint(1, 1), QPoint(41, 21));
    QCOMPARE(v.selection().GetKind(), TSelection::Kind::Ellipse);
    QCOMPARE(v.selectionRect(), QRect(0, 0, 21, 11));
    QVERIFY(!v.selection().Contains(0, 0));

    // selectAll covers the whole 200 x 100 bitmap. Clearing it afterwards must emit exactly one
    // selectionChanged.
    v.selectAll();
    QCOMPARE(v.selectionRect(), QRect(0, 0, 200, 100));
    changed.clear();
    v.clearSelection();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!v.hasSelection());
}

void ImageViewTest::moveAndResizeSelectionBox()
{
    TImageView v;
    v.setBitmap(Solid(100, 100, MakeRGB(0, 0, 0)));
    Prepare(v, 400, 400);
    // At 400 % the 100 x 100 bitmap fills the 400 x 400 viewport, so each view coordinate is 4
    // times the bitmap coordinate.
    v.setZoom(400);
    v.setSelectionMode(TImageView::SelectionMode::Rectangle);
    // As the text tool does: a box set by the program, then moved by the user.
    v.setSelectionRect(QRect(10, 10, 20, 10));
    // Drag from inside, (15, 15) -> (20, 25): moves by (5, 10).
    Drag(v.viewport(), QPoint(62, 62), QPoint(82, 102));
    // The box keeps its size and moves from (10, 10) to (15, 20).
    QCOMPARE(v.selectionRect(), QRect(15, 20, 20, 10));
    // Bottom-right handle at view (140, 120): to pixel (44, 39).
    Drag(v.viewport(), QPoint(140, 120), QPoint(178, 158));
    // After the move the box spans x 15..35 and y 20..30, so its bottom-right handle sits at
    // bitmap (35, 30), which is view (140, 120). The drag ends on pixel (44, 39), which moves the
    // right and bottom edges to 45 and 40 and makes the box 30 x 20.
    QCOMPARE(v.selectionRect(), QRect(15, 20, 30, 20));
    // Escape during a drag restores the box.
    Press(v.viewport(), QPoint(100, 100));
    // The press at view (100, 100) is pixel (25, 25), inside the box, so it starts a move. The
    // move to pixel (75, 75) shifts the box until Escape cancels the gesture.
    Move(v.viewport(), QPoint(300, 300));
    QTest::keyClick(&v, Qt::Key_Escape);
    // Escape has already ended the drag, so this release changes nothing, and the box stays where
    // it was before the press.
    Release(v.viewport(), QPoint(300, 300));
    QCOMPARE(v.selectionRect(), QRect(15, 20, 30, 20));
}

void ImageViewTest::polygonLassoAndWand()
{
    TImageBitmap image = Solid(100, 100, MakeRGB(255, 255, 255));
    // The dark square covers x 30..49 and y 40..59. Rows 40..49 get the value 20 and rows 50..59
    // the value 40, a difference of 20 that lies between the two wand tolerances used below.
    for (int y = 40; y < 60; ++y)
        for (int x = 30; x < 50; ++x) {
            uint8_t* p = image.ScanLine(y) + 3 * x;
            p[0] = p[1] = p[2] = uint8_t(y < 50 ? 20 : 40); // two shades of dark
        }
    TImageView v;
    v.setBitmap(image);
    Prepare(v, 200, 200);
    // At 200 % the 100 x 100 bitmap fills the 200 x 200 viewport, so each bitmap coordinate is
    // half the view coordinate.
    v.setZoom(200);
    QSignalSpy changed(&v, &TImageView::selectionChanged);

    v.setSelectionMode(TImageView::SelectionMode::Polygon);
    // Single clicks place corners at bitmap (10, 10), (50, 10) and (50, 30). An open polygon is
    // not yet a selection, so no selectionChanged is expected.
    for (QPoint p : {QPoint(20, 20), QPoint(100, 20), QPoint(100, 60)}) {
        Press(v.viewport(), p);
        Release(v.viewport(), p);
    }
    QCOMPARE(changed.count(), 0);
    // The double-click at bitmap (10, 30) adds the fourth corner and closes the polygon. This
    // gives one change and a box from (10, 10) to (50, 30).
    QTest::mouseDClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 60));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(v.selection().GetKind(), TSelection::Kind::Polygon);
    QCOMPARE(v.selectionRect(), QRect(10, 10, 40, 20));

    v.setSelectionMode(TImageView::SelectionMode::Lasso);
    // The lasso starts at bitmap (60, 60), outside the polygon, so it begins a new outline. The
    // moves trace a square to (80, 80), and the release repeats the last point, leaving four
    // corners and a 20 x 20 bounding box.
    Press(v.viewport(), QPoint(120, 120));
    for (QPoint p : {QPoint(160, 120), QPoint(160, 160), QPoint(120, 160)})
        Move(v.viewport(), p);
    Release(v.viewport(), QPoint(120, 160));
    QCOMPARE(v.selectionRect(), QRect(60, 60, 20, 20));

    // Wand: tolerance 10 takes the darker half only, 25 both halves.
    v.setSelectionMode(TImageView::SelectionMode::MagicWand);
    // The click at view (70, 90) is pixel (35, 45), in the value-20 half. With tolerance 10 the
    // value-40 rows differ by 20 and are left out, so only rows 40..49 are selected.
    v.setWandTolerance(10);
    Press(v.viewport(), QPoint(70, 90));
    Release(v.viewport(), QPoint(70, 90));
    QCOMPARE(v.selectionRect(), QRect(30, 40, 20, 10));
    // With tolerance 25 the difference of 20 is within range, so the flood also spreads into rows
    // 50..59. The white surround differs by 235 and stays out.
    v.setWandTolerance(25);
    Press(v.viewport(), QPoint(70, 90));
    Release(v.viewport(), QPoint(70, 90));
    QCOMPARE(v.selectionRect(), QRect(30, 40, 20, 20));
    QCOMPARE(v.selection().GetKind(), TSelection::Kind::Mask);
}

void ImageViewTest::zoomRectangleMode()
{
    TImageView v;
    v.setBitmap(Solid(1000, 1000, MakeRGB(0, 0, 0)));
    Prepare(v, 400, 400);
    // The 1000 x 1000 bitmap is shown at 100 % in a 400 x 400 viewport, unscrolled, so view and
    // bitmap coordinates coincide.
    v.setZoom(100);
    v.setSelectionMode(TImageView::SelectionMode::ZoomRect);
    QSignalSpy view(&v, &TImageView::viewChanged);
    // The dragged band is 100 x 100 view pixels starting at (100, 100). Fitting it into the
    // 400-pixel viewport gives 400 % with the band's corner at the viewport origin, so view (0, 0)
    // now maps to bitmap (100, 100). This mode changes the view and leaves no selection.
    Drag(v.viewport(), QPoint(100, 100), QPoint(200, 200));
    QCOMPARE(v.zoom(), 400.0);
    QCOMPARE(view.count(), 1);
    QCOMPARE(v.viewToBitmap(QPoint(0, 0)), QPoint(100, 100));
    QVERIFY(!v.hasSelection());
    // A click is not a rectangle.
    Press(v.viewport(), QPoint(50, 50));
    // A press and release on one point leaves an empty band, which changes nothing, so the zoom
    // stays at 400 %.
    Release(v.viewport(), QPoint(50, 50));
    QCOMPARE(v.zoom(), 400.0);
}

void ImageViewTest::zoomLimitsAndViewChanged()
{
    TImageView v;
    v.setBitmap(Solid(800, 600, MakeRGB(0, 0, 0)));
    Prepare(v, 200, 200);
    QSignalSpy spy(&v, &TImageView::viewChanged);
    // setZoom clamps the value into [minZoom, maxZoom], and viewChanged fires only when the stored
    // zoom actually changes, which the repeated call below checks.
    v.setZoom(1e6);
    QCOMPARE(v.zoom(), v.maxZoom());
    QCOMPARE(spy.count(), 1);
    v.setZoom(1e6); // no change, no signal
    QCOMPARE(spy.count(), 1);
    v.setZoom(0.0001);
    QCOMPARE(v.zoom(), v.minZoom());
    // Narrowing the limits re-clamps the current zoom, which sat at the old minimum, up to the new
    // minimum of 25.
    v.setZoomLimits(25, 1600);
    QCOMPARE(v.zoom(), 25.0);
    v.setZoom(2400);
    QCOMPARE(v.zoom(), 1600.0);
    spy.clear();
    v.setScrollPosition(QPoint(500, 700));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(v.scrollPosition(), QPoint(500, 700));
    v.setScrollPosition(QPoint(1 << 30, -5)); // clamped
    // At 1600 % the 800-pixel-wide bitmap is 800 * 16 = 12800 view pixels wide, so the largest
    // horizontal scroll is 12800 - 200 = 12600. The negative y is clamped to 0.
    QCOMPARE(v.scrollPosition(), QPoint(800 * 16 - 200, 0));

    // Fit follows a resize, and a resize that changes the zoom is a view change.
    v.setFitMode(TFitMode::Fit);
    // Fit takes the smaller of 200 / 800 = 25 % and 200 / 600 ≈ 33 %.
    QCOMPARE(v.zoom(), 25.0); // the lower limit (200 / 800 = 25 %)
    v.setZoomLimits(1, 6400);
    v.setFitMode(TFitMode::Fit);
    spy.clear();
    // With the limits widened and Fit set again, a 400 x 300 viewport gives min(400 / 800, 300 /
    // 600) = 50 %. The zoom change caused by the resize must be reported.
    v.resize(400, 300);
    QApplication::processEvents();
    QCOMPARE(v.zoom(), 50.0);
    QVERIFY(spy.count() >= 1);

    // The scroll bars drive the view too.
    TImageView w;
    // This view keeps the default frame and scroll-bar policy, so a horizontal scroll bar is
    // available. Setting the bar's value must move the view and emit exactly one viewChanged.
    w.setBitmap(Solid(800, 600, MakeRGB(0, 0, 0)));
    w.resize(200, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy wspy(&w, &TImageView::viewChanged);
    w.horizontalScrollBar()->setValue(123);
    QCOMPARE(w.scrollPosition().x(), 123);
    QCOMPARE(wspy.count(), 1);
}

void ImageViewTest::linkedViewsFollowEachOther()
{
    TImageView a, b;
    a.setBitmap(Solid(500, 500, MakeRGB(0, 0, 0)));
    b.setBitmap(Solid(500, 500, MakeRGB(0, 0, 0)));
    Prepare(a, 200, 200);
    Prepare(b, 200, 200);
    // linkView with its default argument links both ways: b takes a's zoom and scroll, and the
    // later change made on b flows back to a.
    a.linkView(&b);
    QSignalSpy bspy(&b, &TImageView::viewChanged);
    a.setZoom(300);
    a.setScrollPosition(QPoint(250, 400));
    QCOMPARE(b.zoom(), 300.0);
    QCOMPARE(b.scrollPosition(), QPoint(250, 400));
    QVERIFY(bspy.count() >= 1);
    b.setScrollPosition(QPoint(10, 20)); // and back
    QCOMPARE(a.scrollPosition(), QPoint(10, 20));
    a.unlinkView(&b);
    a.setZoom(100);
    // After unlinking, a's zoom no longer reaches b, which stays at 300 %.
    QCOMPARE(b.zoom(), 300.0);
    // One way: the result view follows the source, not the other way round.
    a.linkView(&b, false);
    // A one-way link copies a's current zoom into b at once; b's own change afterwards does not
    // reach a.
    QCOMPARE(b.zoom(), 100.0);
    b.setZoom(800);
    QCOMPARE(a.zoom(), 100.0);
}

void ImageViewTest::paintsImageBackgroundAndUpdates()
{
    TImageBitmap image = Solid(2, 2, MakeRGB(255, 0, 0));
    // The second pixel of row 1 is pixel (1, 1). Writing the blue, green, red bytes 255, 0, 0
    // makes it pure blue.
    uint8_t* p = image.ScanLine(1) + 3; // pixel (1, 1) blue
    p[0] = 255;
    p[1] = 0;
    p[2] = 0;
    TImageView v;
    v.setBitmap(image);
    Prepare(v, 100, 100);
    v.setBackgroundColor(QColor(1, 2, 3));
    // At 1000 % the 2 x 2 bitmap becomes 20 x 20 view pixels, centred at (40, 40) in the 100 x 100
    // viewport. View (5, 5) is background, (45, 45) falls on pixel (0, 0) and (55, 55) on pixel
    // (1, 1).
    v.setZoom(1000); // 20 x 20 content centred at (40, 40)
    QImage shot = v.viewport()->grab().toImage();
    QCOMPARE(QColor(shot.pixel(5, 5)), QColor(1, 2, 3));
    QCOMPARE(QColor(shot.pixel(45, 45)), QColor(255, 0, 0));
    QCOMPARE(QColor(shot.pixel(55, 55)), QColor(0, 0, 255));
    QCOMPARE(v.TargetBackground(), MakeRGB(1, 2, 3));

    // Change one pixel and refresh only it.
    uint8_t* q = v.bitmap().ScanLine(0);
    // The view's own bitmap is edited in place through bitmap(). updateImage then refreshes just
    // pixel (0, 0), which must repaint green.
    q[0] = 0;
    q[1] = 255;
    q[2] = 0;
    v.updateImage(QRect(0, 0, 1, 1));
    shot = v.viewport()->grab().toImage();
    QCOMPARE(QColor(shot.pixel(45, 45)), QColor(0, 255, 0));

    // A new size drops the selection and re-centres.
    v.selectAll();
    QSignalSpy changed(&v, &TImageView::selectionChanged);
    // The 4 x 4 bitmap has a different size, so the selection is dropped with one
    // selectionChanged. At 1000 % it is 40 x 40 and centred at (30, 30), so view (50, 50) is
    // inside it and (25, 25) is background.
    v.setBitmap(Solid(4, 4, MakeRGB(9, 9, 9)));
    QVERIFY(!v.hasSelection());
    QCOMPARE(changed.count(), 1);
    shot = v.viewport()->grab().toImage();
    QCOMPARE(QColor(shot.pixel(50, 50)), QColor(9, 9, 9));
    QCOMPARE(QColor(shot.pixel(25, 25)), QColor(1, 2, 3));

    // Transparent pixels show the checkerboard, not the background.
    TImageBitmap clear = Solid(2, 2, MakeRGB(0, 0, 0));
    // An alpha value of 0 makes every pixel transparent. At view (41, 41) the view must therefore
    // show one of the two checkerboard greys, not the black pixel or the background colour.
    clear.CreateAlpha(0);
    v.setBitmap(clear);
    shot = v.viewport()->grab().toImage();
    const QColor c(shot.pixel(41, 41));
    QVERIFY(c == QColor(255, 255, 255) || c == QColor(204, 204, 204));
}

void ImageViewTest::readsThroughImageIo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The test writes a binary PPM: the header gives P6, a 3 x 2 size and a maximum of 255. Six
    // pixels follow as red, green, blue bytes (200, 100, i * 10).
    const std::string path = (dir.path() + "/in.ppm").toStdString();
    {
        std::ofstream f(path, std::ios::binary);
        f << "P6\n3 2\n255\n";
        for (int i = 0; i < 6; ++i)
            f.put(char(200)).put(char(100)).put(char(i * 10));
    }
    TImageView v;
    Prepare(v, 100, 100);
    // A 50 x 50 bitmap with everything selected is set first, so the test can see the load replace
    // the image and drop the selection.
    v.setBitmap(Solid(50, 50, MakeRGB(0, 0, 0)));
    v.selectAll();
    QSignalSpy image(&v, &TImageView::imageChanged);
    QSignalSpy sel(&v, &TImageView::selectionChanged);
    TImageIO io;
    // With the view attached, LoadImage delivers the decoded image into the view, which the size
    // and signal checks below confirm.
    io.SetAttachedImageView(&v);
    io.LoadImage(path);
    QVERIFY2(!io.Aborting, io.ErrorText.c_str());
    QCOMPARE(v.imageWidth(), 3);
    QCOMPARE(v.imageHeight(), 2);
    QVERIFY(image.count() >= 1);
    QVERIFY(!v.hasSelection());
    QVERIFY(sel.count() >= 1);
    QVERIFY(v.TargetMask() == nullptr); // no transparency: no mask kept
    const QImage shot = v.viewport()->grab().toImage();
    // At 100 % the 3 x 2 image is centred at ((100 - 3) / 2, (100 - 2) / 2) = (48, 49). View (49,
    // 49) therefore shows pixel (1, 0), whose blue byte in the file is 1 * 10.
    QCOMPARE(QColor(shot.pixel(49, 49)), QColor(200, 100, 10)); // pixel (1, 0) at (48, 49) + (1, 0)

    // Saving goes through the same target.
    const std::string out = (dir.path() + "/out.ppm").toStdString();
    // Saving also goes through the attached view. A separate, unattached TImageIO then reads the
    // file back so its bitmap can be compared with the view's.
    io.SaveImage(out);
    QVERIFY2(!io.Aborting, io.ErrorText.c_str());
    TImageIO back;
    back.LoadImage(out);
    QVERIFY(!back.Aborting);
    QVERIFY(*back.Bitmap() == v.bitmap());
}

void ImageViewTest::qimageRoundTrips()
{
    const TPixelFormat formats[] = {TPixelFormat::Bilevel1, TPixelFormat::Palette8, TPixelFormat::Gray8,
                                    TPixelFormat::Gray16, TPixelFormat::Rgb24};
    for (TPixelFormat f : formats) {
        TImageBitmap b;
        QVERIFY(b.Allocate(13, 5, f));
        // Bytes inside each row's pixel area only (rows are padded).
        const int rowBytes = int((13 * BitsPerPixel(f) + 7) / 8);
        // rowBytes counts only the bytes that hold pixels: 2 for 13 one-bit pixels, 13 for 8-bit,
        // 26 for 16-bit and 39 for 24-bit. Any row padding after them is neither filled nor
        // compared.
        for (int y = 0; y < 5; ++y)
            for (int i = 0; i < rowBytes; ++i)
                b.ScanLine(y)[i] = uint8_t(y * 37 + i * 11);
        // The 13 one-bit pixels use 5 bits of the second byte. Clearing its low 3 bits zeroes the
        // unused bits, so the byte comparison only covers real pixels.
        if (f == TPixelFormat::Bilevel1)
            for (int y = 0; y < 5; ++y)
                b.ScanLine(y)[1] &= 0xF8; // padding bits of the last byte
        // Palette8 pixel colours come from the palette, so a full palette is filled before
        // converting. The final colour check is skipped for this format.
        if (f == TPixelFormat::Palette8)
            for (int i = 0; i < 256; ++i)
                b.Palette()[i] = TPaletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
        // Each format is converted to a QImage and back, and must return in its original pixel
        // format with identical pixel bytes in every row.
        const QImage img = ToQImage(b);
        QVERIFY(!img.isNull());
        TImageBitmap back;
        QVERIFY(FromQImage(img, back));
        QCOMPARE(int(back.PixelFormat()), int(f));
        for (int y = 0; y < 5; ++y)
            QVERIFY2(std::memcmp(back.ScanLine(y), b.ScanLine(y), size_t(rowBytes)) == 0,
                     qPrintable(QString("format %1 row %2").arg(int(f)).arg(y)));
        // For the other formats, one QImage pixel is compared with the colour the bitmap itself
        // reports for that position.
        if (f != TPixelFormat::Palette8)
            QCOMPARE(QColor(img.pixel(3, 2)), QColor(qRgb(b.PixelRGB(3, 2).r, b.PixelRGB(3, 2).g, b.PixelRGB(3, 2).b)));
    }
    // Alpha survives.
    TImageBitmap a = Solid(3, 1, MakeRGB(10, 20, 30));
    // Alpha is 255 everywhere except pixel 1, which gets 7. A bitmap with alpha must become
    // ARGB32, and the round trip must keep both the alpha byte and the colour.
    a.CreateAlpha(255);
    a.AlphaLine(0)[1] = 7;
    const QImage img = ToQImage(a);
    QCOMPARE(img.format(), QImage::Format_ARGB32);
    QCOMPARE(qAlpha(img.pixel(1, 0)), 7);
    TImageBitmap back;
    QVERIFY(FromQImage(img, back));
    QVERIFY(back.HasAlpha());
    QCOMPARE(int(back.AlphaLine(0)[1]), 7);
    QVERIFY(back.PixelRGB(1, 0) == MakeRGB(10, 20, 30));
    // A 1-bit image with white as index 0 is inverted into the bitmap's order.
    QImage mono(9, 1, QImage::Format_Mono);
    // Index 0 is white, so fill(0) makes all nine pixels white, and setting pixel 2 to index 1
    // makes it black. The checks read colours, so they hold whatever bit order the bitmap uses
    // internally.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    mono.setPixel(2, 0, 1);
    QVERIFY(FromQImage(mono, back));
    QCOMPARE(int(back.PixelFormat()), int(TPixelFormat::Bilevel1));
    QVERIFY(back.PixelRGB(2, 0) == MakeRGB(0, 0, 0));
    QVERIFY(back.PixelRGB(3, 0) == MakeRGB(255, 255, 255));
}

// QTEST_MAIN supplies main() with the application object these widget tests need, and the moc
// include provides the meta-object code for the test slots.
QTEST_MAIN(ImageViewTest)
#include "imageview_test.moc"
