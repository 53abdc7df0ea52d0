// The component's widget: the image view shows the component's bitmap,
// follows its zoom and reports presses and rectangle drags in bitmap pixels.
#include "converter/conversion/imagewidget.h"

#include <QSignalSpy>
#include <QTest>

using namespace vt::converter;

namespace {

// Builds an Rgb24 bitmap of |w| x |h| whose three bytes per pixel are x, y and 200. The uint8_t
// casts wrap x and y past 255, which does not matter here because only size and zoom are checked.
vt::TImageBitmap Plain(int32_t w, int32_t h)
{
    vt::TImageBitmap b;
    b.Allocate(w, h, vt::TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 200;
        }
    return b;
}

} // namespace

class ImageWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheComponentsBitmapAndZoom()
    {
        // The pane is 300 x 200. The picture is put in after the widget is shown, so the widget
        // must follow changes made through Component().
        TImageComponentWidget w(1);
        w.resize(300, 200);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Component().SetBitmap(Plain(100, 50));
        QCOMPARE(w.imageWidth(), 100);
        // The widget's bitmap and the component's bitmap are compared by address: they are one
        // object.
        QCOMPARE(&w.bitmap(), &w.Component().Bitmap()); // one copy of the picture
        QCOMPARE(w.zoom(), 100.0);
        // Resample with true changes only the view zoom, and the smaller ratio wins. Here 200/100
        // = 2 beats 400/50 = 8, so the zoom is 200 % while the image stays 100 pixels wide.
        QVERIFY(w.Component().Resample(200, 400, true));
        QCOMPARE(w.zoom(), 200.0);
        QCOMPARE(w.imageWidth(), 100);
        // Effects keep the zoom; a new picture starts at 100 %.
        QVERIFY(w.Component().Negative());
        QCOMPARE(w.zoom(), 200.0);
        // A 90-degree turn gives a 50 x 100 picture, which counts as new, so the zoom returns to
        // 100 %.
        QVERIFY(w.Component().Rotate(90, kWhite));
        QCOMPARE(w.imageWidth(), 50);
        QCOMPARE(w.zoom(), 100.0);
        // Grabbing the widget paints it; the test only asks that the grabbed image is not null.
        const QImage shot = w.grab().toImage();
        QVERIFY(!shot.isNull());

        // A pane that fits its picture keeps fitting a new one (an effect
        // that makes a new picture, a capture): no jump to 100 %.
        w.Component().SetBitmap(Plain(600, 400));
        // A 600 x 400 picture in a 300 x 200 pane has to shrink, so the fitted zoom is under 100
        // %.
        w.setFitMode(vt::TFitMode::ShrinkToFit);
        const double fitted = w.zoom();
        QVERIFY(fitted < 100.0);
        QVERIFY(w.Component().Rotate(90, kWhite));
        QCOMPARE(w.fitMode(), vt::TFitMode::ShrinkToFit);
        QVERIFY(w.zoom() < 100.0);
        // A larger 900 x 600 picture fitted in the same pane gets a smaller zoom than the first
        // fit.
        w.Component().SetBitmap(Plain(900, 600));
        QCOMPARE(w.fitMode(), vt::TFitMode::ShrinkToFit);
        QVERIFY(w.zoom() < fitted);
    }

    void dragSelectsInBitmapPixelsAndReportsEvents()
    {
        TImageComponentWidget w(0);
        w.resize(400, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Component().SetBitmap(Plain(200, 100));
        // A 200 x 100 picture at 200 % covers 400 x 200 view pixels. Scrolling to the origin makes
        // bitmapToView the only mapping involved.
        QVERIFY(w.Component().Resample(400, 200, true)); // 200 %
        w.setScrollPosition(QPoint(0, 0));
        QSignalSpy down(&w, &TImageComponentWidget::PointerDown);
        QSignalSpy changing(&w, &TImageComponentWidget::SelectionChanging);
        QSignalSpy done(&w, &TImageComponentWidget::SelectionDone);
        QSignalSpy context(&w, &TImageComponentWidget::ContextClick);
        QSignalSpy dbl(&w, &TImageComponentWidget::DoubleClick);

        // At 200 % each bitmap pixel covers 2 x 2 view pixels. Adding (1, 1) to a pixel's corner
        // lands inside that pixel rather than on its border.
        const QPoint from = w.bitmapToView(QPointF(10, 20)).toPoint() + QPoint(1, 1);
        const QPoint to = w.bitmapToView(QPointF(40, 50)).toPoint() + QPoint(1, 1);
        QTest::mousePress(w.viewport(), Qt::LeftButton, {}, from);
        QCOMPARE(down.count(), 1);
        // PointerDown's first argument is 0 here. The pointer is reported in bitmap pixels, (10,
        // 20), not in view pixels.
        QCOMPARE(down.at(0).at(0).toInt(), 0);
        QCOMPARE(w.Component().PointerX(), 10);
        QCOMPARE(w.Component().PointerY(), 20);
        // A halfway move and then a move to the end make SelectionChanging fire during the drag.
        // SelectionDone fires once, on release.
        QTest::mouseMove(w.viewport(), (from + to) / 2);
        QTest::mouseMove(w.viewport(), to);
        QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, to);
        QVERIFY(changing.count() >= 1);
        QCOMPARE(done.count(), 1);
        const TImageComponent& c = w.Component();
        QVERIFY(c.HasSelection());
        QCOMPARE(c.SelectionLeft(), 10);
        QCOMPARE(c.SelectionTop(), 20);
        // The right and bottom edges may differ from 40 and 50 by one pixel.
        QVERIFY(std::abs(c.SelectionRight() - 40) <= 1);
        QVERIFY(std::abs(c.SelectionBottom() - 50) <= 1);

        // A press inside the old rectangle starts a new one.
        const QPoint inside = w.bitmapToView(QPointF(20, 30)).toPoint() + QPoint(1, 1);
        const QPoint end = w.bitmapToView(QPointF(25, 35)).toPoint() + QPoint(1, 1);
        // The press at (20, 30) lies inside the old rectangle from (10, 20) to about (40, 50). The
        // new rectangle's corner is still the press point.
        QTest::mousePress(w.viewport(), Qt::LeftButton, {}, inside);
        QTest::mouseMove(w.viewport(), end);
        QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, end);
        QCOMPARE(c.SelectionLeft(), 20);
        QCOMPARE(c.SelectionTop(), 30);

        // Clearing in the component clears the view.
        w.Component().ClearSelection();
        QVERIFY(!w.hasSelection());

        // A right press emits ContextClick. A left double click emits DoubleClick with 0 as its
        // first argument.
        QTest::mousePress(w.viewport(), Qt::RightButton, {}, inside);
        QCOMPARE(context.count(), 1);
        QTest::mouseDClick(w.viewport(), Qt::LeftButton, {}, inside);
        QCOMPARE(dbl.count(), 1);
        QCOMPARE(dbl.at(0).at(0).toInt(), 0);
    }
};

QTEST_MAIN(ImageWidgetTest)
#include "imagewidget_test.moc"
