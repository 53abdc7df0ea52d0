/*
 * Builds the editor's modal dialogs as Qt widgets: new image, paper size, resample, custom rotate,
 * black-and-white conversion and effect previews. The new-image, paper-size and resample dialogs
 * keep their numbers in a rules object. A control's signal writes into that object, the rules
 * update, and syncControls writes every value back with syncing_ set so the signals this raises
 * are ignored. Callers hand a dialog its bitmap or sizes through Prepare before showing it, and
 * showEvent restarts it from those values. Release drops the bitmaps a dialog holds. Threshold and
 * effect previews are delayed by single-shot timers, so rapid edits cause one recompute.
 */
#include "dialogs.h"

#include "editor/frame/bitmapops.h"
#include "editor/frame/document.h"
#include "editor/frame/prompts.h"
#include "views/bitmapimage.h"
#include "views/imageview.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

namespace vt::editor {

namespace {

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Only r, g and b are carried across; the QColor gets full alpha.
QColor ToQColor(TRGB c) { return QColor(c.r, c.g, c.b); }
// QColor channels are 0..255, so narrowing each one to uint8_t keeps its value.
TRGB ToRgb(const QColor& c) { return MakeRGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }

// Items go in in order, so combo index i is items[i]; callers cast indices straight to enums and
// rely on this order. The object name lets findChild locate the widget.
QComboBox* MakeCombo(const std::vector<std::string>& items, QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    for (const auto& s : items)
        c->addItem(Q(s));
    return c;
}

// QSpinBox clamps any later setValue to [lo, hi].
QSpinBox* MakeSpin(int lo, int hi, QWidget* parent, const char* name)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    return s;
}

// Ok and Cancel close the dialog through accept and reject. Their captions are set explicitly
// instead of taking the style's defaults.
QDialogButtonBox* OkCancel(QDialog* d)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    box->button(QDialogButtonBox::Ok)->setText("OK");
    box->button(QDialogButtonBox::Cancel)->setText("Cancel");
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

QPixmap ToPixmap(const TImageBitmap& b) { return QPixmap::fromImage(ToQImage(b)); }

// A copy of |b| scaled to at most |maxW| x |maxH| (never enlarged).
TImageBitmap Thumbnail(const TImageBitmap& b, int maxW, int maxH)
{
    TImageBitmap out;
    // If the conversion to 24-bit fails, the empty bitmap is returned and later callers treat it
    // as empty.
    if (!ToRgb24(b, out))
        return out;
    // Capping the factor at 1.0 means only shrinking happens. Example: 1024x768 into 512x384 gives
    // min(1, 0.5, 0.5) = 0.5, so 512x384; a 200x100 source gives f = 1 and stays as is.
    const double f = std::min({1.0, double(maxW) / out.Width(), double(maxH) / out.Height()});
    // Keeps at least one pixel per side. Example: 4000x10 into 512x384 gives f = 0.128, so h =
    // int(1.28) = 1; a much thinner strip would otherwise round to 0.
    const int w = std::max(1, int(out.Width() * f)), h = std::max(1, int(out.Height() * f));
    // ResizeBitmap runs only when the size really changes, so small images are returned as
    // converted copies.
    if (w != out.Width() || h != out.Height())
        ResizeBitmap(out, w, h, true);
    return out;
}

} // namespace

// ------------------------------------------------------------- ColorSwatch

ColorSwatch::ColorSwatch(Prompts& prompts, QWidget* parent) : QWidget(parent), prompts_(prompts)
{
    // Keeps the swatch clickable even in a tight layout.
    setMinimumSize(24, 24);
}

// colorChanged is emitted on every call, even when the colour is unchanged. syncControls in TNew
// relies on syncing_ to ignore the echo.
void ColorSwatch::setColor(const QColor& c)
{
    color_ = c;
    update();
    emit colorChanged(c);
}

void ColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A disabled swatch is drawn 30% lighter rather than greyed, so its colour stays recognisable.
    p.fillRect(rect(), isEnabled() ? color_ : color_.lighter(130));
    p.setPen(Qt::black);
    // Shrinking by one pixel keeps the right and bottom border lines inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColorSwatch::mouseDoubleClickEvent(QMouseEvent*)
{
    // A disabled swatch ignores double clicks, so its colour can only change while the rules
    // enable it.
    if (!isEnabled())
        return;
    // If the picker is cancelled nothing is returned, and the colour and the signals stay
    // untouched.
    if (auto c = prompts_.PickColor(this, color_))
        setColor(*c);
}

// ---------------------------------------------------------------- New Image

