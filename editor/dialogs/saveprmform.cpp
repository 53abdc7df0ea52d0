/*
 * Builds and runs the save-parameters dialog. Each format gets one tab, built once, and each
 * control on it writes one field of the working copy rules_.ctl and registers a loader that copies
 * that field back into the control. Prepare takes a copy of the document image, any kept JPEG
 * markers and metadata, and, when the source record seeds them, the page's opening values; showing
 * the dialog then resets the working copy, loads the controls and requests a preview. While Lock
 * preview is down, every change requests a new preview. The worker's callbacks are queued back to
 * the GUI thread and dropped unless their generation is still the worker's current one; done()
 * cancels the work, commits the page to the shared settings on OK and releases the image copies.
 */
#include "saveprmform.h"

#include "editor/frame/bitmapops.h"
#include "editor/frame/prompts.h"
#include "views/imageview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt::editor {

namespace {

// Only r, g and b are read, so the QColor gets Qt's default alpha, fully opaque.
QColor ToQColor(TRGB c) { return QColor(c.r, c.g, c.b); }

// Draws the colour as a 28 by 14 filled icon. The loaders call it, and so does each pick, so the
// button shows the field's current value after either one.
void PaintSwatch(QToolButton* b, TRGB c)
{
    QPixmap pm(28, 14);
    pm.fill(ToQColor(c));
    b->setIcon(QIcon(pm));
    b->setIconSize(pm.size());
}

// Keeps the order of the list, so a combo's item index is the index into the vector it came from;
// the loaders and handlers store that index as the field value.
QStringList Items(const std::vector<std::string>& items)
{
    QStringList l;
    for (const std::string& s : items)
        l << QString::fromStdString(s);
    return l;
}

} // namespace

// Lays the palette out in rows of 16 buttons, so entry 20 lands in row 1, column 4. A button equal
// to |current| starts checked. Only a button click accepts the dialog, so Cancel or closing the
// window gives nullopt. An empty palette gives a dialog with nothing but Cancel.
std::optional<TRGB> ChoosePaletteColor(QWidget* parent, const std::vector<TRGB>& palette, TRGB current)
{
    QDialog d(parent);
    d.setWindowTitle("Palette");
    auto* lay = new QVBoxLayout(&d);
    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    lay->addLayout(grid);
    std::optional<TRGB> chosen;
    const int columns = 16;
    for (size_t i = 0; i < palette.size(); ++i) {
        auto* b = new QToolButton(&d);
        b->setFixedSize(18, 18);
        b->setAutoRaise(false);
        QPixmap pm(14, 14);
        pm.fill(ToQColor(palette[i]));
        b->setIcon(QIcon(pm));
        b->setCheckable(true);
        b->setChecked(palette[i] == current);
        b->setToolTip(QString("%1: %2, %3, %4").arg(i).arg(palette[i].r).arg(palette[i].g).arg(palette[i].b));
        // The lambda holds references to the dialog and the result on this stack frame. Clicks can
        // only be handled inside d.exec() below, while both still exist; each button captures its
        // own colour by value.
        QObject::connect(b, &QToolButton::clicked, &d, [&d, &chosen, c = palette[i]] {
            chosen = c;
            d.accept();
        });
        grid->addWidget(b, int(i) / columns, int(i) % columns);
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Cancel, &d);
    QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    lay->addWidget(box);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    // After an accept this is always set, because the only thing that accepts the dialog is a
    // colour button's click.
    return chosen;
}

