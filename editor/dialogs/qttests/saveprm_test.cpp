// The save-parameters dialog through its controls: one page per save, the
// reset on each activation, the preview and its byte count, the lock.
#include "editor/dialogs/saveprmform.h"
#include "editor/frame/prompts.h"
#include "views/imageview.h"

#include "codecs/lzw/lzw.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace vt;
using namespace vt::editor;

namespace {

// Red rises left to right and green top to bottom, while blue repeats every 256 steps of x*7+y*3,
// so quality changes alter the byte count; max(1, ...) keeps a one-pixel side from dividing by
// zero.
TImageBitmap Photo(int w, int h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            p[3 * x] = uint8_t(x * 255 / std::max(1, w - 1));
            p[3 * x + 1] = uint8_t(y * 255 / std::max(1, h - 1));
            p[3 * x + 2] = uint8_t((x * 7 + y * 3) & 0xFF);
        }
    }
    return b;
}

// Reads an exact count from text such as "1234 bytes"; estimates start with "about" and give -1,
// like any other text, so they never equal an exact count.
int64_t Bytes(const QLabel* l)
{
    QString t = l->text();
    if (!t.endsWith(" bytes") || t.startsWith("about"))
        return -1;
    return t.chopped(6).toLongLong();
}

} // namespace

class SaveParamTest : public QObject {
    Q_OBJECT
private slots:
    // Registers the coders that every preview writes and reads with.
    void initTestCase() { InstallDefaultCoders(); }

    void onePageAndResetOnEachActivation()
    {
        Prompts prompts;
        SaveSettings settings;
        TSAVEparam dlg(prompts, settings);
        QCOMPARE(dlg.windowTitle(), QString("Parameters preview"));
        dlg.Prepare(Photo(64, 48), 96, SavePage::JPEG);
        dlg.show();
        // Of every page index, only the one passed to Prepare has a visible tab.
        for (int i = 0; i < kSavePageCount; ++i)
            QCOMPARE(dlg.PageControl1->isTabVisible(i), i == int(SavePage::JPEG));
        QCOMPARE(dlg.PageControl1->tabPosition(), QTabWidget::South);
        auto* bar = dlg.findChild<QSlider*>("QualityBar");
        auto* edit = dlg.findChild<QLineEdit*>("QualityEdit");
        // Each activation starts quality at 50, with a tick every 5.
        QCOMPARE(bar->value(), 50);
        QCOMPARE(bar->tickInterval(), 5);
        bar->setValue(90);
        QCOMPARE(edit->text(), QString("90"));
        QTest::keyClicks(dlg.findChild<QLineEdit*>("QualityEdit"), "x");  // "90x" is no number: 50
        QCOMPARE(bar->value(), 50);
        bar->setValue(80);
        dlg.findChild<QCheckBox*>("Progressive")->setChecked(true);
        // Waits for the background preview to end before OK is pressed.
        dlg.waitForPreview();
        // OK copies only the JPEG page's choices into settings.
        dlg.Button1Click();
        QCOMPARE(settings.jpeg.Quality, 80);
        QVERIFY(settings.jpeg.Progressive);
        QCOMPARE(settings.gif.BitsPerSample, 8);  // other pages untouched

        // The next save starts from the defaults again.
        dlg.Prepare(Photo(64, 48), 96, SavePage::JPEG);
        dlg.show();
        QCOMPARE(bar->value(), 50);
        QVERIFY(!dlg.findChild<QCheckBox*>("Progressive")->isChecked());
        dlg.reject();
        QCOMPARE(settings.jpeg.Quality, 80);  // Cancel keeps the confirmed ones
    }

    void previewBytesAndOriginalSize()
    {
        Prompts prompts;
        SaveSettings settings;
        TSAVEparam dlg(prompts, settings);
        TImageBitmap bw;
        // 100 bits per row are 13 bytes, yet 160 bytes are expected for 10 rows: each row is
        // padded to 16 bytes.
        bw.Allocate(100, 10, TPixelFormat::Bilevel1);
        dlg.Prepare(bw, 96, SavePage::PNG);
        dlg.show();
        QCOMPARE(dlg.OriginalSize->text(), QString("160 bytes"));
        dlg.waitForPreview();
        // A positive exact count; an estimate or other text would give -1.
        QVERIFY(Bytes(dlg.CompressedSize) > 0);
        dlg.reject();

        const TImageBitmap photo = Photo(64, 48);
        dlg.Prepare(photo, 96, SavePage::JPEG);
        dlg.show();
        // Width x height x 3 for 24 bit, 9216 bytes here.
        QCOMPARE(dlg.OriginalSize->text(), QString("%1 bytes").arg(48 * 64 * 3));
        dlg.waitForPreview();
        // A fresh TSaveParamRules holds the defaults that each activation resets to, so its
        // settings reproduce the dialog's preview.
        TSaveParamRules r;
        const SavePreviewResult want = ComputeSavePreview(photo, SavePage::JPEG, r.Settings(), true, {}, 96);
        QCOMPARE(Bytes(dlg.CompressedSize), want.bytes);
        QCOMPARE(dlg.ResultView->imageWidth(), 64);
        // The bar is back at 0 once the preview is done.
        QCOMPARE(dlg.ProgressBar1->value(), 0);
        // The result is the decoded file, not the source.
        QVERIFY(dlg.ResultView->bitmap().PixelRGB(5, 5) == want.image.PixelRGB(5, 5));
        dlg.reject();
    }