TNew::TNew(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts)
{
    setObjectName("New");
    setWindowTitle(tr("New Image"));
    resize(542, 380);
    // Left column holds the option groups in rows 0-3, the preview spans those rows on the right,
    // and row 4 carries the sizes and buttons.
    auto* grid = new QGridLayout(this);

    auto* typeBox = new QGroupBox(tr("Image type"), this);
    auto* typeLay = new QVBoxLayout(typeBox);
    // Index 1 means black-and-white: readControls and syncControls both map blackAndWhite to index
    // 1.
    type_ = MakeCombo({tr("Color (24 bit)").toStdString(), tr("Black and White (1 bit)").toStdString()}, typeBox,
                      "ImageType");
    typeLay->addWidget(type_);
    grid->addWidget(typeBox, 0, 0);

    auto* canvasBox = new QGroupBox(tr("Canvas"), this);
    auto* canvasLay = new QHBoxLayout(canvasBox);
    white_ = new QRadioButton(tr("White"), canvasBox);
    white_->setObjectName("White");
    custom_ = new QRadioButton(tr("Custom color"), canvasBox);
    custom_->setObjectName("CustomColor");
    swatch_ = new ColorSwatch(prompts_, canvasBox);
    swatch_->setObjectName("CanvasSwatch");
    swatch_->setToolTip(tr("Canvas color - Double Click to Edit"));
    canvasLay->addWidget(white_);
    canvasLay->addWidget(custom_);
    canvasLay->addWidget(swatch_);
    grid->addWidget(canvasBox, 1, 0);

    auto* sizeBox = new QGroupBox(tr("Image size"), this);
    auto* sizeLay = new QGridLayout(sizeBox);
    standard_ = new QRadioButton(tr("Standard"), sizeBox);
    standard_->setObjectName("Standard");
    // The preset index stored in rules_ is a position in PresetNames().
    presets_ = MakeCombo(NewImageRules::PresetNames(), sizeBox, "Presets");
    customSize_ = new QRadioButton(tr("Custom"), sizeBox);
    customSize_->setObjectName("Custom");
    width_ = MakeSpin(NewImageRules::kMinSize, NewImageRules::kMaxSize, sizeBox, "CustomWidth");
    height_ = MakeSpin(NewImageRules::kMinSize, NewImageRules::kMaxSize, sizeBox, "CustomHeight");
    // The index is cast to NewImageRules::Unit, so this order must match that enum.
    unit_ = MakeCombo({tr("Pixels").toStdString(), tr("Inches").toStdString(), tr("Cm").toStdString()}, sizeBox,
                      "CustomUnit");
    // Enabled only for custom sizes; clicking swaps width and height through the rules.
    orientation_ = new QPushButton(QString::fromUtf8("\u21c4"), sizeBox);
    orientation_->setObjectName("Orientation");
    orientation_->setToolTip(tr("Toggles between Landscape and Portrait"));
    sizeLay->addWidget(standard_, 0, 0);
    sizeLay->addWidget(presets_, 0, 1, 1, 3);
    sizeLay->addWidget(customSize_, 1, 0);
    sizeLay->addWidget(width_, 1, 1);
    sizeLay->addWidget(height_, 1, 2);
    sizeLay->addWidget(unit_, 1, 3);
    sizeLay->addWidget(orientation_, 1, 4);
    grid->addWidget(sizeBox, 2, 0);

    auto* resBox = new QGroupBox(tr("Resolution"), this);
    auto* resLay = new QHBoxLayout(resBox);
    resolution_ = MakeSpin(NewImageRules::kMinResolution, NewImageRules::kMaxResolution, resBox, "Resolution");
    // The index is cast to NewImageRules::ResolutionUnit, so the order must match it.
    resolutionUnit_ =
        MakeCombo({tr("Pixels/Inch").toStdString(), tr("Pixels/Cm").toStdString()}, resBox, "ResolutionUnit");
    resLay->addWidget(resolution_);
    resLay->addWidget(resolutionUnit_);
    grid->addWidget(resBox, 3, 0);

    auto* prevBox = new QGroupBox(tr("Preview"), this);
    auto* prevLay = new QVBoxLayout(prevBox);
    screen_ = MakeCombo(NewImageRules::ScreenNames(), prevBox, "Screen");
    preview_ = new QLabel(prevBox);
    preview_->setObjectName("PreviewPicture");
    // Matches the 160x120 pixmap drawn in updatePreview.
    preview_->setFixedSize(160, 120);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    preview_->setFrameShape(QFrame::Box);
    // Made visible only when ExceedsScreen() is true.
    exceeds_ = new QLabel(tr("Exceeds screen size"), prevBox);
    exceeds_->setObjectName("Exceeds");
    exceeds_->setStyleSheet("color: red");
    prevLay->addWidget(screen_);
    prevLay->addWidget(preview_);
    prevLay->addWidget(exceeds_);
    grid->addWidget(prevBox, 0, 1, 4, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(tr("Image size:"), this));
    imageSize_ = new QLabel(this);
    imageSize_->setObjectName("ImageSizeValue");
    bottom->addWidget(imageSize_);
    bottom->addWidget(new QLabel(tr("File size:"), this));
    fileSize_ = new QLabel(this);
    fileSize_->setObjectName("FileSizeValue");
    bottom->addWidget(fileSize_);
    bottom->addStretch();
    bottom->addWidget(OkCancel(this));
    grid->addLayout(bottom, 4, 0, 1, 2);

    // Shared handler: any edit re-reads every control into rules_.
    const auto changed = [this] { readControls(); };
    connect(type_, &QComboBox::currentIndexChanged, this, changed);
    // Only White is wired. Choosing Custom color unchecks the auto-exclusive White button, and
    // that toggle triggers the read.
    connect(white_, &QRadioButton::toggled, this, changed);
    // The Standard radio goes through SetStandard so rules_ can set the dependent fields itself.
    // Choosing Custom also lands here, because it unchecks Standard.
    connect(standard_, &QRadioButton::toggled, this, [this](bool on) {
        if (syncing_)
            return;
        rules_.SetStandard(on);
        syncControls();
    });
    connect(presets_, &QComboBox::currentIndexChanged, this, changed);
    connect(width_, &QSpinBox::valueChanged, this, changed);
    connect(height_, &QSpinBox::valueChanged, this, changed);
    connect(unit_, &QComboBox::currentIndexChanged, this, changed);
    connect(resolution_, &QSpinBox::valueChanged, this, changed);
    connect(resolutionUnit_, &QComboBox::currentIndexChanged, this, changed);
    connect(screen_, &QComboBox::currentIndexChanged, this, changed);
    connect(swatch_, &ColorSwatch::colorChanged, this, changed);
    // Swaps in rules_ and redisplays, without reading the controls first.
    connect(orientation_, &QPushButton::clicked, this, [this] {
        rules_.SwapOrientation();
        syncControls();
    });
    // Derives the dependent values once before the first display.
    rules_.Recompute();
    syncControls();
}

