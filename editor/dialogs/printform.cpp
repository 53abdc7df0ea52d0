/*
 * Implements the print dialog and the drawing of its page. The constructor builds the controls and
 * connects every margin, size, gamma and position change to UpdatePreview. Params reads the
 * controls into a PrintParams in inches, PrintImage applies the gamma to a copy of the document,
 * and PaintPrintPage places that copy with LayoutImage on any painter. The same PaintPrintPage
 * call draws the small page picture, the preview dialog's pages, PDF files and the printer's page,
 * so all four share one layout. Prepare must come before the dialog is shown, and done does the
 * printing when OK closes it.
 */
#include "printform.h"

#include "editor/frame/prompts.h"
#include "views/bitmapimage.h"

#include <QDir>
#include <QFileInfo>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace vt::editor {

// ------------------------------------------------------------ DecimalEdit

DecimalEdit::DecimalEdit(double step, QWidget* parent) : QAbstractSpinBox(parent), step_(step)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setKeyboardTracking(true);
    // Only textEdited is forwarded, and it fires on typing but not on setText, so filling the edit
    // from code raises no edited signal.
    connect(lineEdit(), &QLineEdit::textEdited, this, &DecimalEdit::edited);
}

void DecimalEdit::setText(const QString& text) { lineEdit()->setText(text); }
QString DecimalEdit::text() const { return lineEdit()->text(); }

void DecimalEdit::stepBy(int steps)
{
    // Unreadable text counts as 0 and the result never drops below 0; with a step of 1, "20" goes
    // up to 21 and "0,5" goes down to 0.
    const double v = std::max(0.0, ParseDecimal(text().toStdString(), 0) + steps * step_);
    setText(QString::number(v, 'g', 10));
    // setText does not raise textEdited, so an arrow step has to announce the change itself.
    emit edited();
}

// ---------------------------------------------------------------- drawing

void PaintPrintPage(QPainter& painter, const QRectF& page, double dpiX, double dpiY, const QImage& image,
                    int imageDpiX, int imageDpiY, const PrintParams& params)
{
    // A null image or a zero or negative resolution draws nothing; the divisions below would
    // otherwise divide by zero.
    if (image.isNull() || dpiX <= 0 || dpiY <= 0)
        return;
    // The printable area is turned into inches so that LayoutImage works in the same unit as the
    // margins.
    const PrintRect r = LayoutImage(params, page.width() / dpiX, page.height() / dpiY, image.width(), image.height(),
                                    imageDpiX, imageDpiY);
    // Inches to device pixels, truncated.
    const QRect target(int(page.left() + r.x * dpiX), int(page.top() + r.y * dpiY), int(r.w * dpiX), int(r.h * dpiY));
    // A target that truncates to no width or height, such as a fit of zero size when the margins
    // fill the page, is skipped.
    if (target.width() <= 0 || target.height() <= 0)
        return;
    // Saving and restoring keeps the caller's render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    painter.restore();
}

// ----------------------------------------------------------------- dialog