TSAVEparam::TSAVEparam(Prompts& prompts, SaveSettings& settings, QWidget* parent)
    : QDialog(parent), prompts_(prompts), settings_(settings)
{
    setObjectName("SAVEparam");
    setWindowTitle("Parameters preview");
    resize(524, 417);
    // Picking from the palette goes through this public member, so it can be replaced to choose
    // without opening the dialog; by default it opens the palette dialog over this one.
    choosePaletteColor = [this](const std::vector<TRGB>& palette, TRGB current) {
        return ChoosePaletteColor(this, palette, current);
    };

    auto* lay = new QVBoxLayout(this);
    auto* views = new QGridLayout;
    views->addWidget(new QLabel("Source:", this), 0, 0);
    views->addWidget(new QLabel("Result:", this), 0, 1);
    SourceView = new TImageView(this);
    SourceView->setObjectName("SourceView");
    ResultView = new TImageView(this);
    ResultView->setObjectName("ResultView");
    for (TImageView* v : {SourceView, ResultView}) {
        v->setMinimumSize(200, 150);
        v->setZoomLimits(1, 1600);
    }
    // The result shows the same part as the source, at the same zoom.
    SourceView->linkView(ResultView, false);
    views->addWidget(SourceView, 1, 0);
    views->addWidget(ResultView, 1, 1);
    lay->addLayout(views, 1);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    // The range 0 to 100 matches the percent values the progress callback passes straight to
    // setValue.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setMaximumHeight(10);
    lay->addWidget(ProgressBar1);

    auto* sizes = new QHBoxLayout;
    sizes->addWidget(new QLabel("Original size:", this));
    OriginalSize = new QLabel("---", this);
    OriginalSize->setObjectName("OriginalSize");
    sizes->addWidget(OriginalSize);
    sizes->addStretch();
    sizes->addWidget(new QLabel("Compressed size:", this));
    CompressedSize = new QLabel("---", this);
    CompressedSize->setObjectName("CompressedSize");
    sizes->addWidget(CompressedSize);
    sizes->addStretch();
    lay->addLayout(sizes);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    // Tabs are added in SavePage order, so a tab's index equals int(page). Prepare and
    // setTabVisible rely on this to show one page only.
    for (int i = 0; i < kSavePageCount; ++i)
        PageControl1->addTab(BuildPage(SavePage(i)), SavePageCaption(SavePage(i)));
    lay->addWidget(PageControl1);

    auto* buttons = new QHBoxLayout;
    LockPreview = new QPushButton("Lock preview", this);
    LockPreview->setObjectName("LockPreview");
    LockPreview->setCheckable(true);
    // The preview starts locked: each change recomputes it, and the manual Preview button stays
    // disabled until the lock is released.
    LockPreview->setChecked(true);
    PreviewButton = new QPushButton("&Preview", this);
    PreviewButton->setObjectName("PreviewButton");
    PreviewButton->setEnabled(false);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("CancelButton");
    buttons->addWidget(LockPreview);
    buttons->addWidget(PreviewButton);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);
    // Pressing the lock again recomputes at once, so edits made while unlocked are caught up.
    // Releasing it only enables the Preview button; it does not recompute.
    connect(LockPreview, &QPushButton::toggled, this, [this](bool down) {
        PreviewButton->setEnabled(!down);
        if (down && ready_)
            ComputePreview();
    });
    connect(PreviewButton, &QPushButton::clicked, this, [this] { ComputePreview(); });
    connect(ok, &QPushButton::clicked, this, &TSAVEparam::Button1Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Results come from the worker thread; they are shown on this one and
    // only when no newer request was made since.
    SavePreviewWorker::Callbacks cb;
    // This runs on the worker thread. The result and the sample's geometry are moved into shared
    // pointers, so the queued lambda can carry them to the GUI thread, where all widget access
    // happens.
    cb.sample = [this](uint64_t gen, SavePreviewResult&& r, const PreviewSample& s) {
        auto res = std::make_shared<SavePreviewResult>(std::move(r));
        auto sample = std::make_shared<PreviewSample>();
        sample->x = s.x, sample->y = s.y, sample->w = s.w, sample->h = s.h, sample->scaled = s.scaled;
        QMetaObject::invokeMethod(this, [this, gen, res, sample] {
            // A different generation means a newer request was submitted, so this sample would
            // paint old settings over the new preview. A failed sample is dropped silently,
            // because the full result reports the error.
            if (gen != worker_->Generation() || !res->ok)
                return;
            // The picture only: a sample's size says little about the
            // file's (headers, metadata and coder set-up do not scale).
            PlaceSample(res->image, *sample, ResultView->bitmap());
            // Only the rectangle the sample covers is repainted, not the whole result view.
            ResultView->updateImage(QRect(sample->x, sample->y, sample->w, sample->h));
        }, Qt::QueuedConnection);
    };
    // The byte count is the one estimate of the written file's size shown in the dialog. A stale
    // generation is ignored here too, so an older request cannot overwrite a newer size.
    cb.bytes = [this](uint64_t gen, int64_t bytes) {
        QMetaObject::invokeMethod(this, [this, gen, bytes] {
            if (gen != worker_->Generation())
                return;
            ShowBytes(bytes);
        }, Qt::QueuedConnection);
    };
    cb.progress = [this](uint64_t gen, int percent) {
        QMetaObject::invokeMethod(this, [this, gen, percent] {
            if (gen == worker_->Generation())
                ProgressBar1->setValue(percent);
        }, Qt::QueuedConnection);
    };
    // The full result replaces the whole result bitmap. Stale results are discarded before
    // anything is touched, including the progress bar.
    cb.full = [this](uint64_t gen, SavePreviewResult&& r) {
        auto res = std::make_shared<SavePreviewResult>(std::move(r));
        QMetaObject::invokeMethod(this, [this, gen, res] {
            if (gen != worker_->Generation())
                return;
            // The bar returns to empty whether the write succeeded or failed.
            ProgressBar1->setValue(0);
            if (!res->ok) {
                // On failure the result view keeps its previous picture, and the palette_ used by
                // the swatches is left as it was.
                CompressedSize->setText(QString("cannot be written: %1").arg(QString::fromStdString(res->error)));
                return;
            }
            ++previewCount_;
            // This preview's palette becomes the one PickSwatch offers. It is replaced only on a
            // successful full result.
            palette_ = std::move(res->palette);
            // Zoom and scroll are read from the source view before setBitmap, so the result view,
            // which may reset them for a new bitmap, ends up on the same part of the image.
            const double zoom = SourceView->zoom();
            const QPoint scroll = SourceView->scrollPosition();
            ResultView->setBitmap(std::move(res->image));
            ResultView->setZoom(zoom);
            ResultView->setScrollPosition(scroll);
        }, Qt::QueuedConnection);
    };
    // The worker is created after every widget its callbacks touch. The callbacks read
    // worker_->Generation(), so they rely on worker_ existing by the time any result is delivered.
    worker_ = std::make_unique<SavePreviewWorker>(std::move(cb));
}