    void lockUpWaitsForPreviewButton()
    {
        Prompts prompts;
        SaveSettings settings;
        TSAVEparam dlg(prompts, settings);
        dlg.Prepare(Photo(64, 48), 96, SavePage::JPEG);
        dlg.show();
        dlg.waitForPreview();
        // While the lock is on, every change previews by itself and the manual button stays
        // disabled.
        QVERIFY(!dlg.PreviewButton->isEnabled());
        const QString before = dlg.CompressedSize->text();
        const int previews = dlg.previewCount();
        dlg.LockPreview->setChecked(false);
        QVERIFY(dlg.PreviewButton->isEnabled());
        // With the lock off, a quality change starts no preview, so the text and the count stay as
        // they were.
        dlg.findChild<QSlider*>("QualityBar")->setValue(5);
        dlg.waitForPreview();
        QCOMPARE(dlg.CompressedSize->text(), before);
        QCOMPARE(dlg.previewCount(), previews);
        // One click runs exactly one preview.
        dlg.PreviewButton->click();
        dlg.waitForPreview();
        QVERIFY(dlg.CompressedSize->text() != before);
        QCOMPARE(dlg.previewCount(), previews + 1);
        dlg.reject();
    }

    void tiffChoicesFollowEachOther()
    {
        Prompts prompts;
        SaveSettings settings;
        TSAVEparam dlg(prompts, settings);
        dlg.Prepare(Photo(32, 32), 96, SavePage::TIFF);
        dlg.show();
        auto* photometric = dlg.findChild<QComboBox*>("TiffPhotometric");
        auto* colours = dlg.findChild<QComboBox*>("TiffColors");
        // A colour image starts as RGB with 16M colours.
        QCOMPARE(photometric->currentText(), QString("RGB"));
        QCOMPARE(colours->currentText(), QString("16M"));
        // The two combo boxes follow each other: a palette colour count switches photometric to
        // RGBPALETTE, and photometric index 5 sets the colours back to 16M.
        colours->setCurrentIndex(1);
        QCOMPARE(photometric->currentText(), QString("RGBPALETTE"));
        photometric->setCurrentIndex(5);
        QCOMPARE(colours->currentText(), QString("16M"));
        dlg.waitForPreview();
        dlg.Button1Click();
        // Index 5 is stored as the value 5, with four samples of 8 bits each.
        QCOMPARE(settings.tiff.Photometric, 5);
        QCOMPARE(settings.tiff.SamplesPerPixel, 4);
        QCOMPARE(settings.tiff.BitsPerSample, 8);
    }

    void gifSwatchesChooseFromThePreviewPalette()
    {
        Prompts prompts;
        SaveSettings settings;
        TSAVEparam dlg(prompts, settings);
        size_t offered = 0;
        // The hook records how many colours it is offered and picks the last one.
        dlg.choosePaletteColor = [&](const std::vector<TRGB>& palette, TRGB) -> std::optional<TRGB> {
            offered = palette.size();
            return palette.back();
        };
        dlg.Prepare(Photo(40, 30), 96, SavePage::GIF);
        dlg.show();
        auto* transparentColour = dlg.findChild<QToolButton*>("GifTransparentColor");
        // The colour button stays disabled until transparency is checked.
        QVERIFY(!transparentColour->isEnabled());
        dlg.findChild<QComboBox*>("GifColors")->setCurrentIndex(3);  // 16 colours
        dlg.waitForPreview();
        // The palette comes from the file read back, so it has the 16 entries the writer produced.
        QCOMPARE(dlg.previewPalette().size(), size_t(16));
        dlg.findChild<QCheckBox*>("GifTransparent")->setChecked(true);
        QVERIFY(transparentColour->isEnabled());
        transparentColour->click();
        QCOMPARE(offered, size_t(16));
        dlg.waitForPreview();
        dlg.Button1Click();
        // 16 colours are 4 bits per sample.
        QCOMPARE(settings.gif.BitsPerSample, 4);
        QVERIFY(settings.gif.HasTransparentColor);
        // The confirmed colour is the palette entry the hook returned.
        QCOMPARE(settings.gif.TransparentColor, dlg.previewPalette().back());
    }

    // A big image: the picture of the part on screen comes first, then the
    // exact count of the whole file; a newer change replaces older work.
    void bigImageShowsSampleThenExactCount()
    {
        Prompts prompts;
        SaveSettings settings;
        TSAVEparam dlg(prompts, settings);
        // 1600 x 1200 is 1,920,000 pixels, over the 307,200-pixel sample budget, so a sample
        // preview runs before the full one.
        const TImageBitmap big = Photo(1600, 1200);
        dlg.Prepare(big, 96, SavePage::JPEG);
        dlg.show();
        auto* bar = dlg.findChild<QSlider*>("QualityBar");
        // Eighteen quick changes from 10 to 95; each newer request makes the previous one stale,
        // so only quality 95 should reach the label.
        for (int q = 10; q <= 95; q += 5)
            bar->setValue(q);
        dlg.waitForPreview();
        TSaveParamRules r;
        r.ctl.jpegQuality = 95;
        // Counting without reading back gives the same byte count as the dialog's full write.
        QCOMPARE(Bytes(dlg.CompressedSize), ComputeSavePreview(big, SavePage::JPEG, r.Settings(), false).bytes);
        // At the end the full image is shown, not the sample.
        QCOMPARE(dlg.ResultView->imageWidth(), 1600);
        if (qEnvironmentVariableIsSet("VT_SHOTS"))
            dlg.grab().save(qEnvironmentVariable("VT_SHOTS") + "/saveprm.png");
        dlg.reject();
    }
};

QTEST_MAIN(SaveParamTest)
#include "saveprm_test.moc"
