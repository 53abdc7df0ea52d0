/*
 * Builds and runs the main frame window: a multi-document workspace of TEditForm windows, the
 * menus and toolbar, the left tool panel with its option sub-panels and colour swatches, and the
 * status bar. Menu and toolbar actions are registered by object name in actions_, and the document
 * command handlers look up the active document, forward to it and return when there is none. A 200
 * ms timer reads the active document and the tool panel into a PollInput, passes it to
 * PollCommands and applies the returned enabled states, visible option panel and mouse mode. The
 * frame also keeps the recent-files list, offers recovery of unsaved work and asks every changed
 * document before it closes.
 */
#include "frameform.h"

#include "editor/dialogs/dialogs.h"
#include "editor/dialogs/textform.h"
#include "systemclipboard.h"
#include "bitmapops.h"
#include "editor/dialogs/printform.h"
#include "editor/dialogs/saveprmform.h"
#include "platform/hostpaths.h"
#include "views/bitmapimage.h"
#include "views/imageview.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QApplication>
#include <functional>
#include <tuple>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vt::editor {

namespace {

// Converts the std::string results of the shared helpers (zoom texts, captions, dialog filters) to
// QString, reading them as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }


// Width of the left tool panel; the tool buttons sit two per row at 30 px steps inside it, and
// each option sub-panel is 62 px wide.
constexpr int kToolPanelWidth = 64;
// Vertical position shared by every option sub-panel. They overlap at this spot, and ApplyPoll
// shows at most one, below the Video and Animation buttons, which end at 212 px.
constexpr int kSubPanelTop = 220;

// One row per tool button: the tool it selects, its name (the tooltip and, without spaces, the
// object name), the glyph drawn when the theme has no icon, and the freedesktop icon name tried
// first.
struct ToolInfo {
    Tool tool;
    const char* name;
    const char* glyph;
    const char* theme;
    // What the tool does, for the status bar.
    const char* hint;
};
// The tool buttons in panel order; position i puts a button in column i % 2 and row i / 2.
// toolButton and currentTool search this table, so a Tool missing from it has no button and
// toolButton returns null for it.
const ToolInfo kTools[kToolCount] = {
    {Tool::Select, "Select", "\u2b1a", "edit-select", "Select: drag to select a part of the image"},
    {Tool::ArtDraw, "Art Draw", "\u2712", "draw-freehand", "Art Draw: drag to draw a patterned line or rectangle"},
    {Tool::Brush, "Brush", "\u270e", "draw-brush", "Brush: drag to paint with the foreground color"},
    {Tool::Fill, "Fill", "\u25a7", "color-fill", "Fill: click to fill (right button: background color)"},
    {Tool::Eraser, "Eraser", "\u232b", "draw-eraser", "Eraser: drag to paint with the background color"},
    {Tool::Spray, "Spray", "\u2058", "draw-spray", "Spray: drag to spray the foreground color"},
    {Tool::EyeDropper, "Eye Dropper", "\u2295", "color-picker",
     "Eye Dropper: click to pick the foreground color (right button: background)"},
    {Tool::Text, "Text", "A", "draw-text", "Text: click where the text starts"},
    {Tool::Line, "Line", "\u2571", "draw-line", "Line: drag to draw a line (Shift: straight angles)"},
    {Tool::Rectangle, "Rectangle", "\u25ad", "draw-rectangle", "Rectangle: drag to draw (Shift: square)"},
    {Tool::Ellipse, "Ellipse", "\u25ef", "draw-ellipse", "Ellipse: drag to draw (Shift: circle)"},
    {Tool::Crop, "Crop", "\u2702", "transform-crop", "Crop: drag a rectangle, then crop to it"},
};

// Makes a flat 30 x 24 button whose hint serves as both tooltip and status tip; the status tip
// reaches the hint panel through TFrameForm::event.
QToolButton* SmallButton(QWidget* parent, const QString& glyph, const QString& hint, bool checkable)
{
    auto* b = new QToolButton(parent);
    b->setText(glyph);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setFixedSize(30, 24);
    return b;
}

// A glyph drawn as an icon: the fallback when the desktop theme has none.
QIcon DrawnIcon(const QString& glyph)
{
    // Renders the glyph at 16, 24 and 32 px so Qt can pick the nearest size wherever the icon is
    // used.
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont f = p.font();
        // A glyph of more than two UTF-16 units is a short word and gets a smaller font: at 24 px
        // a one-character glyph is set 18 px high, a three-character word 9 px.
        f.setPixelSize(glyph.size() > 2 ? size * 2 / 5 : size * 3 / 4);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(40, 60, 90));
        p.drawText(pm.rect(), Qt::AlignCenter, glyph);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// Drawn pictures for the commands whose symbols fonts rarely carry: pages
// for copy, a clipboard for paste, a printer; "sel" adds a dashed box.
QIcon PaintedIcon(const QString& kind)
{
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes below are laid out on a 24-unit square; scaling by size / 24 fits them to
        // each pixmap, so at 16 px every coordinate shrinks to two thirds.
        p.scale(size / 24.0, size / 24.0);
        const QColor ink(40, 60, 90);
        p.setPen(QPen(ink, 1.6));
        p.setBrush(Qt::white);
        // Kinds starting with copy (copy and copysel) and duplicate draw two overlapping pages;
        // duplicate adds a plus sign on the front page.
        if (kind.startsWith("copy") || kind == "duplicate") {
            p.drawRect(QRectF(3, 3, 12, 14));
            p.drawRect(QRectF(8, 7, 12, 14));
            if (kind == "duplicate") {
                p.drawLine(QPointF(14, 11), QPointF(14, 17));
                p.drawLine(QPointF(11, 14), QPointF(17, 14));
            }
        } else if (kind.startsWith("paste")) {
            p.drawRect(QRectF(4, 4, 16, 18));
            p.setBrush(ink);
            p.drawRect(QRectF(8, 2, 8, 4));
        } else if (kind == "print") {
            p.drawRect(QRectF(7, 3, 10, 7));
            p.setBrush(QColor(200, 205, 215));
            p.drawRect(QRectF(3, 9, 18, 8));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(7, 14, 10, 7));
        }
        // Tested after the base shape, so copysel and pastesel get the copy or paste picture with
        // the red dashed selection box drawn on top.
        if (kind.endsWith("sel")) {
            p.setPen(QPen(QColor(200, 40, 40), 1.6, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(10, 11, 8, 8));
        }
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// The desktop theme's icon of that freedesktop name, else the drawn glyph
// (or picture, for a glyph that starts with '@').
QIcon ToolIcon(const char* themeName, const QString& glyph)
{
    // The fallback is built even when the theme has the icon, because fromTheme takes it as an
    // argument; a glyph such as @print selects PaintedIcon with the kind print.
    const QIcon drawn = glyph.startsWith('@') ? PaintedIcon(glyph.mid(1)) : DrawnIcon(glyph);
    return QIcon::fromTheme(QString::fromLatin1(themeName), drawn);
}

// A brush tip's stamp, drawn as it paints.
QIcon TipIcon(int tip)
{
    // Stamps tip number tip in black at the centre (7, 7) of a white 15 x 15 canvas with the same
    // PaintSession::Stamp call the brush uses, so the button shows the tip's own shape.
    TImageBitmap b;
    b.Allocate(15, 15, TPixelFormat::Rgb24);
    FillBitmap(b, MakeRGB(255, 255, 255));
    PaintCanvas canvas(b, nullptr);
    PaintSession::Stamp(canvas, tip, 7, 7, MakeRGB(0, 0, 0));
    QImage image = ToQImage(b).convertToFormat(QImage::Format_ARGB32);
    // Every pure white pixel becomes transparent, leaving only the stamped pixels visible on the
    // button; any other colour stays opaque.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(255, 255, 255))
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return QIcon(QPixmap::fromImage(image));
}

// A row of mutually exclusive buttons in a small panel; the first is down.
std::vector<QToolButton*> ExclusiveButtons(QWidget* panel, QGridLayout* grid, int firstRow, int columns,
                                           const QStringList& hints, const QStringList& glyphs)
{
    // The group is parented to the panel so it lives as long as the buttons; each button's id is
    // its index, which checkedId later returns as the option value.
    auto* group = new QButtonGroup(panel);
    group->setExclusive(true);
    std::vector<QToolButton*> out;
    for (int i = 0; i < hints.size(); ++i) {
        // Without a glyph for index i the button shows the number i + 1; the brush panel relies on
        // this and then swaps the text for an icon.
        QToolButton* b = SmallButton(panel, glyphs.value(i, QString::number(i + 1)), hints[i], true);
        // The buttons share a 60 px row: two columns make them 30 px wide, three make them 20 px;
        // a button goes to row firstRow + i / columns and column i % columns.
        b->setFixedSize(60 / columns, 20);
        group->addButton(b, i);
        grid->addWidget(b, firstRow + i / columns, i % columns);
        out.push_back(b);
    }
    // Precondition: hints is not empty. The first button starts down so the group begins with a
    // checked id.
    out.front()->setChecked(true);
    return out;
}

// A 60 px wide spin box for the option panels, limited to lo..hi, with its hint as tooltip and
// status tip.
QSpinBox* PanelSpin(QWidget* parent, int lo, int hi, int value, const QString& hint)
{
    auto* s = new QSpinBox(parent);
    s->setRange(lo, hi);
    s->setValue(value);
    s->setToolTip(hint);
    s->setStatusTip(hint);
    s->setFixedWidth(60);
    return s;
}

// The 51 x 51 tile behind the splash and the About box.
QPixmap Tile()
{
    // Loaded from the program's Qt resources; when that resource is missing, a 51 x 51 square of
    // the same colour as the workspace background is used.
    QPixmap pm(":/ostravia/fon.png");
    if (pm.isNull()) {
        pm = QPixmap(51, 51);
        pm.fill(QColor(192, 220, 192));
    }
    return pm;
}

class TAboutBox : public QDialog {
public:
    // Fixed layout: the picture spans the three rows of column 0, while the name, version and OK
    // button stack in column 1.
    explicit TAboutBox(QWidget* parent) : QDialog(parent)
    {
        setObjectName("AboutBox");
        setWindowTitle("About");
        setFixedSize(462, 396);
        auto* grid = new QGridLayout(this);
        picture_ = new QLabel(this);
        picture_->setFixedSize(230, 300);
        picture_->setFrameShape(QFrame::Panel);
        picture_->setFrameShadow(QFrame::Sunken);
        picture_->setAlignment(Qt::AlignCenter);
        grid->addWidget(picture_, 0, 0, 3, 1);
        auto* name = new QLabel("Ostravia", this);
        QFont f = name->font();
        f.setPointSize(f.pointSize() * 2);
        f.setBold(true);
        name->setFont(f);
        grid->addWidget(name, 0, 1);
        grid->addWidget(new QLabel("Version  5.5", this), 1, 1);
        auto* ok = new QPushButton("OK", this);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        grid->addWidget(ok, 2, 1, Qt::AlignBottom | Qt::AlignRight);
    }

protected:
    // The splash picture is loaded only while the box is shown and cleared again on hide, so the
    // label holds no pixmap while the box is hidden.
    void showEvent(QShowEvent* e) override
    {
        picture_->setPixmap(QPixmap(":/ostravia/splash.jpg"));
        QDialog::showEvent(e);
    }
    void hideEvent(QHideEvent* e) override
    {
        picture_->clear();
        QDialog::hideEvent(e);
    }
    // Tiles the background: 10 columns by 8 rows of 51 px cover 510 x 408, more than the fixed 462
    // x 396 size, so no edge is left bare.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPixmap tile = Tile();
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < 8; ++y)
                p.drawPixmap(x * 51, y * 51, tile);
    }

private:
    QLabel* picture_;
};