TSAVEparam::~TSAVEparam()
{
    // Stops the thread before the widgets its results go to.
    worker_.reset();
}

// Builds one format's form. Each helper lambda makes a control, adds a loader to loaders_ that
// copies its field of rules_.ctl into the control, and connects the control so it writes the field
// back and calls Changed(). The field is passed as a pointer to a member of Controls (alias C), so
// one helper serves every field of its type. The handlers return early while ready_ is false
// (before activation or after done) and while syncing_ is raised, so filling the controls never
// counts as a user edit.
QWidget* TSAVEparam::BuildPage(SavePage page)
{
    auto* w = new QWidget(this);
    w->setObjectName(QString("Page") + SavePageCaption(page));
    auto* f = new QFormLayout(w);
    using C = TSaveParamRules::Controls;

    // A custom |set| replaces the plain store for choices that change other fields through the
    // rules object. An index below zero, which Qt reports when the combo has no current item, is
    // never stored.
    auto combo = [&](const char* label, const char* name, const std::vector<std::string>& items, int C::*field,
                     std::function<void(int)> set = {}) {
        auto* c = new QComboBox(w);
        c->setObjectName(name);
        c->addItems(Items(items));
        auto* l = new QLabel(label, w);
        l->setBuddy(c);
        f->addRow(l, c);
        // The field value is used directly as the combo index, so it has to stay within the item
        // list the combo was given.
        loaders_.push_back([this, c, field] { c->setCurrentIndex(rules_.ctl.*field); });
        connect(c, &QComboBox::currentIndexChanged, this, [this, field, set](int i) {
            if (!ready_ || syncing_ || i < 0)
                return;
            if (set)
                set(i);
            else
                rules_.ctl.*field = i;
            Changed();
        });
        return c;
    };
    // The box is returned so a page can make other controls depend on it, as the GIF page does
    // with its transparent colour.
    auto check = [&](const char* text, const char* name, bool C::*field) {
        auto* c = new QCheckBox(text, w);
        c->setObjectName(name);
        f->addRow(QString(), c);
        loaders_.push_back([this, c, field] { c->setChecked(rules_.ctl.*field); });
        connect(c, &QCheckBox::toggled, this, [this, field](bool on) {
            if (!ready_ || syncing_)
                return;
            rules_.ctl.*field = on;
            Changed();
        });
        return c;
    };
    // The label and button are returned so a caller can enable or disable them together. The click
    // writes the field through a reference passed to PickSwatch, which calls Changed itself; there
    // is no syncing_ guard because the loaders repaint the swatch without clicking it.
    auto swatch = [&](const char* label, const char* name, TRGB C::*field, bool paletteOnly) {
        auto* b = new QToolButton(w);
        b->setObjectName(name);
        auto* l = new QLabel(label, w);
        l->setBuddy(b);
        f->addRow(l, b);
        loaders_.push_back([this, b, field] { PaintSwatch(b, rules_.ctl.*field); });
        connect(b, &QToolButton::clicked, this, [this, b, field, paletteOnly] {
            if (!ready_)
                return;
            PickSwatch(rules_.ctl.*field, paletteOnly);
            PaintSwatch(b, rules_.ctl.*field);
        });
        return std::make_pair(l, b);
    };
    // textEdited is emitted only for user typing, not for the loader's setText, so loading a name
    // does not write it back.
    auto text = [&](const char* label, const char* name, std::string C::*field) {
        auto* e = new QLineEdit(w);
        e->setObjectName(name);
        auto* l = new QLabel(label, w);
        l->setBuddy(e);
        f->addRow(l, e);
        loaders_.push_back([this, e, field] { e->setText(QString::fromStdString(rules_.ctl.*field)); });
        connect(e, &QLineEdit::textEdited, this, [this, field](const QString& t) {
            if (!ready_ || syncing_)
                return;
            rules_.ctl.*field = t.toStdString();
            Changed();
        });
    };
    // A track bar with the number beside it; typing the number moves the bar.
    auto bar = [&](const char* label, const char* name, int max, int frequency, int C::*field,
                   void (TSaveParamRules::*setText)(const std::string&)) {
        auto* row = new QWidget(w);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* s = new QSlider(Qt::Horizontal, row);
        s->setObjectName(QString(name) + "Bar");
        s->setRange(0, max);
        s->setTickPosition(QSlider::TicksBelow);
        s->setTickInterval(frequency);
        s->setPageStep(frequency);
        auto* e = new QLineEdit(row);
        e->setObjectName(QString(name) + "Edit");
        e->setMaximumWidth(50);
        h->addWidget(s, 1);
        h->addWidget(e);
        auto* l = new QLabel(label, w);
        l->setBuddy(s);
        f->addRow(l, row);
        loaders_.push_back([this, s, e, field] {
            s->setValue(rules_.ctl.*field);
            e->setText(QString::number(rules_.ctl.*field));
        });
        // The number box is rewritten only when it lacks focus, so moving the bar never overwrites
        // what the user is typing there.
        connect(s, &QSlider::valueChanged, this, [this, e, field](int v) {
            if (!ready_ || syncing_)
                return;
            rules_.ctl.*field = v;
            if (!e->hasFocus())
                e->setText(QString::number(v));
            Changed();
        });
        // Typed text goes through the rules' text setter rather than a plain store. The bar is
        // then moved to whatever value that left in the field, with syncing_ raised so the bar's
        // own valueChanged does not store it again or rewrite the box the user is typing in.
        connect(e, &QLineEdit::textEdited, this, [this, s, field, setText](const QString& t) {
            if (!ready_ || syncing_)
                return;
            (rules_.*setText)(t.toStdString());
            syncing_ = true;
            s->setValue(rules_.ctl.*field);
            syncing_ = false;
            Changed();
        });
    };

    switch (page) {
    case SavePage::JPEG: {
        bar("&Quality:", "Quality", TSaveParamRules::kQualityMax, TSaveParamRules::kQualityFrequency, &C::jpegQuality,
            &TSaveParamRules::SetQualityText);
        combo("&DCT method:", "DctMethod", savelists::JpegDct, &C::jpegDct);
        // The spin box follows the same load and guard pattern as the helpers, with a fixed range
        // of 0 to 100.
        auto* sm = new QSpinBox(w);
        sm->setObjectName("Smoothing");
        sm->setRange(0, 100);
        auto* l = new QLabel("&Smoothing factor:", w);
        l->setBuddy(sm);
        f->addRow(l, sm);
        loaders_.push_back([this, sm] { sm->setValue(rules_.ctl.jpegSmoothing); });
        connect(sm, &QSpinBox::valueChanged, this, [this](int v) {
            if (!ready_ || syncing_)
                return;
            rules_.ctl.jpegSmoothing = v;
            Changed();
        });
        // Each choice says what it writes; the order is the record's.
        static const std::vector<std::string> jpegColorSpaceWords = {
            "RGB (colour without conversion; few programs expect it)",
            "GrayScale (grey levels only)",
            "YCbCr (the usual colour JPEG)",
            "CMYK (printing inks; some programs show these wrongly)",
            "YCbCrK (CMYK JPEG; some programs show these wrongly)",
        };
        combo("Color space:", "JpegColorSpace", jpegColorSpaceWords, &C::jpegColorSpace);
        combo("C&hroma:", "JpegSubsampling", savelists::Subsampling, &C::jpegSubsampling);
        check("&Optimal Huffman", "OptimalHuffman", &C::jpegHuffman);
        check("P&rogressive", "Progressive", &C::jpegProgressive);
        break;
    }
    case SavePage::TIFF:
        combo("&Compression:", "TiffCompression", savelists::TiffCompression, &C::tiffCompression);
        // Photometric and colour count go through the rules' setters because each can change the
        // other. Changed then reloads the TIFF page so both combos show the result.
        combo("P&hotometric:", "TiffPhotometric", savelists::TiffPhotometric, &C::tiffPhotometric,
              [this](int i) { rules_.SetTiffPhotometric(i); });
        combo("C&olors:", "TiffColors", savelists::TiffColors, &C::tiffColors,
              [this](int i) { rules_.SetTiffColors(i); });
        break;
    case SavePage::GIF: {
        combo("&Colors:", "GifColors", savelists::GifColors, &C::gifColors);
        auto* t = check("&Transparent:", "GifTransparent", &C::gifTransparent);
        auto [tl, tb] = swatch("T&ransparent color:", "GifTransparentColor", &C::gifTransparentColor, true);
        // The colour is chosen only while the box is ticked.
        loaders_.push_back([this, tl = tl, tb = tb] {
            tl->setEnabled(rules_.ctl.gifTransparent);
            tb->setEnabled(rules_.ctl.gifTransparent);
        });
        // This follows the box on screen, including when a loader sets it, because the toggled
        // handler has no ready_ or syncing_ guard.
        connect(t, &QCheckBox::toggled, this, [tl = tl, tb = tb](bool on) {
            tl->setEnabled(on);
            tb->setEnabled(on);
        });
        check("I&nterlaced:", "GifInterlaced", &C::gifInterlaced);
        check("&Dither:", "GifDither", &C::gifDither);
        swatch("&Background:", "GifBackground", &C::gifBackground, true);
        break;
    }
    case SavePage::BMP:
        combo("&Compression:", "BmpCompression", savelists::BmpCompression, &C::bmpCompression);
        combo("C&olors:", "BmpColors", savelists::BmpColors, &C::bmpColors);
        break;
    case SavePage::PCX:
        combo("&Compression:", "PcxCompression", savelists::PcxCompression, &C::pcxCompression);
        combo("C&olors:", "PcxColors", savelists::PcxColors, &C::pcxColors);
        break;
    case SavePage::PNG:
        combo("C&olors:", "PngColors", savelists::PngColors, &C::pngColors);
        swatch("&Background:", "PngBackground", &C::pngBackground, false);
        combo("&Filter", "PngFilter", savelists::PngFilter, &C::pngFilter);
        combo("Co&mpression", "PngCompression", savelists::PngCompression, &C::pngCompression);
        check("I&nterlaced:", "PngInterlaced", &C::pngInterlaced);
        break;
    case SavePage::TGA:
        combo("C&olors:", "TgaColors", savelists::TgaColors, &C::tgaColors);
        swatch("&Background:", "TgaBackground", &C::tgaBackground, false);
        check("Compression:", "TgaCompressed", &C::tgaCompressed);
        text("&Name:", "TgaName", &C::tgaName);
        text("&Description:", "TgaDescription", &C::tgaDescription);
        break;
    case SavePage::JPEG2000:
        bar("&Rate:", "Rate", TSaveParamRules::kRateMax, TSaveParamRules::kRateFrequency, &C::j2000Rate,
            &TSaveParamRules::SetRateText);
        combo("Color space:", "J2000ColorSpace", savelists::J2000ColorSpace, &C::j2000ColorSpace);
        break;
    case SavePage::WEBP:
        bar("&Quality:", "WebpQuality", TSaveParamRules::kQualityMax, TSaveParamRules::kQualityFrequency,
            &C::webpQuality, &TSaveParamRules::SetWebpQualityText);
        check("&Lossless", "WebpLossless", &C::webpLossless);
        combo("&Method:", "WebpMethod", savelists::WebpMethod, &C::webpMethod);
        break;
    case SavePage::AVIF:
        bar("&Quality:", "AvifQuality", TSaveParamRules::kQualityMax, TSaveParamRules::kQualityFrequency,
            &C::avifQuality, &TSaveParamRules::SetAvifQualityText);
        combo("&Speed:", "AvifSpeed", savelists::AvifSpeed, &C::avifSpeed);
        combo("&Chroma:", "AvifSubsampling", savelists::Subsampling, &C::avifSubsampling);
        combo("&Depth:", "AvifDepth", savelists::AvifDepth, &C::avifDepth);
        break;
    case SavePage::HEIC:
        bar("&Quality:", "HeifQuality", TSaveParamRules::kQualityMax, TSaveParamRules::kQualityFrequency,
            &C::heifQuality, &TSaveParamRules::SetHeifQualityText);
        check("&Lossless", "HeifLossless", &C::heifLossless);
        combo("&Chroma:", "HeifSubsampling", savelists::Subsampling, &C::heifSubsampling);
        break;
    case SavePage::JXL:
        bar("&Distance (tenths):", "JxlDistance", TSaveParamRules::kDistanceMax, TSaveParamRules::kDistanceFrequency,
            &C::jxlDistance, &TSaveParamRules::SetJxlDistanceText);
        check("&Lossless", "JxlLossless", &C::jxlLossless);
        combo("&Effort:", "JxlEffort", savelists::JxlEffort, &C::jxlEffort);
        break;
    }
    // The pages whose formats hold EXIF, XMP and IPTC.
    if (page == SavePage::JPEG || page == SavePage::TIFF || page == SavePage::PNG)
        check("Keep &metadata", "KeepMetadata", &C::keepMetadata);
    return w;
}

