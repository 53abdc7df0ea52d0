/*
 * Runs the animation editor window. It builds a two-row tool bar, the canvas, offset, delay and
 * transition controls, a checkable frame list and a scrolling view, and hands every command to a
 * TAnimationModel. Most command slots call the model, pass any TResult through WarnIfFull, and
 * then call RefreshList to rebuild the list and redraw the current frame from the model. The
 * syncing_ flag is set whenever the form writes into its own widgets, so that their change signals
 * do not write the same values back into the model. Preview playback steps ViewTimer through a
 * copy of the ticked row indices, so commands that delete frames call StopPreview first. A
 * successful GIF save or AVI export stores the model revision in savedRevision_, and Modified
 * compares against it.
 */
#include "animationform.h"

#include "gifanimation.h"
#include "aviwriter.h"

#include "codecs/imageio/formats.h"
#include "codecs/imageio/imageio.h"
#include "codecs/lzw/lzw.h"
#include "editor/frame/editform.h"
#include "editor/frame/frameform.h"
#include "editor/frame/prompts.h"
#include "views/bitmapimage.h"

#include <QApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QFileInfo>
#include <QScreen>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt::editor {

namespace {

// "Add image" lists the animation editor's own entries first, then every
// further format the library reads (WebP, AVIF, HEIF, JPEG XL, ...), so
// "All graphics" shows whatever can become a frame.
QString AddImageFilter()
{
    // Each pair is a dialog label and its space-separated extensions. The extensions are also
    // added to `shown`, so the library loop below does not list them again. For example, {"TIFF
    // files", "tif tiff"} gives the entry "TIFF files (*.tif *.tiff)".
    static const std::pair<const char*, const char*> kOwn[] = {
        {"JPEG files", "jpg jpeg"}, {"GIF files", "gif"}, {"TIFF files", "tif tiff"}, {"PCX files", "pcx"},
        {"PNG files", "png"},       {"BMP files", "bmp"}, {"WMF files", "wmf"},       {"EMF files", "emf"},
        {"ICO files", "ico"},       {"CUR files", "cur"}};
    QStringList all, entries, shown;
    for (const auto& [name, exts] : kOwn) {
        QStringList patterns;
        for (const QString& e : QString(exts).split(' ')) {
            patterns << "*." + e;
            shown << e;
        }
        all << patterns;
        entries << QString("%1 (%2)").arg(name, patterns.join(' '));
    }
    // Skips rows the library can neither read nor render. Each remaining row keeps only the
    // extensions that are not listed yet, and a row left with none is dropped. An entry reads
    // "Name (EXT1;EXT2) (*.ext1 *.ext2)".
    for (const FormatRow& row : FormatRows()) {
        if (!row.read && !row.rendered)
            continue;
        QStringList patterns, label;
        for (const std::string& e : DialogExtensions(row)) {
            const QString ext = QString::fromStdString(e);
            if (shown.contains(ext))
                continue;
            shown << ext;
            patterns << "*." + ext;
            label << ext.toUpper();
        }
        if (patterns.isEmpty())
            continue;
        all << patterns;
        entries << QString("%1 (%2) (%3)").arg(QString::fromUtf8(row.fullName), label.join(';'), patterns.join(' '));
    }
    // Uses Qt's file-dialog filter syntax, with entries joined by ";;". The combined "All
    // graphics" pattern comes first, so it is the default choice.
    return "All graphics (" + all.join(' ') + ");;" + entries.join(";;");
}
// The initial and minimum width, which the splitter proportions and the list's minimum width are
// also derived from.
constexpr int kWindowWidth = 602, kWindowHeight = 413;

QColor ToColor(TRGB c) { return QColor(c.r, c.g, c.b); }

// File names as people sort them: runs of digits by their value, the rest
// without regard to case.
bool NaturalLess(const QString& a, const QString& b)
{
    // i and j advance separately, because digit runs of different lengths are consumed as whole
    // runs.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype i2 = i, j2 = j;
            while (i2 < a.size() && a[i2].isDigit())
                ++i2;
            while (j2 < b.size() && b[j2].isDigit())
                ++j2;
            const QString na = a.mid(i, i2 - i), nb = b.mid(j, j2 - j);
            // Strips leading zeros, but the lookahead keeps the last character, so "000" becomes
            // "0". A shorter stripped run is the smaller number, and equal lengths compare as
            // text, which matches numeric order for digits. For "f2" against "f10", the run "2" is
            // shorter than "10", so f2 sorts first. "007" against "7" ties, and the scan goes on.
            const QString ta = na.size() > 1 ? QString(na).remove(QRegularExpression("^0+(?=.)")) : na;
            const QString tb = nb.size() > 1 ? QString(nb).remove(QRegularExpression("^0+(?=.)")) : nb;
            if (ta.size() != tb.size())
                return ta.size() < tb.size();
            if (ta != tb)
                return ta < tb;
            i = i2, j = j2;
            continue;
        }
        // Characters outside digit runs compare without regard to case.
        const QChar ca = a[i].toLower(), cb = b[j].toLower();
        if (ca != cb)
            return ca < cb;
        ++i, ++j;
    }
    // At least one name is used up here, so the one with fewer characters left is a prefix and
    // sorts first. A full tie falls back to the exact comparison, which still orders names that
    // differ only in case or leading zeros.
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    return a < b;
}

} // namespace