void TNew::readControls()
{
    // syncControls' setters emit change signals. Reading then would copy half-updated controls
    // back over rules_.
    if (syncing_)
        return;
    rules_.blackAndWhite = type_->currentIndex() == 1;
    rules_.whiteCanvas = white_->isChecked();
    rules_.swatchColor = ToRgb(swatch_->color());
    rules_.standardSize = standard_->isChecked();
    rules_.preset = presets_->currentIndex();
    rules_.customWidth = width_->value();
    rules_.customHeight = height_->value();
    // Relies on the unit combo's order matching the enum.
    rules_.customUnit = NewImageRules::Unit(unit_->currentIndex());
    rules_.resolution = resolution_->value();
    rules_.resolutionUnit = NewImageRules::ResolutionUnit(resolutionUnit_->currentIndex());
    rules_.screen = screen_->currentIndex();
    // The controls then show whatever Recompute left in rules_, not necessarily what was typed.
    rules_.Recompute();
    syncControls();
}

void TNew::syncControls()
{
    // Every setter below raises signals that the handlers drop while syncing_ is true.
    syncing_ = true;
    type_->setCurrentIndex(rules_.blackAndWhite ? 1 : 0);
    white_->setChecked(rules_.whiteCanvas);
    custom_->setChecked(!rules_.whiteCanvas);
    custom_->setText(Q(rules_.CustomRadioCaption()));
    // setColor always emits colorChanged, which reaches readControls and returns early because of
    // syncing_.
    swatch_->setColor(ToQColor(rules_.swatchColor));
    swatch_->setVisible(rules_.SwatchVisible());
    swatch_->setEnabled(rules_.SwatchEnabled());
    standard_->setChecked(rules_.standardSize);
    customSize_->setChecked(!rules_.standardSize);
    presets_->setCurrentIndex(rules_.preset);
    presets_->setEnabled(rules_.standardSize);
    // Width, height, unit and orientation apply only to custom sizes.
    for (QWidget* w : {static_cast<QWidget*>(width_), static_cast<QWidget*>(height_), static_cast<QWidget*>(unit_),
                       static_cast<QWidget*>(orientation_)})
        w->setEnabled(!rules_.standardSize);
    width_->setValue(rules_.customWidth);
    height_->setValue(rules_.customHeight);
    unit_->setCurrentIndex(int(rules_.customUnit));
    resolution_->setValue(rules_.resolution);
    resolutionUnit_->setCurrentIndex(int(rules_.resolutionUnit));
    screen_->setCurrentIndex(rules_.screen);
    // Cleared before updatePreview, which only sets labels and the pixmap.
    syncing_ = false;
    updatePreview();
}

void TNew::updatePreview()
{
    imageSize_->setText(Q(rules_.ImageSizeText()));
    fileSize_->setText(Q(rules_.FileSizeText()));
    exceeds_->setVisible(rules_.ExceedsScreen());
    // PreviewSize gives the filled rectangle in preview pixels.
    const auto [pw, ph] = rules_.PreviewSize();
    // The window-coloured background shows where the image does not reach.
    QPixmap pm(160, 120);
    pm.fill(palette().color(QPalette::Window));
    QPainter p(&pm);
    // The rectangle is clipped to the label. Example: a 200x90 preview size fills 160x90 from the
    // top-left corner.
    p.fillRect(QRect(0, 0, std::min(pw, 160), std::min(ph, 120)), ToQColor(rules_.FillColor()));
    p.end();
    preview_->setPixmap(pm);
}