// Takes the document for the next time the dialog is shown. The markers, metadata and seed of any
// earlier document are cleared first, so a call without |sourceParams| starts from the defaults.
void TSAVEparam::Prepare(const TImageBitmap& source, int dpi, SavePage page, const TImageParams* sourceParams)
{
    keptMarkers_.clear();
    metadata_ = {};
    seeded_.reset();
    rules_.page = page;
    if (sourceParams) {
        TImageParams kept;
        // Only the JPEG markers are kept from the filled record; the metadata is taken separately
        // from the source record.
        KeepJpegMetadata(*sourceParams, kept);
        keptMarkers_ = std::move(kept.JpegMarkers);
        metadata_ = TPictureMetadata::From(*sourceParams);
        // A file of the page's own format opens the page with its encoding.
        rules_.Reset();
        // The seed is stored only when SeedFrom reports success. FormActivate applies it again
        // after its own Reset, so it survives into every show of this document.
        if (rules_.SeedFrom(*sourceParams))
            seeded_ = rules_.ctl;
    }
    // Work for the previous image is cancelled before the source is swapped. Each request holds
    // its own shared pointer to the copy it was given, so replacing source_ does not free an image
    // a request still uses.
    worker_->Cancel();
    auto copy = std::make_shared<TImageBitmap>(source);
    // Pixel formats other than 24-bit RGB and 1-bit are converted. A 1-bit image keeps its format
    // because syncControls reports its original size differently.
    if (copy->PixelFormat() != TPixelFormat::Rgb24 && copy->PixelFormat() != TPixelFormat::Bilevel1)
        copy->ConvertToRgb24();
    source_ = copy;
    dpi_ = dpi;
    rules_.page = page;
    SourceView->setBitmap(*source_);
    TImageBitmap shown;
    // Until the first preview arrives, the result view shows the source itself, as 24-bit RGB.
    ToRgb24(*source_, shown);
    ResultView->setBitmap(std::move(shown));
    palette_.clear();
    for (int i = 0; i < kSavePageCount; ++i)
        PageControl1->setTabVisible(i, i == int(page));
    PageControl1->setCurrentIndex(int(page));
    // Controls ignore changes until showEvent runs FormActivate.
    ready_ = false;
}