// The view: the composed frame on a teal ground; reports clicks in image
// coordinates.
class TAnimationView : public QScrollArea {
public:
    // The label is centred and sized to the image, so the teal window colour shows around any
    // picture smaller than the viewport.
    explicit TAnimationView(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName("View");
        setFrameShadow(QFrame::Sunken);
        setFrameShape(QFrame::Panel);
        setAlignment(Qt::AlignCenter);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0, 128, 128));
        setPalette(p);
        setBackgroundRole(QPalette::Window);
        label = new QLabel;
        label->setObjectName("ViewImage");
        setWidget(label);
    }
    // Resizing the label to the image makes label coordinates equal image pixel coordinates, which
    // PickBackground relies on.
    void show(const QImage& image)
    {
        label->setPixmap(QPixmap::fromImage(image));
        label->resize(image.size());
    }
    QLabel* label;
};

TAnimationForm::TAnimationForm(TFrameForm* frame, Prompts& prompts, QWidget* parent)
    : QWidget(parent, kToolWindowFlags), frame_(frame), prompts_(prompts)
{
    setObjectName("AnimationForm");
    setWindowTitle("Animation");
    resize(kWindowWidth, kWindowHeight);
    setMinimumWidth(kWindowWidth);
    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);

    // Tool bar: the commands in two rows.
    auto* tools = new QGridLayout;
    tools->setSpacing(1);
    outer->addLayout(tools);
    int col = 0;
    // Lays buttons out in rows of eight: row col/8, column col%8. The 15 buttons placed here fill
    // one row of 8 and a second row of 7.
    auto place = [&](QToolButton* b) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tools->addWidget(b, col / 8, col % 8);
        ++col;
    };
    place(AddButton("SpeedButton8", "Import GIF", "Import GIF", &TAnimationForm::SpeedButton8Click));
    place(AddButton("SpeedButton2", "Save GIF", "Save GIF", &TAnimationForm::SpeedButton2Click));
    place(AddButton("SpeedButton15", "Export AVI", "Export AVI", &TAnimationForm::SpeedButton15Click));
    place(AddButton("SpeedButton12", "Duplicate", "Duplicate image", &TAnimationForm::SpeedButton12Click));
    place(AddButton("SpeedButton13", "Paste", "Paste", &TAnimationForm::SpeedButton13Click));
    place(AddButton("SpeedButton16", "Tick all", "Select all images", &TAnimationForm::SpeedButton16Click));
    place(AddButton("SpeedButton17", "Untick all", "Deselect all images", &TAnimationForm::SpeedButton17Click));
    place(AddButton("SpeedButton6", "Up", "Move image up", &TAnimationForm::SpeedButton6Click));
    place(AddButton("SpeedButton7", "Down", "Move image down", &TAnimationForm::SpeedButton7Click));
    place(AddButton("SpeedButton9", "Add", "Add image", &TAnimationForm::SpeedButton9Click));
    place(AddButton("SpeedButton10", "Add empty", "Add empty image", &TAnimationForm::SpeedButton10Click));
    place(AddButton("SpeedButton11", "Delete", "Delete image (images)", &TAnimationForm::SpeedButton11Click));
    place(AddButton("SpeedButton5", "Delete all", "Delete all images", &TAnimationForm::SpeedButton5Click));
    // The preview buttons get no click slot, because AddButton takes only parameterless slots.
    // They are made checkable and connected through toggled(bool) below instead.
    gifPreview_ = AddButton("SpeedButton200", "GIF preview", "GIF preview", nullptr);
    aviPreview_ = AddButton("SpeedButton201", "AVI preview", "AVI preview", nullptr);
    for (QToolButton* b : {gifPreview_, aviPreview_}) {
        b->setCheckable(true);
        place(b);
    }
    connect(gifPreview_, &QToolButton::toggled, this, &TAnimationForm::SpeedButton200Click);
    connect(aviPreview_, &QToolButton::toggled, this, &TAnimationForm::SpeedButton201Click);

    // Groups: Global, Image, Transition effects.
    auto* groups = new QHBoxLayout;
    outer->addLayout(groups);
    auto* global = new QGroupBox("Global", this);
    auto* gl = new QGridLayout(global);
    SpinEdit2 = new QSpinBox(global);
    SpinEdit3 = new QSpinBox(global);
    for (QSpinBox* s : {SpinEdit2, SpinEdit3})
        s->setRange(0, TAnimationModel::kMaxCanvas);
    SpinEdit2->setObjectName("SpinEdit2");
    SpinEdit3->setObjectName("SpinEdit3");
    Panel2 = new QFrame(global);
    Panel2->setObjectName("Panel2");
    Panel2->setToolTip("Background color - Double Click to Edit");
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setAutoFillBackground(true);
    Panel2->setFixedSize(24, 20);
    // The filter turns a double-click on the colour swatch into Panel2DblClick.
    Panel2->installEventFilter(this);
    pick_ = new QToolButton(global);
    pick_->setObjectName("PickButton");
    pick_->setText("Pick");
    pick_->setToolTip("Pick the background color from the image");
    pick_->setCheckable(true);
    // The delay text is handed to the model raw on every edit (see the textChanged connections
    // below). The tooltips state the accepted ranges.
    Edit7 = new QLineEdit("100", global);
    Edit7->setObjectName("Edit7");
    Edit7->setToolTip("GIF delay (10...5000ms)");
    Edit1 = new QLineEdit("100", global);
    Edit1->setObjectName("Edit1");
    Edit1->setToolTip("AVI delay (10...1000ms)");
    Edit7->setMaximumWidth(48);
    Edit1->setMaximumWidth(48);
    gl->addWidget(new QLabel("Width", global), 0, 0);
    gl->addWidget(SpinEdit2, 0, 1);
    gl->addWidget(new QLabel("Height", global), 1, 0);
    gl->addWidget(SpinEdit3, 1, 1);
    gl->addWidget(Panel2, 0, 2);
    gl->addWidget(pick_, 1, 2);
    gl->addWidget(new QLabel("GIF delay", global), 0, 3);
    gl->addWidget(Edit7, 0, 4);
    gl->addWidget(new QLabel("AVI delay", global), 1, 3);
    gl->addWidget(Edit1, 1, 4);
    groups->addWidget(global);

    auto* image = new QGroupBox("Image", this);
    auto* il = new QGridLayout(image);
    frameWidth_ = new QLabel(".", image);
    frameWidth_->setObjectName("FrameWidth");
    frameHeight_ = new QLabel(".", image);
    frameHeight_->setObjectName("FrameHeight");
    SpinEdit6 = new QSpinBox(image);
    SpinEdit6->setObjectName("SpinEdit6");
    SpinEdit7 = new QSpinBox(image);
    SpinEdit7->setObjectName("SpinEdit7");
    for (QSpinBox* s : {SpinEdit6, SpinEdit7})
        s->setRange(0, TAnimationModel::kMaxCanvas);
    il->addWidget(frameWidth_, 0, 0);
    il->addWidget(frameHeight_, 1, 0);
    il->addWidget(new QLabel("Offset X", image), 0, 1);
    il->addWidget(SpinEdit6, 0, 2);
    il->addWidget(new QLabel("Offset Y", image), 1, 1);
    il->addWidget(SpinEdit7, 1, 2);
    groups->addWidget(image);

    auto* effects = new QGroupBox("Transition effects", this);
    auto* el = new QGridLayout(effects);
    effects_ = new QComboBox(effects);
    effects_->setObjectName("EffectList");
    // The combo index equals the TTransition value, and SpeedButton14Click casts currentIndex
    // straight back to it.
    for (int i = 0; i < kTransitionCount; ++i)
        effects_->addItem(TransitionName(TTransition(i)));
    stepEdit_ = new QSpinBox(effects);
    stepEdit_->setObjectName("StepEdit");
    stepEdit_->setRange(1, 50);
    stepEdit_->setValue(10);
    auto* ok = new QToolButton(effects);
    ok->setObjectName("SpeedButton14");
    ok->setText("OK");
    ok->setToolTip("Start of effect from the marked image");
    connect(ok, &QToolButton::clicked, this, &TAnimationForm::SpeedButton14Click);
    el->addWidget(effects_, 0, 0, 1, 3);
    el->addWidget(new QLabel("Step", effects), 1, 0);
    el->addWidget(stepEdit_, 1, 1);
    el->addWidget(ok, 1, 2);
    groups->addWidget(effects);

    // The frame list and the view.
    auto* split = new QSplitter(this);
    CheckList = new QListWidget(split);
    CheckList->setObjectName("CheckList");
    CheckList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_ = new TAnimationView(split);
    // The filter sits on the label, not on the scroll area, so a press position is already in
    // image pixels.
    view_->label->installEventFilter(this);
    split->addWidget(CheckList);
    split->addWidget(view_);
    split->setSizes({kWindowWidth / 4, kWindowWidth * 3 / 4});
    split->setChildrenCollapsible(false);
    CheckList->setMinimumWidth(kWindowWidth / 100);
    outer->addWidget(split, 1);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar");
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(12);
    progress_->hide();
    outer->addWidget(progress_);

    connect(CheckList, &QListWidget::itemSelectionChanged, this, &TAnimationForm::CheckListClick);
    connect(CheckList, &QListWidget::itemDoubleClicked, this, &TAnimationForm::CheckListDblClick);
    // itemChanged also fires while RefreshList builds items and sets their check states. The
    // syncing_ guard ignores those, so only user toggles reach the model.
    connect(CheckList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!syncing_) {
            model_.SetTicked(CheckList->row(item), item->checkState() == Qt::Checked);
            UpdateButtons();
        }
    });
    // Either canvas spin writes both values to the model, then redraws. ShowFrame returns at once
    // when there is no valid current frame.
    auto canvas = [this] {
        if (syncing_)
            return;
        model_.SetCanvas(SpinEdit2->value(), SpinEdit3->value());
        ShowFrame(model_.Current());
    };
    connect(SpinEdit2, &QSpinBox::valueChanged, this, canvas);
    connect(SpinEdit3, &QSpinBox::valueChanged, this, canvas);
    // Offsets belong to the current frame, so nothing is written while the sequence is empty.
    auto offsets = [this] {
        if (syncing_ || model_.Count() == 0)
            return;
        model_.SetOffsets(model_.Current(), SpinEdit6->value(), SpinEdit7->value());
        ShowFrame(model_.Current());
    };
    connect(SpinEdit6, &QSpinBox::valueChanged, this, offsets);
    connect(SpinEdit7, &QSpinBox::valueChanged, this, offsets);
    connect(Edit7, &QLineEdit::textChanged, this, [this](const QString& t) { model_.SetGifDelayText(t.toStdString()); });
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& t) { model_.SetAviDelayText(t.toStdString()); });
    connect(&ViewTimer, &QTimer::timeout, this, &TAnimationForm::ViewTimerTimer);

    // The GIF codec needs its LZW coders.
    InstallDefaultCoders();
    // Colours the swatch from the model's initial background. RefreshList then shows the empty
    // state and sets the buttons.
    Panel2->setPalette(QPalette(ToColor(model_.Background)));
    RefreshList();
}