// --------------------------------------------------------------- Paper Size

TResizeForm::TResizeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ResizeForm");
    setWindowTitle(tr("Paper Size"));
    auto* lay = new QVBoxLayout(this);
    preview_ = new QLabel(this);
    preview_->setObjectName("PaperPreview");
    preview_->setFixedSize(320, 177);
    preview_->setAlignment(Qt::AlignCenter);
    lay->addWidget(preview_, 0, Qt::AlignHCenter);

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(tr("Placement:"), this), 0, 0);
    // The index is cast to PaperSizeRules::Placement.
    placement_ = MakeCombo(PaperSizeRules::PlacementNames(), this, "Placement");
    form->addWidget(placement_, 0, 1);
    form->addWidget(new QLabel(tr("Paper color:"), this), 0, 2);
    color_ = new QComboBox(this);
    color_->setObjectName("PaperColor");
    // Documents have no transparency: a "transparent" paper would be black.
    for (const QString& n : QColor::colorNames())
        if (QColor(n).alpha() == 255)
            color_->addItem(n, QColor(n));
    form->addWidget(color_, 0, 3);
    form->addWidget(new QLabel(tr("Width"), this), 1, 0);
    width_ = MakeSpin(PaperSizeRules::kMinField, PaperSizeRules::kMaxField, this, "PaperWidth");
    form->addWidget(width_, 1, 1);
    form->addWidget(new QLabel(tr("Current"), this), 1, 2);
    currentWidth_ = new QLabel(this);
    form->addWidget(currentWidth_, 1, 3);
    form->addWidget(new QLabel(tr("Height"), this), 2, 0);
    height_ = MakeSpin(PaperSizeRules::kMinField, PaperSizeRules::kMaxField, this, "PaperHeight");
    form->addWidget(height_, 2, 1);
    form->addWidget(new QLabel(tr("Current"), this), 2, 2);
    currentHeight_ = new QLabel(this);
    form->addWidget(currentHeight_, 2, 3);
    // The indices are cast to SizeUnit, so this order must match it.
    unit_ = MakeCombo({tr(" pixels").toStdString(), tr(" millimeters").toStdString()}, this, "PaperUnit");
    form->addWidget(unit_, 3, 1);
    aspect_ = new QCheckBox(tr("Maintain aspect ratio"), this);
    aspect_->setObjectName("PaperAspect");
    // Only an initial state; syncControls overwrites it from rules_.keepAspect.
    aspect_->setChecked(true);
    form->addWidget(aspect_, 3, 2, 1, 2);
    lay->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(tr("Reset"), this);
    reset->setObjectName("Reset");
    buttons->addWidget(reset);
    buttons->addStretch();
    buttons->addWidget(OkCancel(this));
    lay->addLayout(buttons);

    connect(reset, &QPushButton::clicked, this, &TResizeForm::Reset);
    // Width, height and unit may change other fields in rules_, so all controls are rewritten and
    // the composition redone.
    connect(width_, &QSpinBox::valueChanged, this, [this](int v) {
        if (syncing_) return;
        rules_.SetWidth(v);
        syncControls();
        Preview();
    });
    connect(height_, &QSpinBox::valueChanged, this, [this](int v) {
        if (syncing_) return;
        rules_.SetHeight(v);
        syncControls();
        Preview();
    });
    connect(unit_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (syncing_) return;
        rules_.SetUnit(SizeUnit(i));
        syncControls();
        Preview();
    });
    // Not guarded by syncing_: syncControls writes back the same value, so the echo is harmless.
    connect(aspect_, &QCheckBox::toggled, this, [this](bool on) { rules_.keepAspect = on; });
    // Placement and colour change only the composed picture, so no control needs rewriting.
    connect(placement_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (syncing_) return;
        rules_.placement = PaperSizeRules::Placement(i);
        Preview();
    });
    connect(color_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (syncing_) return;
        // Uses the QColor stored in the item, not its caption.
        rules_.paperColor = ToRgb(color_->itemData(i).value<QColor>());
        Preview();
    });
}

// Copies the source and records its original width, height and resolution. The controls are filled
// later, by showEvent's Reset.
void TResizeForm::Prepare(const TImageBitmap& source, int w0, int h0, int r0)
{
    source_ = source;
    rules_.Reset(w0, h0, r0);
}

// Drops both bitmaps so the dialog holds no image while hidden.
void TResizeForm::Release()
{
    source_.Clear();
    result_.Clear();
}

// Restores the values recorded by the last Prepare.
void TResizeForm::Reset()
{
    rules_.Reset(rules_.w0, rules_.h0, rules_.r0);
    syncControls();
    Preview();
}

