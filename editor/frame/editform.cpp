#include "editform.h"

#include "bitmapops.h"
#include "codecs/lzw/lzw.h"
#include "editor/dialogs/dialogs.h"
#include "editor/dialogs/saveprm.h"
#include "frameform.h"
#include "platform/scanner.h"
#include "views/bitmapimage.h"
#include "views/imageview.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vt::editor {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Hourglass while a command runs.
struct Busy {
    Busy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Busy() { QApplication::restoreOverrideCursor(); }
};

bool ClipboardHasImage()
{
    const QMimeData* m = QApplication::clipboard()->mimeData();
    return m && m->hasImage();
}

const char* const kNoGraphic = "Clipboard does not contain graphic objects";

struct FormatInfo {
    const char* ext;
    const char* filter;
    int32_t id;
};
const FormatInfo kFormats[] = {
    {"bmp", "Windows Bitmap (*.bmp)", ftBmp},
    {"jpg", "JPEG Bitmap (*.jpg *.jpeg)", ftJpeg},
    {"gif", "CompuServe Bitmap (*.gif)", ftGif},
    {"tif", "TIFF Bitmap (*.tif *.tiff)", ftTiff},
    {"pcx", "PaintBrush (*.pcx)", ftPcx},
    {"png", "Portable Network Graphics (*.png)", ftPng},
    {"tga", "Targa Bitmap (*.tga)", ftTga},
    {"ppm", "Portable PixMap (*.ppm)", ftPnm},
    {"pgm", "Portable GreyMap (*.pgm)", ftPnm},
    {"pbm", "Portable Bitmap (*.pbm)", ftPnm},
    {"jp2", "JPEG2000 (*.jp2)", ftJp2},
    {"j2k", "JPEG2000 CodeStream (*.j2k)", ftJ2k},
};

} // namespace

TEditForm::TEditForm(TFrameForm& frame) : frame_(frame)
{
    setObjectName("EditForm");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Untitled");
    resize(418, 242);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    ImageView1 = new TImageView(this);
    ImageView1->setObjectName("ImageView1");
    ImageView1->setBackgroundColor(QColor(kMoneyGreen.r, kMoneyGreen.g, kMoneyGreen.b));
    ImageView1->setZoomLimits(1, 10000);
    model_ = std::make_unique<DocumentModel>(ImageView1->bitmap());
    lay->addWidget(ImageView1, 1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    const int widths[4] = {0, 180, 180, 50};
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(" ", StatusBar1);
        panels_[i]->setObjectName(QString("Panel%1").arg(i));
        if (widths[i] == 0)
            panels_[i]->hide();
        else
            panels_[i]->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(panels_[i], i == 3 ? 1 : 0);
    }
    lay->addWidget(StatusBar1);

    // FormCreate.
    InstallDefaultCoders();
    EditorState& st = frame_.state;
    model_->undoAvailable = false;
    st.UndoAvailable = false;
    // The image I/O reads through the model, which fills the view's bitmap.
    model_->onChanged = [this] { Refresh(); };
    ImageView1->setZoom(100);
    frame_.setZoomComboText(100);
    ImageIO1.SetAttachedImageView(model_.get());

    const std::optional<DocumentOrigin> origin = st.PendingOrigin;
    st.PendingOrigin.reset();
    if (origin) {
        switch (*origin) {
        case DocumentOrigin::File: LoadFromFile(Q(st.PendingFileName)); break;
        case DocumentOrigin::Scanner: AcquireFromScanner(); break;
        case DocumentOrigin::Clipboard:
            if (PasteClipboardAsImage()) {
                model_->dpiX = model_->dpiY = st.DocDpiX = st.DocDpiY = 96;
                showSizeStatus();
            }
            break;
        case DocumentOrigin::Blank: {
            TImageBitmap b;
            if (b.Allocate(std::max(1, st.NewWidth), std::max(1, st.NewHeight), st.NewPixelFormat)) {
                FillBitmap(b, st.NewFillColor);
                model_->ReplaceImage(std::move(b));
                model_->dpiX = model_->dpiY = st.DocDpiX = st.DocDpiY = st.NewDpi;
                showSizeStatus();
            } else {
                setStatusText(1, "Not enough memory for the image");
            }
            break;
        }
        }
    }
    Refresh();

    connect(ImageView1, &TImageView::viewChanged, this, [this] {
        PublishZoom();
        // The frame's poll sets the tool's mouse mode again.
        if (mouseMode() == MouseMode::ZoomRect)
            setMouseMode(MouseMode::None);
    });
    connect(ImageView1, &TImageView::selectionChanged, this, [this] {
        PullSelection();
        UpdateSelectionState();
    });
    connect(ImageView1, &TImageView::mouseMoved, this,
            [this](int x, int y, Qt::MouseButtons, Qt::KeyboardModifiers) { ImageView1MouseMove(x, y); });
}

