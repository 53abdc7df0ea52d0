/*
 * A document window: an image view whose bitmap is wrapped by a DocumentModel, a DocumentCommands
 * object that performs the edits, and a status bar with three visible text panels and a drag grip.
 * The constructor fills the picture from a file, a scanner, the clipboard or a blank page. Menu
 * commands call into the commands object and pass the CommandOutcome to Apply, which repaints,
 * sets the status panels, undo state and changed mark. Mouse events from the view go to the paint
 * session, and ShowPaint applies the results the same way. Selections travel both ways:
 * PullSelection copies the view's marquee into the model and PushSelection copies the model's
 * back. Most commands that read or replace the whole picture call CommitPaint first, so a pending
 * stroke or floating paste is part of the pixels they use.
 */
#include "editform.h"

#include "codecs/imageio/metadata.h"

#include "bitmapops.h"
#include "codecs/lzw/lzw.h"
#include "editor/dialogs/dialogs.h"
#include "editor/dialogs/textform.h"
#include "editor/dialogs/saveprm.h"
#include "editor/dialogs/scanform.h"
#include "frameform.h"
#include "platform/scanner.h"
#include "views/bitmapimage.h"
#include "views/imageview.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QUrl>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>
#include <cmath>

namespace vt::editor {

namespace {

// Turns std::string text from the codecs and commands into QString; the bytes are read as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Hourglass while a command runs.
struct Busy {
    // Qt keeps a stack of override cursors, so nested Busy objects are fine: each destructor pops
    // only the cursor its own constructor pushed.
    Busy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Busy() { QApplication::restoreOverrideCursor(); }
};

// The zoom range of a document view in percent.
constexpr double kMinZoomLimit = 1;
// Passed to the view in the constructor; at 10000 percent one bitmap pixel is shown as a 100 by
// 100 block of screen pixels.
constexpr double kMaxZoomLimit = 10000;

// The save menu's items, in SaveFormat order: the format and the extension
// a new name gets; the three portable-map items name their variant.
struct FormatInfo {
    // Extension without a dot; it is the suggested suffix and is what CheckSaveName and
    // SaveExtensions are given.
    const char* ext;
    // Format id given to FindFormatRow and SaveFormatFile; the three portable-map rows share ftPnm
    // and differ only in the bits and samples WriteFile sets.
    int32_t id;
    // Null except on the portable-map rows, where it replaces the format row's full name in the
    // dialog filter.
    const char* variant;
};
// Indexed directly with int(SaveFormat) and with the item numbers SaveItemForName returns, so the
// row order must match the SaveFormat enumerators; moving a row changes which format a menu item
// writes.
const FormatInfo kFormats[] = {
    {"bmp", ftBmp, nullptr}, {"jpg", ftJpeg, nullptr},
    {"gif", ftGif, nullptr}, {"tif", ftTiff, nullptr},
    {"pcx", ftPcx, nullptr}, {"png", ftPng, nullptr},
    {"tga", ftTga, nullptr}, {"ppm", ftPnm, "Portable PixMap"},
    {"pgm", ftPnm, "Portable GreyMap"}, {"pbm", ftPnm, "Portable Bitmap"},
    {"jp2", ftJp2, nullptr}, {"j2k", ftJ2k, nullptr},
    {"webp", ftWebp, nullptr}, {"avif", ftAvif, nullptr},
    {"heic", ftHeif, nullptr}, {"jxl", ftJxl, nullptr},
};

// "Name (*.ext ...)" of a save item, from its format's row.
QString SaveFilter(const FormatInfo& f)
{
    // The row may be missing; then the extension itself names the filter.
    const FormatRow* row = FindFormatRow(f.id);
    QStringList patterns;
    for (const std::string& e : SaveExtensions(f.ext))
        patterns << QString("*.") + Q(e);
    // If SaveExtensions gave "jpg" and "jpeg", the result is "<full name> (*.jpg *.jpeg)"; for the
    // ppm row it starts with "Portable PixMap".
    return QString("%1 (%2)").arg(f.variant ? QString(f.variant) : Q(row ? row->fullName : f.ext), patterns.join(' '));
}

// The save item a name's extension asks for, or -1.
int SaveItemForName(const QString& fileName)
{
    // A name without any suffix, such as "scan", gives -1 at once; otherwise the whole name, not
    // just the suffix, is tested against each row below.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix.isEmpty())
        return -1;
    // Rows are tried in kFormats order and the first one CheckSaveName accepts wins, so a name
    // accepted by two rows maps to the earlier one.
    for (int i = 0; i < int(std::size(kFormats)); ++i)
        if (CheckSaveName(fileName.toStdString(), kFormats[i].ext) == SaveNameCheck::Ok)
            return i;
    return -1;
}

// A grip in the status bar: dragging it hands the picture to a file
// manager or another program as a file (and as image data).
class DragGrip : public QLabel {
public:
    // The callback builds the mime data only when a drag starts, so the dragged file holds the
    // picture as it is at that moment; a null result cancels the drag.
    DragGrip(QWidget* parent, std::function<QMimeData*()> data) : QLabel(parent), data_(std::move(data))
    {
        setObjectName("DragGrip");
        setText(QString::fromUtf8("\u2725"));
        const QString hint = "Drag the picture to a folder or another program";
        setToolTip(hint);
        setStatusTip(hint);
        setCursor(Qt::OpenHandCursor);
        setAlignment(Qt::AlignCenter);
        setFixedWidth(22);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // Only a left press arms a drag; its position is the reference point for the drag
        // distance.
        if (e->button() == Qt::LeftButton)
            pressed_ = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // A drag starts only while the left button is held, after a press was recorded here, and
        // once the pointer has moved at least the platform's start distance from it by Manhattan
        // length.
        if (!(e->buttons() & Qt::LeftButton) || !pressed_ ||
            (e->position().toPoint() - *pressed_).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before the drag so one press starts at most one drag; later moves do nothing
        // until the next press.
        pressed_.reset();
        QMimeData* data = data_();
        if (!data)
            return;
        // The QDrag takes ownership of the mime data, and exec runs until the drop finishes or is
        // cancelled.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    std::function<QMimeData*()> data_;
    // Set by a left press and cleared when a drag starts; empty means moves cannot start a drag.
    std::optional<QPoint> pressed_;
};

} // namespace

// With no origin the form starts with an empty bitmap and loads nothing; fileName is only read for
// the File origin.
TEditForm::TEditForm(TFrameForm& frame, std::optional<DocumentOrigin> origin, const QString& fileName)
    : frame_(frame)
{
    setObjectName("EditForm");
    setAttribute(Qt::WA_DeleteOnClose);
    setCaption("Untitled");
    resize(418, 242);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    ImageView1 = new TImageView(this);
    ImageView1->setObjectName("ImageView1");
    ImageView1->setBackgroundColor(QColor(kMoneyGreen.r, kMoneyGreen.g, kMoneyGreen.b));
    ImageView1->setZoomLimits(kMinZoomLimit, kMaxZoomLimit);
    // The model wraps the view's own bitmap, so model edits become visible through Refresh or
    // updateImage; the commands object needs the model, so it must be built after it.
    model_ = std::make_unique<DocumentModel>(ImageView1->bitmap());
    commands_ = std::make_unique<DocumentCommands>(*model_, frame_.clipboard());
    lay->addWidget(ImageView1, 1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    // Panels 1 and 2 about 180 pixels, panel 3 the rest, as shares of the
    // width so that a small window can shrink; the size and position texts
    // keep the larger shares, so that they still fit a 400-pixel window.
    const int widths[4] = {0, 9, 9, 5};
    // Panel 0 is made but hidden, so that the indices given to setStatusText and statusText line
    // up with the visible panels 1 to 3; the Ignored size policy lets a label shrink below its
    // text.
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(" ", StatusBar1);
        panels_[i]->setObjectName(QString("Panel%1").arg(i));
        panels_[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (widths[i] == 0)
            panels_[i]->hide();
        else
            StatusBar1->addWidget(panels_[i], widths[i]);
    }
    // The grip is a child of the status bar, itself a child of the form, so the callback's
    // captured this lives as long as the grip does.
    StatusBar1->addPermanentWidget(new DragGrip(StatusBar1, [this] { return DragData(); }));
    setMinimumSize(60, 40);
    lay->addWidget(StatusBar1);

    // FormCreate.
    InstallDefaultCoders();
    EditorState& st = frame_.state;
    // A new document starts with nothing to undo in the frame's shared state.
    st.UndoAvailable = false;
    // The image I/O reads through the model, which fills the view's bitmap.
    model_->onChanged = [this] { Refresh(); };
    ImageView1->setZoom(100);
    frame_.setZoomComboText(100);
    // The image I/O must be attached before the origin switch, since loading a file or a metafile
    // fills the model through it.
    ImageIO1.SetAttachedImageView(model_.get());

    if (origin) {
        switch (*origin) {
        case DocumentOrigin::File: LoadFromFile(fileName); break;
        case DocumentOrigin::Scanner: AcquireFromScanner(); break;
        case DocumentOrigin::Clipboard:
            if (PasteClipboardAsImage()) {
                // A pasted picture brings no resolution here, so 96 dpi is set in both the model
                // and the frame's state.
                model_->dpiX = model_->dpiY = st.DocDpiX = st.DocDpiY = 96;
                showSizeStatus();
            }
            break;
        case DocumentOrigin::Blank: {
            TImageBitmap b;
            // A width or height below 1 is raised to 1, so a request for 0 by 0 makes a 1 by 1
            // image.
            if (b.Allocate(std::max(1, st.NewWidth), std::max(1, st.NewHeight), st.NewPixelFormat)) {
                FillBitmap(b, st.NewFillColor);
                model_->ReplaceImage(std::move(b));
                model_->dpiX = model_->dpiY = st.DocDpiX = st.DocDpiY = st.NewDpi;
                showSizeStatus();
            } else {
                frame_.prompts().Warning(&frame_, "Not enough memory for the image.");
            }
            break;
        }
        }
        // True when no branch left any pixels: a file that would not load, a dismissed scanner
        // list, an empty clipboard or a failed allocation.
        failed_ = model_->bitmap.Empty();
        // A pasted or scanned image has never been saved.
        if (!failed_ && (*origin == DocumentOrigin::Clipboard || *origin == DocumentOrigin::Scanner))
            commands_->MarkUnsaved();
    }
    // Runs for every origin, empty or not, so the view shows the model's bitmap and the model's
    // selection reaches the view.
    Refresh();
    UpdateModified();

    connect(ImageView1, &TImageView::viewChanged, this, [this] {
        PublishZoom();
        // The frame's poll sets the tool's mouse mode again.
        if (mouseMode() == MouseMode::ZoomRect)
            setMouseMode(MouseMode::None);
    });
    // The view's selection goes into the model first, so the status text and frame state read the
    // new one.
    connect(ImageView1, &TImageView::selectionChanged, this, [this] {
        PullSelection();
        UpdateSelectionState();
    });
    // A pasted picture follows its marquee while it is dragged.
    connect(ImageView1, &TImageView::selectionChanging, this, [this] { FollowFloating(); });
    // Registered only when the frame has a recovery service; the destructor removes the form
    // again.
    if (TRecovery* r = frame_.recovery())
        r->Add(this);
    connect(ImageView1, &TImageView::mousePressed, this, &TEditForm::ImageView1MouseDown);
    connect(ImageView1, &TImageView::mouseMoved, this,
            [this](int x, int y, Qt::MouseButtons, Qt::KeyboardModifiers m) { ImageView1MouseMove(x, y, m); });
    connect(ImageView1, &TImageView::mouseReleased, this, &TEditForm::ImageView1MouseUp);
}

TEditForm::~TEditForm()
{
    // Unregisters so the recovery service no longer holds a pointer to a destroyed form.
    if (TRecovery* r = frame_.recovery())
        r->Remove(this);
}

QMimeData* TEditForm::DragData()
{
    // Commits a pending stroke or floating paste so the dragged picture includes it; an empty
    // bitmap gives null, which the grip treats as no drag.
    CommitPaint();
    if (model_->bitmap.Empty())
        return nullptr;
    // The document's own file while it matches it; else a copy written for
    // the drag, named after the document.
    QString path = fileName_;
    // The saved file is reused only when the document is unchanged and fileName_ is an absolute
    // path to an existing file; any untitled or changed document is written out as PNG first.
    if (commands_->Modified() || !QFileInfo(path).isAbsolute() || !QFileInfo(path).isFile()) {
        const QString folder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath("ostravia/drag");
        QDir().mkpath(folder);
        // A caption "pictures/photo.v2.jpg" gives base "photo.v2" and the file "photo.v2.png" in
        // the drag folder; a file of that name there is written over.
        QString base = QFileInfo(caption()).completeBaseName();
        if (base.isEmpty())
            base = "picture";
        path = QDir(folder).filePath(base + ".png");
        // The writer is attached to a separate TImageBitmap object rather than to the model's
        // bitmap.
        TImageBitmap copy = model_->bitmap;
        TImageIO io;
        io.SetAttachedBitmap(&copy);
        // 1-bit pictures are written as 1-bit single-sample PNG; every other pixel format as 8-bit
        // RGB.
        const bool oneBit = copy.PixelFormat() == TPixelFormat::Bilevel1;
        io.Params.BitsPerSample = oneBit ? 1 : 8;
        io.Params.SamplesPerPixel = oneBit ? 1 : 3;
        // The colour profile and metadata of the opened file go with the dragged copy.
        TPictureMetadata::From(ImageIO1.Params).ApplyTo(io.Params);
        io.SavePngFile(path.toStdString());
        if (io.Aborting) {
            frame_.prompts().Warning(&frame_, QString("Cannot drag the picture: %1.").arg(Q(io.ErrorText)));
            return nullptr;
        }
    }
    auto* data = new QMimeData;
    // Both a file URL and the image data are offered, so a target may take whichever it accepts.
    data->setUrls({QUrl::fromLocalFile(path)});
    data->setImageData(ToQImage(model_->bitmap));
    return data;
}

// Only a changed picture that has pixels needs a snapshot.
bool TEditForm::RecoveryNeeded() const { return commands_->Modified() && !model_->bitmap.Empty(); }

// The history state id fills the upper 32 bits and the content counter is XORed below it; state 3
// with revision 5 gives 0x300000005, so an undo step or a pixel change alters the value and marks
// the last snapshot as old.
uint64_t TEditForm::RecoveryRevision() const { return (model_->history.StateId() << 32) ^ contentRevision_; }

RecoverySnapshot TEditForm::TakeRecoverySnapshot() const
{
    RecoverySnapshot s;
    s.kind = "document";
    s.name = caption();
    // Only an absolute path is stored, so an untitled caption is never taken for a file when
    // restoring.
    s.info["fileName"] = QFileInfo(fileName_).isAbsolute() ? fileName_ : QString();
    s.info["caption"] = caption();
    s.info["dpiX"] = model_->dpiX;
    s.info["dpiY"] = model_->dpiY;
    // The snapshot holds one picture: the whole bitmap.
    s.pictures.push_back(model_->bitmap);
    return s;
}

void TEditForm::RestoreRecovered(TImageBitmap&& pixels, const QJsonObject& info)
{
    // A saved file that still exists is loaded first, giving the name, caption, profile and
    // metadata; its pixels are then replaced by the recovered ones. Without such a file only the
    // caption is restored.
    const QString file = info["fileName"].toString();
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        LoadFromFile(file);
    } else {
        setCaption(info["caption"].toString());
    }
    // Same rule as a loaded file: 1-bit stays 1-bit, every other format becomes 24-bit RGB.
    if (pixels.PixelFormat() != TPixelFormat::Bilevel1)
        pixels.ConvertToRgb24();
    model_->ReplaceImage(std::move(pixels));
    model_->dpiX = info["dpiX"].toInt();
    model_->dpiY = info["dpiY"].toInt();
    showSizeStatus();
    // Recovered work counts as unsaved even when the file was reloaded, since its pixels replaced
    // the file's.
    MarkUnsaved();
    Refresh();
}

// The panel index must be 0 to 3, the panels made in the constructor; 0 is the hidden one.
QString TEditForm::statusText(int panel) const { return panels_[panel]->text(); }
void TEditForm::setStatusText(int panel, const QString& text) { panels_[panel]->setText(text); }

void TEditForm::showSizeStatus()
{
    const TImageBitmap& b = model_->bitmap;
    // Panel 1 shows the picture's width, height and target resolution.
    setStatusText(1, Q(SizeStatus(b.Width(), b.Height(), model_->TargetDpi())));
}

void TEditForm::LoadFromFile(const QString& path)
{
    // Name and caption are set before loading, so a failed load still leaves the window titled
    // with the path.
    fileName_ = path;
    setCaption(path);
    ImageIO1.LoadImage(path.toStdString());
    // Failure shows either as Aborting or as an empty bitmap; either way the file's content is
    // tested for a format.
    if (ImageIO1.Aborting || model_->bitmap.Empty()) {
        // The extension may lie about the content: read what the file holds.
        const std::string firstError = ImageIO1.ErrorText;
        const int32_t content = ImageIO1.FindFileFormat(path.toStdString(), false);
        if (content != ftNone) {
            // Windows metafiles go through their own loader; every other detected format through
            // the format loader.
            if (content == ftWmf || content == ftEmf)
                ImageIO1.LoadMetafile(path.toStdString(), -1, -1);
            else
                ImageIO1.LoadFormatFile(content, path.toStdString());
        }
        if (ImageIO1.ErrorText.empty() || content == ftNone)
            ImageIO1.ErrorText = firstError;
    }
    if (ImageIO1.Aborting || model_->bitmap.Empty()) {
        // Partial pixels are cleared so the constructor's failed_ test sees an empty bitmap.
        model_->bitmap.Clear();
        const QString why = Q(ImageIO1.ErrorText.empty() ? std::string("the file holds no image") : ImageIO1.ErrorText);
        setStatusText(1, "Cannot open the file");
        frame_.prompts().Warning(&frame_, QString("Cannot open \"%1\": %2.").arg(path, why));
        return;
    }
    // 1-bit images stay 1 bit; everything else is edited as 24-bit colour.
    if (model_->bitmap.PixelFormat() != TPixelFormat::Bilevel1)
        model_->bitmap.ConvertToRgb24();
    // The editor works without alpha; the profile set next converts colours for display only.
    model_->bitmap.RemoveAlpha();
    // Shown through the monitor's profile from the file's own.
    ImageView1->setColourProfile(ImageIO1.Params.IccProfile);
    showSizeStatus();
    // The frame's document resolution fields follow the loaded file.
    frame_.state.DocDpiX = frame_.state.DocDpiY = model_->TargetDpi();
}

void TEditForm::AcquireFromScanner()
{
    std::string error;
    const auto devices = platform::ListScanners(&error);
    // An empty list ends here with the bitmap still empty; the backend's error text is added when
    // it gave one.
    if (devices.empty()) {
        setStatusText(1, "No scanner");
        frame_.prompts().Warning(&frame_, error.empty() ? QString("No scanner was found.")
                                                        : QString("No scanner was found: %1.").arg(Q(error)));
        return;
    }
    QStringList items;
    for (const auto& d : devices)
        items << Q(d.label);
    // A negative choice means the list was dismissed; nothing is opened or scanned.
    const int choice = frame_.prompts().ChooseItem(&frame_, "Select Source", "Sources:", items);
    if (choice < 0)
        return;
    // The device's own options (resolution, mode, area on a preview) are
    // set in a form built from its option descriptors before the scan.
    platform::ScannerSession session;
    std::string openError;
    // The chosen device is opened by its name, not its shown label.
    if (!session.Open(devices[size_t(choice)].name, &openError)) {
        setStatusText(1, "Acquisition failed");
        frame_.prompts().Warning(&frame_, QString("The image could not be acquired: %1.").arg(Q(openError)));
        return;
    }
    {
        // The options form lives only in this block, so it is gone before the scan starts;
        // rejecting it ends the acquisition without a warning.
        TScanForm options(session, frame_.prompts(), &frame_);
        if (frame_.prompts().RunModal(options) != QDialog::Accepted)
            return;
    }
    platform::ScanResult scan;
    {
        // Busy covers only the scan, so the normal cursor is back before any warning.
        Busy busy;
        scan = session.Scan();
    }
    if (!scan.ok) {
        setStatusText(1, "Acquisition failed");
        // A scan the user cancelled sets the status but shows no warning.
        if (!scan.cancelled)
            frame_.prompts().Warning(&frame_, QString("The image could not be acquired: %1.").arg(Q(scan.error)));
        return;
    }
    model_->ReplaceImage(std::move(scan.bitmap));
    // A scan dpi of 0 or below is stored as 0 for both axes.
    model_->dpiX = model_->dpiY = scan.dpi > 0 ? scan.dpi : 0;
    showSizeStatus();
    frame_.state.DocDpiX = frame_.state.DocDpiY = model_->TargetDpi();
}

// True only when the clipboard gave a picture; the constructor sets 96 dpi on success only.
bool TEditForm::PasteClipboardAsImage() { return commands_->LoadClipboard(); }

QString TEditForm::caption() const
{
    // The title set by setCaption ends with Qt's "[*]" changed-mark placeholder; removing it gives
    // the name, so "pictures/a.png[*]" becomes "pictures/a.png".
    QString t = windowTitle();
    t.replace("[*]", "");
    return t;
}

void TEditForm::setCaption(const QString& caption)
{
    // "[*]" shows the changed mark; a name holding one keeps it as text.
    QString name = caption;
    // "draft[*].png" becomes the title "draft[**].png[*]", which Qt shows as "draft[*].png"
    // followed by the changed mark.
    name.replace("[*]", "[**]");
    setWindowTitle(name + "[*]");
}

void TEditForm::MarkUnsaved()
{
    commands_->MarkUnsaved();
    UpdateModified();
}

void TEditForm::UpdateModified()
{
    // The mark follows the commands' modified flag; an MDI sub-window hosting the form gets it
    // too, since it shows its own title bar.
    setWindowModified(commands_->Modified());
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->setWindowModified(commands_->Modified());
}

bool TEditForm::MaySaveChanges()
{
    // A pending stroke is committed first so it counts as a change and is part of what may be
    // saved.
    CommitPaint();
    if (!commands_->Modified())
        return true;
    // Asks with the bare file name, so a caption "pictures/a.png" asks "Save changes to a.png?"; a
    // caption with no file-name part is used whole.
    const QString name = QFileInfo(caption()).fileName().isEmpty() ? caption() : QFileInfo(caption()).fileName();
    switch (frame_.prompts().SaveChanges(&frame_, QString("Save changes to %1?").arg(name))) {
    case SaveAnswer::Discard: return true;
    case SaveAnswer::Cancel: return false;
    case SaveAnswer::Save: break;
    }
    // Returns true only if the save succeeded, so a failed or cancelled save also stops the close.
    return SaveDocument();
}

void TEditForm::closeEvent(QCloseEvent* event)
{
    // With closeAnswered_ set no question is asked; otherwise a cancelled or failed save keeps the
    // window open.
    if (!closeAnswered_ && !MaySaveChanges()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TEditForm::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels an active paint gesture without committing it; any other key, or Escape with
    // nothing active, goes to QWidget.
    if (event->key() == Qt::Key_Escape && commands_->paint().Active()) {
        ShowPaint(commands_->paint().Cancel());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

MouseMode TEditForm::mouseMode() const
{
    // The view's selection mode is the only store of the mouse mode; each value maps to exactly
    // one MouseMode.
    switch (ImageView1->selectionMode()) {
    case TSelectionMode::None: return MouseMode::None;
    case TSelectionMode::Rectangle: return MouseMode::RectSelect;
    case TSelectionMode::Polygon: return MouseMode::PolygonSelect;
    case TSelectionMode::Ellipse: return MouseMode::EllipseSelect;
    case TSelectionMode::Lasso: return MouseMode::LassoSelect;
    case TSelectionMode::MagicWand: return MouseMode::MagicWand;
    case TSelectionMode::ZoomRect: return MouseMode::ZoomRect;
    }
    // Reached only for a value outside the listed enumerators.
    return MouseMode::None;
}

void TEditForm::setMouseMode(MouseMode mode)
{
    TSelectionMode m = TSelectionMode::None;
    switch (mode) {
    case MouseMode::None: m = TSelectionMode::None; break;
    case MouseMode::RectSelect: m = TSelectionMode::Rectangle; break;
    case MouseMode::PolygonSelect: m = TSelectionMode::Polygon; break;
    case MouseMode::EllipseSelect: m = TSelectionMode::Ellipse; break;
    case MouseMode::LassoSelect: m = TSelectionMode::Lasso; break;
    case MouseMode::MagicWand: m = TSelectionMode::MagicWand; break;
    case MouseMode::ZoomRect: m = TSelectionMode::ZoomRect; break;
    }
    ImageView1->setSelectionMode(m);
}

void TEditForm::setBackgroundColor(const QColor& colour)
{
    ImageView1->setBackgroundColor(colour);
    // The model keeps the colour as RGB bytes; alpha is dropped.
    model_->background = MakeRGB(uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()));
}

// The tolerance is kept by the view, which uses it for the magic wand.
void TEditForm::setTolerance(int tolerance) { ImageView1->setWandTolerance(tolerance); }

bool TEditForm::FollowFloating()
{
    // Returns true while a pasted picture floats and stays afloat; false when none floats or the
    // new selection dropped it.
    if (!commands_->Floating())
        return false;
    // A drag that keeps the size moves the pasted picture with the marquee;
    // any other selection change leaves it where it is.
    const TSelection& s = ImageView1->selection();
    const SelRect f = commands_->FloatingRect();
    const TRectI box = s.Box();
    // A 40 by 30 paste dragged to another 40 by 30 rectangle moves; a box 41 wide, an ellipse or
    // an empty selection drops it where it last was.
    if (s.Empty() || s.GetKind() != TSelection::Kind::Rectangle || box.Width() != f.w || box.Height() != f.h) {
        commands_->DropFloating();
        return false;
    }
    // The paste's top-left follows the box's top-left; only the dirty area is repainted and
    // counted as a content change.
    const CommandOutcome o = commands_->MoveFloating(box.left, box.top);
    if (o.changed) {
        ++contentRevision_;
        ImageView1->updateImage(QRect(o.dirty.x, o.dirty.y, o.dirty.w, o.dirty.h));
    }
    return true;
}

void TEditForm::PullSelection()
{
    // A floating paste takes the change for itself; the model selection is not touched then, but
    // the changed mark may need refreshing.
    if (FollowFloating()) {
        UpdateModified();
        return;
    }
    const TSelection& s = ImageView1->selection();
    if (s.Empty()) {
        model_->Deselect();
        return;
    }
    const TRectI b = s.Bounds();
    const SelRect box{b.left, b.top, b.Width(), b.Height()};
    // A rectangle needs only its bounds; every other shape becomes a mask below.
    if (s.GetKind() == TSelection::Kind::Rectangle) {
        model_->Select(box);
        return;
    }
    // Row-major mask over the bounds, one byte per pixel, 255 inside; a span at y 12 from x 5 to 9
    // with bounds left 3, top 10, width 20 fills bytes 42 to 45.
    std::vector<uint8_t> bits(size_t(box.w) * size_t(box.h), 0);
    for (const TSpan& span : s.Spans()) {
        // Rows outside the bounds are skipped and x is clipped to left and right, so a span cannot
        // write past its row in the mask.
        if (span.y < b.top || span.y >= b.bottom)
            continue;
        const int x0 = std::max(span.x0, b.left), x1 = std::min(span.x1, b.right);
        if (x0 < x1)
            std::fill_n(bits.begin() + std::ptrdiff_t(size_t(span.y - b.top) * size_t(box.w) + size_t(x0 - b.left)),
                        x1 - x0, uint8_t(255));
    }
    model_->SelectShape(box, std::move(bits));
}

void TEditForm::ImageView1MouseMove(int x, int y, Qt::KeyboardModifiers modifiers)
{
    // Panel 2 gets the pointer's position on every move, painting or not.
    setStatusText(2, Q(PositionStatus(x, y)));
    PaintSession& paint = commands_->paint();
    // A live text box follows the view's marquee while the Text tool is current; other active
    // tools get the pointer and the Shift state.
    if (paint.TextLive() && ImageView1->hasSelection() && frame_.currentTool() == Tool::Text) {
        const QRect r = ImageView1->selectionRect();
        ShowPaint(paint.MoveText(SelRect{r.x(), r.y(), r.width(), r.height()}));
    } else if (paint.Active() && paint.ActiveTool() != Tool::Text) {
        ShowPaint(paint.Move(x, y, modifiers & Qt::ShiftModifier, frame_.paintOptions()));
    }
    // While a selection is dragged the crop panel follows it.
    const QRect r = ImageView1->selectionRect();
    // Only the active document drives the frame's crop fields; with no selection they show zeros.
    if (frame_.ActiveEditForm() == this) {
        if (ImageView1->hasSelection())
            frame_.showCropValues(r.x(), r.y(), r.width(), r.height());
        else
            frame_.showCropValues(0, 0, 0, 0);
    }
    if (ImageView1->hasSelection())
        setStatusText(3, Q(SelectionStatus(std::pair{r.width(), r.height()})));
}

void TEditForm::FormActivate()
{
    EditorState& st = frame_.state;
    // The zoom is truncated for the frame, so 66.7 percent shows as 66.
    st.ZoomPercent = int(std::trunc(ImageView1->zoom()));
    frame_.setZoomComboText(st.ZoomPercent);
    st.UndoAvailable = model_->UndoAvailable();
    st.SelectionPresent = model_->HasSelection();
}

void TEditForm::PublishZoom()
{
    // A background document's zoom changes leave the frame's combo alone.
    if (frame_.ActiveEditForm() != this)
        return;
    frame_.state.ZoomPercent = int(std::trunc(ImageView1->zoom()));
    frame_.setZoomComboText(frame_.state.ZoomPercent);
}

void TEditForm::UpdateSelectionState()
{
    const auto& s = model_->selection;
    // No model selection passes nullopt, so the panel shows the no-selection text.
    setStatusText(3, Q(SelectionStatus(s ? std::optional(std::pair{s->w, s->h}) : std::nullopt)));
    if (frame_.ActiveEditForm() == this)
        frame_.state.SelectionPresent = model_->HasSelection();
    emit stateChanged();
}

void TEditForm::Refresh()
{
    // The x resolution is TargetDpi; the y resolution is dpiY when positive, else the same value.
    const int dpi = model_->TargetDpi();
    ImageView1->setDpi(dpi, model_->dpiY > 0 ? model_->dpiY : dpi);
    // A new image size drops the view's selection, and with it the model's.
    ImageView1->updateImage();
    // The model's selection is pushed back after updateImage, which may have dropped the view's.
    PushSelection();
}

void TEditForm::PushSelection()
{
    // While a paste floats the marquee is its frame, not the model's selection; the view is reset
    // only if kind, position or size differs.
    if (commands_->Floating()) {
        // The marquee keeps the pasted picture's whole frame, also where it
        // reaches past the image.
        const SelRect f = commands_->FloatingRect();
        const TRectI box = ImageView1->selection().Box();
        if (ImageView1->selection().GetKind() != TSelection::Kind::Rectangle || box.left != f.x ||
            box.top != f.y || box.Width() != f.w || box.Height() != f.h)
            ImageView1->setSelectionRect(QRect(f.x, f.y, f.w, f.h));
        return;
    }
    const auto& s = model_->selection;
    if (!s) {
        ImageView1->clearSelection();
        return;
    }
    if (!model_->selectionMask.empty())
        return; // a shape only ever comes from the view
    // A plain rectangle selection is copied to the view only when the view's kind or rectangle
    // differs.
    const QRect r(s->x, s->y, s->w, s->h);
    if (ImageView1->selection().GetKind() != TSelection::Kind::Rectangle || ImageView1->selectionRect() != r)
        ImageView1->setSelectionRect(r);
}

void TEditForm::SelectionCommand()
{
    // Model to view first, then status text and frame state from the model.
    PushSelection();
    UpdateSelectionState();
}

// ------------------------------------------------------------------ zoom

void TEditForm::SetZoom(int percent)
{
    // The view applies the zoom; the frame's combo is updated only when this form is active.
    ImageView1->setZoom(percent);
    PublishZoom();
}

void TEditForm::ZoomIn()
{
    // No target leaves the zoom as it is.
    if (auto z = ZoomInTarget(ImageView1->zoom()))
        SetZoom(*z);
}

void TEditForm::ZoomOut()
{
    if (auto z = ZoomOutTarget(ImageView1->zoom()))
        SetZoom(*z);
}

void TEditForm::ZoomFit()
{
    const QSize c = ImageView1->viewport()->size();
    // No result leaves the zoom; a result below 1 percent is raised to 1.
    if (auto z = ZoomFitPercent(c.width(), c.height(), model_->bitmap.Width(), model_->bitmap.Height()))
        SetZoom(std::max(1, *z));
}

void TEditForm::ZoomWindow()
{
    // A zoom rectangle needs a picture to drag over.
    if (!model_->bitmap.Empty())
        setMouseMode(MouseMode::ZoomRect);
}

// ------------------------------------------------------------------ edit

void TEditForm::Apply(const CommandOutcome& o)
{
    // The warning is shown whether or not the picture changed.
    if (!o.warning.empty())
        frame_.prompts().Warning(&frame_, Q(o.warning));
    if (o.changed) {
        ++contentRevision_;
        // An empty dirty rectangle means a full Refresh, which also resets the dpi and the
        // selection; otherwise only that area is repainted.
        if (o.dirty.Empty())
            Refresh();
        else
            ImageView1->updateImage(QRect(o.dirty.x, o.dirty.y, o.dirty.w, o.dirty.h));
        if (o.sizeChanged)
            setStatusText(1, Q(o.sizeStatus));
    }
    // The undo state is published when this form is active or no form is, so a background document
    // does not overwrite it.
    if (frame_.ActiveEditForm() == this || frame_.ActiveEditForm() == nullptr)
        frame_.state.UndoAvailable = model_->UndoAvailable();
    UpdateSelectionState();
    UpdateModified();
}

void TEditForm::ShowPaint(const PaintResult& r)
{
    // A result that carries colours sets the frame's two colour buttons.
    if (r.foreground)
        frame_.BasicColor->setColor(QColor(r.foreground->r, r.foreground->g, r.foreground->b));
    if (r.background)
        frame_.AddColor->setColor(QColor(r.background->r, r.background->g, r.background->b));
    // The paint result becomes a CommandOutcome and is repainted the same way Apply does, without
    // the warning and status handling.
    const CommandOutcome o = commands_->FromPaint(r);
    if (o.changed) {
        ++contentRevision_;
        if (o.dirty.Empty())
            Refresh();
        else
            ImageView1->updateImage(QRect(o.dirty.x, o.dirty.y, o.dirty.w, o.dirty.h));
    }
    // A finished step makes undo available and may change the modified mark.
    if (r.stepDone) {
        if (frame_.ActiveEditForm() == this || frame_.ActiveEditForm() == nullptr)
            frame_.state.UndoAvailable = true;
        UpdateModified();
    }
}

void TEditForm::CommitPaint()
{
    // The stroke or live text is committed before the floating paste is dropped into the image.
    ShowPaint(commands_->paint().Commit());
    commands_->DropFloating();
}

void TEditForm::ImageView1MouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const Tool tool = frame_.currentTool();
    PaintSession& paint = commands_->paint();
    if (tool == Tool::Text) {
        // With the Text tool a click places new text only when neither the model nor the view has
        // a selection; otherwise the click is left to the view's marquee.
        if (!model_->HasSelection() && !ImageView1->hasSelection()) {
            CommitPaint();
            PlaceText(x, y);
        }
        return;
    }
    // Selection and zoom gestures belong to the view.
    if (mouseMode() != MouseMode::None) {
        if (paint.Active())
            CommitPaint();
        return;
    }
    // Painting drops a pasted picture where it floats.
    commands_->DropFloating();
    const PaintOptions options = frame_.paintOptions();
    // The optional keeps the hourglass up until the end of the function, covering the press.
    std::optional<Busy> busy;
    if (tool == Tool::Fill)
        busy.emplace(); // a fill may visit every pixel
    ShowPaint(paint.Press(tool, x, y, button == Qt::LeftButton, modifiers & Qt::ShiftModifier, options));
}

void TEditForm::ImageView1MouseUp(int x, int y, Qt::MouseButton, Qt::KeyboardModifiers modifiers)
{
    PaintSession& paint = commands_->paint();
    // Text is not moved by a release; its box follows the marquee in the move handler.
    if (paint.Active() && paint.ActiveTool() != Tool::Text)
        ShowPaint(paint.Release(x, y, modifiers & Qt::ShiftModifier, frame_.paintOptions()));
}

void TEditForm::PlaceText(int x, int y)
{
    // The frame's shared text dialog, preset to the current foreground colour.
    TTextForm& dlg = *frame_.TextForm;
    dlg.setColor(frame_.BasicColor->color());
    if (frame_.prompts().RunModal(dlg) != QDialog::Accepted)
        return;
    const PaintResult r = commands_->paint().PlaceText(dlg.renderedBitmap(), x, y);
    ShowPaint(r);
    // No text box means nothing was placed.
    if (!r.textBox)
        return;
    // The text's box becomes the selection in both model and view.
    model_->Select(*r.textBox);
    PushSelection();
    UpdateSelectionState();
    // The user can now move and resize the text's box.
    setMouseMode(MouseMode::RectSelect);
}

void TEditForm::setToolCursor(Tool tool)
{
    // Selection and zoom modes keep the view's own cursor.
    if (mouseMode() != MouseMode::None)
        return;
    QCursor cursor(Qt::ArrowCursor);
    switch (tool) {
    case Tool::Brush:
    case Tool::Spray:
    case Tool::Line:
    case Tool::Rectangle:
    case Tool::Ellipse:
    case Tool::ArtDraw:
    case Tool::Fill: cursor = QCursor(Qt::PointingHandCursor); break;
    case Tool::Text: cursor = QCursor(Qt::IBeamCursor); break;
    case Tool::EyeDropper: cursor = QCursor(Qt::CrossCursor); break;
    case Tool::Eraser: {
        // The eraser's square at the view's zoom.
        const int side = std::clamp(int(std::lround(10 * ImageView1->zoom() / 100.0)), 4, 64);
        QWidget* vp = ImageView1->viewport();
        // The side is cached on the viewport so the pixmap is not rebuilt when the eraser cursor
        // is already the right size.
        if (vp->cursor().shape() == Qt::BitmapCursor && vp->property("eraserSide").toInt() == side)
            return;
        vp->setProperty("eraserSide", side);
        // Two pixels larger than the square; a black outline with a white one inside keeps it
        // visible on both light and dark pixels.
        QPixmap pm(side + 2, side + 2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setPen(Qt::black);
        p.drawRect(0, 0, side, side);
        p.setPen(Qt::white);
        p.drawRect(1, 1, side - 2, side - 2);
        p.end();
        // The hotspot is the square's centre.
        cursor = QCursor(pm, side / 2, side / 2);
        break;
    }
    default: break;
    }
    QWidget* vp = ImageView1->viewport();
    // Bitmap cursors are always set again because two pixmap cursors share the same shape value.
    if (vp->cursor().shape() != cursor.shape() || cursor.shape() == Qt::BitmapCursor)
        vp->setCursor(cursor);
    // Any non-eraser cursor resets the cached side so the next eraser call builds its cursor
    // again.
    if (cursor.shape() != Qt::BitmapCursor)
        vp->setProperty("eraserSide", 0);
}

void TEditForm::Undo() { Apply(commands_->Undo()); }
void TEditForm::Redo() { Apply(commands_->Redo()); }

void TEditForm::SelectAll()
{
    commands_->SelectAll();
    SelectionCommand();
}

void TEditForm::DeSelect()
{
    CommitPaint();
    // Nothing to deselect ends here without touching the frame's state.
    if (!commands_->Deselect())
        return;
    frame_.state.SelectionPresent = false;
    SelectionCommand();
}

void TEditForm::SelectCorners(int x1, int y1, int x2, int y2)
{
    commands_->SelectCorners(x1, y1, x2, y2);
    SelectionCommand();
    // Panel 3 shows the inclusive size: corners 10,10 and 19,14 give 10 by 5.
    setStatusText(3, Q(SelectionStatus(std::pair{x2 - x1 + 1, y2 - y1 + 1})));
}

void TEditForm::CopySelection()
{
    // Committed first so the copy includes the pending stroke or floating paste.
    CommitPaint();
    commands_->CopySelection();
}

void TEditForm::PasteAsNew() { Apply(commands_->PasteAsNew()); }

void TEditForm::PasteToSel()
{
    CommitPaint();
    // Without an image on the clipboard the commands are still asked, at 0,0, so their outcome is
    // shown through Apply.
    if (!frame_.clipboard().HasImage()) {
        Apply(commands_->PasteFloating(0, 0));
        return;
    }
    // The Select tool moves the pasted picture; it is pressed first, since a
    // tool switch drops what floats.
    frame_.pressRectangleSelect();
    setMouseMode(MouseMode::RectSelect);
    // At the top-left of the part of the image in view.
    const QPoint corner = ImageView1->viewToBitmap(QPoint(0, 0));
    const int x = std::clamp(corner.x(), 0, std::max(0, model_->bitmap.Width() - 1));
    const int y = std::clamp(corner.y(), 0, std::max(0, model_->bitmap.Height() - 1));
    Apply(commands_->PasteFloating(x, y));
    // The frame's selection flag follows the paste's marquee only for the active form.
    if (commands_->Floating() && frame_.ActiveEditForm() == this)
        frame_.state.SelectionPresent = model_->HasSelection();
}

void TEditForm::Cut()
{
    CommitPaint();
    // The cut area is filled with the frame's second colour.
    const QColor bg = frame_.AddColor->color();
    Apply(commands_->Cut(MakeRGB(uint8_t(bg.red()), uint8_t(bg.green()), uint8_t(bg.blue()))));
}

void TEditForm::Crop()
{
    // The frame's selection flag is cleared before Apply publishes the state.
    const CommandOutcome o = commands_->Crop();
    if (o.changed)
        frame_.state.SelectionPresent = false;
    Apply(o);
}

void TEditForm::Clear()
{
    const QColor bg = frame_.AddColor->color();
    // The cleared area gets the frame's second colour, as with Cut.
    Apply(commands_->Clear(MakeRGB(uint8_t(bg.red()), uint8_t(bg.green()), uint8_t(bg.blue()))));
}

// ------------------------------------------------------------ geometry

void TEditForm::MirrorHor()
{
    // Busy lasts until the outcome is applied, repaint included.
    Busy busy;
    Apply(commands_->MirrorHor());
}

void TEditForm::MirrorVer()
{
    Busy busy;
    Apply(commands_->MirrorVer());
}

void TEditForm::Rotate90()
{
    Busy busy;
    Apply(commands_->RotateBy(90));
}

void TEditForm::Rotate180()
{
    Busy busy;
    Apply(commands_->RotateBy(180));
}

void TEditForm::Rotate270()
{
    Busy busy;
    Apply(commands_->RotateBy(270));
}

void TEditForm::Rotate()
{
    CommitPaint();
    TRotateForm& dlg = *frame_.RotateForm;
    {
        // Preparing the dialog from the bitmap may take long, so it has its own Busy that ends
        // before the dialog opens.
        Busy busy;
        dlg.Prepare(model_->bitmap);
    }
    if (frame_.prompts().RunModal(dlg) != QDialog::Accepted)
        return;
    Busy busy;
    const QColor bg = frame_.AddColor->color();
    Apply(commands_->RotateAny(dlg.angle(), dlg.antialias(),
                               MakeRGB(uint8_t(bg.red()), uint8_t(bg.green()), uint8_t(bg.blue()))));
}

void TEditForm::PaperSize()
{
    CommitPaint();
    TResizeForm& dlg = *frame_.ResizeForm;
    dlg.Prepare(model_->bitmap, model_->bitmap.Width(), model_->bitmap.Height(), model_->dpiX);
    // An empty result counts as no change.
    if (frame_.prompts().RunModal(dlg) == QDialog::Accepted && !dlg.result().Empty())
        Apply(commands_->ReplaceImage(dlg.result()));
    // Release runs after every Prepare, accepted or not.
    dlg.Release();
}

void TEditForm::ImageSize()
{
    CommitPaint();
    TResampleForm& dlg = *frame_.ResampleForm;
    dlg.Prepare(model_->bitmap.Width(), model_->bitmap.Height(), model_->dpiX);
    if (frame_.prompts().RunModal(dlg) != QDialog::Accepted)
        return;
    Busy busy;
    const ResampleRules& r = dlg.rules();
    // The new size comes from the dialog's rules; the filter id is cast to the operation's filter
    // type.
    const auto [w, h] = r.NewSize();
    Apply(commands_->Resample(w, h, ops::Filter(r.filter), r.resolution));
}

// --------------------------------------------------------------- colour

void TEditForm::RunEffect(ops::Effect effect)
{
    // The commands hand the affected area to the callback, which shows the previews dialog and
    // returns its values, or nullopt when the dialog is rejected.
    Apply(commands_->Effect(effect, [&](const TImageBitmap& area) -> std::optional<std::vector<int>> {
        TPreviewsDialog& dlg = *frame_.PreviewsDialog;
        dlg.Prepare(effect, area);
        if (frame_.prompts().RunModal(dlg) != QDialog::Accepted)
            return std::nullopt;
        Busy busy;
        return dlg.values();
    }));
}

void TEditForm::AutoEqualize() { Apply(commands_->AutoEqualize()); }

void TEditForm::ConvertToGray()
{
    Busy busy;
    Apply(commands_->Gray());
}

void TEditForm::ConvertTo24Bit()
{
    Busy busy;
    Apply(commands_->To24Bit());
}

void TEditForm::ConvertBW(const TImageBitmap& result)
{
    Busy busy;
    Apply(commands_->ConvertBW(result));
}

void TEditForm::Negative()
{
    Busy busy;
    Apply(commands_->Negative());
}

// ----------------------------------------------------------------- save

std::optional<SaveFormat> TEditForm::fileFormat() const
{
    // An untitled document has no format; otherwise the item SaveItemForName finds for the name,
    // or none for an unknown extension.
    if (!QFileInfo(fileName_).isAbsolute())
        return std::nullopt;
    const int item = SaveItemForName(fileName_);
    return item < 0 ? std::nullopt : std::optional(SaveFormat(item));
}

bool TEditForm::SaveTo(const QString& path, SaveFormat format, QString* error)
{
    // Always writes with the frame's current settings.
    return WriteFile(path, format, frame_.saveSettings, error);
}

bool TEditForm::WriteFile(const QString& path, SaveFormat format, const SaveSettings& settings, QString* error)
{
    // Writes the model's bitmap; on success the document takes the path as its name, caption and
    // saved state, and on failure only *error is set.
    TImageBitmap copy;
    TImageIO io;
    io.Params.DpiX = model_->dpiX;
    io.Params.DpiY = model_->dpiY;
    TImageBitmap* target = &model_->bitmap;
    const bool oneBit = model_->bitmap.PixelFormat() == TPixelFormat::Bilevel1;
    const bool needsColour = format == SaveFormat::PPM || format == SaveFormat::PGM || format == SaveFormat::JPG ||
                             format == SaveFormat::JP2 || format == SaveFormat::J2K;
    // 1-bit pictures are widened into a temporary 24-bit copy for these formats; the document
    // itself stays 1-bit.
    if (oneBit && needsColour) {
        if (!ToRgb24(model_->bitmap, copy)) {
            *error = "out of memory";
            return false;
        }
        target = &copy;
    }
    io.SetAttachedBitmap(target);
    // The options confirmed in the save-parameters dialog; a JPEG keeps the
    // camera data of a JPEG it was opened from.
    const std::optional<SavePage> page = PageOfSaveItem(int(format));
    if (page) {
        // Formats with a parameter page take their options from the given settings.
        settings.ApplyTo(*page, io.Params);
        if (format == SaveFormat::JPG)
            KeepJpegMetadata(ImageIO1.Params, io.Params);
    }
    // The colour profile and metadata of the opened file go wherever the
    // format holds them (the writers of the other formats make sRGB pixels);
    // "Keep metadata" unticked leaves out all but the profile.
    TPictureMetadata::From(ImageIO1.Params).ApplyTo(io.Params);
    if (!frame_.saveSettings.KeepMetadata)
        StripMetadata(io.Params);
    // The three portable-map items share one format id; bits and samples pick the variant: PPM 8
    // by 3, PGM 8 by 1, PBM 1 by 1.
    switch (format) {
    case SaveFormat::PPM: io.Params.BitsPerSample = 8; io.Params.SamplesPerPixel = 3; break;
    case SaveFormat::PGM: io.Params.BitsPerSample = 8; io.Params.SamplesPerPixel = 1; break;
    case SaveFormat::PBM: io.Params.BitsPerSample = 1; io.Params.SamplesPerPixel = 1; break;
    default: break;
    }
    // The item's row gives the format id handed to the writer.
    io.SaveFormatFile(kFormats[int(format)].id, path.toStdString());
    if (io.Aborting) {
        *error = Q(io.ErrorText.empty() ? std::string("the file could not be written") : io.ErrorText);
        return false;
    }
    // The document is now that file: its name, caption and options.
    fileName_ = path;
    setCaption(path);
    frame_.AddRecentFile(path);
    // Only formats with a page record the settings used, so SaveDocument can use them again
    // without asking.
    if (page) {
        confirmed_ = settings;
        confirmedPage_ = page;
    }
    // Marked saved only after a successful write.
    commands_->MarkSaved();
    UpdateModified();
    return true;
}

QString TEditForm::CompleteName(const QString& name, SaveFormat format)
{
    // Returns the path to write, or an empty string when nothing should be written.
    const FormatInfo& f = kFormats[int(format)];
    QString path = name;
    switch (CheckSaveName(path.toStdString(), f.ext)) {
    case SaveNameCheck::Ok: break;
    case SaveNameCheck::NoExtension:
        // The format's extension is added; a file of that name is not
        // replaced without asking.
        path += QString(".") + f.ext;
        if (QFileInfo::exists(path) &&
            !frame_.prompts().Confirm(&frame_, QString("\"%1\" already exists.\nDo you want to replace it?").arg(path)))
            return {};
        break;
    case SaveNameCheck::WrongExtension:
        // A name whose extension belongs to another format is refused, not renamed.
        frame_.prompts().Warning(&frame_, QString("Cannot save \"%1\": the extension does not match the chosen format "
                                                  "(%2). Nothing was written.")
                                              .arg(path, SaveFilter(f)));
        return {};
    }
    return path;
}

bool TEditForm::AskParameters(SaveFormat format)
{
    const std::optional<SavePage> page = PageOfSaveItem(int(format));
    // A format without a page needs no questions; otherwise false when the dialog is cancelled.
    return !page || frame_.AskSaveParameters(*this, *page);
}

bool TEditForm::Save(SaveFormat format)
{
    CommitPaint();
    const FormatInfo& f = kFormats[int(format)];
    // The folder and base name come from the file when it is an absolute path, else from the
    // caption, with the default image folder for a relative one; a file "/pictures/a.png" saved as
    // TIFF suggests "/pictures/a.tif".
    QString base = QFileInfo(fileName_).isAbsolute() ? fileName_ : caption();
    QFileInfo fi(base);
    const QString folder = fi.isAbsolute() ? fi.absolutePath() : DefaultImageFolder();
    const QString suggested = folder + "/" + fi.completeBaseName() + "." + f.ext;
    const QString chosen = frame_.prompts().SaveFileName(&frame_, "Save as", SaveFilter(f), suggested);
    if (chosen.isEmpty())
        return false;
    const QString path = CompleteName(chosen, format);
    if (path.isEmpty())
        return false;
    // Written with the frame's current settings; this path does not ask for parameters.
    return WriteOrWarn(path, format, frame_.saveSettings);
}

bool TEditForm::SaveDocument()
{
    CommitPaint();
    const std::optional<SaveFormat> format = fileFormat();
    // Untitled documents and names whose extension matches no item go through Save As.
    if (!format)
        return SaveAsDocument();
    const std::optional<SavePage> page = PageOfSaveItem(int(*format));
    // The options of this document's last save; the page asks once when
    // its format has none yet (a file opened, not yet saved here).
    if (page && confirmedPage_ != page && !AskParameters(*format))
        return false;
    // The document's own settings are used only when they were confirmed for this page; otherwise
    // the frame's settings, which AskParameters has just confirmed.
    return WriteOrWarn(fileName_, *format, page && confirmedPage_ == page ? *confirmed_ : frame_.saveSettings);
}

bool TEditForm::WriteOrWarn(const QString& path, SaveFormat format, const SaveSettings& settings)
{
    // A copy: the settings may be the document's own, which the write replaces.
    const SaveSettings use = settings;
    QString error;
    // Busy stays up through the write and any warning.
    Busy busy;
    if (!WriteFile(path, format, use, &error)) {
        frame_.prompts().Warning(&frame_, QString("Cannot save \"%1\": %2.").arg(path, error));
        return false;
    }
    return true;
}

bool TEditForm::SaveAsDocument()
{
    CommitPaint();
    // A document with no known format offers PNG; its filter is listed first, followed by the
    // others in menu order.
    const SaveFormat current = fileFormat().value_or(SaveFormat::PNG);
    QStringList filters{SaveFilter(kFormats[int(current)])};
    for (int i = 0; i < int(std::size(kFormats)); ++i)
        if (i != int(current))
            filters << SaveFilter(kFormats[i]);
    const QFileInfo fi(QFileInfo(fileName_).isAbsolute() ? fileName_ : caption());
    const QString folder = fi.isAbsolute() ? fi.absolutePath() : DefaultImageFolder();
    const QString suggested = folder + "/" + fi.completeBaseName() + "." + kFormats[int(current)].ext;
    const QString chosen = frame_.prompts().SaveFileName(&frame_, "Save As", filters.join(";;"), suggested);
    if (chosen.isEmpty())
        return false;
    // The extension names the format; a name without one keeps the current.
    SaveFormat format = current;
    if (!QFileInfo(chosen).suffix().isEmpty()) {
        const int item = SaveItemForName(chosen);
        // An extension no row accepts is refused with the list of the editor's extensions, and
        // nothing is written.
        if (item < 0) {
            QStringList exts;
            for (const FormatInfo& f : kFormats)
                exts << QString(".") + f.ext;
            exts.removeDuplicates();
            frame_.prompts().Warning(&frame_, QString("Cannot save \"%1\": the extension names no format the editor "
                                                      "writes (%2). Nothing was written.")
                                                  .arg(chosen, exts.join(", ")));
            return false;
        }
        format = SaveFormat(item);
    }
    const QString path = CompleteName(chosen, format);
    // Parameters are asked only after the name is settled, so a refused name never opens the page.
    if (path.isEmpty() || !AskParameters(format))
        return false;
    return WriteOrWarn(path, format, frame_.saveSettings);
}

} // namespace vt::editor
