/*
 * A modal dialog where the user types one line of text and picks a font family, a point size and
 * at most one of bold, italic or underline. Each change of text, font, size, style or colour runs
 * Edit1Change. Edit1Change measures the text and draws it in colour_ onto a transparent image. It
 * keeps a 24-bit copy with an alpha plane in rendered_ and shows the text over white in a
 * scrolling preview. Its size also appears read-only as "w x h". Pressing OK stores the final text
 * and accepts; callers then read text(), renderedBitmap(), textWidth() and textHeight().
 */
#include "textform.h"

#include "views/bitmapimage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace vt::editor {

namespace {
// The measured width is capped here so that the image built from it stays bounded; a measured
// 20000 gives an image 16000 + 15 = 16015 pixels wide.
constexpr int kPadding = 15;       // pixels added to the text's width
constexpr int kMaxTextWidth = 16000;
// The preview area has a fixed size; text wider than 350 pixels is reached with the horizontal
// scroll bar, which is always shown.
constexpr int kPreviewW = 350, kPreviewH = 150;

// Builds a checkable, fixed-size tool button whose text, tooltip and status tip come from the
// arguments.
QToolButton* StyleButton(QWidget* parent, const QString& glyph, const QString& hint, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(glyph);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setCheckable(true);
    b->setFixedSize(28, 24);
    return b;
}
} // namespace

TTextForm::TTextForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("TextForm");
    setWindowTitle(tr("Text Entry Box"));
    setModal(true);
    resize(371, 303);
    auto* grid = new QGridLayout(this);

    grid->addWidget(new QLabel(tr("Font"), this), 0, 0);
    FontList = new QComboBox(this);
    FontList->setObjectName("FontList");
    FontList->setToolTip(tr("Selects a font"));
    FontList->addItems(QFontDatabase::families());
    // A fallback family keeps FontList from being empty, so chosenFont() always has a family name
    // to use.
    if (FontList->count() == 0)
        FontList->addItem(QFont().family());
    FontList->setCurrentIndex(0);
    grid->addWidget(FontList, 0, 1);

    grid->addWidget(new QLabel(tr("Size"), this), 0, 2);
    SizeList = new QComboBox(this);
    SizeList->setObjectName("SizeList");
    SizeList->setToolTip(tr("Selects a font size"));
    for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        SizeList->addItem(QString::number(s));
    // The sizes are all plain numbers, so chosenFont() can read the current entry back with
    // toInt(); index 0 starts at 8 points.
    SizeList->setCurrentIndex(0);
    grid->addWidget(SizeList, 0, 3);

    auto* styles = new QHBoxLayout;
    Bold = StyleButton(this, "B", "Bolds text", "BoldButton");
    Italic = StyleButton(this, "I", "Italicizes text", "ItalicButton");
    Underline = StyleButton(this, "U", "Underlines text", "UnderlineButton");
    for (QToolButton* b : {Bold, Italic, Underline}) {
        styles->addWidget(b);
        // The lambda passes the button along so StyleToggled knows which of the three changed.
        connect(b, &QToolButton::toggled, this, [this, b](bool on) { StyleToggled(b, on); });
    }
    styles->addStretch(1);
    grid->addLayout(styles, 1, 0, 1, 4);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("TextPreview");
    scroll->setFixedSize(kPreviewW, kPreviewH);
    scroll->setBackgroundRole(QPalette::Base);
    scroll->setStyleSheet("background: white");
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    preview_ = new QLabel(scroll);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(preview_);
    grid->addWidget(scroll, 2, 0, 1, 4);

    grid->addWidget(new QLabel(tr("Text"), this), 3, 0);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    grid->addWidget(Edit1, 3, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Text area (width x height)"), this), 4, 0, 1, 2);
    area_ = new QLineEdit("0 x 0", this);
    area_->setObjectName("TextArea");
    area_->setReadOnly(true);
    grid->addWidget(area_, 4, 2, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Copies the text once more just before accept(), so text() holds exactly what was in the
        // box when OK was pressed.
        entered_ = Edit1->text();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 5, 0, 1, 4);

    connect(Edit1, &QLineEdit::textChanged, this, &TTextForm::Edit1Change);
    // Edit1Change takes no arguments, so the index carried by currentIndexChanged is dropped.
    connect(FontList, &QComboBox::currentIndexChanged, this, &TTextForm::Edit1Change);
    connect(SizeList, &QComboBox::currentIndexChanged, this, &TTextForm::Edit1Change);
    // Renders once before any edit, so the preview, the area text and rendered_ are already valid;
    // empty text gives a width of 0.
    Edit1Change();
}

