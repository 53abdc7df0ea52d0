// The editor's modal dialogs, each created once by the frame and reused:
// New Image, Paper Size, Resample, Rotate Custom, Convert to
// Black-and-White and the previews dialog of the colour and effect
// commands. Their rules live in dialogrules.h and pixelops.h.
#pragma once

#include "dialogrules.h"
#include "editor/frame/pixelops.h"

#include <QDialog>
#include <QSpinBox>
#include <QTimer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSlider;
class QPushButton;
class QFormLayout;

namespace vt {
class TImageView;
}

namespace vt::editor {

class Prompts;

// A colour swatch that is edited by double-clicking it.
class ColorSwatch : public QWidget {
    Q_OBJECT
public:
    ColorSwatch(Prompts& prompts, QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& c);
signals:
    void colorChanged(const QColor& c);
protected:
    void paintEvent(QPaintEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
private:
    Prompts& prompts_;
    QColor color_ = Qt::black;
};

// ---------------------------------------------------------------- New Image

class TNew : public QDialog {
    Q_OBJECT
public:
    TNew(Prompts& prompts, QWidget* parent = nullptr);
    NewImageRules& rules() { return rules_; }
    // Puts the rules' values into the controls.
    void syncControls();

private:
    void readControls();
    void updatePreview();

    Prompts& prompts_;
    NewImageRules rules_;
    bool syncing_ = false;
    QComboBox* type_;
    QRadioButton *white_, *custom_, *standard_, *customSize_;
    ColorSwatch* swatch_;
    QComboBox* presets_;
    QSpinBox *width_, *height_, *resolution_;
    QComboBox *unit_, *resolutionUnit_, *screen_;
    QPushButton* orientation_;
    QLabel *preview_, *exceeds_, *imageSize_, *fileSize_;
};

// --------------------------------------------------------------- Paper Size

class TResizeForm : public QDialog {
    Q_OBJECT
public:
    TResizeForm(QWidget* parent = nullptr);
    // Hands the dialog the document's copy, size and resolution.
    void Prepare(const TImageBitmap& source, int w0, int h0, int r0);
    PaperSizeRules& rules() { return rules_; }
    TImageBitmap& source() { return source_; }
    TImageBitmap& result() { return result_; }
    // Empties both bitmaps (after the document took the result).
    void Release();
    void Reset();
    void Preview();
    void syncControls();

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    PaperSizeRules rules_;
    TImageBitmap source_, result_;
    bool syncing_ = false;
    QLabel *preview_, *currentWidth_, *currentHeight_;
    QComboBox *placement_, *unit_, *color_;
    QSpinBox *width_, *height_;
    QCheckBox* aspect_;
};

// ----------------------------------------------------------------- Resample

class TResampleForm : public QDialog {
    Q_OBJECT
public:
    TResampleForm(QWidget* parent = nullptr);
    void Prepare(int w0, int h0, int r0);
    ResampleRules& rules() { return rules_; }
    void syncControls();

protected:
    void showEvent(QShowEvent* e) override;

private:
    ResampleRules rules_;
    int w0_ = 0, h0_ = 0, r0_ = 0;
    bool syncing_ = false;
    QSpinBox *width_, *height_, *resolution_;
    QLabel *currentWidth_, *currentHeight_, *widthPercent_, *heightPercent_;
    QComboBox *unit_, *filter_;
    QCheckBox* aspect_;
};

// ------------------------------------------------------------ Rotate Custom

// An angle box in which a text that is not a number counts as 0.
class AngleSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // Puts |text| into the box as if typed.
    void typeText(const QString& text);
protected:
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
};

class TRotateForm : public QDialog {
    Q_OBJECT
public:
    TRotateForm(QWidget* parent = nullptr);
    // The preview copy of the document, scaled to the preview's width.
    void Prepare(const TImageBitmap& copy);
    int angle() const;
    bool antialias() const;
    void setAngleText(const QString& text);
    void setAntialias(bool on);
    const TImageBitmap& previewImage() const { return rotated_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void updatePreview();
    TImageBitmap remembered_, rotated_;
    QLabel* view_;
    AngleSpinBox* angle_;
    QCheckBox* antialias_;
};

// -------------------------------------------------- Convert to Black-and-White

class TConvertBW : public QDialog {
    Q_OBJECT
public:
    TConvertBW(Prompts& prompts, QWidget* parent = nullptr);
    // Gives the dialog a copy of the document and sizes the result alike.
    void Prepare(const TImageBitmap& source);
    // The shared 1-bit result; freed by Release after the dialog closed.
    TImageBitmap& result() { return result_; }
    void Release();
    int threshold() const;
    // The edit and the reset button, as the user uses them.
    void setThresholdText(const QString& text);
    void Reset();
    // Recomputes now (what the 200 ms timer does after a pause).
    void Timer1Timer();
    bool recomputePending() const { return timer_.isActive(); }
    int recomputeCount() const { return recomputes_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void compute(int t);
    Prompts& prompts_;
    TImageBitmap source_, result_;
    TImageView *sourceView_, *resultView_;
    QSlider* slider_;
    QLineEdit* edit_;
    QTimer timer_;
    int recomputes_ = 0;
    bool syncing_ = false;
};

// ------------------------------------------------------------- Previews

// One page per colour or effect command: its controls, a live preview of
// the area the command will change, OK applies.
class TPreviewsDialog : public QDialog {
    Q_OBJECT
public:
    TPreviewsDialog(QWidget* parent = nullptr);
    // Shows the page of |effect| for a copy of the area to change.
    void Prepare(ops::Effect effect, const TImageBitmap& area);
    ops::Effect effect() const { return effect_; }
    std::vector<int> values() const;
    void setValue(int index, int value);
    const TImageBitmap& previewResult() const { return preview_; }

private:
    void rebuild();
    void updatePreview();
    ops::Effect effect_ = ops::Effect::Equalize;
    TImageBitmap sample_, preview_;
    QLabel* title_;
    TImageView *before_, *after_;
    QWidget* controls_;
    QFormLayout* form_;
    std::vector<QSpinBox*> spins_;
    QTimer timer_;
};

} // namespace vt::editor