// Every show activates the dialog again, so reopening it resets the working copy and requests a
// new preview.
void TSAVEparam::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormActivate();
}

void TSAVEparam::FormActivate()
{
    // Each activation starts from rules_.Reset(), or, when Prepare seeded the page, from the
    // seeded values.
    rules_.Reset();
    if (seeded_)
        rules_.ctl = *seeded_;
    // The host is no Windows NT 5.1: the tabs go to the bottom.
    PageControl1->setTabPosition(QTabWidget::South);
    // ready_ is set before the controls are loaded. Their handlers still ignore the loading,
    // because syncControls raises syncing_ around it.
    ready_ = true;
    LockPreview->setChecked(true);
    PreviewButton->setEnabled(false);
    syncControls();
    CompressedSize->setText("---");
    ProgressBar1->setValue(0);
    ComputePreview();
}

void TSAVEparam::syncControls()
{
    // The rules load their page first; the loaders then copy rules_.ctl into every control of
    // every page, with all handlers muted by syncing_.
    rules_.LoadPage();
    syncing_ = true;
    for (auto& load : loaders_)
        load();
    syncing_ = false;
    if (source_)
        OriginalSize->setText(
            QString("%1 bytes")
                .arg(vt::editor::OriginalSize(source_->Width(), source_->Height(), source_->PixelFormat() == TPixelFormat::Bilevel1)));
}

