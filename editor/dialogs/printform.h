// TPrintForm: prints the active document with margins, a position on the
// page, a size mode and a gamma correction, with a live picture of the
// page. Print preview and PDF output through Qt's print support; the layout
// rules live in printrules.h.
#pragma once

#include "printrules.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QImage>

#include <array>
#include <memory>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPrinter;
class QToolButton;

namespace vt::editor {

class Prompts;

// An edit with up-down arrows for a decimal that the user may type with a
// comma or a point.
class DecimalEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    DecimalEdit(double step, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void stepBy(int steps) override;
signals:
    void edited();
protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
private:
    double step_;
};

// Draws |image| (gamma already applied) on a page whose printable area is
// |page| in device pixels at |dpiX| x |dpiY|.
void PaintPrintPage(QPainter& painter, const QRectF& page, double dpiX, double dpiY, const QImage& image,
                    int imageDpiX, int imageDpiY, const PrintParams& params);

class TPrintForm : public QDialog {
    Q_OBJECT
public:
    TPrintForm(Prompts& prompts, QWidget* parent = nullptr);
    ~TPrintForm() override;

    // The printer the prints go to (chosen in File > Printer Setup).
    QPrinter& printer() { return *printer_; }
    // Whether the system knows any printer; without one prints become PDF files.
    static bool HavePrinter();

    // The document to print and its resolution.
    void Prepare(const TImageBitmap& image, int dpiX, int dpiY);
    // The document's file name or caption: Print to PDF suggests its name.
    void setDocumentName(const QString& name) { documentName_ = name; }
    QString SuggestedPdf() const;
    // The dialog's values as print parameters.
    PrintParams Params() const;

    std::array<QToolButton*, 9> Position{};
    DecimalEdit *Top = nullptr, *Left = nullptr, *Right = nullptr, *Bottom = nullptr;
    QComboBox* SizeMode = nullptr;
    DecimalEdit *WidthEdit = nullptr, *HeightEdit = nullptr;
    QLineEdit* Gamma = nullptr;
    QLabel* PreviewLabel = nullptr;

    // Recomputes the page picture.
    void UpdatePreview();
    const QImage& previewImage() const { return preview_; }
    // Prints the page on |printer| (any QPrinter: a device, a PDF file, the
    // preview dialog's); false when nothing could be drawn.
    bool PrintOn(QPrinter& printer);
    // Writes the page into a PDF file.
    bool PrintToPdf(const QString& path);
    void PrintPreview();
    void PrintToPdfClick();

    void Button1Click();
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QImage PrintImage() const;

    Prompts& prompts_;
    std::unique_ptr<QPrinter> printer_;
    TImageBitmap image_;
    int dpiX_ = 0, dpiY_ = 0;
    QButtonGroup* positions_ = nullptr;
    QImage preview_;
    QList<QWidget*> sizeWidgets_;
    QString documentName_;
};

} // namespace vt::editor
