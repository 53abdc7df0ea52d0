// The print dialog printing into PDF files, read back with poppler's tools:
// page size, margins and where the image lands.
#include "editor/dialogs/printform.h"
#include "editor/frame/prompts.h"

#include "codecs/imageio/imageio.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vt;
using namespace vt::editor;

namespace {

// Keeps every warning in a list instead of showing it and answers each save-file question with
// saveAnswer, so the dialog runs without user input and the messages can be checked afterwards.
class PdfPrompts : public Prompts {
public:
    QStringList warnings;
    QString saveAnswer;
    void Warning(QWidget*, const QString& text) override { warnings << text; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return saveAnswer; }
};

// Fills a w x h 24-bit bitmap with one colour; the value 255 goes into the third byte of each
// pixel, which the checks below read as pure red.
TImageBitmap Red(int w, int h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = 0, p[1] = 0, p[2] = 255;
        }
    return b;
}

// Starts the program, waits up to 30 seconds and returns only its standard output; a failed start
// or a timeout yields whatever text arrived, possibly none, so the caller's check fails on that
// text.
QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The bounding box of the red pixels of the first page rendered at 72 dpi
// (one pixel a point).
QRect RedBox(const QString& pdf, const QString& dir, QSize* pageSize)
{
    // Renders only page 1 at 72 dpi, so one pixel is one point; pdftoppm adds a page number and
    // .ppm to the prefix "page", hence the wildcard search below.
    Run("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", pdf, dir + "/page"});
    QString ppm;
    // Takes the last match; the directory is fresh for each row and filtered to rendered pages, so
    // it normally holds one.
    for (const QString& name : QDir(dir).entryList({"page*.ppm"}))
        ppm = dir + "/" + name;
    TImageIO io;
    io.LoadImage(ppm.toStdString());
    const TImageBitmap* b = io.Bitmap();
    // An unreadable or empty render gives an empty box and leaves *pageSize untouched, so the
    // caller's size comparison fails.
    if (io.Aborting || !b || b->Empty())
        return {};
    *pageSize = QSize(b->Width(), b->Height());
    QRect box;
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) {
            const TRGB c = b->PixelRGB(x, y);
            // Thresholds instead of exact red allow for blended edge pixels; each match widens box
            // by union, starting from the null QRect.
            if (c.r > 200 && c.g < 60 && c.b < 60)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Two points of tolerance absorb the rounding of millimetre positions to whole pixels, e.g. 20 mm
// is 56.69 points and lands on pixel 56 or 57.
bool Near(int a, double b) { return std::abs(a - b) <= 2; }

} // namespace

class PrintFormTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("poppler-utils missing");
    }

    void controlsAndPreview()
    {
        PdfPrompts prompts;
        TPrintForm dlg(prompts);
        QCOMPARE(dlg.windowTitle(), QString("Print"));
        QCOMPARE(dlg.SizeMode->currentText(), QString("Fit to page"));
        // The nine position buttons run row by row, so 4 is the centre, matching the rows below
        // where 0 is top-left, 5 right and 7 bottom.
        QVERIFY(dlg.Position[4]->isChecked());
        QVERIFY(!dlg.WidthEdit->isEnabled());
        dlg.SizeMode->setCurrentIndex(3);
        QVERIFY(dlg.WidthEdit->isEnabled());
        dlg.SizeMode->setCurrentIndex(1);
        // A comma is read as a decimal point, and Params holds margins in inches: 12.5 mm becomes
        // 12.5 / 25.4.
        dlg.Top->setText("12,5");
        QCOMPARE(dlg.Params().top, 12.5 / 25.4);
        // Stepping by 2 adds whole millimetres and writes the value back with a point.
        dlg.Top->stepBy(2);
        QCOMPARE(dlg.Top->text(), QString("14.5"));
        // Text that is no number leaves gamma at 1.0.
        dlg.Gamma->setText("x");
        QCOMPARE(dlg.Params().gamma, 1.0);

        // Zero printer margins, so only the dialog's own margins decide the placement on the 210 x
        // 297 mm page.
        dlg.printer().setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        dlg.Prepare(Red(400, 200), 96, 96);
        dlg.show();
        const QImage& page = dlg.previewImage();
        QVERIFY(!page.isNull());
        // Portrait page; the red band fills the width between the margins in the middle.
        QVERIFY(page.height() > page.width());
        // The 400 x 200 image fitted to the width is half as high as wide, so it covers the page
        // middle but not a point a sixth of the way down.
        QCOMPARE(page.pixelColor(page.width() / 2, page.height() / 2), QColor(255, 0, 0));
        QCOMPARE(page.pixelColor(page.width() / 2, page.height() / 6), QColor(Qt::white));
        if (qEnvironmentVariableIsSet("VT_SHOTS"))
            dlg.grab().save(qEnvironmentVariable("VT_SHOTS") + "/print.png");
    }

    void pdfPagePlacement_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("margin");
        QTest::addColumn<QRectF>("want");  // points
        // Points per millimetre: 72 points per inch over 25.4 mm.
        const double mm = 72 / 25.4;
        // Fit: 170 mm wide, 85 mm high, centred in the 257 mm tall area.
        QTest::newRow("fit centre") << 1 << 4 << "20" << QRectF(20 * mm, (20 + (257 - 85) / 2.0) * mm, 170 * mm, 85 * mm);
        QTest::newRow("fit bottom") << 1 << 7 << "20" << QRectF(20 * mm, (297 - 20 - 85) * mm, 170 * mm, 85 * mm);
        // Normal: 400 x 200 pixels at 96 dpi are 300 x 150 points.
        QTest::newRow("normal top-left") << 0 << 0 << "10" << QRectF(10 * mm, 10 * mm, 300, 150);
        // Position 5 puts the right edge at the right margin; with equal margins the vertical
        // centre of the area is the page middle, 148.5 mm, minus half the 150-point height.
        QTest::newRow("normal right") << 0 << 5 << "12,5" << QRectF((210 - 12.5) * mm - 300, (297 / 2.0) * mm - 75, 300, 150);
        // Stretch fills the whole 170 x 257 mm area and gives up the 2:1 shape.
        QTest::newRow("stretch") << 2 << 4 << "20" << QRectF(20 * mm, 20 * mm, 170 * mm, 257 * mm);
    }
    void pdfPagePlacement()
    {
        QFETCH(int, mode);
        QFETCH(int, position);
        QFETCH(QString, margin);
        QFETCH(QRectF, want);
        PdfPrompts prompts;
        TPrintForm dlg(prompts);
        dlg.printer().setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        dlg.Prepare(Red(400, 200), 96, 96);
        dlg.SizeMode->setCurrentIndex(mode);
        dlg.Position[size_t(position)]->click();
        for (DecimalEdit* e : {dlg.Top, dlg.Left, dlg.Right, dlg.Bottom})
            e->setText(margin);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("page.pdf");
        QVERIFY(dlg.PrintToPdf(pdf));
        const QString info = Run("pdfinfo", {pdf});
        // A4 in points is about 595.3 x 841.9; the pattern accepts a height of 841 or 842 with any
        // decimals.
        QVERIFY2(info.contains(QRegularExpression("Page size: +595(\\.2\\d*)? x 84[12](\\.\\d+)? pts \\(A4\\)")), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression("Pages: +1\n")), qPrintable(info));
        QSize page;
        const QRect box = RedBox(pdf, dir.path(), &page);
        QCOMPARE(page, QSize(595, 842));
        // QRect's right() and bottom() are inclusive, so +1 gives the edge to compare with want's
        // exclusive right and bottom.
        QVERIFY2(Near(box.left(), want.left()) && Near(box.top(), want.top()) && Near(box.right() + 1, want.right()) &&
                     Near(box.bottom() + 1, want.bottom()),
                 qPrintable(QString("red at %1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    }

    // Without a printer OK says so and writes a PDF file.
    void noPrinterPrintsToPdf()
    {
        if (TPrintForm::HavePrinter())
            QSKIP("a printer is installed here");
        PdfPrompts prompts;
        QTemporaryDir dir;
        prompts.saveAnswer = dir.filePath("out.pdf");
        TPrintForm dlg(prompts);
        dlg.Prepare(Red(40, 20), 96, 96);
        dlg.show();
        // OK with no printer warns, asks for a file name through prompts and writes the PDF there.
        dlg.Button1Click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(prompts.warnings, QStringList({"No printer is installed. The page is printed to a PDF file instead."}));
        QVERIFY(Run("pdfinfo", {prompts.saveAnswer}).contains(QRegularExpression("Pages: +1\n")));

        // A file that cannot be written: a message, and the dialog stays unconfirmed.
        prompts.saveAnswer = "/proc/out.pdf";
        dlg.show();
        dlg.Button1Click();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(prompts.warnings.last().startsWith("Cannot write"));
    }
};

QTEST_MAIN(PrintFormTest)
#include "printform_test.moc"
