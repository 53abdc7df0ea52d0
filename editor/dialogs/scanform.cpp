/*
 * Builds a scanner-options dialog from the options a platform scanner session reports, with a
 * preview pane where a dragged rectangle becomes the scan area. Each active, settable,
 * single-valued option becomes a checkbox, combo, spin box or line edit inside a box for its
 * group. An edit sends the value to the session and schedules Rebuild, which reads the options
 * back and replaces the whole form, so values the driver rounded and options it switched on or off
 * show up. Preview scans the full area into preview_, and the pane converts between its pixels and
 * scanner coordinates with AreaFromPreview and PreviewRectOfArea, scaling by the size of the full
 * area.
 */
#include "scanform.h"

#include "editor/frame/prompts.h"
#include "views/bitmapimage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vt::editor {

using platform::ScanArea;
using platform::ScannerOption;

// Clips the rectangle to the drawn page and scales it linearly. For a full area of 0 to 210 by 0
// to 297 drawn at 200 by 283, a drag from (20, 28.3) to (100, 141.5) gives left 21, top about
// 29.7, right 105 and bottom about 148.5. A page size below 1 is treated as 1, so an empty page
// cannot divide by zero.
ScanArea AreaFromPreview(const QRectF& rect, const QSizeF& size, const ScanArea& full)
{
    const QRectF r = rect.normalized().intersected(QRectF(QPointF(0, 0), size));
    const double sx = (full.right - full.left) / std::max(1.0, size.width());
    const double sy = (full.bottom - full.top) / std::max(1.0, size.height());
    return ScanArea{full.left + r.left() * sx, full.top + r.top() * sy, full.left + r.right() * sx,
                    full.top + r.bottom() * sy, full.unit};
}

// The inverse of AreaFromPreview. A zero-width or zero-height full area is raised to 1e-9 so the
// division stays finite.
QRectF PreviewRectOfArea(const ScanArea& a, const QSizeF& size, const ScanArea& full)
{
    const double w = std::max(1e-9, full.right - full.left), h = std::max(1e-9, full.bottom - full.top);
    return QRectF(QPointF((a.left - full.left) / w * size.width(), (a.top - full.top) / h * size.height()),
                  QPointF((a.right - full.left) / w * size.width(), (a.bottom - full.top) / h * size.height()));
}