TEditForm::~TEditForm() = default;

QString TEditForm::statusText(int panel) const { return panels_[panel]->text(); }
void TEditForm::setStatusText(int panel, const QString& text) { panels_[panel]->setText(text); }

void TEditForm::showSizeStatus()
{
    const TImageBitmap& b = model_->bitmap;
    setStatusText(1, Q(SizeStatus(b.Width(), b.Height(), model_->TargetDpi())));
}

void TEditForm::LoadFromFile(const QString& path)
{
    fileName_ = path;
    ImageIO1.LoadImage(path.toStdString());
    if (ImageIO1.Aborting || model_->bitmap.Empty()) {
        model_->bitmap.Clear();
        const QString why = Q(ImageIO1.ErrorText.empty() ? std::string("the file holds no image") : ImageIO1.ErrorText);
        setStatusText(1, "Cannot open the file");
        frame_.prompts().Warning(&frame_, QString("Cannot open \"%1\": %2.").arg(path, why));
        return;
    }
    // 1-bit images stay 1 bit; everything else is edited as 24-bit colour.
    if (model_->bitmap.PixelFormat() != TPixelFormat::Bilevel1)
        model_->bitmap.ConvertToRgb24();
    model_->bitmap.RemoveAlpha();
    showSizeStatus();
    frame_.state.DocDpiX = frame_.state.DocDpiY = model_->TargetDpi();
}

void TEditForm::AcquireFromScanner()
{
    std::string error;
    const auto devices = platform::ListScanners(&error);
    if (devices.empty()) {
        setStatusText(1, "No scanner");
        frame_.prompts().Warning(&frame_, error.empty() ? QString("No scanner was found.")
                                                        : QString("No scanner was found: %1.").arg(Q(error)));
        return;
    }
    QStringList items;
    for (const auto& d : devices)
        items << Q(d.label);
    const int choice = frame_.prompts().ChooseItem(&frame_, "Select Source", "Sources:", items);
    if (choice < 0)
        return;
    platform::ScanResult scan;
    {
        Busy busy;
        scan = platform::AcquireImage(devices[size_t(choice)].name);
    }
    if (!scan.ok) {
        setStatusText(1, "Acquisition failed");
        if (!scan.cancelled)
            frame_.prompts().Warning(&frame_, QString("The image could not be acquired: %1.").arg(Q(scan.error)));
        return;
    }
    model_->ReplaceImage(std::move(scan.bitmap));
    model_->dpiX = model_->dpiY = scan.dpi > 0 ? scan.dpi : 0;
    showSizeStatus();
    frame_.state.DocDpiX = frame_.state.DocDpiY = model_->TargetDpi();
}

bool TEditForm::PasteClipboardAsImage()
{
    const QImage image = QApplication::clipboard()->image();
    TImageBitmap b;
    if (image.isNull() || !FromQImage(image, b))
        return false;
    b.RemoveAlpha();
    model_->ReplaceImage(std::move(b));
    return true;
}

MouseMode TEditForm::mouseMode() const
{
    switch (ImageView1->selectionMode()) {
    case TSelectionMode::None: return MouseMode::None;
    case TSelectionMode::Rectangle: return MouseMode::RectSelect;
    case TSelectionMode::Polygon: return MouseMode::PolygonSelect;
    case TSelectionMode::Ellipse: return MouseMode::EllipseSelect;
    case TSelectionMode::Lasso: return MouseMode::LassoSelect;
    case TSelectionMode::MagicWand: return MouseMode::MagicWand;
    case TSelectionMode::ZoomRect: return MouseMode::ZoomRect;
    }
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
    model_->background = MakeRGB(uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()));
}

void TEditForm::setTolerance(int tolerance) { ImageView1->setWandTolerance(tolerance); }