TPrintForm::TPrintForm(Prompts& prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName("PrintForm");
    setWindowTitle(tr("Print"));
    resize(623, 318);
    if (!HavePrinter()) {
        // PDF output: the whole sheet is printable; the dialog's margins do the rest.
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    }

    auto* main = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    main->addLayout(left, 1);

    auto* posBox = new QGroupBox(tr(" Position "), this);
    auto* grid = new QGridLayout(posBox);
    positions_ = new QButtonGroup(this);
    positions_->setExclusive(true);
    // The nine buttons are numbered 0 to 8 row by row, so a button's column is id % 3 and its row
    // is id / 3, which is how Params reads them back.
    static const char* const arrows[9] = {"\u2196", "\u2191", "\u2197", "\u2190", "\u25cf",
                                          "\u2192", "\u2199", "\u2193", "\u2198"};
    for (int i = 0; i < 9; ++i) {
        auto* b = new QToolButton(posBox);
        b->setObjectName(QString("Position%1").arg(i));
        b->setCheckable(true);
        b->setText(arrows[i]);
        b->setFixedSize(26, 26);
        positions_->addButton(b, i);
        grid->addWidget(b, i / 3, i % 3);
        Position[size_t(i)] = b;
    }
    // Button 4 is the centre, matching the middle column and row that PrintParams defaults to.
    Position[4]->setChecked(true);
    connect(positions_, &QButtonGroup::idClicked, this, [this] { UpdatePreview(); });

    auto* marginBox = new QGroupBox(tr(" Margins (millimeters) "), this);
    auto* mg = new QGridLayout(marginBox);
    auto margin = [&](const char* label, const char* name, int row, int col) {
        auto* e = new DecimalEdit(1.0, marginBox);
        e->setObjectName(name);
        // Each margin starts at 20 mm, the same value as the PrintParams defaults.
        e->setText("20");
        auto* l = new QLabel(label, marginBox);
        l->setBuddy(e);
        mg->addWidget(l, row, col);
        mg->addWidget(e, row, col + 1);
        connect(e, &DecimalEdit::edited, this, [this] { UpdatePreview(); });
        return e;
    };
    Top = margin("Top", "Top", 0, 0);
    Left = margin("Left", "Left", 0, 2);
    Right = margin("Right", "Right", 1, 0);
    Bottom = margin("Bottom", "Bottom", 1, 2);

    auto* top = new QHBoxLayout;
    top->addWidget(posBox);
    top->addWidget(marginBox, 1);
    left->addLayout(top);

    auto* sizeBox = new QGroupBox(tr(" Image size "), this);
    auto* sg = new QGridLayout(sizeBox);
    SizeMode = new QComboBox(sizeBox);
    SizeMode->setObjectName("SizeMode");
    SizeMode->addItems({tr("Normal"), tr("Fit to page"), tr("Stretch to page"), tr("Specified size")});
    // The index is set before currentIndexChanged is connected, so the handler below does not run
    // for it.
    SizeMode->setCurrentIndex(int(PrintSizeMode::FitToPage));
    sg->addWidget(SizeMode, 0, 0, 1, 3);
    auto sizeField = [&](const char* label, const char* name, int row) {
        auto* l = new QLabel(label, sizeBox);
        auto* e = new DecimalEdit(1.0, sizeBox);
        e->setObjectName(name);
        e->setText("100");
        l->setBuddy(e);
        auto* unit = new QLabel(tr("millimeters"), sizeBox);
        sg->addWidget(l, row, 0);
        sg->addWidget(e, row, 1);
        sg->addWidget(unit, row, 2);
        sizeWidgets_ << l << e << unit;
        connect(e, &DecimalEdit::edited, this, [this] { UpdatePreview(); });
        return e;
    };
    WidthEdit = sizeField("Width", "WidthEdit", 1);
    HeightEdit = sizeField("Height", "HeightEdit", 2);
    connect(SizeMode, &QComboBox::currentIndexChanged, this, [this](int i) {
        for (QWidget* w : sizeWidgets_)
            w->setEnabled(i == int(PrintSizeMode::SpecifiedSize));
        UpdatePreview();
    });
    // The handler has not run, so the width and height fields are disabled here by hand, since Fit
    // to page is not Specified size.
    for (QWidget* w : sizeWidgets_)
        w->setEnabled(false);

    auto* gammaBox = new QGroupBox(tr(" Gamma correction "), this);
    auto* gl = new QHBoxLayout(gammaBox);
    auto* gammaLabel = new QLabel(tr("Value"), gammaBox);
    Gamma = new QLineEdit("1", gammaBox);
    Gamma->setObjectName("Gamma");
    gammaLabel->setBuddy(Gamma);
    gl->addWidget(gammaLabel);
    gl->addWidget(Gamma);
    connect(Gamma, &QLineEdit::textEdited, this, [this] { UpdatePreview(); });

    auto* mid = new QHBoxLayout;
    mid->addWidget(sizeBox, 1);
    mid->addWidget(gammaBox);
    left->addLayout(mid);

    auto* buttons = new QHBoxLayout;
    auto* previewButton = new QPushButton(tr("Print Pre&view..."), this);
    previewButton->setObjectName("PrintPreviewButton");
    auto* pdfButton = new QPushButton(tr("Print to P&DF..."), this);
    pdfButton->setObjectName("PrintToPdfButton");
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("CancelButton");
    buttons->addWidget(previewButton);
    buttons->addWidget(pdfButton);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    left->addStretch();
    left->addLayout(buttons);
    connect(previewButton, &QPushButton::clicked, this, &TPrintForm::PrintPreview);
    connect(pdfButton, &QPushButton::clicked, this, &TPrintForm::PrintToPdfClick);
    connect(ok, &QPushButton::clicked, this, &TPrintForm::Button1Click);
    // Cancel rejects directly; OK goes through Button1Click and accept, so the printing itself
    // happens in done.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* previewBox = new QGroupBox(tr(" Print Preview "), this);
    auto* pl = new QVBoxLayout(previewBox);
    PreviewLabel = new QLabel(previewBox);
    PreviewLabel->setObjectName("PreviewLabel");
    // The fixed size gives UpdatePreview a known box even before the dialog is laid out.
    PreviewLabel->setFixedSize(180, 240);
    PreviewLabel->setAlignment(Qt::AlignCenter);
    pl->addWidget(PreviewLabel);
    main->addWidget(previewBox);
}