namespace {

constexpr int kPreviewWidth = 260, kPreviewHeight = 320;

// The preview scan, fitted into the pane, with the scan area drawn over it;
// dragging on it gives a new area.
class PreviewPane : public QWidget {
public:
    PreviewPane(QWidget* parent, std::function<void(const QRectF&)> picked) : QWidget(parent), picked_(std::move(picked))
    {
        setObjectName("ScanPreview");
        setFixedSize(kPreviewWidth, kPreviewHeight);
        setCursor(Qt::CrossCursor);
        setToolTip("Drag to choose the area to scan");
    }
    // The image shows |full|; |area| is drawn on it.
    void Show(const QImage& image, const std::optional<ScanArea>& full, const std::optional<ScanArea>& area)
    {
        image_ = image;
        full_ = full;
        area_ = area;
        update();
    }
    // The part of the pane the whole scan area takes.
    QRectF Page() const
    {
        if (!full_)
            return {};
        const double w = full_->right - full_->left, h = full_->bottom - full_->top;
        if (w <= 0 || h <= 0)
            return {};
        const double s = std::min(width() / w, height() / h);
        return QRectF(0, 0, w * s, h * s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        const QRectF page = Page();
        if (page.isEmpty())
            return;
        p.fillRect(page, Qt::white);
        if (!image_.isNull())
            p.drawImage(page, image_);
        // During a drag the live rectangle is drawn in pane pixels; otherwise the session's area
        // is mapped onto the page.
        QRectF sel = drag_ ? QRectF(from_, to_).normalized()
                           : (area_ ? PreviewRectOfArea(*area_, page.size(), *full_) : QRectF());
        if (!sel.isEmpty()) {
            p.setPen(QPen(QColor(220, 30, 30), 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            // Shrinking by one pixel keeps the right and bottom edges inside the rectangle.
            p.drawRect(sel.adjusted(0, 0, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || Page().isEmpty())
            return;
        drag_ = true;
        from_ = to_ = e->position();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!drag_)
            return;
        to_ = e->position();
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!drag_)
            return;
        drag_ = false;
        to_ = e->position();
        const QRectF r = QRectF(from_, to_).normalized();
        // A drag under 2 pixels in either direction is ignored, so a plain click does not set a
        // tiny area.
        if (r.width() >= 2 && r.height() >= 2)
            picked_(r);
        update();
    }

private:
    std::function<void(const QRectF&)> picked_;
    QImage image_;
    std::optional<ScanArea> full_, area_;
    bool drag_ = false;
    QPointF from_, to_;
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// How an option's number shows: its unit after it, decimals for fixed point.
QString NumberText(const ScannerOption& o, double v)
{
    // Fixed-point values show up to 6 significant digits and integers are rounded, so 300 with the
    // unit "dpi" reads "300 dpi".
    const QString n = o.kind == ScannerOption::Kind::Fixed ? QString::number(v, 'g', 6) : QString::number(std::lround(v));
    return o.unit.empty() ? n : n + " " + Q(o.unit);
}

} // namespace

// The scroll area and the preview pane are made before the final Rebuild, which fills the one and
// finds the other by its object name.
TScanForm::TScanForm(platform::ScannerSession& session, Prompts& prompts, QWidget* parent)
    : QDialog(parent), session_(session), prompts_(prompts)
{
    setObjectName("ScanForm");
    setWindowTitle(tr("Scanner options"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(new QLabel(QString("Scanner: %1").arg(Q(session_.DeviceName())), this));
    auto* row = new QHBoxLayout;
    outer->addLayout(row, 1);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setMinimumWidth(380);
    row->addWidget(scroll_, 1);
    auto* right = new QVBoxLayout;
    row->addLayout(right);
    auto* pane = new PreviewPane(this, [this](const QRectF& r) { SelectOnPreview(r); });
    right->addWidget(pane);
    auto* previewButton = new QPushButton(tr("&Preview"), this);
    previewButton->setObjectName("PreviewButton");
    previewButton->setToolTip(tr("Scan the whole area quickly, then drag out the part to scan"));
    connect(previewButton, &QPushButton::clicked, this, &TScanForm::PreviewClick);
    right->addWidget(previewButton);
    right->addStretch();
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* scan = buttons->addButton(tr("&Scan"), QDialogButtonBox::AcceptRole);
    scan->setObjectName("ScanButton");
    scan->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    resize(720, 480);
    Rebuild();
}

QWidget* TScanForm::control(const QString& name) const
{
    // Controls are keyed by option name and replaced on every Rebuild, so a pointer from here is
    // valid only until the next rebuild.
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

// Changes raised while Rebuild fills new controls are ignored. A refused value is reported, and
// the form is rebuilt either way, so it shows what the session actually holds.
void TScanForm::Changed(const std::function<bool(std::string*)>& set)
{
    if (rebuilding_)
        return;
    std::string error;
    if (!set(&error))
        prompts_.Warning(this, Q(error) + ".");
    // A change may switch other options on or off, or round the value:
    // the form is built again once the control's own signal has returned.
    QTimer::singleShot(0, this, &TScanForm::Rebuild);
}

void TScanForm::Rebuild()
{
    rebuilding_ = true;
    controls_.clear();
    auto* form = new QWidget;
    auto* lay = new QVBoxLayout(form);
    QGroupBox* box = nullptr;
    QFormLayout* rows = nullptr;
    std::string group = "\x01";
    for (const ScannerOption& o : session_.Options()) {
        // What a user sets before a scan: active, settable, single-valued
        // options; expert options (gamma tables, test switches) stay with
        // the driver's defaults.
        if (o.kind == ScannerOption::Kind::Group || o.kind == ScannerOption::Kind::Button || !o.active ||
            !o.settable || o.advanced || o.count != 1 || o.name.empty())
            continue;
        // A new box opens whenever the group differs from that of the previous option shown, so a
        // group that appears again after another gets a second box.
        if (!box || o.group != group) {
            group = o.group;
            box = new QGroupBox(Q(group.empty() ? std::string("Options") : group), form);
            rows = new QFormLayout(box);
            lay->addWidget(box);
        }
        const std::string name = o.name;
        QWidget* w = nullptr;
        switch (o.kind) {
        case ScannerOption::Kind::Bool: {
            auto* c = new QCheckBox(box);
            c->setChecked(o.flag);
            connect(c, &QCheckBox::toggled, this, [this, name](bool on) {
                // The setter captures by reference and runs synchronously inside Changed, while
                // |on| and |name| are still alive.
                Changed([&](std::string* e) { return session_.SetFlag(name, on, e); });
            });
            w = c;
            break;
        }
        case ScannerOption::Kind::Int:
        case ScannerOption::Kind::Fixed:
            if (!o.numbers.empty()) {
                auto* c = new QComboBox(box);
                for (double v : o.numbers)
                    c->addItem(NumberText(o, v), v);
                // A current value missing from the list gives -1 from findData, and the first item
                // is shown instead.
                c->setCurrentIndex(std::max(0, c->findData(o.number)));
                // activated is emitted only for user choices, so setting the current index above
                // does not send a value to the session.
                connect(c, &QComboBox::activated, this, [this, name, c](int i) {
                    const double v = c->itemData(i).toDouble();
                    Changed([&](std::string* e) { return session_.SetNumber(name, v, e); });
                });
                w = c;
            } else {
                auto* s = new QDoubleSpinBox(box);
                const bool fixed = o.kind == ScannerOption::Kind::Fixed;
                // Fixed-point options show one decimal, so finer values appear rounded to 0.1.
                s->setDecimals(fixed ? 1 : 0);
                // Without a range from the driver, the spin box accepts plus or minus one billion.
                s->setRange(o.hasRange ? o.min : -1e9, o.hasRange ? o.max : 1e9);
                s->setSingleStep(o.hasRange && o.quant > 0 ? o.quant : 1);
                if (!o.unit.empty())
                    s->setSuffix(" " + Q(o.unit));
                s->setValue(o.number);
                // With keyboard tracking off, the value is sent once typing is finished rather
                // than on every keystroke, each of which would trigger a Rebuild.
                s->setKeyboardTracking(false);
                connect(s, &QDoubleSpinBox::valueChanged, this, [this, name](double v) {
                    Changed([&](std::string* e) { return session_.SetNumber(name, v, e); });
                });
                w = s;
            }
            break;
        case ScannerOption::Kind::String:
            if (!o.strings.empty()) {
                auto* c = new QComboBox(box);
                for (const std::string& v : o.strings)
                    c->addItem(Q(v));
                c->setCurrentText(Q(o.text));
                connect(c, &QComboBox::activated, this, [this, name, c](int i) {
                    const std::string v = c->itemText(i).toStdString();
                    Changed([&](std::string* e) { return session_.SetText(name, v, e); });
                });
                w = c;
            } else {
                auto* e = new QLineEdit(Q(o.text), box);
                // editingFinished is emitted on Enter or on loss of focus, and the text is sent
                // each time.
                connect(e, &QLineEdit::editingFinished, this, [this, name, e] {
                    const std::string v = e->text().toStdString();
                    Changed([&](std::string* err) { return session_.SetText(name, v, err); });
                });
                w = e;
            }
            break;
        default: break;
        }
        // Option kinds with no control here get no row.
        if (!w)
            continue;
        w->setObjectName(Q(name));
        w->setToolTip(Q(o.description));
        controls_[Q(name)] = w;
        rows->addRow(Q(o.title) + ":", w);
    }
    lay->addStretch();
    // The old form goes once its signals are done.
    if (form_)
        form_->deleteLater();
    // takeWidget detaches the old form so that setWidget does not delete it at once; the
    // deleteLater above removes it after pending events.
    scroll_->takeWidget();
    scroll_->setWidget(form);
    form_ = form;
    rebuilding_ = false;
    // The area may have changed with any option, so the pane is refreshed after every rebuild.
    ShowPreview();
}

void TScanForm::ShowPreview()
{
    // The pane is found by its object name, since no pointer to it is kept.
    for (QWidget* w : findChildren<QWidget*>("ScanPreview"))
        static_cast<PreviewPane*>(w)->Show(preview_, session_.FullArea(), session_.Area());
}

// The preview scan runs on the GUI thread under a wait cursor, so the dialog does not respond
// until it returns. A cancelled scan gives no warning.
void TScanForm::PreviewClick()
{
    platform::ScanResult r;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        r = session_.Preview();
        QApplication::restoreOverrideCursor();
    }
    if (!r.ok) {
        if (!r.cancelled)
            prompts_.Warning(this, QString("The preview could not be scanned: %1.").arg(Q(r.error)));
        return;
    }
    // A deep copy, so preview_ does not depend on r.bitmap once this function returns.
    preview_ = ToQImage(r.bitmap).copy();
    Rebuild();
}

void TScanForm::SelectOnPreview(const QRectF& rect)
{
    const std::optional<ScanArea> full = session_.FullArea();
    auto* pane = static_cast<PreviewPane*>(findChild<QWidget*>("ScanPreview"));
    if (!full || !pane)
        return;
    // The rectangle is scaled by the drawn page's size, not the pane's, so the parts of the pane
    // beside the page are clipped away.
    const ScanArea a = AreaFromPreview(rect, pane->Page().size(), *full);
    std::string error;
    if (!session_.SetArea(a, &error))
        prompts_.Warning(this, Q(error) + ".");
    // The form is rebuilt even when the area is refused, so the pane shows the area the session
    // actually keeps.
    Rebuild();
}

} // namespace vt::editor