void TResizeForm::syncControls()
{
    syncing_ = true;
    width_->setValue(rules_.widthField);
    height_->setValue(rules_.heightField);
    currentWidth_->setText(QString::number(rules_.currentWidth));
    currentHeight_->setText(QString::number(rules_.currentHeight));
    unit_->setCurrentIndex(int(rules_.unit));
    placement_->setCurrentIndex(int(rules_.placement));
    aspect_->setChecked(rules_.keepAspect);
    // If the paper colour is not one of the listed opaque named colours, the combo keeps its
    // previous selection.
    const int ci = color_->findData(ToQColor(rules_.paperColor));
    if (ci >= 0)
        color_->setCurrentIndex(ci);
    syncing_ = false;
}

// Compose writes result_ from source_ and the rules. If it or the downscaled preview fails, the
// label is cleared rather than left stale.
void TResizeForm::Preview()
{
    TImageBitmap picture;
    if (rules_.Compose(source_, result_) && PaperSizeRules::PreviewPicture(result_, picture))
        preview_->setPixmap(ToPixmap(picture));
    else
        preview_->clear();
}

void TResizeForm::done(int r)
{
    // The result must match the last values whatever closes the dialog.
    Preview();
    QDialog::done(r);
}

// Each showing starts from the prepared sizes, discarding edits from earlier showings.
void TResizeForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Reset();
}

// ----------------------------------------------------------------- Resample

TResampleForm::TResampleForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ResampleForm");
    setWindowTitle(tr("Resample"));
    auto* lay = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    g->addWidget(new QLabel(tr("Width"), this), 0, 0);
    width_ = MakeSpin(ResampleRules::kMinField, ResampleRules::kMaxField, this, "ResampleWidth");
    g->addWidget(width_, 0, 1);
    g->addWidget(new QLabel(tr("Current"), this), 0, 2);
    currentWidth_ = new QLabel(this);
    currentWidth_->setObjectName("CurrentWidth");
    g->addWidget(currentWidth_, 0, 3);
    widthPercent_ = new QLabel(this);
    widthPercent_->setObjectName("WidthPercent");
    g->addWidget(widthPercent_, 0, 4);
    g->addWidget(new QLabel("%", this), 0, 5);
    g->addWidget(new QLabel(tr("Height"), this), 1, 0);
    height_ = MakeSpin(ResampleRules::kMinField, ResampleRules::kMaxField, this, "ResampleHeight");
    g->addWidget(height_, 1, 1);
    g->addWidget(new QLabel(tr("Current"), this), 1, 2);
    currentHeight_ = new QLabel(this);
    currentHeight_->setObjectName("CurrentHeight");
    g->addWidget(currentHeight_, 1, 3);
    heightPercent_ = new QLabel(this);
    heightPercent_->setObjectName("HeightPercent");
    g->addWidget(heightPercent_, 1, 4);
    g->addWidget(new QLabel("%", this), 1, 5);
    unit_ = MakeCombo({tr(" pixels").toStdString(), tr(" millimeters").toStdString()}, this, "ResampleUnit");
    g->addWidget(unit_, 2, 1);
    aspect_ = new QCheckBox(tr("Maintain aspect ratio"), this);
    aspect_->setObjectName("ResampleAspect");
    aspect_->setChecked(true);
    g->addWidget(aspect_, 2, 2, 1, 3);
    g->addWidget(new QLabel(tr(" Resolution "), this), 3, 0);
    resolution_ = MakeSpin(ResampleRules::kMinResolution, ResampleRules::kMaxResolution, this, "ResampleResolution");
    g->addWidget(resolution_, 3, 1);
    g->addWidget(new QLabel(tr("dpi"), this), 3, 2);
    g->addWidget(new QLabel(tr(" Resample filter "), this), 4, 0);
    // The filter index goes into rules_.filter unchanged, so positions in FilterNames() are the
    // stored values.
    filter_ = MakeCombo(ResampleRules::FilterNames(), this, "ResampleFilter");
    g->addWidget(filter_, 4, 1, 1, 2);
    lay->addLayout(g);
    lay->addWidget(OkCancel(this));

    // Width, height and unit may update the other sizes and percentages, so everything is
    // resynced.
    connect(width_, &QSpinBox::valueChanged, this, [this](int v) {
        if (syncing_) return;
        rules_.SetWidth(v);
        syncControls();
    });
    connect(height_, &QSpinBox::valueChanged, this, [this](int v) {
        if (syncing_) return;
        rules_.SetHeight(v);
        syncControls();
    });
    connect(unit_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (syncing_) return;
        rules_.SetUnit(SizeUnit(i));
        syncControls();
    });
    // Resolution and filter affect no other field, so they are stored without a resync.
    connect(resolution_, &QSpinBox::valueChanged, this, [this](int v) { if (!syncing_) rules_.resolution = v; });
    connect(filter_, &QComboBox::currentIndexChanged, this, [this](int i) { if (!syncing_) rules_.filter = i; });
    connect(aspect_, &QCheckBox::toggled, this, [this](bool on) { rules_.keepAspect = on; });
}