TPrintForm::~TPrintForm() = default;

bool TPrintForm::HavePrinter() { return !QPrinterInfo::availablePrinters().isEmpty(); }

void TPrintForm::Prepare(const TImageBitmap& image, int dpiX, int dpiY)
{
    // Prepare only stores the image and resolution; the page picture is redrawn when the dialog is
    // next shown.
    image_ = image;
    dpiX_ = dpiX;
    dpiY_ = dpiY;
}

void TPrintForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Redrawing on show picks up the image given to Prepare and any change made through printer()
    // since the last showing.
    UpdatePreview();
}

PrintParams TPrintForm::Params() const
{
    PrintParams p;
    // Margins are typed in millimetres and kept in inches; unreadable text gives 0, and "25,4"
    // reads as 25.4 and becomes 1 inch.
    auto mm = [](const QString& t, double fallback) { return ParseDecimal(t.toStdString(), fallback) / kMillimetresPerInch; };
    p.top = mm(Top->text(), 0);
    p.left = mm(Left->text(), 0);
    p.right = mm(Right->text(), 0);
    p.bottom = mm(Bottom->text(), 0);
    // checkedId is -1 when no button is checked, and that case falls to 0, the top-left position.
    const int pos = std::max(0, positions_->checkedId());
    p.horizontal = pos % 3;
    p.vertical = pos / 3;
    // The clamp keeps the index among the four PrintSizeMode values, including the -1 of a combo
    // with no selection.
    p.mode = PrintSizeMode(std::clamp(SizeMode->currentIndex(), 0, 3));
    // An unreadable width or height falls back to 1 mm.
    p.width = ParseDecimal(WidthEdit->text().toStdString(), 1) / kMillimetresPerInch;
    p.height = ParseDecimal(HeightEdit->text().toStdString(), 1) / kMillimetresPerInch;
    // An unreadable gamma falls back to 1, which ApplyPrintGamma leaves unchanged.
    p.gamma = ParseDecimal(Gamma->text().toStdString(), 1);
    return p;
}

QImage TPrintForm::PrintImage() const
{
    // The correction works on a copy, so the document's own pixels stay as they are; other pixel
    // formats print uncorrected.
    TImageBitmap copy = image_;
    if (copy.PixelFormat() == TPixelFormat::Rgb24)
        ApplyPrintGamma(copy, Params().gamma);
    return ToQImage(copy);
}

void TPrintForm::UpdatePreview()
{
    // The printable page of the current printer, scaled into the view.
    const QRectF page = printer_->pageRect(QPrinter::Inch);
    // Four pixels stay free on each side inside the label.
    const QSize box = PreviewLabel->size() - QSize(8, 8);
    if (page.width() <= 0 || page.height() <= 0 || box.isEmpty())
        return;
    // The scale is preview pixels per inch and is also passed to PaintPrintPage as the dpi: an 8 x
    // 10 inch page in a 172 x 232 box gives min(21.5, 23.2) = 21.5 and a 172 x 215 picture.
    const double scale = std::min(box.width() / page.width(), box.height() / page.height());
    // The floor of 1 keeps a very thin page from producing an empty image.
    const QSize size(std::max(1, int(page.width() * scale)), std::max(1, int(page.height() * scale)));
    preview_ = QImage(size, QImage::Format_RGB32);
    preview_.fill(Qt::white);
    {
        // The painter lives in this block, so it has finished with preview_ before the pixmap is
        // made from it.
        QPainter p(&preview_);
        PaintPrintPage(p, QRectF(QPointF(0, 0), QSizeF(size)), scale, scale, PrintImage(), dpiX_, dpiY_, Params());
        // The grey frame marks the edge of the printable area, drawn inside the last pixel row and
        // column.
        p.setPen(Qt::darkGray);
        p.drawRect(0, 0, size.width() - 1, size.height() - 1);
    }
    PreviewLabel->setPixmap(QPixmap::fromImage(preview_));
}

