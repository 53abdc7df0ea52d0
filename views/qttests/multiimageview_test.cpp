// TMultiImageView wiring: the frame list API, clicks on check boxes and
// frames, thumbnails, and the multi-image target used by TMultiImageIO.
#include "views/multiimageview.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vt;

namespace {

// Builds a w x h Rgb24 bitmap filled with one colour, writing each pixel's bytes blue, green, red.
TImageBitmap Solid(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    TImageBitmap bmp;
    bmp.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = bmp.ScanLine(y) + 3 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return bmp;
}

} // namespace

class MultiImageViewTest : public QObject {
    Q_OBJECT

private slots:
    void frameListApi();
    void clicksCheckAndSelect();
    void thumbnailsAndLayouts();
    void multiImageTarget();
};

void MultiImageViewTest::frameListApi()
{
    TMultiImageView v;
    QSignalSpy frames(&v, &TMultiImageView::framesChanged);
    QSignalSpy current(&v, &TMultiImageView::currentChanged);
    // addFrame returns the new frame's index, so appending to an empty view yields 0 to 3. Each
    // add emits one framesChanged, and every new frame starts checked.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(v.addFrame(Solid(10, 10, uint8_t(i * 50), 0, 0), QString("Image %1").arg(i + 1)), i);
    QCOMPARE(v.frameCount(), 4);
    QCOMPARE(frames.count(), 4);
    QCOMPARE(v.checkedFrames(), QList<int>({0, 1, 2, 3}));
    v.setCurrentIndex(2);
    QCOMPARE(current.count(), 1);
    // Inserting at 1 shifts the current frame, "Image 3", from index 2 to index 3; the current
    // index follows the frame, not the position.
    QCOMPARE(v.insertFrame(1, Solid(5, 5, 1, 2, 3), "new"), 1);
    QCOMPARE(v.currentIndex(), 3); // the current frame moved down with its frame
    QCOMPARE(v.caption(3), QString("Image 3"));
    // Moving the current frame to the front makes it frame 0, and the current index follows again.
    // Removing it then leaves "Image 1" current at index 0, with the order Image 1, new, Image 2,
    // Image 4.
    QVERIFY(v.moveFrame(3, 0));
    QCOMPARE(v.caption(0), QString("Image 3"));
    QCOMPARE(v.currentIndex(), 0);
    QVERIFY(v.removeFrame(0));
    QCOMPARE(v.frameCount(), 4);
    QCOMPARE(v.currentIndex(), 0);
    // Indices out of range are refused, and the call returns false.
    QVERIFY(!v.removeFrame(9));
    QVERIFY(!v.moveFrame(0, 9));

    v.setDelay(1, 250);
    QCOMPARE(v.delay(1), 250);
    QVERIFY(!v.frameBackground(1).isValid());
    v.setFrameBackground(1, QColor(1, 2, 3));
    QCOMPARE(v.frameBackground(1), QColor(1, 2, 3));
    QSignalSpy checked(&v, &TMultiImageView::checkedChanged);
    // Frame 2 is now "Image 2". Repeating the same call must not emit checkedChanged a second
    // time.
    v.setChecked(2, false);
    v.setChecked(2, false); // no change, no signal
    QCOMPARE(checked.count(), 1);
    QCOMPARE(v.checkedFrames(), QList<int>({0, 1, 3}));
    v.setAllChecked(true);
    QCOMPARE(v.checkedFrames().size(), 4);
    // Frame 1 is the 5 x 5 frame inserted earlier.
    QCOMPARE(v.frameImage(1).size(), QSize(5, 5));
    v.clearFrames();
    QCOMPARE(v.frameCount(), 0);
    QCOMPARE(v.currentIndex(), -1);
}