void TEditForm::PullSelection()
{
    const TSelection& s = ImageView1->selection();
    if (s.Empty()) {
        model_->Deselect();
        return;
    }
    const TRectI b = s.Bounds();
    const SelRect box{b.left, b.top, b.Width(), b.Height()};
    if (s.GetKind() == TSelection::Kind::Rectangle) {
        model_->Select(box);
        return;
    }
    std::vector<uint8_t> bits(size_t(box.w) * size_t(box.h), 0);
    for (const TSpan& span : s.Spans()) {
        if (span.y < b.top || span.y >= b.bottom)
            continue;
        const int x0 = std::max(span.x0, b.left), x1 = std::min(span.x1, b.right);
        if (x0 < x1)
            std::fill_n(bits.begin() + std::ptrdiff_t(size_t(span.y - b.top) * size_t(box.w) + size_t(x0 - b.left)),
                        x1 - x0, uint8_t(255));
    }
    model_->SelectShape(box, std::move(bits));
}

void TEditForm::ImageView1MouseMove(int x, int y)
{
    setStatusText(2, Q(PositionStatus(x, y)));
    // While a selection is dragged the crop panel follows it.
    const QRect r = ImageView1->selectionRect();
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
    st.ZoomPercent = int(std::trunc(ImageView1->zoom()));
    frame_.setZoomComboText(st.ZoomPercent);
    st.UndoAvailable = model_->undoAvailable;
    st.SelectionPresent = model_->HasSelection();
}

void TEditForm::PublishZoom()
{
    if (frame_.ActiveEditForm() != this)
        return;
    frame_.state.ZoomPercent = int(std::trunc(ImageView1->zoom()));
    frame_.setZoomComboText(frame_.state.ZoomPercent);
}

void TEditForm::UpdateSelectionState()
{
    const auto& s = model_->selection;
    setStatusText(3, Q(SelectionStatus(s ? std::optional(std::pair{s->w, s->h}) : std::nullopt)));
    if (frame_.ActiveEditForm() == this)
        frame_.state.SelectionPresent = model_->HasSelection();
    emit stateChanged();
}

void TEditForm::Snapshot()
{
    model_->Snapshot();
    if (frame_.ActiveEditForm() == this || frame_.ActiveEditForm() == nullptr)
        frame_.state.UndoAvailable = true;
}

void TEditForm::Changed(bool sizeStatus)
{
    Refresh();
    if (sizeStatus)
        showSizeStatus();
    UpdateSelectionState();
}

void TEditForm::Refresh()
{
    const int dpi = model_->TargetDpi();
    ImageView1->setDpi(dpi, model_->dpiY > 0 ? model_->dpiY : dpi);
    // A new image size drops the view's selection, and with it the model's.
    ImageView1->updateImage();
    PushSelection();
}

void TEditForm::PushSelection()
{
    const auto& s = model_->selection;
    if (!s) {
        ImageView1->clearSelection();
        return;
    }
    if (!model_->selectionMask.empty())
        return; // a shape only ever comes from the view
    const QRect r(s->x, s->y, s->w, s->h);
    if (ImageView1->selection().GetKind() != TSelection::Kind::Rectangle || ImageView1->selectionRect() != r)
        ImageView1->setSelectionRect(r);
}

void TEditForm::SelectionCommand()
{
    PushSelection();
    UpdateSelectionState();
}

// ------------------------------------------------------------------ zoom

void TEditForm::SetZoom(int percent)
{
    ImageView1->setZoom(percent);
    PublishZoom();
}

void TEditForm::ZoomIn()
{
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
    if (auto z = ZoomFitPercent(c.width(), c.height(), model_->bitmap.Width(), model_->bitmap.Height()))
        SetZoom(std::max(1, *z));
}

void TEditForm::ZoomWindow()
{
    if (!model_->bitmap.Empty())
        setMouseMode(MouseMode::ZoomRect);
}

// ------------------------------------------------------------------ edit

void TEditForm::Undo()
{
    if (!model_->Undo())
        return;
    frame_.state.UndoAvailable = false;
    Changed(true);
}

void TEditForm::SelectAll()
{
    model_->SelectAll();
    SelectionCommand();
}

void TEditForm::DeSelect()
{
    if (!model_->Deselect())
        return;
    frame_.state.SelectionPresent = false;
    SelectionCommand();
}

void TEditForm::SelectCorners(int x1, int y1, int x2, int y2)
{
    model_->Select(SelRect{x1, y1, x2 - x1 + 1, y2 - y1 + 1});
    SelectionCommand();
    setStatusText(3, Q(SelectionStatus(std::pair{x2 - x1 + 1, y2 - y1 + 1})));
}

void TEditForm::CopySelection()
{
    TImageBitmap part;
    if (model_->CopySelectionShape(part))
        QApplication::clipboard()->setImage(ToQImage(part));
}