// The usual colours, one click away: the left button sets the foreground
// swatch, the right button the background swatch.
class ColorPalette : public QWidget {
public:
    // Four columns of 14 px cells; with the 16 colours below that makes 4 rows, a 56 x 56 widget.
    static constexpr int kColumns = 4, kCell = 14;
    ColorPalette(QWidget* parent, std::function<void(const QColor&, bool foreground)> pick)
        : QWidget(parent), pick_(std::move(pick))
    {
        setObjectName("ColorPalette");
        const QString hint = "Click: foreground color, right click: background color";
        setToolTip(hint);
        setStatusTip(hint);
        // The row count rounds up: (16 + 3) / 4 = 4 rows, times 14 px.
        setFixedSize(kColumns * kCell, (int(colours().size()) + kColumns - 1) / kColumns * kCell);
    }
    // The palette's colours in cell order, row by row; a function-local static, so it is built
    // once, on first use.
    static const std::vector<QColor>& colours()
    {
        static const std::vector<QColor> c = {
            QColor(0, 0, 0),       QColor(128, 128, 128), QColor(192, 192, 192), QColor(255, 255, 255),
            QColor(255, 0, 0),     QColor(128, 0, 0),     QColor(255, 255, 0),   QColor(128, 128, 0),
            QColor(0, 255, 0),     QColor(0, 128, 0),     QColor(0, 255, 255),   QColor(0, 128, 128),
            QColor(0, 0, 255),     QColor(0, 0, 128),     QColor(255, 0, 255),   QColor(128, 0, 128),
        };
        return c;
    }
    // The cell's centre, in the widget.
    static QPoint cellCentre(int index)
    {
        // Cell index to centre: index 6 lies in column 2, row 1, with its centre at (35, 21).
        return QPoint((index % kColumns) * kCell + kCell / 2, (index / kColumns) * kCell + kCell / 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QColor(90, 90, 90));
        for (size_t i = 0; i < colours().size(); ++i) {
            const QPoint c = cellCentre(int(i));
            p.setBrush(colours()[i]);
            // Each cell is drawn one pixel smaller than its 14 px pitch, so the outlines of
            // neighbouring cells do not overlap.
            p.drawRect(c.x() - kCell / 2, c.y() - kCell / 2, kCell - 1, kCell - 1);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Position to cell: a press at (30, 20) gives column 2, row 1 and index 6; a press right
        // of the grid or past the last colour fails the bounds check and is ignored.
        const int col = int(e->position().x()) / kCell, row = int(e->position().y()) / kCell;
        const int i = row * kColumns + col;
        if (col < 0 || col >= kColumns || i < 0 || i >= int(colours().size()))
            return;
        // Only the left button counts as foreground; the right button, and any other button, sets
        // the background swatch.
        pick_(colours()[size_t(i)], e->button() == Qt::LeftButton);
        e->accept();
    }
    // A right click picks the background colour; no menu of the tool bar.
    void contextMenuEvent(QContextMenuEvent* e) override { e->accept(); }

private:
    // Called with the clicked colour and whether it is meant for the foreground; the frame wires
    // it to its two swatches.
    std::function<void(const QColor&, bool)> pick_;
};

} // namespace

// Without a prompts object the frame makes and owns its own; a given one stays the caller's, and
// since prompts_ keeps the pointer it has to outlive the frame.
TFrameForm::TFrameForm(Prompts* prompts, QWidget* parent) : QMainWindow(parent)
{
    if (!prompts) {
        ownPrompts_ = std::make_unique<Prompts>();
        prompts = ownPrompts_.get();
    }
    prompts_ = prompts;
    // The frame always owns a system clipboard; setClipboard can point clipboard_ at another port,
    // and a null port brings back this one.
    ownClipboard_ = std::make_unique<SystemClipboard>();
    clipboard_ = ownClipboard_.get();
    setObjectName("FrameForm");
    setWindowTitle("Ostravia 5.5");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(1024, 720);
    setWindowIcon(QIcon::fromTheme("ostravia", ToolIcon("applications-graphics", QString::fromUtf8("\u270e"))));

    mdi_ = new QMdiArea(this);
    mdi_->setObjectName("MdiArea");
    mdi_->setBackground(QColor(192, 220, 192));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    setAcceptDrops(true);
    // Activating a document window lets it show its own state in the frame; w is null when no
    // window is active, and then nothing is called.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        if (auto* form = w ? qobject_cast<TEditForm*>(w->widget()) : nullptr)
            form->FormActivate();
    });

    // Menus first, then the tool panel: the poll at the end of this constructor reads ComboBox1,
    // the tool buttons, the option panels and the crop buttons these two build.
    BuildMenus();
    BuildToolPanel();

    // Panel 0 shows the clock the timer updates; panel 1 receives every status tip through event()
    // and stretches over the remaining width.
    status_[0] = new QLabel(this);
    status_[0]->setObjectName("ClockPanel");
    status_[0]->setFixedWidth(61);
    status_[0]->setAlignment(Qt::AlignCenter);
    status_[1] = new QLabel(this);
    status_[1]->setObjectName("HintPanel");
    statusBar()->addWidget(status_[0]);
    statusBar()->addWidget(status_[1], 1);

    // The dialogs live as long as the frame.
    ResampleForm = new TResampleForm(this);
    // The dialogs are children of the frame, so Qt deletes them only after the destructor body,
    // which has already deleted the documents that use them.
    AboutBox = new TAboutBox(this);
    NewForm = new TNew(*prompts_, this);
    ResizeForm = new TResizeForm(this);
    ConvertBWForm = new TConvertBW(*prompts_, this);
    RotateForm = new TRotateForm(this);
    PreviewsDialog = new TPreviewsDialog(this);
    TextForm = new TTextForm(this);
    // The save-parameters dialog is given the frame's saveSettings; the options it confirms are
    // written there.
    SAVEparam = new TSAVEparam(*prompts_, saveSettings, this);
    PrintForm = new TPrintForm(*prompts_, this);

    // Allocates the text bitmap and resets the shared editor state before the first poll reads it.
    FormCreate();
    // The 200 ms tick keeps the clock, recovery polling and the command states current; calling it
    // once right away sets them before the window is first shown.
    Timer1.setInterval(200);
    connect(&Timer1, &QTimer::timeout, this, &TFrameForm::Timer1Timer);
    Timer1.start();
    Timer1Timer();
}

TFrameForm::~TFrameForm()
{
    // Stopped first, so no tick runs against a frame that is being torn down.
    Timer1.stop();
    // FormDestroy: free the text bitmap.
    textBitmap_.Clear();
    // The documents (inside the MDI area, created first) go before the
    // dialogs they use.
    delete mdi_;
    mdi_ = nullptr;
    // A clean end: the recovery entries go with it.
    recovery_.reset();
}

QString TFrameForm::DefaultRecentFilesPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("ostravia/recent");
}