bool TPrintForm::PrintOn(QPrinter& printer)
{
    // An empty document fails before begin, so no empty print job is started.
    if (image_.Empty())
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The painter starts at the printable area's top-left.
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    // The logical dpi turns the layout's inches into this printer's device pixels.
    PaintPrintPage(painter, QRectF(QPointF(0, 0), page.size()), printer.logicalDpiX(), printer.logicalDpiY(), PrintImage(),
                   dpiX_, dpiY_, Params());
    return painter.end();
}

bool TPrintForm::PrintToPdf(const QString& path)
{
    // A separate printer is used, so the shared printer_ keeps its own output format and file
    // name.
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(path);
    // The same paper and printable area as the printer, so the file shows
    // what the printer would print.
    pdf.setPageLayout(printer_->pageLayout());
    return PrintOn(pdf);
}

void TPrintForm::PrintPreview()
{
    // The preview draws through the shared printer_, so it uses the same paper settings as done;
    // each repaint calls PrintOn on the preview's printer and ignores its result.
    QPrintPreviewDialog dialog(printer_.get(), this);
    dialog.setWindowTitle(tr("Print Preview"));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintOn(*p); });
    prompts_.RunModal(dialog);
}

QString TPrintForm::SuggestedPdf() const
{
    // The picture's name beside it; "print.pdf" for a picture without one.
    const QFileInfo fi(documentName_);
    // For example, "/pics/cat.tar.png" gives "/pics/cat.tar.pdf", a caption such as "Untitled"
    // gives "Untitled.pdf" with no folder, and an empty name gives "print.pdf".
    if (fi.completeBaseName().isEmpty())
        return "print.pdf";
    const QString base = fi.completeBaseName() + ".pdf";
    return fi.isAbsolute() ? fi.dir().filePath(base) : base;
}

void TPrintForm::PrintToPdfClick()
{
    const QString path = prompts_.SaveFileName(this, "Print to PDF", "PDF files (*.pdf)", SuggestedPdf());
    // An empty path means the save prompt was cancelled, so nothing is written and no warning is
    // shown.
    if (path.isEmpty())
        return;
    if (!PrintToPdf(path))
        prompts_.Warning(this, QString("Cannot write \"%1\".").arg(path));
}

void TPrintForm::Button1Click() { accept(); }

void TPrintForm::done(int r)
{
    // Only an OK while the dialog is visible prints; a reject, or a done on a hidden dialog,
    // closes it at once.
    if (r == QDialog::Accepted && isVisible()) {
        if (!HavePrinter() || printer_->outputFormat() == QPrinter::PdfFormat) {
            // No printer to print on: the page goes into a PDF file.
            if (!HavePrinter())
                prompts_.Warning(this, "No printer is installed. The page is printed to a PDF file instead.");
            // A file name already set on the printer is used without asking; otherwise the user is
            // asked, with SuggestedPdf as the proposal.
            const QString path = printer_->outputFileName().isEmpty()
                                     ? prompts_.SaveFileName(this, "Print to PDF", "PDF files (*.pdf)", SuggestedPdf())
                                     : printer_->outputFileName();
            // Cancelling the file prompt closes the dialog as rejected, so the caller sees no
            // print.
            if (path.isEmpty()) {
                QDialog::done(QDialog::Rejected);
                return;
            }
            if (!PrintToPdf(path)) {
                prompts_.Warning(this, QString("Cannot write \"%1\".").arg(path));
                // A failed write warns and then closes as rejected.
                QDialog::done(QDialog::Rejected);
                return;
            }
        } else if (!PrintOn(*printer_)) {
            // A page that could not be drawn is reported with the printer's name and closes the
            // dialog as rejected.
            prompts_.Warning(this, QString("Cannot print on \"%1\".").arg(printer_->printerName()));
            QDialog::done(QDialog::Rejected);
            return;
        }
    }
    // Reached with r unchanged, either when printing succeeded or when r was not Accepted.
    QDialog::done(r);
}

} // namespace vt::editor