void TEditForm::PasteAsNew()
{
    if (!ClipboardHasImage()) {
        frame_.prompts().Warning(&frame_, kNoGraphic);
        return;
    }
    Snapshot();
    model_->Clear();
    PasteClipboardAsImage();
    Changed(true);
}

void TEditForm::PasteToSel()
{
    if (!ClipboardHasImage()) {
        frame_.prompts().Warning(&frame_, kNoGraphic);
        return;
    }
    if (!model_->HasSelection())
        return;
    TImageBitmap clip, rgb;
    if (!FromQImage(QApplication::clipboard()->image(), clip) || !ToRgb24(clip, rgb))
        return;
    Snapshot();
    model_->ApplyToWorkArea([&](TImageBitmap& area) {
        StretchInto(rgb, area, 0, 0, area.Width(), area.Height());
        return true;
    });
    Changed(false);
}

void TEditForm::Crop()
{
    if (!model_->HasSelection())
        return;
    Snapshot();
    TImageBitmap part;
    if (!model_->CopySelection(part))
        return;
    // The clipboard keeps the cropped part.
    QApplication::clipboard()->setImage(ToQImage(part));
    model_->ReplaceImage(std::move(part));
    frame_.state.SelectionPresent = false;
    Changed(true);
}

void TEditForm::Clear()
{
    Snapshot();
    model_->Clear();
    Changed(false);
}

// ------------------------------------------------------------ geometry

void TEditForm::MirrorHor()
{
    Snapshot();
    Busy busy;
    ops::FlipHorizontal(model_->bitmap);
    Changed(true);
}

void TEditForm::MirrorVer()
{
    Snapshot();
    Busy busy;
    ops::FlipVertical(model_->bitmap);
    Changed(true);
}

void TEditForm::Rotate90()
{
    Snapshot();
    Busy busy;
    ops::RotateRight(model_->bitmap, 90);
    model_->Select(model_->selection.value_or(SelRect{}));
    Changed(true);
}

void TEditForm::Rotate180()
{
    Snapshot();
    Busy busy;
    ops::RotateRight(model_->bitmap, 180);
    Changed(true);
}

void TEditForm::Rotate270()
{
    Snapshot();
    Busy busy;
    ops::RotateRight(model_->bitmap, 270);
    model_->Select(model_->selection.value_or(SelRect{}));
    Changed(true);
}

void TEditForm::Rotate()
{
    TRotateForm& dlg = *frame_.RotateForm;
    {
        Busy busy;
        dlg.Prepare(model_->bitmap);
    }
    if (frame_.prompts().RunModal(dlg) != QDialog::Accepted)
        return;
    Snapshot();
    Busy busy;
    const QColor bg = frame_.AddColor->color();
    ops::RotateAny(model_->bitmap, dlg.angle(), dlg.antialias(),
                   MakeRGB(uint8_t(bg.red()), uint8_t(bg.green()), uint8_t(bg.blue())));
    model_->Select(model_->selection.value_or(SelRect{}));
    Changed(true);
}

void TEditForm::PaperSize()
{
    TResizeForm& dlg = *frame_.ResizeForm;
    dlg.Prepare(model_->bitmap, model_->bitmap.Width(), model_->bitmap.Height(), model_->dpiX);
    if (frame_.prompts().RunModal(dlg) == QDialog::Accepted && !dlg.result().Empty()) {
        Snapshot();
        model_->ReplaceImage(TImageBitmap(dlg.result()));
        Changed(true);
    }
    dlg.Release();
}

void TEditForm::ImageSize()
{
    TResampleForm& dlg = *frame_.ResampleForm;
    dlg.Prepare(model_->bitmap.Width(), model_->bitmap.Height(), model_->dpiX);
    if (frame_.prompts().RunModal(dlg) != QDialog::Accepted)
        return;
    Snapshot();
    Busy busy;
    const ResampleRules& r = dlg.rules();
    const auto [w, h] = r.NewSize();
    ops::Resample(model_->bitmap, w, h, ops::Filter(r.filter));
    model_->dpiX = model_->dpiY = r.resolution;
    model_->Select(model_->selection.value_or(SelRect{}));
    Changed(true);
}

// --------------------------------------------------------------- colour