void TTextForm::StyleToggled(QToolButton* button, bool on)
{
    // One group of three that may also be all up.
    if (on)
        for (QToolButton* b : {Bold, Italic, Underline})
            if (b != button && b->isChecked()) {
                // Blocks the unchecked button's toggled signal, so it does not re-enter
                // StyleToggled and render again; the single Edit1Change below covers the change.
                const QSignalBlocker block(b);
                b->setChecked(false);
            }
    Edit1Change();
}

void TTextForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Typing goes into the text at once, the last text selected.
    Edit1->setFocus();
    Edit1->selectAll();
}

void TTextForm::setColor(const QColor& colour)
{
    // An equal colour returns early and skips a needless re-render.
    if (colour == colour_)
        return;
    colour_ = colour;
    Edit1Change();
}

// QLineEdit emits textChanged for programmatic changes too, so a new text here re-renders through
// Edit1Change.
void TTextForm::setText(const QString& text) { Edit1->setText(text); }

QString TTextForm::areaText() const { return area_->text(); }

QFont TTextForm::chosenFont() const
{
    QFont f(FontList->currentText());
    f.setPointSize(SizeList->currentText().toInt());
    f.setBold(Bold->isChecked());
    f.setItalic(Italic->isChecked());
    f.setUnderline(Underline->isChecked());
    return f;
}

void TTextForm::Edit1Change()
{
    entered_ = Edit1->text();
    const QFont font = chosenFont();
    const QFontMetrics fm(font);
    // The advance of an empty string is 0, so the image is then just the 15 padding pixels wide.
    w_ = std::clamp(fm.horizontalAdvance(entered_), 0, kMaxTextWidth);
    // A height of at least 1 keeps the QImage below from having zero rows.
    h_ = std::max(1, fm.height());
    area_->setText(QString("%1 x %2").arg(w_).arg(h_));
    // The glyphs go onto a transparent ground: their antialiased edges keep
    // their coverage as alpha and blend with the picture they are placed on.
    QImage image(w_ + kPadding, h_, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(colour_);
    // Drawing at the ascent as the baseline puts the tops of the tallest glyphs on row 0.
    p.drawText(0, fm.ascent(), entered_);
    p.end();
    TImageBitmap b;
    // rendered_ is replaced only when the conversion keeps an alpha plane; any other outcome
    // clears it, and renderedBitmap() is then empty.
    if (FromQImage(image, b) && b.ConvertToRgb24() && b.HasAlpha()) {
        // The text has one colour: every pixel takes it exactly and keeps
        // its coverage as alpha (unpremultiplying faint edge pixels would
        // give them other colours).
        for (int y = 0; y < b.Height(); ++y) {
            // Pixels are 3 bytes each in blue, green, red order; only the colour bytes are
            // rewritten, so the alpha from the drawing stays as it is.
            uint8_t* px = b.ScanLine(y);
            for (int x = 0; x < b.Width(); ++x, px += 3) {
                px[0] = uint8_t(colour_.blue());
                px[1] = uint8_t(colour_.green());
                px[2] = uint8_t(colour_.red());
            }
        }
        rendered_ = std::move(b);
    } else {
        rendered_.Clear();
    }
    // The preview composites the transparent image over white, so the blank ground looks like
    // paper.
    QImage shown(image.size(), QImage::Format_RGB32);
    shown.fill(Qt::white);
    QPainter sp(&shown);
    sp.drawImage(0, 0, image);
    sp.end();
    preview_->setPixmap(QPixmap::fromImage(shown));
    // Sizing the label to the image lets the scroll area scroll across the whole text.
    preview_->resize(shown.size());
}

} // namespace vt::editor
