// TTextForm, the "Text Entry Box": one line of text with a font, size and
// at most one style, rendered in the foreground colour with its coverage as
// alpha, so that the Text tool blends it onto the picture.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <QColor>
#include <QDialog>
#include <QFont>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace vt::editor {

class TTextForm : public QDialog {
    Q_OBJECT
public:
    explicit TTextForm(QWidget* parent = nullptr);

    // The colour of the next rendering (the frame's foreground colour).
    void setColor(const QColor& colour);
    QString text() const { return entered_; }
    void setText(const QString& text);
    // The rendered text: (w + 15) x h pixels, 24 bit with an alpha plane
    // (transparent around the glyphs).
    const TImageBitmap& renderedBitmap() const { return rendered_; }
    int textWidth() const { return w_; }
    int textHeight() const { return h_; }
    QString areaText() const;
    QFont chosenFont() const;

    QComboBox* FontList = nullptr;
    QComboBox* SizeList = nullptr;
    QToolButton* Bold = nullptr;
    QToolButton* Italic = nullptr;
    QToolButton* Underline = nullptr;
    QLineEdit* Edit1 = nullptr;

    // Renders the text again (any change of text, font, size or style).
    void Edit1Change();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StyleToggled(QToolButton* button, bool on);
    QString entered_;
    QColor colour_ = Qt::black;
    TImageBitmap rendered_;
    int w_ = 0, h_ = 0;
    QLabel* preview_ = nullptr;
    QLineEdit* area_ = nullptr;
};

} // namespace vt::editor