void TEditForm::RunEffect(ops::Effect effect)
{
    Snapshot();
    const TImageBitmap& b = model_->bitmap;
    if (b.PixelFormat() != TPixelFormat::Rgb24 || (b.Width() < 2 && b.Height() < 2))
        return;
    TImageBitmap area;
    if (!model_->CopySelection(area))
        return;
    TPreviewsDialog& dlg = *frame_.PreviewsDialog;
    dlg.Prepare(effect, area);
    if (frame_.prompts().RunModal(dlg) != QDialog::Accepted)
        return;
    Busy busy;
    const std::vector<int> values = dlg.values();
    model_->ApplyToWorkArea([&](TImageBitmap& a) { return ops::ApplyEffect(effect, values, a); });
    Changed(false);
}

void TEditForm::AutoEqualize()
{
    Snapshot();
    if (model_->bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return;
    model_->ApplyToWorkArea(ops::AutoEqualize);
    Changed(false);
}

void TEditForm::ConvertToGray()
{
    Snapshot();
    Busy busy;
    if (model_->bitmap.PixelFormat() != TPixelFormat::Rgb24)
        return;
    model_->ApplyToWorkArea(ops::Gray);
    Changed(false);
}

void TEditForm::ConvertTo24Bit()
{
    Snapshot();
    Busy busy;
    ops::To24Bit(model_->bitmap);
    Changed(true);
}

void TEditForm::ConvertBW(const TImageBitmap& result)
{
    if (result.Empty())
        return;
    Snapshot();
    Busy busy;
    model_->bitmap = result;
    model_->Select(model_->selection.value_or(SelRect{}));
    Changed(true);
}

void TEditForm::Negative()
{
    Snapshot();
    Busy busy;
    model_->ApplyToWorkArea(ops::Negative);
    Changed(false);
}

// ----------------------------------------------------------------- save

bool TEditForm::SaveTo(const QString& path, SaveFormat format, QString* error)
{
    TImageBitmap copy;
    TImageIO io;
    io.Params.DpiX = model_->dpiX;
    io.Params.DpiY = model_->dpiY;
    TImageBitmap* target = &model_->bitmap;
    const bool oneBit = model_->bitmap.PixelFormat() == TPixelFormat::Bilevel1;
    const bool needsColour = format == SaveFormat::PPM || format == SaveFormat::PGM || format == SaveFormat::JPG ||
                             format == SaveFormat::JP2 || format == SaveFormat::J2K;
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
    if (const std::optional<SavePage> page = PageOfSaveItem(int(format))) {
        frame_.saveSettings.ApplyTo(*page, io.Params);
        if (format == SaveFormat::JPG)
            KeepJpegMetadata(ImageIO1.Params, io.Params);
    }
    switch (format) {
    case SaveFormat::PPM: io.Params.BitsPerSample = 8; io.Params.SamplesPerPixel = 3; break;
    case SaveFormat::PGM: io.Params.BitsPerSample = 8; io.Params.SamplesPerPixel = 1; break;
    case SaveFormat::PBM: io.Params.BitsPerSample = 1; io.Params.SamplesPerPixel = 1; break;
    default: break;
    }
    io.SaveFormatFile(kFormats[int(format)].id, path.toStdString());
    if (io.Aborting) {
        *error = Q(io.ErrorText.empty() ? std::string("the file could not be written") : io.ErrorText);
        return false;
    }
    return true;
}

void TEditForm::Save(SaveFormat format)
{
    const FormatInfo& f = kFormats[int(format)];
    QString base = fileName_ == "Untitled" ? windowTitle() : fileName_;
    QFileInfo fi(base);
    const QString suggested = (fi.isAbsolute() ? fi.absolutePath() + "/" : QString()) + fi.completeBaseName() + "." + f.ext;
    QString path = frame_.prompts().SaveFileName(&frame_, "Save as", f.filter, suggested);
    if (path.isEmpty())
        return;
    switch (CheckSaveName(path.toStdString(), f.ext)) {
    case SaveNameCheck::Ok: break;
    case SaveNameCheck::NoExtension:
        // The format's extension is added; a file of that name is not
        // replaced without asking.
        path += QString(".") + f.ext;
        if (QFileInfo::exists(path) &&
            !frame_.prompts().Confirm(&frame_, QString("\"%1\" already exists.\nDo you want to replace it?").arg(path)))
            return;
        break;
    case SaveNameCheck::WrongExtension:
        frame_.prompts().Warning(&frame_, QString("Cannot save \"%1\": the extension does not match the chosen format "
                                                  "(%2). Nothing was written.")
                                              .arg(path, f.filter));
        return;
    }
    QString error;
    Busy busy;
    if (!SaveTo(path, format, &error))
        frame_.prompts().Warning(&frame_, QString("Cannot save \"%1\": %2.").arg(path, error));
}

} // namespace vt::editor