void TSAVEparam::Changed()
{
    // The TIFF choices move each other.
    if (rules_.page == SavePage::TIFF)
        syncControls();
    if (LockPreview->isChecked())
        ComputePreview();
}

// Requests a preview of only the part of the source visible in SourceView. The viewport corners
// are mapped to bitmap pixels and both ends are counted: corners mapping to (100, 50) and (399,
// 249) give x 100, y 50, w 300 and h 200. The request shares the source image and copies the
// settings, the markers and the metadata.
void TSAVEparam::ComputePreview()
{
    if (!source_ || source_->Empty())
        return;
    SavePreviewWorker::Request r;
    r.source = source_;
    r.page = rules_.page;
    r.settings = rules_.Settings();
    r.dpi = dpi_;
    r.jpegMarkers = keptMarkers_;
    r.metadata = metadata_;
    const QPoint a = SourceView->viewToBitmap(QPoint(0, 0));
    const QPoint b = SourceView->viewToBitmap(QPoint(SourceView->viewport()->width(), SourceView->viewport()->height()));
    r.x = a.x();
    r.y = a.y();
    r.w = b.x() - a.x() + 1;
    r.h = b.y() - a.y() + 1;
    // Before the first layout the view has no size: the whole image then.
    if (SourceView->viewport()->width() < 16 || SourceView->viewport()->height() < 16) {
        r.x = r.y = 0;
        r.w = source_->Width();
        r.h = source_->Height();
    }
    // The size label reads "estimating" until the bytes callback of this request replaces it.
    CompressedSize->setText(QString::fromUtf8("estimating\u2026"));
    worker_->Submit(std::move(r));
}