// The originals are kept so that showEvent can re-activate the rules each time.
void TResampleForm::Prepare(int w0, int h0, int r0)
{
    w0_ = w0;
    h0_ = h0;
    r0_ = r0;
    rules_.Activate(w0, h0, r0);
    syncControls();
}

// Re-activating discards edits from an earlier showing that ended in Cancel.
void TResampleForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    rules_.Activate(w0_, h0_, r0_);
    syncControls();
}

void TResampleForm::syncControls()
{
    syncing_ = true;
    width_->setValue(rules_.widthField);
    height_->setValue(rules_.heightField);
    currentWidth_->setText(QString::number(rules_.currentWidth));
    currentHeight_->setText(QString::number(rules_.currentHeight));
    widthPercent_->setText(QString::number(rules_.widthPercent));
    heightPercent_->setText(QString::number(rules_.heightPercent));
    unit_->setCurrentIndex(int(rules_.unit));
    resolution_->setValue(rules_.resolution);
    filter_->setCurrentIndex(rules_.filter);
    aspect_->setChecked(rules_.keepAspect);
    syncing_ = false;
}

// ------------------------------------------------------------ Rotate Custom

QValidator::State AngleSpinBox::validate(QString&, int&) const { return QValidator::Acceptable; }

// interpretText parses the text through valueFromText. QSpinBox clamps the result to the range and
// emits valueChanged only if the value changes.
void AngleSpinBox::typeText(const QString& text)
{
    lineEdit()->setText(text);
    interpretText();
}

// Since validate accepts everything, ParseAngle alone decides what typed text means.
int AngleSpinBox::valueFromText(const QString& text) const { return ParseAngle(text.trimmed().toStdString()); }

TRotateForm::TRotateForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("RotateForm");
    setWindowTitle(tr("Rotate Custom"));
    auto* lay = new QVBoxLayout(this);
    view_ = new QLabel(this);
    view_->setObjectName("RotatePreview");
    view_->setFixedSize(240, 240);
    view_->setAlignment(Qt::AlignCenter);
    view_->setFrameShape(QFrame::Box);
    lay->addWidget(view_, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Angle"), this));
    angle_ = new AngleSpinBox(this);
    angle_->setObjectName("Angle");
    angle_->setRange(kMinAngle, kMaxAngle);
    // With keyboard tracking, valueChanged fires on each keystroke, so the preview follows typing.
    angle_->setKeyboardTracking(true);
    row->addWidget(angle_);
    antialias_ = new QCheckBox(tr("Antialiasing"), this);
    antialias_->setObjectName("Antialiasing");
    row->addWidget(antialias_);
    lay->addLayout(row);
    auto* box = OkCancel(this);
    // Enter accepts the dialog.
    box->button(QDialogButtonBox::Ok)->setDefault(true);
    lay->addWidget(box);
    connect(angle_, &QSpinBox::valueChanged, this, &TRotateForm::updatePreview);
    connect(antialias_, &QCheckBox::toggled, this, &TRotateForm::updatePreview);
}

void TRotateForm::Prepare(const TImageBitmap& copy)
{
    // Scaled to the preview's width, the height following the aspect.
    TImageBitmap scaled;
    // Only a converted, non-empty copy is scaled. Otherwise remembered_ gets the unusable copy and
    // updatePreview clears the view.
    if (ToRgb24(copy, scaled) && scaled.Width() > 0) {
        // Two thirds of the preview width: 240 gives 160.
        const int w = std::max(1, view_->width() * 2 / 3);
        // The 64-bit product avoids overflow on large images. Example: 800x600 at w = 160 gives h
        // = 120.
        const int h = std::max(1, int(int64_t(scaled.Height()) * w / scaled.Width()));
        // Height is capped at twice the view height, which stretches very tall images. Example:
        // 100x1000 gives h = 1600, cut to 480.
        ResizeBitmap(scaled, w, std::min(h, view_->height() * 2), false);
    }
    remembered_ = std::move(scaled);
}

// Parses the displayed text instead of value(), so it reflects typing that has not been
// interpreted yet.
int TRotateForm::angle() const { return ParseAngle(angle_->text().trimmed().toStdString()); }
bool TRotateForm::antialias() const { return antialias_->isChecked(); }

// updatePreview is called directly because valueChanged does not fire when the parsed value is
// unchanged.
void TRotateForm::setAngleText(const QString& text)
{
    angle_->typeText(text);
    updatePreview();
}

void TRotateForm::setAntialias(bool on) { antialias_->setChecked(on); }

// setValue(0) emits nothing if the value is already 0, so the preview is refreshed explicitly.
void TRotateForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    angle_->setValue(0);
    antialias_->setChecked(false);
    updatePreview();
}