TAnimationForm::~TAnimationForm() { ViewTimer.stop(); }

// Buttons are children of the form with an object name, which is how button() and UpdateButtons
// find them later. A null slot leaves the button unconnected.
QToolButton* TAnimationForm::AddButton(const QString& name, const QString& caption, const QString& hint,
                                       void (TAnimationForm::*slot)())
{
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    if (slot)
        connect(b, &QToolButton::clicked, this, slot);
    return b;
}

QToolButton* TAnimationForm::button(const QString& objectName) const
{
    return findChild<QToolButton*>(objectName);
}

QImage TAnimationForm::shownImage() const { return shown_; }

void TAnimationForm::closeEvent(QCloseEvent* e)
{
    // Closing only hides the window; the sequence stays.
    StopPreview();
    hide();
    e->ignore();
}

// Consumes two events: a double-click on the swatch, and a press on the image, but only while Pick
// is down. Everything else goes to the default handler.
bool TAnimationForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Panel2 && e->type() == QEvent::MouseButtonDblClick) {
        Panel2DblClick();
        return true;
    }
    if (watched == view_->label && e->type() == QEvent::MouseButtonPress && pick_->isChecked()) {
        PickBackground(static_cast<QMouseEvent*>(e)->position().toPoint());
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// ------------------------------------------------------------------ display

void TAnimationForm::RefreshList()
{
    // Rebuilds every item under syncing_, so setting check and selection state does not call back
    // into the model. Labels are 1-based.
    syncing_ = true;
    CheckList->clear();
    for (int i = 0; i < model_.Count(); ++i) {
        auto* item = new QListWidgetItem(QString("Image %1").arg(i + 1), CheckList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(model_.Ticked(i) ? Qt::Checked : Qt::Unchecked);
        item->setSelected(model_.Selected(i));
    }
    syncing_ = false;
    ShowCanvasControls();
    if (model_.Count() > 0)
        ShowFrame(model_.Current());
    else {
        // With no frames, a null shown_ makes PickBackground ignore clicks. The view gets a 1x1
        // placeholder, and the size labels go back to ".".
        shown_ = QImage();
        view_->show(QImage(1, 1, QImage::Format_RGB32));
        frameWidth_->setText(".");
        frameHeight_->setText(".");
    }
    UpdateButtons();
}

void TAnimationForm::ShowCanvasControls()
{
    syncing_ = true;
    SpinEdit2->setValue(model_.AnimWidth);
    SpinEdit3->setValue(model_.AnimHeight);
    syncing_ = false;
}

// Out-of-range k, including -1 on an empty model, does nothing. The offset spins are set under
// syncing_ so the offsets handler does not write them back. The size labels show the frame
// bitmap's own size, not the canvas size.
void TAnimationForm::ShowFrame(int k)
{
    if (k < 0 || k >= model_.Count())
        return;
    shown_ = ToQImage(model_.Compose(k));
    view_->show(shown_);
    const TAnimFrame& f = model_.Frame(k);
    syncing_ = true;
    SpinEdit6->setValue(f.offsetX);
    SpinEdit7->setValue(f.offsetY);
    syncing_ = false;
    frameWidth_->setText(QString::number(f.bitmap.Width()));
    frameHeight_->setText(QString::number(f.bitmap.Height()));
}

// Save and export need at least one ticked frame. Moving and transitions need at least two frames.
// A preview button stays enabled while checked, so a running preview can still be stopped after
// every tick is cleared.
void TAnimationForm::UpdateButtons()
{
    const int n = model_.Count();
    const bool anyTicked = !model_.TickedLines().empty();
    const std::pair<const char*, bool> states[] = {
        {"SpeedButton2", anyTicked},  {"SpeedButton15", anyTicked}, {"SpeedButton12", n > 0},
        {"SpeedButton13", n > 0},     {"SpeedButton16", n > 0},     {"SpeedButton17", n > 0},
        {"SpeedButton6", n > 1},      {"SpeedButton7", n > 1},      {"SpeedButton11", n > 0},
        {"SpeedButton5", n > 0},      {"SpeedButton14", n > 1},
    };
    for (const auto& [name, on] : states)
        if (QToolButton* b = button(name))
            b->setEnabled(on);
    gifPreview_->setEnabled(anyTicked || gifPreview_->isChecked());
    aviPreview_->setEnabled(anyTicked || aviPreview_->isChecked());
}

// Returns true only when the Full warning was shown; callers refresh only on false.
bool TAnimationForm::WarnIfFull(TAnimationModel::TResult r, const QString& text)
{
    if (r != TAnimationModel::TResult::Full)
        return false;
    prompts_.Warning(this, text);
    return true;
}

// Hides the bar once value reaches maximum. processEvents keeps the window painting during long
// loops. It always returns true.
bool TAnimationForm::Busy(int value, int maximum)
{
    progress_->setMaximum(maximum);
    progress_->setValue(value);
    progress_->setVisible(value < maximum);
    QApplication::processEvents();
    return true;
}

// ------------------------------------------------------------------ commands

void TAnimationForm::SpeedButton8Click()
{
    // Checks the frame limit before reading anything. Both readers receive the model background
    // and fill `gif` with frames, delays and the screen size.
    const QString path = prompts_.OpenFileName(this, "Import GIF", "GIF and WebP files (*.gif *.webp)");
    if (path.isEmpty())
        return;
    if (model_.Count() >= TAnimationModel::kMaxFrames) {
        prompts_.Warning(this, animtext::kTooMany);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TGifAnimationFrames gif;
    std::string error;
    // Animated WebP files come in the same way.
    const bool webp = IsWebpName(path.toStdString());
    const bool read = webp ? ReadWebpAnimationFile(path.toStdString(), model_.Background, gif, error)
                           : ReadGifAnimation(path.toStdString(), model_.Background, gif, error);
    QApplication::restoreOverrideCursor();
    if (!read) {
        prompts_.Error(this, "Import GIF",
                       QString::fromStdString(std::string(webp ? "The WebP file" : "The GIF file") +
                                              " cannot be read: " + error));
        return;
    }
    const int n = int(gif.frames.size());
    if (!WarnIfFull(model_.AppendFrames(std::move(gif.frames), gif.delaysMs, gif.screenWidth, gif.screenHeight),
                    animtext::kTooMany)) {
        // Busy(n, n) only makes sure the progress bar is hidden.
        Busy(n, n);
        RefreshList();
    }
}

void TAnimationForm::SpeedButton2Click() { SaveGif(); }

// Frame metadata goes into JSON, and the bitmaps go into `pictures` in the same order.
// RestoreRecovered rejects a mismatch between the two counts.
RecoverySnapshot TAnimationForm::TakeRecoverySnapshot() const
{
    RecoverySnapshot s;
    s.kind = "animation";
    s.name = windowTitle();
    QJsonArray frames;
    for (int k = 0; k < model_.Count(); ++k) {
        const TAnimFrame& f = model_.Frame(k);
        frames.append(QJsonObject{{"x", f.offsetX}, {"y", f.offsetY}, {"delay", f.delayMs}, {"ticked", model_.Ticked(k)}});
        s.pictures.push_back(f.bitmap);
    }
    s.info["frames"] = frames;
    s.info["width"] = model_.AnimWidth;
    s.info["height"] = model_.AnimHeight;
    // Packs the colour as 0xRRGGBB. For example, r=255, g=128, b=0 gives 0xFF8000.
    s.info["background"] = int((model_.Background.r << 16) | (model_.Background.g << 8) | model_.Background.b);
    s.info["gifDelay"] = model_.GifDelay;
    s.info["aviDelay"] = model_.AviDelay;
    return s;
}

bool TAnimationForm::RestoreRecovered(RecoveredEntry& entry)
{
    // Needs at least one picture and exactly one JSON entry per picture; otherwise nothing is
    // changed.
    const QJsonArray frames = entry.info["frames"].toArray();
    if (entry.pictures.empty() || frames.size() != qsizetype(entry.pictures.size()))
        return false;
    StopPreview();
    std::vector<TAnimFrame> restored;
    std::vector<bool> ticks;
    for (qsizetype k = 0; k < frames.size(); ++k) {
        const QJsonObject f = frames[k].toObject();
        TAnimFrame frame{std::move(entry.pictures[size_t(k)])};
        frame.bitmap.ConvertToRgb24();
        frame.offsetX = f["x"].toInt();
        frame.offsetY = f["y"].toInt();
        frame.delayMs = f["delay"].toInt();
        restored.push_back(std::move(frame));
        // A frame with no "ticked" key comes back ticked.
        ticks.push_back(f["ticked"].toBool(true));
    }
    model_.Restore(std::move(restored), ticks);
    model_.SetCanvas(entry.info["width"].toInt(), entry.info["height"].toInt());
    // A missing background key gives 0xFFFFFF. The shifts plus uint8_t truncation unpack it into
    // 255, 255, 255.
    const int bg = entry.info["background"].toInt(0xFFFFFF);
    model_.Background = MakeRGB(uint8_t(bg >> 16), uint8_t(bg >> 8), uint8_t(bg));
    model_.GifDelay = entry.info["gifDelay"].toInt(100);
    model_.AviDelay = entry.info["aviDelay"].toInt(100);
    Panel2->setPalette(QPalette(ToColor(model_.Background)));
    Edit7->setText(QString::number(model_.GifDelay));
    Edit1->setText(QString::number(model_.AviDelay));
    RefreshList();
    // Never saved: it stays changed.
    savedRevision_ = UINT64_MAX;
    return true;
}

// An empty sequence never counts as modified, whatever its revision.
bool TAnimationForm::Modified() const { return model_.Count() > 0 && model_.Revision() != savedRevision_; }

// Saving goes through SaveGif, so a cancelled file dialog or a failed write returns false, just as
// Cancel does.
bool TAnimationForm::MaySaveChanges()
{
    if (!Modified())
        return true;
    switch (prompts_.SaveChanges(this, "Save changes to the animation?")) {
    case SaveAnswer::Discard: return true;
    case SaveAnswer::Cancel: return false;
    case SaveAnswer::Save: break;
    }
    return SaveGif();
}

// Only ticked frames are composed. Delay i is looked up by the row lines[i], which pairs each
// composed frame with its row by position. `list` points into `frames`, which outlives the write.
bool TAnimationForm::SaveGif()
{
    const std::vector<int> lines = model_.TickedLines();
    if (lines.empty())
        return false;
    const QString path =
        prompts_.SaveFileName(this, "Save GIF", "GIF files (*.gif);;WebP files (*.webp)", "animation.gif");
    if (path.isEmpty())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<TImageBitmap> frames = model_.ComposeTicked();
    std::vector<const TImageBitmap*> list;
    std::vector<int> delays;
    for (size_t i = 0; i < frames.size(); ++i) {
        list.push_back(&frames[i]);
        delays.push_back(model_.GifFrameDelay(lines[i]));
    }
    std::string error;
    // A ".webp" name saves an animated WebP with the same frames and times.
    const bool webp = IsWebpName(path.toStdString());
    // An empty composition counts as a failure and reports the error text, which is left empty
    // here.
    const bool ok = !frames.empty() && (webp ? WriteWebpAnimationFile(path.toStdString(), list, delays, error)
                                             : WriteGifAnimation(path.toStdString(), list, delays, 0, error));
    QApplication::restoreOverrideCursor();
    if (!ok) {
        prompts_.Error(this, "Save GIF",
                       QString::fromStdString(std::string(webp ? "The WebP file" : "The GIF file") +
                                              " cannot be saved: " + error));
        return false;
    }
    // Records the revision, so Modified is false until the model changes again.
    savedRevision_ = model_.Revision();
    emit saved();
    return true;
}

// Unlike Save GIF, every frame gets the single AviDelay. A successful export also clears Modified.
void TAnimationForm::SpeedButton15Click()
{
    if (model_.TickedLines().empty())
        return;
    const QString path = prompts_.SaveFileName(this, "Export AVI", "AVI files (*.avi)", "animation.avi");
    if (path.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::vector<TImageBitmap> frames = model_.ComposeTicked();
    std::vector<const TImageBitmap*> list;
    for (const TImageBitmap& f : frames)
        list.push_back(&f);
    std::string error;
    const bool ok = !frames.empty() && WriteAviAnimation(path.toStdString(), list, model_.AviDelay, error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        prompts_.Error(this, "Export AVI", QString::fromStdString("The AVI file cannot be saved: " + error));
        return;
    }
    savedRevision_ = model_.Revision();
    emit saved();
}

void TAnimationForm::SpeedButton12Click()
{
    if (!WarnIfFull(model_.Duplicate(), animtext::kTooMany))
        RefreshList();
}

// Needs an existing frame and an image on the clipboard. A failed FromQImage conversion gives the
// same warning.
void TAnimationForm::SpeedButton13Click()
{
    const QMimeData* m = QApplication::clipboard()->mimeData();
    TImageBitmap b;
    if (model_.Count() == 0 || !m || !m->hasImage() || !FromQImage(QApplication::clipboard()->image(), b)) {
        prompts_.Warning(this, animtext::kNoClipboard);
        return;
    }
    model_.Paste(std::move(b));
    RefreshList();
}

void TAnimationForm::SpeedButton16Click()
{
    model_.TickAll(true);
    RefreshList();
}

void TAnimationForm::SpeedButton17Click()
{
    model_.TickAll(false);
    RefreshList();
}

// MoveUp and MoveDown report whether anything moved; the list is rebuilt only then.
void TAnimationForm::SpeedButton6Click()
{
    if (model_.MoveUp())
        RefreshList();
}

void TAnimationForm::SpeedButton7Click()
{
    if (model_.MoveDown())
        RefreshList();
}

// Checks the limit before the dialog opens. After sorting, files are added one by one, and adding
// stops at the first Full result. Unreadable files are collected with their error text and
// reported together after the single RefreshList.
void TAnimationForm::SpeedButton9Click()
{
    if (model_.Count() >= TAnimationModel::kMaxFrames) {
        prompts_.Warning(this, animtext::kTooMany);
        return;
    }
    QStringList paths = prompts_.OpenFileNames(this, "Add image", AddImageFilter());
    if (paths.isEmpty())
        return;
    // In name order, numbers by their value ("f2" before "f10").
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return NaturalLess(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    QStringList unread;
    bool full = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& path : paths) {
        TImageIO io;
        io.LoadImage(path.toStdString());
        // An aborted load or an empty bitmap counts as unreadable.
        if (io.Aborting || io.Bitmap()->Empty()) {
            unread << QString("%1: %2").arg(QFileInfo(path).fileName(), QString::fromStdString(io.ErrorText));
            continue;
        }
        if (model_.AddImageAfter(std::move(*io.Bitmap())) == TAnimationModel::TResult::Full) {
            full = true;
            break;
        }
    }
    QApplication::restoreOverrideCursor();
    RefreshList();
    if (full)
        prompts_.Warning(this, animtext::kTooMany);
    if (!unread.isEmpty())
        prompts_.Error(this, "Add image", "The image cannot be read: " + unread.join("\n"));
}

void TAnimationForm::SpeedButton10Click()
{
    if (!WarnIfFull(model_.AddEmpty(), animtext::kTooMany))
        RefreshList();
}

// Needs at least one selected row and a confirmation. The preview is stopped because its row
// indices would outlast the deleted frames.
void TAnimationForm::SpeedButton11Click()
{
    bool any = false;
    for (int i = 0; i < model_.Count(); ++i)
        any = any || model_.Selected(i);
    if (!any || !prompts_.Confirm(this, animtext::kDeleteSome))
        return;
    StopPreview();
    model_.DeleteSelected();
    RefreshList();
}

void TAnimationForm::SpeedButton5Click()
{
    if (model_.Count() == 0 || !prompts_.Confirm(this, animtext::kDeleteAll))
        return;
    StopPreview();
    model_.DeleteAll();
    // RefreshList on an empty model does not touch the offset spins, so they are reset here under
    // syncing_.
    syncing_ = true;
    SpinEdit6->setValue(0);
    SpinEdit7->setValue(0);
    syncing_ = false;
    RefreshList();
}

void TAnimationForm::SpeedButton14Click()
{
    // The bar runs over steps + 1 units; for example, step 10 gives a maximum of 11. Busy(total,
    // total) hides the bar afterwards. The list is rebuilt only for a Done result.
    const int total = stepEdit_->value() + 1;
    const auto r = model_.Transition(TTransition(effects_->currentIndex()), stepEdit_->value(),
                                     [&](int done) { return Busy(done, total); });
    Busy(total, total);
    if (!WarnIfFull(r, animtext::kTooMany) && r == TAnimationModel::TResult::Done)
        RefreshList();
}

// Copies every row's selection into the model. The model then decides which frame is current.
// Ignored while the form itself sets selections.
void TAnimationForm::CheckListClick()
{
    if (syncing_)
        return;
    for (int i = 0; i < CheckList->count(); ++i)
        model_.SetSelected(i, CheckList->item(i)->isSelected());
    ShowCanvasControls();
    ShowFrame(model_.Current());
}

// Opens the current frame as a new document by way of the clipboard, replacing what it held. The
// caption "Image<k+1>" matches the list label.
void TAnimationForm::CheckListDblClick()
{
    if (!frame_ || model_.Count() == 0)
        return;
    const int k = model_.Current();
    QApplication::clipboard()->setImage(ToQImage(model_.Frame(k).bitmap));
    frame_->NewFromClipboard1Click();
    if (TEditForm* doc = frame_->ActiveEditForm())
        doc->setCaption(QString("Image%1").arg(k + 1));
}

// A cancelled picker leaves the background unchanged. The frame is redrawn because composition
// uses the background.
void TAnimationForm::Panel2DblClick()
{
    const std::optional<QColor> c = prompts_.PickColor(this, ToColor(model_.Background));
    if (!c)
        return;
    model_.Background = MakeRGB(uint8_t(c->red()), uint8_t(c->green()), uint8_t(c->blue()));
    Panel2->setPalette(QPalette(*c));
    ShowFrame(model_.Current());
}

// pos is in label coordinates, which equal image pixels. Clicks outside the image, or on the empty
// placeholder, are ignored.
void TAnimationForm::PickBackground(const QPoint& pos)
{
    if (shown_.isNull() || !shown_.rect().contains(pos))
        return;
    const QColor c = shown_.pixelColor(pos);
    model_.Background = MakeRGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
    Panel2->setPalette(QPalette(c));
    ShowFrame(model_.Current());
}

// Checks that the whole batch fits before adding any frame, so the batch is added completely or
// not at all. Inserting C, then B, then A at the same position leaves A, B, C. The bar counts from
// 1 to n.
bool TAnimationForm::InsertFrames(std::vector<TImageBitmap> frames, const QString& fullWarning)
{
    if (model_.Count() + int(frames.size()) > TAnimationModel::kMaxFrames) {
        prompts_.Warning(this, fullWarning);
        return false;
    }
    // From the last to the first, each at the current position: they end up
    // in their own order.
    const int n = int(frames.size());
    for (int i = n - 1; i >= 0; --i) {
        model_.AddImage(std::move(frames[size_t(i)]));
        Busy(n - i, n);
    }
    RefreshList();
    return true;
}

// ------------------------------------------------------------------ preview

void TAnimationForm::SpeedButton200Click(bool down)
{
    if (!down) {
        if (previewGif_)
            StopPreview();
        return;
    }
    StartPreview(true);
}

void TAnimationForm::SpeedButton201Click(bool down)
{
    if (!down) {
        if (!previewGif_)
            StopPreview();
        return;
    }
    StartPreview(false);
}

// Turns the other preview off under a blocker so its slot does not run, and stops the timer before
// switching mode. GIF preview refuses more than kMaxFrames ticked rows with a warning. Playback
// works on a copy of the ticked rows. The first frame shows at once rather than after one
// interval.
void TAnimationForm::StartPreview(bool gif)
{
    QToolButton* mine = gif ? gifPreview_ : aviPreview_;
    QToolButton* other = gif ? aviPreview_ : gifPreview_;
    {
        // At most one of the two is down.
        const QSignalBlocker block(other);
        other->setChecked(false);
    }
    ViewTimer.stop();
    previewGif_ = gif;
    std::vector<int> lines = model_.TickedLines();
    if (gif && int(lines.size()) > TAnimationModel::kMaxFrames)
        prompts_.Warning(this, animtext::kGifTooMany);
    if (lines.empty() || (gif && int(lines.size()) > TAnimationModel::kMaxFrames)) {
        // Nothing to play: the toggle comes back up.
        const QSignalBlocker block(mine);
        mine->setChecked(false);
        return;
    }
    previewFrames_ = std::move(lines);
    previewAt_ = 0;
    previewShown_ = -1;
    model_.ClearSelection();
    CheckList->clearSelection();
    ViewTimer.start(gif ? model_.GifFrameDelay(previewFrames_[0]) : model_.AviDelay);
    ViewTimerTimer();
}

// The blockers keep the unchecking from re-entering the toggle slots. previewFrames_ is kept; the
// next StartPreview replaces it.
void TAnimationForm::StopPreview()
{
    ViewTimer.stop();
    const QSignalBlocker a(gifPreview_), b(aviPreview_);
    gifPreview_->setChecked(false);
    aviPreview_->setChecked(false);
}

// Wraps to the first ticked row so playback loops. It stops when a row index is past the end after
// frames were removed. The list selection moves under syncing_, and SelectOnly mirrors it in the
// model. The interval set afterwards is the delay of the frame just shown: with delays 100 and
// 500, frame 0 stays 100 ms and frame 1 stays 500 ms.
void TAnimationForm::ViewTimerTimer()
{
    if (previewFrames_.empty())
        return;
    if (previewAt_ >= previewFrames_.size())
        previewAt_ = 0;
    const int k = previewFrames_[previewAt_];
    if (k >= model_.Count()) {
        StopPreview();
        return;
    }
    syncing_ = true;
    if (previewShown_ >= 0 && previewShown_ < CheckList->count())
        CheckList->item(previewShown_)->setSelected(false);
    CheckList->item(k)->setSelected(true);
    syncing_ = false;
    model_.SelectOnly(k);
    previewShown_ = k;
    ShowFrame(k);
    ++previewAt_;
    // Each frame stays for its own time.
    ViewTimer.setInterval(previewGif_ ? model_.GifFrameDelay(k) : model_.AviDelay);
}

} // namespace vt::editor