// Blocks until the worker is idle, then runs the queued result callbacks, so the views and labels
// show the finished preview when this returns.
void TSAVEparam::waitForPreview()
{
    worker_->WaitIdle();
    QApplication::processEvents();
    QApplication::sendPostedEvents(this);
}

void TSAVEparam::ShowBytes(int64_t bytes)
{
    CompressedSize->setText(QString("%1 bytes").arg(bytes));
}

// With a preview palette and a page colour count from 1 to 256, only the first that-many palette
// entries are offered: 16 colours and a 256-entry palette offer entries 0 to 15. Otherwise the
// colour dialog opens, except for palette-only swatches while a palette exists, which then ask
// nothing. Changed runs in every case, even after a cancel.
void TSAVEparam::PickSwatch(TRGB& colour, bool paletteOnly)
{
    // The palette of the preview when one was computed, the colour dialog otherwise.
    const int colours = rules_.PageColorCount();
    if (!palette_.empty() && colours > 0 && colours <= 256) {
        std::vector<TRGB> pal(palette_.begin(), palette_.begin() + std::min<size_t>(palette_.size(), size_t(colours)));
        if (auto c = choosePaletteColor(pal, colour))
            colour = *c;
    } else if (!paletteOnly || palette_.empty()) {
        if (auto c = prompts_.PickColor(this, ToQColor(colour)))
            colour = MakeRGB(uint8_t(c->red()), uint8_t(c->green()), uint8_t(c->blue()));
    }
    Changed();
}

void TSAVEparam::Button1Click() { accept(); }

// Every way out of the dialog (OK, Cancel or closing the window) passes here. The page goes into
// the shared settings only on accept, and only if the dialog was activated.
void TSAVEparam::done(int r)
{
    worker_->Cancel();
    if (r == QDialog::Accepted && ready_)
        rules_.CommitPage(settings_);
    // With ready_ cleared, control handlers ignore any signals raised while the views are cleared
    // below.
    ready_ = false;
    QDialog::done(r);
    // The copies of the document are not kept between saves.
    source_.reset();
    seeded_.reset();
    SourceView->clearImage();
    ResultView->clearImage();
}

} // namespace vt::editor