void TRotateForm::updatePreview()
{
    // Each refresh rotates a fresh copy, so angles never add up across edits.
    rotated_ = remembered_;
    if (rotated_.Empty()) {
        view_->clear();
        return;
    }
    ops::RotateAny(rotated_, angle(), antialias(), MakeRGB(255, 255, 255));
    const QPixmap pm = ToPixmap(rotated_);
    // The 4-pixel margin keeps the picture clear of the label's box frame.
    view_->setPixmap(pm.scaled(view_->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// -------------------------------------------------- Convert to Black-and-White

TConvertBW::TConvertBW(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts)
{
    setObjectName("ConvertBW");
    setWindowTitle(tr("Convert to Black-and-White"));
    resize(616, 335);
    auto* lay = new QVBoxLayout(this);
    auto* views = new QGridLayout;
    views->addWidget(new QLabel(tr("Sourse"), this), 0, 0);
    views->addWidget(new QLabel(tr("Result"), this), 0, 1);
    sourceView_ = new TImageView(this);
    sourceView_->setObjectName("SourceView");
    resultView_ = new TImageView(this);
    resultView_->setObjectName("ResultView");
    for (TImageView* v : {sourceView_, resultView_}) {
        v->setFixedSize(300, 200);
        // Both views get the same background.
        v->setBackgroundColor(QColor(kMoneyGreen.r, kMoneyGreen.g, kMoneyGreen.b));
    }
    // Scrolling or zooming one view moves the other to the same place.
    sourceView_->linkView(resultView_, true);
    views->addWidget(sourceView_, 1, 0);
    views->addWidget(resultView_, 1, 1);
    lay->addLayout(views);

    auto* row = new QHBoxLayout;
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("Threshold");
    // The threshold spans all 8-bit grey levels.
    slider_->setRange(0, 255);
    slider_->setTickInterval(20);
    slider_->setTickPosition(QSlider::TicksBelow);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("ThresholdEdit");
    edit_->setFixedWidth(60);
    row->addWidget(new QLabel("0", this));
    row->addWidget(slider_, 1);
    row->addWidget(new QLabel("255", this));
    row->addWidget(edit_);
    lay->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(tr("Reset"), this);
    reset->setObjectName("Reset");
    buttons->addWidget(reset);
    buttons->addStretch();
    buttons->addWidget(OkCancel(this));
    lay->addLayout(buttons);

    // A single-shot 200 ms timer restarted on each change: only a pause in editing triggers
    // compute.
    timer_.setSingleShot(true);
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, &TConvertBW::Timer1Timer);
    connect(reset, &QPushButton::clicked, this, &TConvertBW::Reset);
    // The timer restarts even while syncing_ is set. The edit is rewritten only for user slider
    // moves, which keeps the edit's text from looping back.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        timer_.start();
        if (syncing_)
            return;
        syncing_ = true;
        edit_->setText(QString::number(v));
        syncing_ = false;
    });
    // textEdited fires only for user typing, not for setText, so programmatic updates do not
    // re-enter.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { setThresholdText(text); });
}

// result_ is allocated 1-bit at the source size, so compute later fills a bitmap whose size never
// changes.
void TConvertBW::Prepare(const TImageBitmap& source)
{
    source_ = source;
    sourceView_->setBitmap(source);
    // Each document starts at full size from the top-left corner.
    sourceView_->setZoom(100);
    sourceView_->setScrollPosition(QPoint(0, 0));
    result_.Allocate(source.Width(), source.Height(), TPixelFormat::Bilevel1);
    resultView_->setBitmap(result_);
}

// Also clears both views so that neither keeps showing the old image.
void TConvertBW::Release()
{
    source_.Clear();
    result_.Clear();
    sourceView_->clearImage();
    resultView_->clearImage();
}

int TConvertBW::threshold() const { return slider_->value(); }

// Accepts text from the edit or from callers, and moves the slider only when the text parses.
void TConvertBW::setThresholdText(const QString& text)
{
    // When called from outside, the edit is made to show the text as if it had been typed.
    if (!syncing_)
        edit_->setText(text);
    timer_.start();
    // An emptied field is being retyped: nothing to refuse yet.
    if (text.trimmed().isEmpty())
        return;
    // ParseThreshold gives either a value or a message to show.
    const ThresholdEntry entry = ParseThreshold(text.toStdString());
    // Invalid text leaves the slider and the last result unchanged.
    if (!entry.value) {
        prompts_.Warning(this, Q(entry.message));
        return;
    }
    // Prevents the slider handler from overwriting the typed text, for example replacing "050"
    // with "50". It still restarts the timer.
    syncing_ = true;
    slider_->setValue(*entry.value);
    syncing_ = false;
}

// Recomputes the whole image synchronously, with the wait cursor shown meanwhile.
void TConvertBW::compute(int t)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ThresholdToBilevel(source_, t, result_);
    // Same size as before: the view keeps its zoom and scroll position.
    resultView_->bitmap() = result_;
    resultView_->updateImage();
    // recomputes_ counts every full recompute.
    ++recomputes_;
    QApplication::restoreOverrideCursor();
}