void MultiImageViewTest::clicksCheckAndSelect()
{
    TMultiImageView v;
    v.resize(400, 300);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    for (int i = 0; i < 6; ++i)
        v.addFrame(Solid(300, 100, 0, uint8_t(i * 40), 0));
    QSignalSpy checked(&v, &TMultiImageView::checkedChanged);
    QSignalSpy selection(&v, &TMultiImageView::selectionChanged);
    QSignalSpy activated(&v, &TMultiImageView::frameActivated);

    // The check box of frame 1 in list mode.
    const QRect cell1 = v.frameRect(1);
    // In list mode, a click 8 pixels inside a cell's top-left corner lands on the check box. It
    // toggles the check mark only and leaves no current frame.
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, cell1.topLeft() + QPoint(8, 8));
    QVERIFY(!v.isChecked(1));
    QCOMPARE(checked.count(), 1);
    QCOMPARE(v.currentIndex(), -1); // a check-box click does not select

    // Clicks on the picture select; Ctrl adds, Shift takes the range.
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, v.frameRect(0).center());
    QCOMPARE(v.currentIndex(), 0);
    QCOMPARE(v.selectedFrames(), QList<int>({0}));
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::ControlModifier, v.frameRect(2).center());
    QCOMPARE(v.selectedFrames(), QList<int>({0, 2}));
    QCOMPARE(v.currentIndex(), 2);
    // Shift-click takes the range from the last clicked frame, 2, to frame 1, which replaces the
    // earlier {0, 2}.
    QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::ShiftModifier, v.frameRect(1).center() + QPoint(0, 0));
    QCOMPARE(v.selectedFrames(), QList<int>({1, 2}));
    QVERIFY(selection.count() >= 3);

    QTest::mouseDClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, v.frameRect(2).center());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated[0][0].toInt(), 2);

    // Keys move the current frame; Space ticks it.
    QTest::keyClick(&v, Qt::Key_Down);
    // Down moves the current frame from 2 to 3 in the list layout, and Space then unchecks it.
    QCOMPARE(v.currentIndex(), 3);
    QTest::keyClick(&v, Qt::Key_Space);
    QVERIFY(!v.isChecked(3));
    QTest::keyClick(&v, Qt::Key_End);
    QCOMPARE(v.currentIndex(), 5);
    // End jumps to the last frame and scrolls it into view, so its cell lies inside the viewport
    // and frameAt finds it from the cell's centre.
    QVERIFY(v.frameRect(5).bottom() < v.viewport()->height()); // scrolled into view
    QCOMPARE(v.frameAt(v.frameRect(5).center()), 5);
}

void MultiImageViewTest::thumbnailsAndLayouts()
{
    TMultiImageView v;
    v.addFrame(Solid(300, 100, 255, 0, 0));
    v.addFrame(Solid(40, 30, 0, 0, 255));
    // Thumbnails keep the picture's aspect ratio and never enlarge it. Both sizes fit a 150 x 70
    // box: 300 x 100 scales by 0.5 to 150 x 50, and 100 x 300 scales by 70 / 300 to 23 x 70.
    QCOMPARE(v.thumbnail(0).size(), QSize(150, 50));
    QCOMPARE(v.thumbnail(1).size(), QSize(40, 30)); // small pictures keep their size
    QCOMPARE(QColor(v.thumbnail(0).pixel(10, 10)), QColor(255, 0, 0));
    // A changed bitmap gives a new thumbnail.
    v.setFrameBitmap(0, Solid(100, 300, 0, 255, 0));
    QCOMPARE(v.thumbnail(0).size(), QSize(23, 70));
    QCOMPARE(QColor(v.thumbnail(0).pixel(5, 5)), QColor(0, 255, 0));
    // In a 60 x 60 box the 100 x 300 frame scales by 0.2 to 20 x 60, while the 40 x 30 frame still
    // fits unchanged.
    v.setThumbnailSize(QSize(60, 60));
    QCOMPARE(v.thumbnail(1).size(), QSize(40, 30));
    QCOMPARE(v.thumbnail(0).size(), QSize(20, 60));

    v.resize(300, 200);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.setLayoutMode(TMultiImageView::LayoutMode::Strip);
    // Strip places the frames side by side on one row, and List stacks them vertically.
    QCOMPARE(v.frameRect(1).top(), v.frameRect(0).top());
    QVERIFY(v.frameRect(1).left() > v.frameRect(0).left());
    v.setLayoutMode(TMultiImageView::LayoutMode::List);
    QVERIFY(v.frameRect(1).top() > v.frameRect(0).top());
    // Painting draws the thumbnail in its cell.
    const QImage shot = v.viewport()->grab().toImage();
    const QRect cell = v.frameRect(0);
    // A probe 15 pixels right of the cell's left edge, at mid-height, must land on frame 0's green
    // thumbnail.
    QCOMPARE(QColor(shot.pixel(cell.left() + 15, cell.center().y())), QColor(0, 255, 0));
}

void MultiImageViewTest::multiImageTarget()
{
    TMultiImageView v;
    // The view is driven through its TMultiImageTarget base using the same calls a multi-image
    // reader makes. AppendFrame returns an index, which SetFrame and the per-frame setters then
    // use.
    TMultiImageTarget& t = v;
    const int a = t.AppendFrame();
    const int b = t.AppendFrame();
    QCOMPARE(t.FrameCount(), 2);
    t.SetFrame(a, Solid(8, 8, 1, 1, 1));
    t.SetFrame(b, Solid(9, 9, 2, 2, 2));
    t.SetFrameDelay(b, 70);
    t.SetFrameBackground(b, MakeRGB(4, 5, 6));
    QCOMPARE(v.frameBitmap(b).Width(), 9);
    QCOMPARE(v.delay(b), 70);
    QCOMPARE(v.frameBackground(b), QColor(4, 5, 6));
    // Removing frame a shifts frame b down to index 0.
    t.RemoveFrame(a);
    QCOMPARE(t.FrameCount(), 1);
    QCOMPARE(v.frameBitmap(0).Width(), 9);
}

QTEST_MAIN(MultiImageViewTest)
#include "multiimageview_test.moc"