void TFrameForm::EnableRecentFiles(const QString& path)
{
    // Turns the recent list on; until a path is set here, AddRecentFile does nothing.
    recentPath_ = path;
    recent_.clear();
    QFile f(path);
    // A missing or unreadable file leaves the list empty; otherwise each line is a path, blank
    // lines are skipped, repeats dropped and at most kRecentFiles kept in file order.
    if (f.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
            if (recent_.size() < kRecentFiles && !recent_.contains(line))
                recent_ << line;
    FillRecentMenu();
}

void TFrameForm::AddRecentFile(const QString& path)
{
    if (recentPath_.isEmpty() || path.isEmpty())
        return;
    // Stored as an absolute path so that a file opened by a relative name matches its earlier
    // entry.
    const QString full = QFileInfo(path).absoluteFilePath();
    // Move to front: with the list [a, b, c], adding b gives [b, a, c]; a new path goes first and
    // the oldest entry falls off once the list exceeds kRecentFiles.
    recent_.removeAll(full);
    recent_.prepend(full);
    while (recent_.size() > kRecentFiles)
        recent_.removeLast();
    SaveRecentFiles();
    FillRecentMenu();
}

void TFrameForm::SaveRecentFiles() const
{
    // Creates the containing folder on first use. QSaveFile writes a temporary file and replaces
    // the list only on commit, so an interrupted write leaves the old list whole; a file that
    // cannot be opened is skipped without a message.
    QDir().mkpath(QFileInfo(recentPath_).absolutePath());
    QSaveFile f(recentPath_);
    if (f.open(QIODevice::WriteOnly)) {
        f.write((recent_.join('\n') + '\n').toUtf8());
        f.commit();
    }
}

void TFrameForm::FillRecentMenu()
{
    recentMenu_->clear();
    for (int i = 0; i < recent_.size(); ++i) {
        const QString path = recent_[i];
        // The accelerator is the position modulo 10, so entries 1 to 9 get keys 1 to 9 and a tenth
        // entry gets 0; the label shows just the file name, and the full path is in the tips.
        QAction* a = recentMenu_->addAction(QString("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName()));
        a->setObjectName(QString("Recent%1").arg(i + 1));
        a->setToolTip(path);
        a->setStatusTip(path);
        // path is captured by value because the menu is rebuilt on every aboutToShow and the list
        // may change before the action fires.
        connect(a, &QAction::triggered, this, [this, path] {
            if (QFileInfo(path).isFile()) {
                OpenFile(path);
                return;
            }
            // A file that vanished after it was listed is reported and dropped from the stored
            // list; the menu shows the change the next time it opens, since FillRecentMenu runs on
            // aboutToShow.
            prompts_->Warning(this, QString("Cannot open \"%1\": there is no such file.").arg(path));
            recent_.removeAll(path);
            SaveRecentFiles();
        });
    }
    // The submenu is greyed out while the list is empty.
    recentMenu_->menuAction()->setEnabled(!recent_.isEmpty());
}

void TFrameForm::dragEnterEvent(QDragEnterEvent* e)
{
    // Accepts the drag only when at least one URL is an existing local file; otherwise the drag is
    // ignored and Qt delivers no move or drop events to the frame.
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile() && QFileInfo(u.toLocalFile()).isFile()) {
            e->acceptProposedAction();
            return;
        }
}

void TFrameForm::dragMoveEvent(QDragMoveEvent* e)
{
    // Reached only after dragEnterEvent accepted, so any URL payload is enough here.
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TFrameForm::dropEvent(QDropEvent* e)
{
    // Every local file URL is collected whether or not the file exists; OpenCommandLine reports
    // the missing ones.
    QStringList paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            paths << u.toLocalFile();
    if (paths.isEmpty())
        return;
    // The drop is accepted now, but the opening runs later from the event loop, after the drag has
    // ended, because opening can show modal questions.
    e->acceptProposedAction();
    // After the drop has ended: opening may ask questions.
    QTimer::singleShot(0, this, [this, paths] { OpenCommandLine(paths); });
}

void TFrameForm::EnableRecovery(const QString& folder)
{
    // Replaces any earlier recovery object and registers the documents that are already open with
    // the new one.
    recovery_ = std::make_unique<TRecovery>(folder);
    for (TEditForm* d : EditForms())
        recovery_->Add(d);
}

void TFrameForm::OfferRecovery()
{
    if (!recovery_)
        return;
    // Orphans are entries a previous session left behind; e is a non-const reference because the
    // restored picture is moved out of it.
    for (RecoveredEntry& e : recovery_->Orphans()) {
        // The time of the last change is shown in the user's short local format.
        const QString when = QLocale::system().toString(e.time.toLocalTime(), QLocale::ShortFormat);
        const bool restore = prompts_->Confirm(
            this, QString("\"%1\" was not saved when the editor ended unexpectedly (last changed %2). Restore it?")
                      .arg(e.name, when));
        // A document entry is restored only when it holds exactly one picture; a declined entry,
        // and a document entry of any other shape, falls through to Forget and is discarded.
        if (restore && e.kind == "document" && e.pictures.size() == 1) {
            // The window starts with no origin and the recovered name as caption and file name;
            // RestoreRecovered then fills it. When the window cannot be made, continue skips
            // Forget and the entry stays for a later offer.
            TEditForm* d = CreateDocument(std::nullopt, e.name);
            if (!d)
                continue;
            d->RestoreRecovered(std::move(e.pictures[0]), e.info);
            // Kept under this session before the old entry goes.
            recovery_->Flush(d);
        } else if (restore && e.kind == "animation") {
            // An animation entry goes to restoreAnimation; without that callback, or when it
            // returns false, continue skips Forget and the entry is kept.
            if (!restoreAnimation || !restoreAnimation(e))
                continue;
        }
        // Reached after a restore, a refusal, or an entry of any other kind; each of these removes
        // the entry.
        recovery_->Forget(e);
    }
}

void TFrameForm::FormCreate()
{
    // The animation frames and the captured video frames are kept by their
    // own windows, allocated as they are added.
    textBitmap_.Allocate(1, 1, TPixelFormat::Rgb24);
    // Back to the EditorState defaults: 100 % zoom, no selection or undo, and a 320 x 240 RGB
    // white new image at 72 dpi.
    state.Reset();
}

void TFrameForm::closeEvent(QCloseEvent* e)
{
    // Every changed document asks first, before any window closes: the
    // first Cancel (or a failed save) keeps the frame and every document
    // open.
    const QList<TEditForm*> forms = EditForms();
    // Asking every document before closing any of them means that a Cancel halfway leaves all
    // windows as they were.
    for (TEditForm* f : forms) {
        if (!f->MaySaveChanges()) {
            e->ignore();
            return;
        }
    }
    // The animation is a document too.
    if (animationMaySave_ && !animationMaySave_()) {
        e->ignore();
        return;
    }
    // Each form is told the question was answered, so its own closeEvent, reached through
    // closeAllSubWindows, does not ask again.
    for (TEditForm* f : forms)
        f->setCloseAnswered();
    mdi_->closeAllSubWindows();
    // A window that still refused to close keeps the frame open.
    if (!mdi_->subWindowList().isEmpty()) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

bool TFrameForm::event(QEvent* e)
{
    // PanelHint: the current hint goes to panel 1 of the status bar.
    if (e->type() == QEvent::StatusTip) {
        // Status tips from menus, tool buttons and panels go to the hint panel; returning true
        // keeps QMainWindow from also handling them as a temporary status-bar message.
        status_[1]->setText(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

QAction* TFrameForm::AddMenuItem(QMenu* menu, const QString& name, const QString& text, const QString& hint,
                               void (TFrameForm::*slot)())
{
    // Each action is stored in actions_ under its object name, which is how the toolbar, icons,
    // shortcuts and poll find it; a second item with the same name would replace the first entry.
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    // Without a hint the action keeps Qt's default tooltip and has no status tip.
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    // A null slot leaves the connection to the caller, as the Save-as, colour, effect and zoom
    // lists do with lambdas.
    if (slot)
        connect(a, &QAction::triggered, this, slot);
    actions_[name] = a;
    return a;
}

QAction* TFrameForm::action(const QString& name) const
{
    auto it = actions_.find(name);
    // Null for a name never registered; several tables in BuildMenus use the result unchecked, so
    // every name they list must be registered before they run.
    return it == actions_.end() ? nullptr : it->second;
}

void TFrameForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(tr("&File"));
    AddMenuItem(file, "New1", tr("New"), tr("New"), &TFrameForm::New1Click);
    AddMenuItem(file, "NewFromClipboard1", tr("New From Clipboard"), "", &TFrameForm::NewFromClipboard1Click);
    AddMenuItem(file, "Open1", tr("Open"), tr("Open"), &TFrameForm::Open1Click);
    // Open Recent is a submenu filled again each time it opens, so entries removed from the list
    // disappear from it.
    recentMenu_ = file->addMenu(tr("Open Recent"));
    recentMenu_->setObjectName("OpenRecent1");
    connect(recentMenu_, &QMenu::aboutToShow, this, &TFrameForm::FillRecentMenu);
    FillRecentMenu();
    AddMenuItem(file, "Import1", tr("Import AVI"), "", &TFrameForm::Import1Click);
    AddMenuItem(file, "Animation1", tr("Animation"), "", &TFrameForm::Animation1Click);
    AddMenuItem(file, "AcquireImage1", tr("Acquire Image"), "", &TFrameForm::AcquireImage1Click);
    file->addSeparator();
    AddMenuItem(file, "Save1", tr("Save"), tr("Save"), &TFrameForm::Save1Click);
    AddMenuItem(file, "SaveAs1", tr("Save As..."), tr("Save As"), &TFrameForm::SaveAs1Click);
    QMenu* saveAs = file->addMenu(tr("Save as ..."));
    saveAs->setObjectName("Saveas1");
    // The Save-as submenu joins documentMenus_, the menus ApplyPoll enables and disables together
    // through s.documentMenus.
    documentMenus_.push_back(saveAs);
    const std::pair<const char*, const char*> saves[] = {
        {"BMPWindowsBitmap1", QT_TR_NOOP("BMP - Windows Bitmap")},
        {"JPEGBitmapjpg1", QT_TR_NOOP("JPG - JPEG Bitmap")},
        {"GIFCompuServeBitmap1", QT_TR_NOOP("GIF - CompuServe Bitmap")},
        {"IFFBitmaptif1", QT_TR_NOOP("TIF - TIFF Bitmap")},
        {"PaintBrushpcx1", QT_TR_NOOP("PCX - PaintBrush")},
        {"PortableNetworkGraphicspng1", QT_TR_NOOP("PNG - Portable Network Graphics")},
        {"argaBitmaptga1", QT_TR_NOOP("TGA - Targa Bitmap")},
        {"PortablePixMapppm1", QT_TR_NOOP("PPM - Portable PixMap (24bit)")},
        {"PortableGreyMappgm1", QT_TR_NOOP("PGM - Portable GreyMap (8bit)")},
        {"PortableBitmappbm1", QT_TR_NOOP("PBM - Portable Bitmap (1bit)")},
        {"JPEG2000jp21", QT_TR_NOOP("JP2 - JPEG2000")},
        {"JPEG2000CodeStreamj2k1", QT_TR_NOOP("J2K - JPEG2000 CodeStream")},
        {"WebPImagewebp1", QT_TR_NOOP("WEBP - WebP Image")},
        {"AV1ImageFileavif1", QT_TR_NOOP("AVIF - AV1 Image File")},
        {"HighEfficiencyImageFileheic1", QT_TR_NOOP("HEIC - High Efficiency Image File")},
        {"JPEGXLjxl1", QT_TR_NOOP("JXL - JPEG XL")},
    };
    // The row index is cast to SaveFormat, so this table must list the formats in the enum's
    // order; row 5, for instance, is PNG.
    for (int i = 0; i < int(std::size(saves)); ++i) {
        QAction* a = AddMenuItem(saveAs, saves[i].first, tr(saves[i].second), "", nullptr);
        connect(a, &QAction::triggered, this, [this, i] { SaveAs(SaveFormat(i)); });
    }
    AddMenuItem(file, "PrinterSetup1", tr("Printer Setup"), "", &TFrameForm::PrinterSetup1Click);
    AddMenuItem(file, "Print1", tr("Print"), tr("Print"), &TFrameForm::Print1Click);
    file->addSeparator();
    AddMenuItem(file, "Exit1", tr("Exit"), "", &TFrameForm::Exit1Click);

    QMenu* edit = bar->addMenu(tr("&Edit"));
    edit->setObjectName("Edit1");
    AddMenuItem(edit, "Undo1", tr("Undo"), tr("Undo"), &TFrameForm::Undo1Click);
    AddMenuItem(edit, "Redo1", tr("Redo"), tr("Redo"), &TFrameForm::Redo1Click);
    AddMenuItem(edit, "Cut1", tr("Cut"), tr("Cut selection"), &TFrameForm::Cut1Click);
    QMenu* copy = edit->addMenu(tr("Copy"));
    AddMenuItem(copy, "all1", tr("All"), tr("Copy all"), &TFrameForm::all1Click);
    AddMenuItem(copy, "Selection1", tr("Selection"), tr("Copy selection"), &TFrameForm::Selection1Click);
    QMenu* paste = edit->addMenu(tr("Paste"));
    AddMenuItem(paste, "Asnew1", tr("As new image"), tr("Paste as new image"), &TFrameForm::Asnew1Click);
    AddMenuItem(paste, "Toselection1", tr("As new selection"), tr("Paste as new selection"), &TFrameForm::Toselection1Click);
    AddMenuItem(edit, "Select1", tr("Select"), "", &TFrameForm::Select1Click);
    AddMenuItem(edit, "Selectall1", tr("Select all"), "", &TFrameForm::Selectall1Click);
    AddMenuItem(edit, "Deselect1", tr("Deselect"), tr("Deselect"), &TFrameForm::Deselect1Click);

    QMenu* image = bar->addMenu(tr("&Image"));
    image->setObjectName("Image1");
    AddMenuItem(image, "Duplicate1", tr("Duplicate"), tr("Duplicate image"), &TFrameForm::Duplicate1Click);
    QMenu* flip = image->addMenu(tr("Flip"));
    AddMenuItem(flip, "Horizontal2", tr("Horizontal"), tr("Flip horizontal"), &TFrameForm::Horizontal2Click);
    AddMenuItem(flip, "Vertical2", tr("Vertical"), tr("Flip vertical"), &TFrameForm::Vertical2Click);
    QMenu* rotate = image->addMenu(tr("Rotate"));
    AddMenuItem(rotate, "N90Clockwise1", tr("90\u00b0 Clockwise"), "", &TFrameForm::N90Clockwise1Click);
    AddMenuItem(rotate, "N90Counterclockwise1", tr("90\u00b0 Counterclockwise"), "",
              &TFrameForm::N90Counterclockwise1Click);
    AddMenuItem(rotate, "N1801", QString::fromUtf8("180\u00b0"), "", &TFrameForm::N1801Click);
    AddMenuItem(rotate, "Rotate2", tr("Rotate custom"), tr("Rotate"), &TFrameForm::Rotate2Click);
    AddMenuItem(image, "Papersize1", tr("Paper Size"), tr("Changes the paper size of a image"), &TFrameForm::Papersize1Click);
    AddMenuItem(image, "Imagesize2", tr("Resample"), tr("Resamples a image"), &TFrameForm::Imagesize2Click);
    AddMenuItem(image, "Background1", tr("Background"), "", &TFrameForm::Background1Click);
    AddMenuItem(image, "Clear1", tr("Clear"), tr("Clear image"), &TFrameForm::Clear1Click);

    QMenu* color = bar->addMenu(tr("&Color"));
    color->setObjectName("Color1");
    // Row 1 (AutoEqualize1) carries an effect the loop never reads, because Auto Equalize is given
    // its own slot below.
    const std::pair<const char*, ops::Effect> colourItems[] = {
        {"Equalize1", ops::Effect::Equalize}, {"AutoEqualize1", ops::Effect::Equalize},
        {"Contrast1", ops::Effect::Contrast}, {"RGB1", ops::Effect::Rgb},
        {"HueSaturationValue1", ops::Effect::Hsv}, {"HueSaturationLuminosity1", ops::Effect::Hsl},
    };
    const char* colourTexts[] = {QT_TR_NOOP("Equalize"),  QT_TR_NOOP("Auto Equalize"),
                                 QT_TR_NOOP("Contrast"),  QT_TR_NOOP("RGB"),
                                 QT_TR_NOOP("Hue/Saturation/Value"), QT_TR_NOOP("Hue/Saturation/Luminosity")};
    // Six rows in both arrays; each effect is copied into its lambda, so every action keeps its
    // own value.
    for (int i = 0; i < 6; ++i) {
        if (i == 1) {
            AddMenuItem(color, "AutoEqualize1", tr("Auto Equalize"), "", &TFrameForm::AutoEqualize1Click);
            continue;
        }
        QAction* a = AddMenuItem(color, colourItems[i].first, tr(colourTexts[i]), "", nullptr);
        const ops::Effect e = colourItems[i].second;
        connect(a, &QAction::triggered, this, [this, e] { Effect(e); });
    }
    splitMenu_ = color->addMenu(tr("Split Channels To..."));
    splitMenu_->setObjectName("SplitChannelsTo1");
    AddMenuItem(splitMenu_, "RGB2", tr("RGB"), "", &TFrameForm::RGB2Click);
    AddMenuItem(splitMenu_, "HSV1", tr("HSV"), "", &TFrameForm::HSV1Click);
    QMenu* mode = color->addMenu(tr("Mode"));
    AddMenuItem(mode, "BW1bit", tr("Black and White"), "", &TFrameForm::BW1bitClick);
    AddMenuItem(mode, "Gray8bit", tr("Gray"), "", &TFrameForm::Gray8bitClick);
    AddMenuItem(mode, "Conv24bit", tr("RGB Color"), "", &TFrameForm::Conv24bitClick);
    AddMenuItem(color, "NegativeImage1", tr("Negative Image"), "", &TFrameForm::NegativeImage1Click);

    QMenu* effects = bar->addMenu(tr("E&ffects"));
    effects->setObjectName("Effects1");
    const std::tuple<const char*, const char*, ops::Effect> effectItems[] = {
        {"Bumpmap1", QT_TR_NOOP("Bump map"), ops::Effect::BumpMap},
        {"Lens1", QT_TR_NOOP("Lens"), ops::Effect::Lens},
        {"Wave1", QT_TR_NOOP("Wave"), ops::Effect::Wave},
        {"Morphingfilters1", QT_TR_NOOP("Morphing filters"), ops::Effect::Morph},
        {"Userfilters1", QT_TR_NOOP("User filters"), ops::Effect::UserFilter},
    };
    for (const auto& [name, text, e] : effectItems) {
        QAction* a = AddMenuItem(effects, name, tr(text), "", nullptr);
        // The structured binding is copied into a named local, which the lambda then captures by
        // value.
        const ops::Effect effect = e;
        connect(a, &QAction::triggered, this, [this, effect] { Effect(effect); });
    }

    QMenu* view = bar->addMenu(tr("&View"));
    view->setObjectName("View1");
    AddMenuItem(view, "ZoomIn1", tr("Zoom In"), tr("Zoom In"), &TFrameForm::ZoomIn1Click);
    AddMenuItem(view, "ZoomOut1", tr("Zoom Out"), tr("Zoom Out"), &TFrameForm::ZoomOut1Click);
    AddMenuItem(view, "ZoomFit1", tr("Zoom Fit"), tr("Zoom Fit"), &TFrameForm::ToolButton4Click);
    AddMenuItem(view, "ZoomWindow1", tr("Zoom Window"), tr("Zoom Window"), &TFrameForm::ToolButton7Click);
    QMenu* zoomTo = view->addMenu(tr("Zoom..."));
    for (int step : ZoomSteps()) {
        // Object names are N, the percent and a trailing 1, so a step of 200 is named N2001; the
        // text comes from ZoomText.
        QAction* a = AddMenuItem(zoomTo, QString("N%1").arg(step) + "1", Q(ZoomText(step)), "", nullptr);
        connect(a, &QAction::triggered, this, [this, step] { ZoomTo(step); });
    }

    QMenu* window = bar->addMenu(tr("&Window"));
    window->setObjectName("Window1");
    AddMenuItem(window, "Tile1", tr("Tile"), "", &TFrameForm::Tile1Click);
    AddMenuItem(window, "Cascade1", tr("Cascade"), "", &TFrameForm::Cascade1Click);
    window->addSeparator();
    // The open documents follow the fixed items.
    connect(window, &QMenu::aboutToShow, this, [this, window] {
        // Rebuilt whenever the menu opens: everything after Tile, Cascade and the separator is
        // removed, then one checkable entry per window is added, ticked for the active one.
        const auto old = window->actions();
        for (int i = 3; i < old.size(); ++i) {
            window->removeAction(old[i]);
            // deleteLater, because the menu is still handling aboutToShow when the old entries are
            // removed.
            old[i]->deleteLater();
        }
        for (QMdiSubWindow* w : mdi_->subWindowList()) {
            auto* form = qobject_cast<TEditForm*>(w->widget());
            // Documents show their caption with * when changed; other windows in the workspace
            // keep their own title.
            const QString title = form ? form->caption() + (form->isWindowModified() ? "*" : "") : w->windowTitle();
            QAction* a = window->addAction(title);
            a->setCheckable(true);
            a->setChecked(w == mdi_->currentSubWindow());
            connect(a, &QAction::triggered, this, [this, w] { mdi_->setActiveSubWindow(w); });
        }
    });

    QMenu* help = bar->addMenu(tr("&Help"));
    AddMenuItem(help, "Contents1", tr("Contents"), tr("Help"), &TFrameForm::Contents1Click);
    AddMenuItem(help, "About1", tr("About..."), "", &TFrameForm::About1Click);

    // These menus, together with Save as, are enabled and disabled as a whole by ApplyPoll.
    for (QMenu* m : {edit, image, color, effects, view, window})
        documentMenus_.push_back(m);

    // Toolbar: the same actions as the menu items.
    toolbar_ = addToolBar(tr("Tools"));
    toolbar_->setObjectName("ToolBar1");
    toolbar_->setMovable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setIconSize(QSize(22, 22));
    // A nullptr entry becomes a separator.
    const char* const buttons[] = {"New1", "Open1", "Print1", nullptr, "Undo1", "Redo1", "all1", "Selection1", "Asnew1",
                                   "Toselection1", "Deselect1", "Clear1", nullptr, "ZoomIn1", "ZoomOut1", "ZoomFit1",
                                   "ZoomWindow1"};
    for (const char* b : buttons) {
        if (b)
            toolbar_->addAction(action(b));
        else
            toolbar_->addSeparator();
    }
    // Short captions on the toolbar; the menus keep the full texts.
    const std::pair<const char*, const char*> shortTexts[] = {
        {"all1", QT_TR_NOOP("Copy")}, {"Selection1", QT_TR_NOOP("Copy sel")}, {"Asnew1", QT_TR_NOOP("Paste")},
        {"Toselection1", QT_TR_NOOP("Paste sel")}, {"Deselect1", QT_TR_NOOP("Desel")}, {"ZoomIn1", "+"},
        {"ZoomOut1", "\u2212"}, {"ZoomFit1", QT_TR_NOOP("Fit")}, {"ZoomWindow1", QT_TR_NOOP("Zoom \u25a1")},
        {"Duplicate1", QT_TR_NOOP("Dup")}, {"Horizontal2", "\u21c6"}, {"Vertical2", "\u21c5"},
        {"Rotate2", "\u27f2"}, {"Papersize1", QT_TR_NOOP("Paper")}, {"Imagesize2", QT_TR_NOOP("Size")},
        {"Contents1", QT_TR_NOOP("Help")},
    };
    // Only the toolbar caption changes; the action's text stays in full in the menus.
    for (const auto& [name, text] : shortTexts)
        action(name)->setIconText(tr(text));
    ComboBox1 = new QComboBox(toolbar_);
    ComboBox1->setObjectName("ComboBox1");
    // Editable, so a percentage can be typed as well as chosen from the zoom steps.
    ComboBox1->setEditable(true);
    for (int step : ZoomSteps())
        ComboBox1->addItem(Q(ZoomText(step)));
    // Set before the connect on the next line, so this starting value does not run
    // ComboBox1Change; later changes from code go through setZoomComboText.
    ComboBox1->setCurrentText("100 %");
    connect(ComboBox1, &QComboBox::currentTextChanged, this, &TFrameForm::ComboBox1Change);
    toolbar_->addWidget(ComboBox1);
    toolbar_->addSeparator();
    // Crop to selection appears only on the toolbar and in the crop panel, so it is made directly
    // and entered in actions_ by hand for the poll and the icon table.
    QAction* crop = new QAction("Crop to selection", this);
    crop->setIconText("Crop");
    crop->setObjectName("ToolButton21");
    crop->setToolTip("Crop to selection");
    crop->setStatusTip("Crop to selection");
    connect(crop, &QAction::triggered, this, &TFrameForm::ToolButton21Click);
    actions_["ToolButton21"] = crop;
    for (const char* b : {"ToolButton21", "Duplicate1", "Horizontal2", "Vertical2", "Rotate2", "Papersize1",
                          "Imagesize2"})
        toolbar_->addAction(action(b));
    // Icons from the desktop theme, drawn ones where it has none.
    const std::tuple<const char*, const char*, const char*> icons[] = {
        {"New1", "document-new", "\u2750"}, {"Open1", "document-open", "\u21e9"},
        {"Print1", "document-print", "@print"}, {"Undo1", "edit-undo", "\u21b6"},
        {"Redo1", "edit-redo", "\u21b7"}, {"all1", "edit-copy", "@copy"},
        {"Selection1", "", "@copysel"}, {"Asnew1", "edit-paste", "@paste"},
        {"Toselection1", "", "@pastesel"}, {"Deselect1", "edit-select-none", "\u2205"},
        {"Clear1", "edit-clear", "\u2327"}, {"ZoomIn1", "zoom-in", "+"}, {"ZoomOut1", "zoom-out", "\u2212"},
        {"ZoomFit1", "zoom-fit-best", "\u2922"}, {"ZoomWindow1", "zoom-select", "\u25a1"},
        {"ToolButton21", "transform-crop", "\u2702"}, {"Duplicate1", "edit-duplicate", "@duplicate"},
        {"Horizontal2", "object-flip-horizontal", "\u21c6"}, {"Vertical2", "object-flip-vertical", "\u21c5"},
        {"Rotate2", "object-rotate-left", "\u27f2"}, {"Papersize1", "document-page-setup", "\u25a4"},
        {"Imagesize2", "transform-scale", "\u2921"}, {"Contents1", "help-contents", "?"},
        {"About1", "help-about", "i"}, {"Exit1", "application-exit", "\u2715"},
    };
    // Unregistered names are skipped here, unlike in the tables around this one.
    for (const auto& [name, theme, glyph] : icons)
        if (QAction* a = action(name))
            a->setIcon(ToolIcon(theme, QString::fromUtf8(glyph)));
    // Keyboard shortcuts of the common commands, named in their tool tips.
    const std::pair<const char*, QKeySequence> keys[] = {
        {"New1", QKeySequence::New}, {"Open1", QKeySequence::Open}, {"Print1", QKeySequence::Print},
        {"Save1", QKeySequence(Qt::CTRL | Qt::Key_S)}, {"SaveAs1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"Exit1", QKeySequence::Quit}, {"Undo1", QKeySequence::Undo}, {"Redo1", QKeySequence(Qt::CTRL | Qt::Key_Y)},
        {"Cut1", QKeySequence::Cut}, {"Selectall1", QKeySequence::SelectAll},
        {"Deselect1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)}, {"ZoomIn1", QKeySequence::ZoomIn},
        {"ZoomOut1", QKeySequence::ZoomOut}, {"ZoomFit1", QKeySequence(Qt::CTRL | Qt::Key_0)},
        {"Contents1", QKeySequence::HelpContents}, {"Clear1", QKeySequence(Qt::Key_Delete)},
    };
    // The shortcut's native text is appended to each tip, so Undo shows, for example, Undo
    // (Ctrl+Z) where that is the platform key.
    for (const auto& [name, key] : keys) {
        QAction* a = action(name);
        a->setShortcut(key);
        const QString tip = a->toolTip().isEmpty() ? a->text() : a->toolTip();
        // Built before Redo receives its second key below, so Redo's tip names only Ctrl+Y while
        // both keys work.
        a->setToolTip(QString("%1 (%2)").arg(tip, a->shortcut().toString(QKeySequence::NativeText)));
    }
    // Redo answers both of the usual keys.
    action("Redo1")->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // Ctrl+C copies what is selected (the whole picture without a
    // selection); Ctrl+V pastes a floating picture into the document, or
    // makes a new document when none is open. Both work whatever the poll
    // enabled, so they live on the window rather than on menu items.
    const std::tuple<const char*, QKeySequence, void (TFrameForm::*)()> keyOnly[] = {
        {"CopyKey", QKeySequence::Copy, &TFrameForm::CopyKeyClick},
        {"PasteKey", QKeySequence::Paste, &TFrameForm::PasteKeyClick},
    };
    // Added to the frame window itself, so the key works while the frame is active and no menu
    // entry's enabled state can block it.
    for (const auto& [name, key, slot] : keyOnly) {
        auto* a = new QAction(this);
        a->setObjectName(name);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        actions_[name] = a;
    }
    // Copy sel and Paste sel name the Copy and Paste keys in their tips because those keys do this
    // work through CopyKey and PasteKey.
    action("Selection1")->setToolTip(QString("%1 (%2)").arg(action("Selection1")->toolTip(),
                                                             QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)));
    action("Toselection1")->setToolTip(QString("%1 (%2)").arg(action("Toselection1")->toolTip(),
                                                               QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText)));
    toolbar_->addSeparator();
    toolbar_->addAction(action("Contents1"));
    // A separate action from About1, with its own object name; both open the same box.
    QAction* about = toolbar_->addAction(ToolIcon("help-about", "i"), "About");
    about->setObjectName("AboutButton");
    connect(about, &QAction::triggered, this, &TFrameForm::About1Click);
}

void TFrameForm::BuildToolPanel()
{
    // The panel is a fixed, non-movable toolbar on the left edge holding one widget whose children
    // are placed by hand.
    auto* dock = new QToolBar("Tool panel", this);
    dock->setObjectName("ToolPanelBar");
    dock->setMovable(false);
    addToolBar(Qt::LeftToolBarArea, dock);
    auto* panel = new QWidget(dock);
    panel->setObjectName("ToolPanel");
    panel->setFixedWidth(kToolPanelWidth);
    // Tall enough for everything placed below; the colour palette ends at 598 px.
    panel->setMinimumHeight(604);
    dock->addWidget(panel);

    for (int i = 0; i < kToolCount; ++i) {
        QToolButton* b = SmallButton(panel, QString::fromUtf8(kTools[i].glyph), kTools[i].name, true);
        // Spaces are removed from the name: Eye Dropper becomes EyeDropperTool.
        b->setObjectName(QString(kTools[i].name).remove(' ') + "Tool");
        b->setIcon(ToolIcon(kTools[i].theme, QString::fromUtf8(kTools[i].glyph)));
        b->setIconSize(QSize(20, 20));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setStatusTip(kTools[i].hint);
        // Two per row at 30 px steps across and 26 down: tool 5 sits at (32, 106), and the sixth
        // row ends at 156 px, above the Video button at 160.
        b->move(2 + (i % 2) * 30, 2 + (i / 2) * 26);
        tools_[size_t(i)] = b;
        // One group that may also be all up: pressing a down button raises it.
        connect(b, &QToolButton::toggled, this, [this, i](bool on) {
            // Exclusive by hand rather than through QButtonGroup, so every tool can also be up:
            // checking one unchecks the rest, and pressing a down button raises it.
            if (on)
                for (int j = 0; j < kToolCount; ++j)
                    if (j != i)
                        tools_[size_t(j)]->setChecked(false);
            // Runs on every toggle, on or off, including those caused by the unchecking above;
            // ToolChanged returns early when the current tool did not actually change.
            ToolChanged();
        });
    }
    // The Text tool also reacts to a click, which clears the active document's mouse mode and any
    // selection it has.
    connect(toolButton(Tool::Text), &QToolButton::clicked, this, &TFrameForm::SpeedButton9Click);
    auto* video = new QPushButton("Video", panel);
    video->setObjectName("VideoButton");
    video->setGeometry(2, 160, 60, 24);
    connect(video, &QPushButton::clicked, this, &TFrameForm::Import1Click);
    auto* anim = new QPushButton("Animation", panel);
    anim->setObjectName("AnimationButton");
    anim->setGeometry(2, 188, 60, 24);
    connect(anim, &QPushButton::clicked, this, &TFrameForm::Animation1Click);

    // Each option panel is placed at the same spot below the buttons, starts hidden, and is found
    // later through panels_ by its kind.
    auto makePanel = [&](OptionPanel kind, const char* name) {
        auto* p = new QWidget(panel);
        p->setObjectName(name);
        p->move(1, kSubPanelTop);
        p->setFixedWidth(62);
        auto* g = new QGridLayout(p);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(1);
        panels_[kind] = p;
        p->hide();
        return g;
    };

    QGridLayout* g = makePanel(OptionPanel::Draw, "DrawPanel");
    penWidth_ = PanelSpin(panels_[OptionPanel::Draw], 1, 99, 1, "Pen width");
    penWidth_->setObjectName("PenWidth");
    g->addWidget(penWidth_, 0, 0, 1, 2);
    // Only the group is kept; the option value is its checked id, the button's index in the list.
    groups_[size_t(Group::FillStyle)] =
        ExclusiveButtons(panels_[OptionPanel::Draw], g, 1, 2,
                         {"Solid Fill", "None Fill", "Horizontal Fill", "Vertical Fill", "FDiagonal Fill",
                          "BDiagonal Fill", "Cross Fill", "DiagCross Fill"},
                         {"\u25a0", "\u25a1", "\u2261", "\u2016", "\u2572", "\u2571", "+", "\u00d7"})
            .front()
            ->group();

    g = makePanel(OptionPanel::ArtDraw, "ArtDrawPanel");
    groups_[size_t(Group::ArtShape)] =
        ExclusiveButtons(panels_[OptionPanel::ArtDraw], g, 0, 2, {"Line", "Rectangle"}, {"\u2571", "\u25ad"})
            .front()
            ->group();
    groups_[size_t(Group::ArtPattern)] =
        ExclusiveButtons(panels_[OptionPanel::ArtDraw], g, 1, 2, {"Pattern 1", "Pattern 2", "Pattern 3", "Pattern 4"},
                         {"1", "2", "3", "4"})
            .front()
            ->group();

    g = makePanel(OptionPanel::Brush, "BrushPanel");
    QStringList tips;
    const char* const tipNames[] = {"Single pixel", "Disc 4", "Disc 7", "Square 3", "Square 7", "Square 11",
                                    "Vertical 3", "Vertical 7", "Vertical 11", "Horizontal 3", "Horizontal 7",
                                    "Horizontal 11", "Rising diagonal 3", "Rising diagonal 7", "Rising diagonal 11",
                                    "Falling diagonal 3", "Falling diagonal 7", "Falling diagonal 11"};
    for (const char* t : tipNames)
        tips << QString("Brush tip: %1").arg(t);
    // No glyphs are passed, so the buttons first get numbers, which are then replaced by tip
    // icons; 18 tips in 3 columns make 6 rows of 20 px buttons, and index i is both the stamped
    // tip and the id paintOptions reads.
    const auto tipButtons = ExclusiveButtons(panels_[OptionPanel::Brush], g, 0, 3, tips, {});
    for (size_t i = 0; i < tipButtons.size(); ++i) {
        tipButtons[i]->setText(QString());
        tipButtons[i]->setIcon(TipIcon(int(i)));
    }
    groups_[size_t(Group::BrushTip)] = tipButtons.front()->group();

    g = makePanel(OptionPanel::Select, "SelectPanel");
    const auto kinds = ExclusiveButtons(panels_[OptionPanel::Select], g, 0, 2,
                                        {"Make a rectangular selection", "Make a polygon selection",
                                         "Make a ellipse selection", "Make a lasso selection", "Magic Wand"},
                                        {"\u25ad", "\u2b20", "\u25ef", "\u27b0", "\u2605"});
    // The five buttons are kept in SelectKind order, so selectKind can return the index of the
    // pressed one as its kind.
    for (size_t i = 0; i < 5; ++i)
        selectKinds_[i] = kinds[i];
    tolerance_ = PanelSpin(panels_[OptionPanel::Select], 0, 99, 15, "Magic Wand Tolerance");
    // Row 3, below the five kind buttons, which fill rows 0 to 2 two per row.
    g->addWidget(tolerance_, 3, 0, 1, 2);

    g = makePanel(OptionPanel::Crop, "CropPanel");
    const char* cropHints[] = {"Offset X", "Offset Y", "Width", "Height"};
    // Labels take the even rows 0 to 6 and spins the odd rows 1 to 7; any change of value selects
    // again through UpDown6Click.
    for (int i = 0; i < 4; ++i) {
        cropSpins_[size_t(i)] = PanelSpin(panels_[OptionPanel::Crop], 0, 9999, 0, cropHints[i]);
        g->addWidget(new QLabel(QString(cropHints[i]), panels_[OptionPanel::Crop]), 2 * i, 0, 1, 2);
        g->addWidget(cropSpins_[size_t(i)], 2 * i + 1, 0, 1, 2);
        connect(cropSpins_[size_t(i)], &QSpinBox::valueChanged, this, &TFrameForm::UpDown6Click);
    }
    cropButton_ = SmallButton(panels_[OptionPanel::Crop], QString::fromUtf8("\u2702"), "Crop to selection", false);
    cropButton_->setObjectName("CropPanelButton");
    connect(cropButton_, &QToolButton::clicked, this, &TFrameForm::ToolButton21Click);
    orientationButton_ =
        SmallButton(panels_[OptionPanel::Crop], QString::fromUtf8("\u21c4"), "Toggles between Landscape and Portrait", false);
    orientationButton_->setObjectName("CropOrientation");
    connect(orientationButton_, &QToolButton::clicked, this, &TFrameForm::SpeedButton56Click);
    g->addWidget(cropButton_, 8, 0);
    g->addWidget(orientationButton_, 8, 1);

    g = makePanel(OptionPanel::Fill, "FillPanel");
    groups_[size_t(Group::FillMode)] =
        ExclusiveButtons(panels_[OptionPanel::Fill], g, 0, 2, {"fill the current area", "global color change"},
                         {"\u25a7", "\u25a9"})
            .front()
            ->group();
    fillTolerance_ = PanelSpin(panels_[OptionPanel::Fill], 0, 255, 0, "Fill tolerance");
    fillTolerance_->setObjectName("FillTolerance");
    g->addWidget(fillTolerance_, 1, 0, 1, 2);
    // Sizes each panel to its layout now, since the panels are placed by hand and shown only
    // later.
    for (auto& [kind, p] : panels_)
        p->adjustSize();

    // The two swatches overlap diagonally, foreground at (4, 480) over background at (24, 500);
    // raise keeps the foreground on top.
    BasicColor = new ColorSwatch(*prompts_, panel);
    BasicColor->setObjectName("BasicColor");
    BasicColor->setToolTip("foreground color - Double Click to Edit");
    BasicColor->setStatusTip("foreground color - Double Click to Edit");
    BasicColor->setColor(Qt::black);
    BasicColor->setGeometry(4, 480, 34, 34);
    AddColor = new ColorSwatch(*prompts_, panel);
    AddColor->setObjectName("AddColor");
    AddColor->setToolTip("background color - Double Click to Edit");
    AddColor->setStatusTip("background color - Double Click to Edit");
    AddColor->setColor(Qt::white);
    AddColor->setGeometry(24, 500, 34, 34);
    BasicColor->raise();
    auto* swap = SmallButton(panel, QString::fromUtf8("\u21c6"), "Swap color", false);
    swap->setObjectName("SwapColor");
    swap->setGeometry(36, 474, 24, 20);
    // Swaps the colours through a copy of the foreground.
    connect(swap, &QToolButton::clicked, this, [this] {
        const QColor f = BasicColor->color();
        BasicColor->setColor(AddColor->color());
        AddColor->setColor(f);
    });
    // A left click sets the foreground swatch, any other button the background.
    auto* palette = new ColorPalette(panel, [this](const QColor& c, bool foreground) {
        (foreground ? BasicColor : AddColor)->setColor(c);
    });
    palette->move(4, 542);
}

QToolButton* TFrameForm::toolButton(Tool tool) const
{
    // Linear search of kTools; null when the tool has no button.
    for (int i = 0; i < kToolCount; ++i)
        if (kTools[i].tool == tool)
            return tools_[size_t(i)];
    return nullptr;
}

QWidget* TFrameForm::optionPanel(OptionPanel panel) const
{
    auto it = panels_.find(panel);
    return it == panels_.end() ? nullptr : it->second;
}

Tool TFrameForm::currentTool() const
{
    // The first checked button wins; Tool::None when every tool is up.
    for (int i = 0; i < kToolCount; ++i)
        if (tools_[size_t(i)]->isChecked())
            return kTools[i].tool;
    return Tool::None;
}

void TFrameForm::pressTool(Tool tool)
{
    if (QToolButton* b = toolButton(tool))
        b->setChecked(true);
}

SelectKind TFrameForm::selectKind() const
{
    // Falls back to Rectangle when no kind button is down.
    for (size_t i = 0; i < selectKinds_.size(); ++i)
        if (selectKinds_[i]->isChecked())
            return SelectKind(i);
    return SelectKind::Rectangle;
}

int TFrameForm::magicWandTolerance() const { return tolerance_->value(); }

PaintOptions TFrameForm::paintOptions() const
{
    // checkedId is -1 when no button of the group is down; clamping turns that into the first
    // option, index 0.
    const auto id = [this](Group g) { return std::max(0, groups_[size_t(g)]->checkedId()); };
    // Alpha is dropped; only the red, green and blue of each swatch reach painting.
    const auto rgb = [](const QColor& c) { return MakeRGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); };
    PaintOptions o;
    o.tip = id(Group::BrushTip);
    o.penWidth = penWidth_->value();
    o.fill = FillStyle(id(Group::FillStyle));
    o.artShape = ArtShape(id(Group::ArtShape));
    o.artPattern = id(Group::ArtPattern);
    o.fillMode = FillMode(id(Group::FillMode));
    o.fillTolerance = fillTolerance_->value();
    o.foreground = rgb(BasicColor->color());
    o.background = rgb(AddColor->color());
    return o;
}

void TFrameForm::ToolChanged()
{
    const Tool tool = currentTool();
    // Toggling several buttons at once calls this repeatedly; only a real change of tool ends the
    // paint actions.
    if (tool == lastTool_)
        return;
    lastTool_ = tool;
    // A tool switch ends the action in progress: what it drew stays.
    for (TEditForm* d : EditForms())
        d->CommitPaint();
}

void TFrameForm::setClipboard(ClipboardPort* clipboard)
{
    // A null port brings back the frame's own system clipboard.
    clipboard_ = clipboard ? clipboard : ownClipboard_.get();
}

void TFrameForm::setAuxWindows(QWidget* video, QWidget* animation)
{
    // Either may be null; the Video and Animation commands then report that they are not
    // available.
    videoWindow_ = video;
    animationWindow_ = animation;
}

TEditForm* TFrameForm::ActiveEditForm() const
{
    QMdiSubWindow* w = mdi_->currentSubWindow();
    // Null when no window is active or the active window holds something other than a TEditForm.
    return w ? qobject_cast<TEditForm*>(w->widget()) : nullptr;
}

QList<TEditForm*> TFrameForm::EditForms() const
{
    QList<TEditForm*> out;
    // In the workspace's window order; windows that are not documents are skipped.
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (auto* f = qobject_cast<TEditForm*>(w->widget()))
            out << f;
    return out;
}

void TFrameForm::setZoomComboText(int percent)
{
    // The signal is blocked, so showing a zoom does not run ComboBox1Change and apply it again.
    const QSignalBlocker block(ComboBox1);
    ComboBox1->setCurrentText(Q(ZoomText(percent)));
}

TEditForm* TFrameForm::CreateDocument(std::optional<DocumentOrigin> origin, const QString& caption,
                                      const QString& fileName)
{
    // Counted before the new window is added; UntitledCaption numbers a document that has no
    // caption from this count.
    const int before = int(mdi_->subWindowList().size());
    // The file name defaults to the caption, so a document made from a name alone also carries
    // that name as its file name.
    auto* form = new TEditForm(*this, origin, fileName.isEmpty() ? caption : fileName);
    // failed() means an origin was given and produced no image; such a form never joins the
    // workspace and the caller gets null.
    if (form->failed()) {
        // The reason was shown; no empty window stays behind.
        delete form;
        return nullptr;
    }
    form->setCaption(caption.isEmpty() ? Q(UntitledCaption(before)) : caption);
    QMdiSubWindow* sub = mdi_->addSubWindow(form);
    // Closing the window deletes the window and the form, so no one may keep the form pointer past
    // its close.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The window shows the changed mark of a new document from the start.
    form->UpdateModified();
    // Default window size; OpenFile enlarges it for a large image.
    sub->resize(418, 242);
    sub->show();
    mdi_->setActiveSubWindow(sub);
    form->FormActivate();
    // A new document starts at 100 %, and the combo is set to match without running its handler.
    setZoomComboText(100);
    return form;
}

// ------------------------------------------------------------------ file

void TFrameForm::New1Click()
{
    // Cancelling the dialog changes neither the shared state nor the workspace.
    if (prompts_->RunModal(*NewForm) != QDialog::Accepted)
        return;
    const NewImageRules& r = NewForm->rules();
    // The dialog's choices are stored in the frame's shared state before the Blank document is
    // created.
    state.NewWidth = r.width;
    state.NewHeight = r.height;
    state.NewPixelFormat = r.PixelFormat();
    state.NewFillColor = r.FillColor();
    state.NewDpi = r.DocumentDpi();
    CreateDocument(DocumentOrigin::Blank);
}

void TFrameForm::NewFromClipboard1Click()
{
    // Checked first, so no window is created when the clipboard holds no image.
    if (!clipboard_->HasImage()) {
        prompts_->Warning(this, "Clipboard does not contain graphic objects");
        return;
    }
    CreateDocument(DocumentOrigin::Clipboard);
}

void TFrameForm::Open1Click()
{
    // An empty path means the dialog was cancelled.
    const QString path = prompts_->OpenFileName(this, "Open", Q(OpenDialogFilter()));
    if (path.isEmpty())
        return;
    OpenFile(path);
}

void TFrameForm::OpenCommandLine(const QStringList& paths)
{
    QStringList missing;
    int opened = 0;
    // Paths that are not files are gathered for one message at the end; the others open by
    // absolute path, so captions and the recent list hold absolute paths.
    for (const QString& p : paths) {
        const QFileInfo fi(p);
        if (!fi.isFile()) {
            missing << p;
            continue;
        }
        opened += OpenFile(fi.absoluteFilePath()) != nullptr;
    }
    // Several documents are laid out so that each one shows its title.
    if (opened > 1)
        Cascade1Click();
    // One missing file gets a one-line warning; several are listed one per line in a single
    // message.
    if (missing.size() == 1)
        prompts_->Warning(this, QString("Cannot open \"%1\": there is no such file.").arg(missing.front()));
    else if (!missing.isEmpty())
        prompts_->Warning(this, QString("These files cannot be opened, there are no such files:\n%1").arg(missing.join("\n")));
}

TEditForm* TFrameForm::OpenFile(const QString& path)
{
    // The path serves as both caption and file name; a failed open returns null and is not added
    // to the recent list.
    TEditForm* d = CreateDocument(DocumentOrigin::File, path, path);
    if (!d)
        return nullptr;
    AddRecentFile(path);
    // A large image gets a large window and is shown whole.
    auto* sub = qobject_cast<QMdiSubWindow*>(d->parentWidget());
    // The workspace's visible area limits the grown window to nine tenths of each side.
    const QSize area = mdi_->viewport()->size();
    const TImageBitmap& b = d->model().bitmap;
    // Worked case: in a 1000 x 700 workspace, an image of 2000 x 1500 with a window border of 20 x
    // 40 wants min(900, 2020) by min(630, 1540), that is 900 x 630, and never less than the
    // window's current size.
    if (sub && (b.Width() > d->ImageView1->viewport()->width() || b.Height() > d->ImageView1->viewport()->height())) {
        const QSize frameExtra = sub->size() - d->ImageView1->viewport()->size();
        const QSize want(std::min(area.width() * 9 / 10, b.Width() + frameExtra.width()),
                         std::min(area.height() * 9 / 10, b.Height() + frameExtra.height()));
        sub->resize(want.expandedTo(sub->size()));
        // Moved to the workspace's top-left corner so the enlarged window starts there.
        sub->move(0, 0);
        // Delivers the pending resize and layout events so the viewport size read next is the new
        // one.
        QCoreApplication::sendPostedEvents();
        // An image still larger than the enlarged viewport is zoomed to fit.
        if (b.Width() > d->ImageView1->viewport()->width() || b.Height() > d->ImageView1->viewport()->height())
            d->ZoomFit();
    }
    return d;
}

void TFrameForm::Import1Click()
{
    // Set only through setAuxWindows; without it the command just says it is not available.
    if (!videoWindow_) {
        NotAvailable("Video");
        return;
    }
    videoWindow_->show();
    videoWindow_->raise();
}

void TFrameForm::Animation1Click()
{
    if (!animationWindow_) {
        NotAvailable("Animation");
        return;
    }
    animationWindow_->show();
    animationWindow_->raise();
}

void TFrameForm::NotAvailable(const QString& command)
{
    prompts_->Information(this, command, QString("%1 is not available in this version yet.").arg(command));
}

void TFrameForm::AcquireImage1Click() { CreateDocument(DocumentOrigin::Scanner); }

bool TFrameForm::AskSaveParameters(TEditForm& d, SavePage page)
{
    // Ends any paint in progress so the dialog works on the finished pixels.
    d.CommitPaint();
    // The image, its target resolution and the page go to the dialog, together with the encoder
    // parameters of the document's ImageIO1.
    SAVEparam->Prepare(d.model().bitmap, d.model().TargetDpi(), page, &d.ImageIO1.Params);
    return prompts_->RunModal(*SAVEparam) == QDialog::Accepted;
}

void TFrameForm::SaveAs(SaveFormat format)
{
    TEditForm* d = ActiveEditForm();
    if (!d)
        return;
    // The formats with a parameters page ask for their options first.
    if (const std::optional<SavePage> page = PageOfSaveItem(int(format)); page && !AskSaveParameters(*d, *page))
        return;
    // Reached for formats without a parameters page, or after the page was confirmed.
    d->Save(format);
}

void TFrameForm::Save1Click()
{
    if (TEditForm* d = ActiveEditForm())
        d->SaveDocument();
}

void TFrameForm::SaveAs1Click()
{
    if (TEditForm* d = ActiveEditForm())
        d->SaveAsDocument();
}

void TFrameForm::PrinterSetup1Click()
{
    // Without a printer the pages become PDF files; the paper is still chosen.
    if (!TPrintForm::HavePrinter()) {
        // Without a printer only the page setup is offered; the paper chosen there applies to the
        // PDF output.
        prompts_->Warning(this, "No printer is installed. Pages are printed to PDF files; choose their paper here.");
        QPageSetupDialog dialog(&PrintForm->printer(), this);
        prompts_->RunModal(dialog);
        return;
    }
    // With a printer, the full print dialog serves as printer setup and configures the printer
    // object PrintForm prints with.
    QPrintDialog dialog(&PrintForm->printer(), this);
    dialog.setWindowTitle("Printer Setup");
    prompts_->RunModal(dialog);
}

void TFrameForm::Print1Click()
{
    TEditForm* d = ActiveEditForm();
    if (!d)
        return;
    // The image and its horizontal and vertical resolution are handed to the print dialog.
    PrintForm->Prepare(d->model().bitmap, d->model().dpiX, d->model().dpiY);
    // An absolute file name titles the print job; a document without one, such as an untitled or
    // split-channel window, uses its caption.
    PrintForm->setDocumentName(QFileInfo(d->fileName()).isAbsolute() ? d->fileName() : d->caption());
    prompts_->RunModal(*PrintForm);
}
// close() runs closeEvent, so Exit asks about changed documents just as the window's close button
// does.
void TFrameForm::Exit1Click() { close(); }

// ------------------------------------------------------------------ edit

void TFrameForm::Undo1Click()
{
    if (TEditForm* d = ActiveEditForm())
        d->Undo();
}

void TFrameForm::Redo1Click()
{
    if (TEditForm* d = ActiveEditForm())
        d->Redo();
}

void TFrameForm::all1Click()
{
    if (TEditForm* d = ActiveEditForm()) {
        // Selects everything first, so after the copy the whole image stays selected.
        d->SelectAll();
        d->CopySelection();
    }
}

void TFrameForm::Selection1Click()
{
    TEditForm* d = ActiveEditForm();
    // Only with a selection; the Copy key, through CopyKeyClick, copies even without one.
    if (d && d->model().HasSelection())
        d->CopySelection();
}

void TFrameForm::Asnew1Click()
{
    if (!clipboard_->HasImage()) {
        prompts_->Warning(this, "Clipboard does not contain graphic objects");
        return;
    }
    // The new window pastes into itself (a window that could not be made
    // leaves the others alone).
    if (TEditForm* d = CreateDocument(DocumentOrigin::Clipboard))
        d->PasteAsNew();
}

void TFrameForm::Toselection1Click()
{
    if (TEditForm* d = ActiveEditForm())
        d->PasteToSel();
}

void TFrameForm::Cut1Click()
{
    TEditForm* d = ActiveEditForm();
    // Like copying a selection, Cut needs one; the poll enables Cut under the same condition as
    // Copy selection.
    if (d && d->model().HasSelection())
        d->Cut();
}

void TFrameForm::CopyKeyClick()
{
    if (TEditForm* d = ActiveEditForm())
        d->CopySelection();
}

void TFrameForm::PasteKeyClick()
{
    // With a document, the Paste key pastes a floating picture into it; with none, it makes a new
    // document, after Asnew1Click checks the clipboard.
    if (ActiveEditForm())
        Toselection1Click();
    else
        Asnew1Click();
}

void TFrameForm::pressRectangleSelect()
{
    // The rectangle kind is set before the Select tool comes down, so the tool starts in rectangle
    // selection.
    selectKinds_[size_t(SelectKind::Rectangle)]->setChecked(true);
    pressTool(Tool::Select);
}

void TFrameForm::Select1Click() { pressTool(Tool::Select); }

void TFrameForm::Selectall1Click()
{
    if (TEditForm* d = ActiveEditForm())
        d->SelectAll();
}

void TFrameForm::Deselect1Click()
{
    if (TEditForm* d = ActiveEditForm())
        d->DeSelect();
}

// ----------------------------------------------------------------- image

void TFrameForm::Duplicate1Click()
{
    TEditForm* d = ActiveEditForm();
    // A window without an image has nothing to duplicate (the clipboard
    // would give whatever it holds).
    if (!d || d->model().bitmap.Empty())
        return;
    // Duplicates through the clipboard: the whole image is copied, which replaces what the
    // clipboard held, the document's selection is dropped, and a new window is filled from the
    // clipboard.
    d->SelectAll();
    d->CopySelection();
    d->DeSelect();
    NewFromClipboard1Click();
}

void TFrameForm::Horizontal2Click() { if (TEditForm* d = ActiveEditForm()) d->MirrorHor(); }
void TFrameForm::Vertical2Click() { if (TEditForm* d = ActiveEditForm()) d->MirrorVer(); }
void TFrameForm::N90Clockwise1Click() { if (TEditForm* d = ActiveEditForm()) d->Rotate270(); }
void TFrameForm::N90Counterclockwise1Click() { if (TEditForm* d = ActiveEditForm()) d->Rotate90(); }
void TFrameForm::N1801Click() { if (TEditForm* d = ActiveEditForm()) d->Rotate180(); }
void TFrameForm::Rotate2Click() { if (TEditForm* d = ActiveEditForm()) d->Rotate(); }
void TFrameForm::Papersize1Click() { if (TEditForm* d = ActiveEditForm()) d->PaperSize(); }
void TFrameForm::Imagesize2Click() { if (TEditForm* d = ActiveEditForm()) d->ImageSize(); }
void TFrameForm::Clear1Click() { if (TEditForm* d = ActiveEditForm()) d->Clear(); }

void TFrameForm::Background1Click()
{
    TEditForm* d = ActiveEditForm();
    if (!d)
        return;
    // PickColor starts from the view's current background; cancelling gives no value and leaves
    // the background unchanged.
    if (auto c = prompts_->PickColor(this, d->ImageView1->backgroundColor()))
        d->setBackgroundColor(*c);
}

// ---------------------------------------------------------------- colour

void TFrameForm::Effect(ops::Effect effect) { if (TEditForm* d = ActiveEditForm()) d->RunEffect(effect); }
void TFrameForm::AutoEqualize1Click() { if (TEditForm* d = ActiveEditForm()) d->AutoEqualize(); }
void TFrameForm::Gray8bitClick() { if (TEditForm* d = ActiveEditForm()) d->ConvertToGray(); }
void TFrameForm::Conv24bitClick() { if (TEditForm* d = ActiveEditForm()) d->ConvertTo24Bit(); }
void TFrameForm::NegativeImage1Click() { if (TEditForm* d = ActiveEditForm()) d->Negative(); }
void TFrameForm::RGB2Click() { SplitChannels(SplitKind::Rgb); }
void TFrameForm::HSV1Click() { SplitChannels(SplitKind::Hsv); }

void TFrameForm::SplitChannels(SplitKind kind)
{
    TEditForm* d = ActiveEditForm();
    if (!d)
        return;
    // Three output bitmaps, one per channel, filled by the split.
    std::array<TImageBitmap, 3> channels;
    const bool ok = kind == SplitKind::Rgb ? ops::SplitRgb(d->model().bitmap, channels)
                                           : ops::SplitHsv(d->model().bitmap, channels);
    // Each channel window's caption comes from the source caption and the kind of split.
    const auto captions = SplitCaptions(d->caption().toStdString(), kind);
    // The source's resolution is read once and given to each channel window.
    const int dpiX = d->model().dpiX, dpiY = d->model().dpiY;
    for (size_t i = 0; i < 3; ++i) {
        // Each channel becomes its own document with no origin; when the split succeeded, it takes
        // that channel's pixels and is marked unsaved, since the content exists in no file.
        TEditForm* w = CreateDocument(std::nullopt, Q(captions[i]));
        if (ok) {
            w->model().bitmap = std::move(channels[i]);
            w->model().dpiX = dpiX;
            w->model().dpiY = dpiY;
            w->MarkUnsaved();
        }
        w->Refresh();
        // Panel 1 of the new window shows the channel's size through SizeOnlyStatus.
        w->setStatusText(1, Q(SizeOnlyStatus(w->model().bitmap.Width(), w->model().bitmap.Height())));
    }
}

void TFrameForm::BW1bitClick()
{
    TEditForm* d = ActiveEditForm();
    if (!d)
        return;
    // The dialog works on the current image and holds its result; Release runs whether the user
    // accepted or cancelled.
    ConvertBWForm->Prepare(d->model().bitmap);
    if (prompts_->RunModal(*ConvertBWForm) == QDialog::Accepted)
        d->ConvertBW(ConvertBWForm->result());
    ConvertBWForm->Release();
}

// ------------------------------------------------------------------ view

void TFrameForm::ZoomIn1Click() { if (TEditForm* d = ActiveEditForm()) d->ZoomIn(); }
void TFrameForm::ZoomOut1Click() { if (TEditForm* d = ActiveEditForm()) d->ZoomOut(); }
void TFrameForm::ToolButton4Click() { if (TEditForm* d = ActiveEditForm()) d->ZoomFit(); }
void TFrameForm::ToolButton7Click() { if (TEditForm* d = ActiveEditForm()) d->ZoomWindow(); }

void TFrameForm::ZoomTo(int percent)
{
    TEditForm* d = ActiveEditForm();
    if (!d)
        return;
    d->SetZoom(percent);
    // Stored so the poll and the combo agree with the document's zoom.
    state.ZoomPercent = percent;
    setZoomComboText(percent);
}

void TFrameForm::ComboBox1Change(const QString& text)
{
    // The typed or chosen text becomes a percentage through ZoomFromComboText, which also receives
    // the current zoom; the shared state is updated even when no document is open.
    state.ZoomPercent = ZoomFromComboText(text.toStdString(), state.ZoomPercent);
    if (TEditForm* d = ActiveEditForm())
        d->SetZoom(state.ZoomPercent);
}

void TFrameForm::Tile1Click()
{
    // Windows may shrink to what the tiling gives them, so the tiles stay
    // inside the workspace however many there are.
    for (QMdiSubWindow* w : mdi_->subWindowList())
        w->setMinimumSize(60, 40);
    mdi_->tileSubWindows();
}
void TFrameForm::Cascade1Click() { mdi_->cascadeSubWindows(); }

// ------------------------------------------------------------------ help

void TFrameForm::Contents1Click()
{
    // Help is index.html in the program's help folder; a missing file is reported before any
    // browser is tried.
    const QString page = QDir(platform::HelpFolder("ostravia")).filePath("index.html");
    if (!QFileInfo::exists(page)) {
        prompts_->Warning(this, QString("The help file \"%1\" cannot be found.").arg(page));
        return;
    }
    // The system browser is tried first; a true result ends the command here.
    if (prompts_->OpenUrl(QUrl::fromLocalFile(page)))
        return;
    // No browser: the pages are shown in the program.
    auto* help = findChild<QDialog*>("HelpWindow");
    // The in-program viewer is created once and found again by its object name on later calls.
    if (!help) {
        help = new QDialog(this);
        help->setObjectName("HelpWindow");
        help->setWindowTitle("Ostravia Help");
        help->resize(720, 560);
        auto* lay = new QVBoxLayout(help);
        auto* browser = new QTextBrowser(help);
        browser->setObjectName("HelpBrowser");
        browser->setOpenExternalLinks(true);
        lay->addWidget(browser);
    }
    // The index page is loaded each time, so reopening help returns to it.
    help->findChild<QTextBrowser*>("HelpBrowser")->setSource(QUrl::fromLocalFile(page));
    help->show();
    help->raise();
}

void TFrameForm::About1Click() { prompts_->RunModal(*AboutBox); }

void TFrameForm::ToolButton21Click() { if (TEditForm* d = ActiveEditForm()) d->Crop(); }

void TFrameForm::SpeedButton9Click()
{
    if (TEditForm* d = ActiveEditForm()) {
        // Choosing the Text tool clears the mouse mode and drops any selection of the active
        // document.
        d->setMouseMode(MouseMode::None);
        if (d->model().HasSelection())
            d->DeSelect();
    }
}

void TFrameForm::showCropValues(int offsetX, int offsetY, int width, int height)
{
    const int values[4] = {offsetX, offsetY, width, height};
    for (size_t i = 0; i < 4; ++i) {
        // Blocked, so setting the spins from a selection does not run UpDown6Click and select
        // again.
        const QSignalBlocker block(cropSpins_[i]);
        cropSpins_[i]->setValue(values[i]);
    }
}

void TFrameForm::UpDown6Click()
{
    TEditForm* d = ActiveEditForm();
    if (!d)
        return;
    // The four spins become inclusive corners through CropPanelSelection; no result leaves the
    // selection unchanged.
    const auto c = CropPanelSelection(cropSpins_[0]->value(), cropSpins_[1]->value(), cropSpins_[2]->value(),
                                      cropSpins_[3]->value());
    if (c)
        d->SelectCorners(c->x1, c->y1, c->x2, c->y2);
}

void TFrameForm::SpeedButton56Click()
{
    TEditForm* d = ActiveEditForm();
    if (!d || !d->model().HasSelection())
        return;
    // The selection as inclusive corners: x = 10 with w = 100 gives x1 = 10 and x2 = 109.
    const SelRect s = *d->model().selection;
    const Corners t = ToggleOrientation(Corners{s.x, s.y, s.x + s.w - 1, s.y + s.h - 1});
    d->SelectCorners(t.x1, t.y1, t.x2, t.y2);
    // Only the width and height spins are refreshed, with signals blocked so they do not select
    // again; adding 1 turns the inclusive corners back into a size.
    const QSignalBlocker b2(cropSpins_[2]), b3(cropSpins_[3]);
    cropSpins_[2]->setValue(t.x2 - t.x1 + 1);
    cropSpins_[3]->setValue(t.y2 - t.y1 + 1);
}

// ------------------------------------------------------------------ poll

void TFrameForm::Timer1Timer()
{
    // The clock panel, in the system's short time format, refreshed every 200 ms.
    status_[0]->setText(QTime::currentTime().toString(QLocale::system().timeFormat(QLocale::ShortFormat)));
    // Recovery, when enabled, is polled on the same tick.
    if (recovery_)
        recovery_->Poll();
    // When the frame's title holds Qt's [*] placeholder, as it does while a document is maximised,
    // the frame's changed mark follows the active document.
    TEditForm* d = ActiveEditForm();
    // A maximised document lends the frame its title and its changed mark.
    if (windowTitle().contains("[*]"))
        setWindowModified(d && d->isWindowModified());
    PollInput in;
    in.documentActive = d != nullptr;
    if (d) {
        // Undo and redo availability are also written to the shared state on each tick.
        in.undoAvailable = state.UndoAvailable = d->model().UndoAvailable();
        in.redoAvailable = state.RedoAvailable = d->model().RedoAvailable();
        in.imageEmpty = d->model().bitmap.Empty();
        // The selection flag comes from the shared state rather than from the model.
        in.selectionPresent = state.SelectionPresent;
        in.zoomPercent = state.ZoomPercent;
        in.pixelFormat = d->model().bitmap.PixelFormat();
    }
    // The tool and the selection kind are read whether or not a document is open.
    in.tool = currentTool();
    in.selectKind = selectKind();
    // PollCommands turns these inputs into the command states that ApplyPoll puts on the widgets.
    ApplyPoll(PollCommands(in));
}

void TFrameForm::ApplyPoll(const CommandStates& s)
{
    // Cut follows copySelection, so it is enabled exactly when copying a selection is; Save, Save
    // As and Printer Setup follow documentMenus.
    const std::pair<const char*, bool> states[] = {
        {"Print1", s.print}, {"Undo1", s.undo}, {"Redo1", s.redo}, {"all1", s.copyAll}, {"Selection1", s.copySelection},
        {"Asnew1", s.pasteAsNew}, {"Toselection1", s.pasteToSelection}, {"Clear1", s.clear},
        {"Cut1", s.copySelection},
        {"ZoomIn1", s.zoomIn}, {"ZoomOut1", s.zoomOut}, {"ZoomFit1", s.zoomFit}, {"ZoomWindow1", s.zoomWindow},
        {"ToolButton21", s.cropToSelection}, {"Deselect1", s.deselect}, {"Duplicate1", s.duplicate},
        {"Horizontal2", s.flipHorizontal}, {"Vertical2", s.flipVertical}, {"Rotate2", s.rotate},
        {"Papersize1", s.paperSize}, {"Imagesize2", s.resample}, {"PrinterSetup1", s.documentMenus},
        {"Save1", s.documentMenus}, {"SaveAs1", s.documentMenus},
        {"BW1bit", s.modeBlackWhite}, {"Gray8bit", s.modeGray}, {"Conv24bit", s.modeRgb},
    };
    // Names that are not registered are skipped.
    for (const auto& [name, on] : states)
        if (QAction* a = action(name))
            a->setEnabled(on);
    ComboBox1->setEnabled(s.zoomCombo);
    cropButton_->setEnabled(s.cropToSelection);
    orientationButton_->setEnabled(s.landscapeToggle);
    splitMenu_->menuAction()->setEnabled(s.splitChannels);
    for (QMenu* m : documentMenus_)
        m->menuAction()->setEnabled(s.documentMenus);
    for (QToolButton* b : tools_) {
        // raiseTools lifts the pressed tool; each setChecked(false) fires toggled and so
        // ToolChanged, which commits the paint in progress in every document.
        if (s.raiseTools && b->isChecked())
            b->setChecked(false);
        b->setEnabled(s.toolButtons);
    }
    // At most one option panel is visible: the one whose kind matches s.panel, or none when no
    // kind matches.
    for (auto& [kind, panel] : panels_)
        panel->setVisible(kind == s.panel);
    TEditForm* d = ActiveEditForm();
    if (!d)
        return;
    // A zoom-rectangle drag in progress keeps its mode; otherwise the poll's mode is given to the
    // document.
    if (s.mouseMode && d->mouseMode() != MouseMode::ZoomRect)
        d->setMouseMode(*s.mouseMode);
    // When the poll asks for it, the magic wand tolerance from the select panel is given to the
    // active document.
    if (s.copyTolerance)
        d->setTolerance(tolerance_->value());
    // The cursor follows the pressed tool on every tick.
    d->setToolCursor(currentTool());
}

} // namespace vt::editor