void TConvertBW::Reset()
{
    // Setting the slider restarts the timer through its handler, so the timer is stopped again
    // before computing right away.
    timer_.stop();
    syncing_ = true;
    slider_->setValue(kDefaultThreshold);
    edit_->setText(QString::number(kDefaultThreshold));
    syncing_ = false;
    timer_.stop();
    compute(kDefaultThreshold);
}

// Uses the slider's value, which setThresholdText keeps in step with valid typed text.
void TConvertBW::Timer1Timer()
{
    timer_.stop();
    compute(slider_->value());
}

void TConvertBW::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Each showing starts at the default threshold with a fresh result.
    Reset();
    sourceView_->updateImage();
}

// ------------------------------------------------------------- Previews

namespace {
// Effects are previewed on a copy no larger than 512x384.
constexpr int kPreviewWidth = 512;
constexpr int kPreviewHeight = 384;
} // namespace

TPreviewsDialog::TPreviewsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("PreviewsDialog");
    auto* lay = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setObjectName("PageTitle");
    QFont f = title_->font();
    f.setBold(true);
    title_->setFont(f);
    lay->addWidget(title_);
    auto* pics = new QHBoxLayout;
    before_ = new TImageView(this);
    before_->setObjectName("PreviewBefore");
    after_ = new TImageView(this);
    after_->setObjectName("PreviewAfter");
    for (TImageView* v : {before_, after_}) {
        v->setFixedSize(260, 200);
        v->setBackgroundColor(QColor(kMoneyGreen.r, kMoneyGreen.g, kMoneyGreen.b));
        pics->addWidget(v);
    }
    // Zooming or scrolling one preview moves the other alike.
    before_->linkView(after_, true);
    lay->addLayout(pics);
    controls_ = new QWidget(this);
    form_ = new QFormLayout(controls_);
    lay->addWidget(controls_);
    lay->addWidget(OkCancel(this));
    timer_.setSingleShot(true);
    // A shorter delay than the threshold dialog: effect previews refresh 100 ms after the last
    // change.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &TPreviewsDialog::updatePreview);
}

void TPreviewsDialog::Prepare(ops::Effect effect, const TImageBitmap& area)
{
    effect_ = effect;
    // Effects run on a reduced copy so that the preview follows the controls.
    sample_ = Thumbnail(area, kPreviewWidth, kPreviewHeight);
    setWindowTitle(Q(ops::EffectTitle(effect)));
    title_->setText(Q(ops::EffectTitle(effect)));
    before_->setBitmap(sample_);
    after_->setBitmap(sample_);
    before_->setFitMode(TFitMode::ShrinkToFit);
    before_->linkView(after_, true); // the new picture starts where the other is
    // Builds the controls for this effect, then draws its preview at once.
    rebuild();
    updatePreview();
}

void TPreviewsDialog::rebuild()
{
    // removeRow deletes the row widgets, so spins_ would hold dangling pointers until it is
    // cleared.
    while (form_->rowCount() > 0)
        form_->removeRow(0);
    spins_.clear();
    // One slider-plus-spinbox row per control the effect declares, in the same order.
    for (const ops::EffectControl& c : ops::EffectControls(effect_)) {
        auto* row = new QWidget(controls_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal, row);
        slider->setRange(c.minimum, c.maximum);
        auto* spin = new QSpinBox(row);
        spin->setRange(c.minimum, c.maximum);
        // Initial values are set before the connections, so building rows does not start the
        // timer.
        spin->setValue(c.initial);
        slider->setValue(c.initial);
        // Two-way link: the loop stops because setValue with an unchanged value emits nothing.
        connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        connect(spin, &QSpinBox::valueChanged, this, [this] { timer_.start(); });
        h->addWidget(slider, 1);
        h->addWidget(spin);
        form_->addRow(Q(c.label), row);
        spins_.push_back(spin);
    }
}

// The values keep EffectControls order, which ApplyEffect receives unchanged.
std::vector<int> TPreviewsDialog::values() const
{
    std::vector<int> v;
    for (QSpinBox* s : spins_)
        v.push_back(s->value());
    return v;
}

// An out-of-range index is ignored, but the preview is still refreshed at once.
void TPreviewsDialog::setValue(int index, int value)
{
    if (index >= 0 && index < int(spins_.size()))
        spins_[size_t(index)]->setValue(value);
    updatePreview();
}

void TPreviewsDialog::updatePreview()
{
    // Stops a pending timer so the same values are not applied twice.
    timer_.stop();
    // Starts each refresh from the untouched sample, so effects never stack up.
    preview_ = sample_;
    if (!preview_.Empty())
        ops::ApplyEffect(effect_, values(), preview_);
    // Same size as before: the preview keeps its zoom and scroll position.
    after_->bitmap() = preview_;
    after_->updateImage();
}

} // namespace vt::editor
