// Plays a parsed metafile onto a QImage with QPainter, keeping the device
// context state (objects, mapping, clipping, paths) of the records.
#include "mfpaint.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <unordered_map>
#include <vector>

namespace vt {

namespace {

// GDI constants used below.
enum { kTransparent = 1, kOpaque = 2 };
// Mapping-mode numbers run from 1 in the order Page's switch expects.
enum { kAlternate = 1, kWinding = 2 };
// kTaCenter includes the kTaRight bit and kTaBaseline the kTaBottom bit, so Text compares the
// masked value with the whole constant before testing the single bit.
enum { kTaUpdateCp = 1, kTaRight = 2, kTaCenter = 6, kTaBottom = 8, kTaBaseline = 24 };
enum { kEtoOpaque = 2, kEtoClipped = 4 };
enum { kMmText = 1, kMmLoMetric, kMmHiMetric, kMmLoEnglish, kMmHiEnglish, kMmTwips, kMmIsotropic, kMmAnisotropic };
enum : uint32_t {
    kSrcCopy = 0x00CC0020, kSrcAnd = 0x008800C6, kSrcPaint = 0x00EE0086, kSrcInvert = 0x00660046,
    kNotSrcCopy = 0x00330008, kBlackness = 0x00000042, kWhiteness = 0x00FF0062, kPatCopy = 0x00F00021,
    kPatInvert = 0x005A0049, kDstInvert = 0x00550009,
};
// Rendering stops when the painted area exceeds this many times the raster.
constexpr double kPaintBudget = 4000.0;

// The colour is opaque; metafile colours carry no alpha.
QColor Q(TRGB c) { return QColor(c.r, c.g, c.b); }

// Font as selected by a font record, in logical units; escapement is in tenths of a degree, and a
// zero height means the default size.
struct FontSpec {
    int32_t height = 0, width = 0, escapement = 0, weight = 400;
    bool italic = false, underline = false, strike = false;
    QString face;
};

// One entry of the object table: only the member matching |kind| is used, and a None entry
// (CreateNull) holds a slot but selecting it changes nothing.
struct Object {
    enum Kind { None, Pen, Brush, Font } kind = None;
    QPen pen;
    QBrush brush;
    FontSpec font;
};

// Everything SaveDC copies and RestoreDC brings back; the clip is kept in output pixels, so later
// mapping changes do not move it.
struct DcState {
    int mapMode = kMmText;
    QPointF winOrg{0, 0}, vpOrg{0, 0};
    QSizeF winExt{1, 1}, vpExt{1, 1};
    QTransform world;
    // A width of 0 makes the pen cosmetic in Qt: one pixel wide whatever the transform.
    QPen pen{QColor(Qt::black), 0};
    QBrush brush{QColor(Qt::white)};
    FontSpec font;
    QColor textColor{Qt::black}, bkColor{Qt::white};
    int bkMode = kOpaque;
    Qt::FillRule fill = Qt::OddEvenFill;
    uint32_t textAlign = 0;
    QPointF cur{0, 0};
    bool hasClip = false;
    QPainterPath clip; // output pixels
};

class Player {
public:
    // The painter stays open on |image| for the player's lifetime.
    Player(const TMetaDocument& doc, QImage& image, const QRectF& target, ProgressRecord* progress)
        : doc_(doc), image_(image), target_(target), progress_(progress), painter_(&image)
    {
        painter_.setRenderHint(QPainter::Antialiasing, true);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Fonts need a QGuiApplication; without one Text still fills its opaque box but draws no
        // glyphs.
        canText_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        // A 100 by 100 image allows a painted area of 40,000,000 pixels before drawing stops.
        budget_ = kPaintBudget * double(image.width()) * double(image.height());
        // A WMF starts with its window set to the picture box, so records drawn before any window
        // record still land on the target.
        if (!doc.enhanced) {
            dc_.winOrg = QPointF(doc.left, doc.top);
            dc_.winExt = QSizeF(doc.right - doc.left, doc.bottom - doc.top);
        }
    }

    void Play()
    {
        const size_t n = doc_.commands.size();
        if (progress_)
            progress_->SetRows(int64_t(n));
        // Progress is reported every 1024 records; a false from Row ends playing but leaves
        // stopped_ false, so the picture counts as complete.
        for (size_t i = 0; i < n && !stopped_; ++i) {
            if (progress_ && (i & 1023) == 0 && !progress_->Row(int64_t(i)))
                return;
            Run(doc_.commands[i]);
        }
    }
    bool CutOff() const { return stopped_; }

private:
    // Logical coordinates to output pixels.
    QTransform Page() const
    {
        // EMF: |base| maps the frame (reference-device pixels) onto |target_|, |page| maps logical
        // units to reference pixels for the mapping mode, and the product applies world, then
        // page, then base. With pxPerMmX 4 under kMmLoMetric one unit is 0.1 mm, so 0.4 pixels,
        // and y is flipped.
        QTransform base;
        if (doc_.enhanced) {
            const double fw = doc_.frameRight - doc_.frameLeft, fh = doc_.frameBottom - doc_.frameTop;
            base.translate(target_.left(), target_.top());
            base.scale(fw > 0 ? target_.width() / fw : 1, fh > 0 ? target_.height() / fh : 1);
            base.translate(-doc_.frameLeft, -doc_.frameTop);
            QTransform page;
            const double mmX = doc_.pxPerMmX > 0 ? doc_.pxPerMmX : 1, mmY = doc_.pxPerMmY > 0 ? doc_.pxPerMmY : 1;
            double sx = 1, sy = 1;
            switch (dc_.mapMode) {
            case kMmLoMetric: sx = 0.1 * mmX, sy = -0.1 * mmY; break;
            case kMmHiMetric: sx = 0.01 * mmX, sy = -0.01 * mmY; break;
            case kMmLoEnglish: sx = 0.254 * mmX, sy = -0.254 * mmY; break;
            case kMmHiEnglish: sx = 0.0254 * mmX, sy = -0.0254 * mmY; break;
            case kMmTwips: sx = 25.4 / 1440 * mmX, sy = -25.4 / 1440 * mmY; break;
            case kMmIsotropic:
            case kMmAnisotropic:
                sx = dc_.winExt.width() ? dc_.vpExt.width() / dc_.winExt.width() : 1;
                sy = dc_.winExt.height() ? dc_.vpExt.height() / dc_.winExt.height() : 1;
                if (dc_.mapMode == kMmIsotropic) {
                    // Isotropic mapping uses the smaller scale on both axes and keeps each sign:
                    // sx 2 and sy -3 become 2 and -2.
                    const double m = std::min(std::abs(sx), std::abs(sy));
                    sx = std::copysign(m, sx), sy = std::copysign(m, sy);
                }
                break;
            default: break;
            }
            page.translate(dc_.vpOrg.x(), dc_.vpOrg.y());
            page.scale(sx, sy);
            page.translate(-dc_.winOrg.x(), -dc_.winOrg.y());
            return dc_.world * page * base;
        }
        // A WMF has no device of its own: its window maps onto the target,
        // or onto the part of it that the window takes when the picture
        // reaches past the window.
        const double vw = doc_.viewRight - doc_.viewLeft, vh = doc_.viewBottom - doc_.viewTop;
        // The view range is in window units: view -0.5 to 1.0 on a 300-pixel target gives 200
        // pixels a window, and the window origin lands at x = 100.
        const double sw = vw > 0 ? target_.width() / vw : target_.width();
        const double sh = vh > 0 ? target_.height() / vh : target_.height();
        QTransform t;
        // A zero window extent is taken as 1, so the scale stays finite.
        const double ww = dc_.winExt.width() ? dc_.winExt.width() : 1, wh = dc_.winExt.height() ? dc_.winExt.height() : 1;
        t.translate(target_.left() - doc_.viewLeft * sw, target_.top() - doc_.viewTop * sh);
        t.scale(sw / ww, sh / wh);
        t.translate(-dc_.winOrg.x(), -dc_.winOrg.y());
        return t;
    }

    QPointF P(const std::vector<int32_t>& v, size_t i) const { return QPointF(v[i], v[i + 1]); }
    QRectF R(const std::vector<int32_t>& v, size_t i = 0) const
    {
        // Corners may come in any order; normalizing keeps width and height positive.
        return QRectF(QPointF(v[i], v[i + 1]), QPointF(v[i + 2], v[i + 3])).normalized();
    }

    // Charges the painted area against the budget; false once it is spent.
    bool Charge(const QRectF& deviceRect)
    {
        // The area is clipped to the image, yet each call costs at least one pixel, so shapes
        // wholly outside the image still use up the budget.
        const QRectF r = deviceRect.intersected(QRectF(image_.rect()));
        budget_ -= std::max(r.width(), 1.0) * std::max(r.height(), 1.0);
        if (budget_ < 0)
            stopped_ = true;
        return !stopped_;
    }

    void ApplyClip()
    {
        painter_.setTransform(QTransform());
        if (dc_.hasClip)
            painter_.setClipPath(dc_.clip);
        else
            painter_.setClipping(false);
    }

    void SetClip(const QPainterPath& device, int mode)
    {
        QPainterPath all;
        // The image rectangle grown by a pixel stands for "no clip" when a region is combined with
        // it.
        all.addRect(QRectF(image_.rect()).adjusted(-1, -1, 1, 1));
        const QPainterPath current = dc_.hasClip ? dc_.clip : all;
        switch (mode) {
        case 1: dc_.clip = current.intersected(device); break; // RGN_AND
        case 2: dc_.clip = current.united(device); break;      // RGN_OR
        // Either-but-not-both: the parts of each path outside the other.
        case 3: dc_.clip = current.subtracted(device).united(device.subtracted(current)); break;
        case 4: dc_.clip = current.subtracted(device); break;  // RGN_DIFF
        default: dc_.clip = device; break;                     // RGN_COPY
        }
        dc_.hasClip = true;
        ApplyClip();
    }

    QPen ScaledPen(const QTransform& t) const
    {
        QPen pen = dc_.pen;
        if (pen.style() != Qt::NoPen && !pen.isCosmetic()) {
            const double scale = std::sqrt(std::abs(t.determinant()));
            pen.setWidthF(std::clamp(pen.widthF() * scale, 1.0, 4.0 * (image_.width() + image_.height())));
        }
        return pen;
    }

    QBrush Brush() const { return dc_.brush; }

    // Adds |device| to the open path. A figure drawn from the current
    // position (LineTo, PolylineTo, PolyBezierTo, ArcTo) continues the
    // figure being built, so that a closed outline made of several records
    // is filled as one shape; any other shape starts figures of its own.
    void AddToPath(const QPainterPath& device, bool continueFigure)
    {
        if (!continueFigure || device.elementCount() == 0) {
            path_.addPath(device);
            figureClosed_ = false;
            return;
        }
        const QPointF first = device.elementAt(0);
        // A closed figure or an empty path starts a new subpath; otherwise the figure continues,
        // joined by a line when the new piece does not start where the path ends.
        if (figureClosed_ || path_.elementCount() == 0)
            path_.moveTo(first);
        else if (path_.currentPosition() != first)
            path_.lineTo(first);
        figureClosed_ = false;
        for (int i = 1; i < device.elementCount(); ++i) {
            const QPainterPath::Element e = device.elementAt(i);
            if (e.isMoveTo()) {
                path_.moveTo(e);
            } else if (e.isLineTo()) {
                path_.lineTo(e);
            } else if (e.isCurveTo() && i + 2 < device.elementCount()) {
                path_.cubicTo(e, device.elementAt(i + 1), device.elementAt(i + 2));
                i += 2;
            }
        }
    }

    // Draws (or adds to the open path) a shape given in logical coordinates.
    void Shape(QPainterPath path, bool closed, bool continueFigure = false)
    {
        const QTransform t = Page();
        QPainterPath device = t.map(path);
        if (inPath_) {
            AddToPath(device, continueFigure);
            return;
        }
        if (!Charge(device.boundingRect()))
            return;
        device.setFillRule(dc_.fill);
        if (closed && dc_.brush.style() != Qt::NoBrush) {
            // Qt leaves the gaps of a hatch unpainted, so an opaque background mode fills them
            // with the background colour first.
            if (dc_.brush.style() >= Qt::HorPattern && dc_.brush.style() <= Qt::DiagCrossPattern && dc_.bkMode == kOpaque)
                painter_.fillPath(device, dc_.bkColor);
            painter_.fillPath(device, dc_.brush);
        }
        if (dc_.pen.style() != Qt::NoPen)
            painter_.strokePath(device, ScaledPen(t));
    }

    void Polyline(const std::vector<int32_t>& v, size_t from, size_t count, bool closed, QPainterPath* into = nullptr)
    {
        if (count == 0)
            return;
        QPainterPath p;
        p.moveTo(P(v, from));
        for (size_t i = 1; i < count; ++i)
            p.lineTo(P(v, from + 2 * i));
        if (closed)
            p.closeSubpath();
        if (into)
            into->addPath(p);
        else
            Shape(p, closed);
    }

    QPainterPath ArcPath(const std::vector<int32_t>& v, MetaOp op, bool startAtCurrent)
    {
        const QRectF box = R(v);
        const QPointF c = box.center();
        const double rx = std::max(box.width() / 2, 1e-9), ry = std::max(box.height() / 2, 1e-9);
        auto angle = [&](QPointF p) { return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / M_PI; };
        const double a0 = angle(P(v, 4)), a1 = angle(P(v, 6));
        double sweep = a1 - a0;
        while (sweep <= 0)
            sweep += 360;
        QPainterPath p;
        if (op == MetaOp::Pie) {
            p.moveTo(c);
            p.arcTo(box, a0, sweep);
            p.closeSubpath();
        } else {
            if (startAtCurrent) {
                // Qt's arcTo joins the current position to the arc's start with a line, which is
                // what ArcTo draws.
                p.moveTo(dc_.cur);
                p.arcTo(box, a0, sweep);
            } else {
                p.arcMoveTo(box, a0);
                p.arcTo(box, a0, sweep);
            }
            if (op == MetaOp::Chord)
                p.closeSubpath();
        }
        return p;
    }

    void CreateObject(const TMetaCommand& c)
    {
        Object o;
        switch (c.op) {
        case MetaOp::CreatePen: {
            o.kind = Object::Pen;
            // The low nibble is the dash style, 0x0F00 the cap and 0xF000 the join: 0x2101 gives a
            // dashed pen with square caps and miter joins.
            const int style = c.ints[0] & 0xF;
            const int width = std::abs(c.ints[1]);
            o.pen = QPen(Q(c.color), width <= 1 ? 0 : width);
            // Widths of 0 or 1 become a cosmetic one-pixel pen; wider pens scale with the mapping
            // through ScaledPen.
            o.pen.setCosmetic(width <= 1);
            o.pen.setCapStyle((c.ints[0] & 0x0F00) == 0x100 ? Qt::SquareCap : (c.ints[0] & 0x0F00) == 0x200 ? Qt::FlatCap : Qt::RoundCap);
            o.pen.setJoinStyle((c.ints[0] & 0xF000) == 0x1000 ? Qt::BevelJoin : (c.ints[0] & 0xF000) == 0x2000 ? Qt::MiterJoin : Qt::RoundJoin);
            switch (style) {
            case 1: o.pen.setStyle(Qt::DashLine); break;
            case 2: o.pen.setStyle(Qt::DotLine); break;
            case 3: o.pen.setStyle(Qt::DashDotLine); break;
            case 4: o.pen.setStyle(Qt::DashDotDotLine); break;
            case 5: o.pen.setStyle(Qt::NoPen); break;
            default: break;
            }
            break;
        }
        case MetaOp::CreateBrush: {
            o.kind = Object::Brush;
            // Style 1 is no brush, 2 a hatch (index clamped to the six Qt patterns), 3, 5 and 6 a
            // pattern from the record's bitmap, and any other value, or a pattern without a
            // bitmap, a solid colour.
            switch (c.ints[0]) {
            case 1: o.brush = QBrush(Qt::NoBrush); break;
            case 2: {
                static const Qt::BrushStyle hatch[6] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                        Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
                o.brush = QBrush(Q(c.color), hatch[std::clamp(c.ints[1], 0, 5)]);
                break;
            }
            case 3:
            case 5:
            case 6:
                if (c.bitmap) {
                    o.brush = QBrush(ToQImage(*c.bitmap));
                    break;
                }
                [[fallthrough]];
            default: o.brush = QBrush(Q(c.color)); break;
            }
            break;
        }
        case MetaOp::CreateFont: {
            o.kind = Object::Font;
            o.font.height = c.ints[0], o.font.width = c.ints[1], o.font.escapement = c.ints[2];
            o.font.weight = c.ints[3], o.font.italic = c.ints[4], o.font.underline = c.ints[5], o.font.strike = c.ints[6];
            o.font.face = QString::fromStdString(c.face);
            break;
        }
        default: break;
        }
        // An existing entry at the same index is replaced.
        objects_[c.index] = o;
    }

    void Select(int64_t index)
    {
        // Stock objects carry the kStockObject flag; 0 to 5 are brushes, 6 to 8 pens, the listed
        // font numbers reset the font, and others change nothing.
        if (index & kStockObject) {
            switch (index & 0x7FFFFFFF) {
            case 0: dc_.brush = QBrush(Qt::white); break;
            case 1: dc_.brush = QBrush(QColor(192, 192, 192)); break;
            case 2: dc_.brush = QBrush(QColor(128, 128, 128)); break;
            case 3: dc_.brush = QBrush(QColor(64, 64, 64)); break;
            case 4: dc_.brush = QBrush(Qt::black); break;
            case 5: dc_.brush = QBrush(Qt::NoBrush); break;
            case 6: dc_.pen = QPen(QColor(Qt::white), 0); break;
            case 7: dc_.pen = QPen(QColor(Qt::black), 0); break;
            case 8: dc_.pen = QPen(Qt::NoPen); break;
            case 10: case 11: case 12: case 13: case 14: case 16: case 17: dc_.font = FontSpec(); break;
            default: break;
            }
            return;
        }
        // Unknown indices are ignored; the pen, brush or font is copied into the state, so
        // deleting the object later does not change what is selected.
        const auto it = objects_.find(index);
        if (it == objects_.end())
            return;
        switch (it->second.kind) {
        case Object::Pen: dc_.pen = it->second.pen; break;
        case Object::Brush: dc_.brush = it->second.brush; break;
        case Object::Font: dc_.font = it->second.font; break;
        default: break;
        }
    }

    void Text(const TMetaCommand& c)
    {
        const QTransform t = Page();
        const uint32_t options = uint32_t(c.ints[2]);
        const QRectF box = QRectF(QPointF(c.ints[3], c.ints[4]), QPointF(c.ints[5], c.ints[6])).normalized();
        if ((options & kEtoOpaque) && !box.isEmpty() && Charge(t.mapRect(box)))
            painter_.fillPath(t.map([&] { QPainterPath p; p.addRect(box); return p; }()), dc_.bkColor);
        if (!canText_ || c.text.empty())
            return;
        QPointF ref = (dc_.textAlign & kTaUpdateCp) ? dc_.cur : QPointF(c.ints[0], c.ints[1]);
        const QPointF origin = t.map(ref);
        // Font height in logical units: negative is the character height,
        // positive the cell height (about 1.2 times larger).
        const double yScale = std::hypot(t.m21(), t.m22());
        // A height of -20 with a y scale of 0.5 gives 10 pixels; +24 with scale 1 gives 24 / 1.2 =
        // 20. A zero height uses 12 logical units.
        double pixels = dc_.font.height ? std::abs(dc_.font.height) * yScale : 12.0 * yScale;
        if (dc_.font.height > 0)
            pixels /= 1.2;
        pixels = std::clamp(pixels, 1.0, 2.0 * (image_.height() + image_.width()));
        QFont font(dc_.font.face.isEmpty() ? QStringLiteral("Sans Serif") : dc_.font.face);
        font.setPixelSize(std::max(1, int(std::lround(pixels))));
        font.setWeight(QFont::Weight(std::clamp(dc_.font.weight ? dc_.font.weight : 400, 1, 1000)));
        font.setItalic(dc_.font.italic);
        font.setUnderline(dc_.font.underline);
        font.setStrikeOut(dc_.font.strike);
        const QString text = QString::fromUtf16(c.text.data(), qsizetype(c.text.size()));
        const QFontMetricsF fm(font);
        const double width = fm.horizontalAdvance(text);
        double dx = 0, dy = 0;
        // kTaCenter is tested first, since it includes the kTaRight bit.
        if ((dc_.textAlign & kTaCenter) == kTaCenter) dx = -width / 2;
        else if (dc_.textAlign & kTaRight) dx = -width;
        // Baseline is tested before bottom for the same reason; with neither the reference point
        // is the top, so text moves down by the ascent.
        if ((dc_.textAlign & kTaBaseline) == kTaBaseline) dy = 0;
        else if (dc_.textAlign & kTaBottom) dy = -fm.descent();
        else dy = fm.ascent();
        QTransform place;
        place.translate(origin.x(), origin.y());
        // Escapement is counter-clockwise in tenths of a degree while Qt's rotate turns clockwise
        // on screen: 900 gives -90, text running upwards.
        place.rotate(-dc_.font.escapement / 10.0);
        const QRectF textRect(dx, dy - fm.ascent(), width, fm.height());
        if (!Charge(place.mapRect(textRect)))
            return;
        painter_.save();
        if ((options & kEtoClipped) && !box.isEmpty()) {
            QPainterPath clip;
            clip.addRect(box);
            painter_.setClipPath(t.map(clip), Qt::IntersectClip);
        }
        painter_.setTransform(place);
        if (dc_.bkMode == kOpaque)
            painter_.fillRect(textRect, dc_.bkColor);
        painter_.setFont(font);
        painter_.setPen(dc_.textColor);
        painter_.drawText(QPointF(dx, dy), text);
        painter_.restore();
        if (dc_.textAlign & kTaUpdateCp)
            dc_.cur = t.inverted().map(place.map(QPointF(dx + width, 0)));
    }

    static QImage ToQImage(const TImageBitmap& b)
    {
        QImage img(b.Width(), b.Height(), QImage::Format_RGB32);
        for (int32_t y = 0; y < b.Height(); ++y) {
            const uint8_t* s = b.ScanLine(y);
            QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int32_t x = 0; x < b.Width(); ++x)
                d[x] = qRgb(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]);
        }
        return img;
    }

    void SetRop(uint32_t rop)
    {
        switch (rop) {
        case kSrcAnd: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
        case kSrcPaint: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
        case kSrcInvert:
        case kPatInvert: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
        case kNotSrcCopy: painter_.setCompositionMode(QPainter::RasterOp_NotSource); break;
        default: painter_.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
        }
    }

    void Blit(const TMetaCommand& c)
    {
        const QTransform t = Page();
        QRectF dest(c.ints[0], c.ints[1], c.ints[2], c.ints[3]);
        const QPolygonF quad = t.map(QPolygonF(dest));
        if (inPath_ || !Charge(quad.boundingRect()))
            return;
        const uint32_t rop = uint32_t(c.index);
        painter_.save();
        painter_.setTransform(t);
        if (c.op == MetaOp::PatBlt || !c.bitmap) {
            QBrush brush = dc_.brush;
            // Blackness and whiteness replace the brush; destination invert fills with black under
            // a NOT-destination mode, so only the inversion shows.
            if (rop == kBlackness) brush = QBrush(Qt::black);
            else if (rop == kWhiteness) brush = QBrush(Qt::white);
            if (rop == kDstInvert) {
                painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
                brush = QBrush(Qt::black);
            } else {
                SetRop(rop);
            }
            painter_.fillRect(dest.normalized(), brush);
        } else {
            const TImageBitmap& b = *c.bitmap;
            QImage img = ToQImage(b);
            QRectF src(c.ints[4], c.ints[5], c.ints[6], c.ints[7]);
            // A zero source width or height means the whole bitmap.
            if (src.width() == 0 || src.height() == 0)
                src = QRectF(0, 0, b.Width(), b.Height());
            // A negative destination width mirrors the image and turns the rectangle around: x 100
            // with width -50 becomes x 50, width 50.
            if (dest.width() < 0) {
                img = img.mirrored(true, false);
                dest = QRectF(dest.right(), dest.top(), -dest.width(), dest.height());
            }
            if (dest.height() < 0) {
                img = img.mirrored(false, true);
                dest = QRectF(dest.left(), dest.bottom(), dest.width(), -dest.height());
            }
            SetRop(rop);
            painter_.drawImage(dest, img, src.normalized().intersected(QRectF(img.rect())));
        }
        painter_.restore();
    }

    void Run(const TMetaCommand& c)
    {
        const auto& v = c.ints;
        switch (c.op) {
        case MetaOp::SetWindowOrg: dc_.winOrg = P(v, 0); break;
        // Zero extents are ignored, keeping the previous ones, so Page never divides by zero.
        case MetaOp::SetWindowExt: if (v[0] && v[1]) dc_.winExt = QSizeF(v[0], v[1]); break;
        case MetaOp::SetViewportOrg: dc_.vpOrg = P(v, 0); break;
        case MetaOp::SetViewportExt: if (v[0] && v[1]) dc_.vpExt = QSizeF(v[0], v[1]); break;
        case MetaOp::OffsetWindowOrg: dc_.winOrg += P(v, 0); break;
        case MetaOp::OffsetViewportOrg: dc_.vpOrg += P(v, 0); break;
        case MetaOp::ScaleWindowExt:
            if (c.reals[0] && c.reals[1]) dc_.winExt = QSizeF(dc_.winExt.width() * c.reals[0], dc_.winExt.height() * c.reals[1]);
            break;
        case MetaOp::ScaleViewportExt:
            if (c.reals[0] && c.reals[1]) dc_.vpExt = QSizeF(dc_.vpExt.width() * c.reals[0], dc_.vpExt.height() * c.reals[1]);
            break;
        case MetaOp::SetMapMode: dc_.mapMode = int(c.index); break;
        case MetaOp::SetWorldTransform:
        case MetaOp::ModifyWorldTransform: {
            const auto& r = c.reals;
            const QTransform x(r[0], r[1], r[2], r[3], r[4], r[5]);
            // Mode 4 or the set record replaces the world transform; 2 applies |x| before it and 3
            // after it, Qt multiplying left to right.
            if (c.op == MetaOp::SetWorldTransform || c.index == 4) dc_.world = x;   // MWT_SET
            else if (c.index == 1) dc_.world = QTransform();                         // MWT_IDENTITY
            else if (c.index == 2) dc_.world = x * dc_.world;                        // MWT_LEFTMULTIPLY
            else if (c.index == 3) dc_.world = dc_.world * x;                        // MWT_RIGHTMULTIPLY
            break;
        }
        case MetaOp::SaveDC:
            // Past 10000 saved states further saves are dropped, and RestoreDC counts only the
            // stored ones.
            if (saved_.size() < 10000) saved_.push_back(dc_);
            break;
        case MetaOp::RestoreDC: {
            // Negative counts back from the newest: with 3 saved, -1 restores saved_[2] and leaves
            // 2. Positive counts from the oldest: 1 restores saved_[0] and empties the stack.
            // Out-of-range values change nothing.
            int64_t n = c.index;
            size_t keep = saved_.size();
            if (n < 0 && uint64_t(-n) <= saved_.size()) keep = saved_.size() - size_t(-n);
            else if (n > 0 && uint64_t(n) <= saved_.size()) keep = size_t(n) - 1;
            else break;
            dc_ = saved_[keep];
            saved_.resize(keep);
            // The restored state may hold a different clip, which must reach the painter.
            ApplyClip();
            break;
        }
        case MetaOp::CreatePen:
        case MetaOp::CreateBrush:
        case MetaOp::CreateFont:
        case MetaOp::CreateNull: CreateObject(c); break;
        case MetaOp::DeleteObject: objects_.erase(c.index); break;
        case MetaOp::SelectObject: Select(c.index); break;
        case MetaOp::SetTextColor: dc_.textColor = Q(c.color); break;
        case MetaOp::SetBkColor: dc_.bkColor = Q(c.color); break;
        case MetaOp::SetBkMode: dc_.bkMode = int(c.index); break;
        // Only the winding value selects winding fill; any other value gives alternate (odd-even).
        case MetaOp::SetPolyFillMode: dc_.fill = c.index == kWinding ? Qt::WindingFill : Qt::OddEvenFill; break;
        case MetaOp::SetTextAlign: dc_.textAlign = uint32_t(c.index); break;
        case MetaOp::MoveTo:
            dc_.cur = P(v, 0);
            // Inside a path a move starts a new figure.
            if (inPath_) {
                path_.moveTo(Page().map(dc_.cur));
                figureClosed_ = false;
            }
            break;
        case MetaOp::LineTo: {
            QPainterPath p;
            p.moveTo(dc_.cur);
            p.lineTo(P(v, 0));
            dc_.cur = P(v, 0);
            Shape(p, false, true);
            break;
        }
        // A trailing odd value is ignored by the division.
        case MetaOp::Polyline: Polyline(v, 0, v.size() / 2, false); break;
        case MetaOp::Polygon: Polyline(v, 0, v.size() / 2, true); break;
        case MetaOp::PolylineTo:
            if (v.size() >= 2) {
                QPainterPath p;
                p.moveTo(dc_.cur);
                for (size_t i = 0; i + 1 < v.size(); i += 2)
                    p.lineTo(P(v, i));
                dc_.cur = P(v, v.size() - 2);
                Shape(p, false, true);
            }
            break;
        case MetaOp::PolyBezier:
        case MetaOp::PolyBezierTo: {
            QPainterPath p;
            size_t i = 0;
            // The first point is the start, then each curve takes three points (two controls and
            // an end): seven points give two curves, and an incomplete trailing group is skipped.
            if (c.op == MetaOp::PolyBezier) {
                if (v.size() < 2) break;
                p.moveTo(P(v, 0));
                i = 2;
            } else {
                p.moveTo(dc_.cur);
            }
            for (; i + 5 < v.size(); i += 6)
                p.cubicTo(P(v, i), P(v, i + 2), P(v, i + 4));
            if (c.op == MetaOp::PolyBezierTo && v.size() >= 2)
                dc_.cur = P(v, v.size() - 2);
            Shape(p, false, c.op == MetaOp::PolyBezierTo);
            break;
        }
        case MetaOp::PolyPolygon:
        case MetaOp::PolyPolyline: {
            // |c.index| is the polygon count; the first that many ints are point counts,
            // coordinates follow. With counts 3 and 4 the first polygon uses ints 2 to 7 and the
            // second starts at 8. A count reaching past the data ends the loop, keeping the
            // polygons before it.
            const size_t polys = size_t(c.index);
            if (polys > v.size()) break;
            QPainterPath p;
            size_t at = polys;
            for (size_t k = 0; k < polys; ++k) {
                const size_t count = size_t(uint32_t(v[k]));
                if (count > (v.size() - at) / 2) break;
                Polyline(v, at, count, c.op == MetaOp::PolyPolygon, &p);
                at += count * 2;
            }
            Shape(p, c.op == MetaOp::PolyPolygon);
            break;
        }
        case MetaOp::Rectangle: {
            QPainterPath p;
            p.addRect(R(v));
            Shape(p, true);
            break;
        }
        case MetaOp::RoundRect: {
            QPainterPath p;
            // The record gives the corner ellipse's width and height; halving them gives the radii
            // Qt wants.
            p.addRoundedRect(R(v), std::abs(v[4]) / 2.0, std::abs(v[5]) / 2.0);
            Shape(p, true);
            break;
        }
        case MetaOp::Ellipse: {
            QPainterPath p;
            p.addEllipse(R(v));
            Shape(p, true);
            break;
        }
        case MetaOp::Arc:
        case MetaOp::ArcTo:
        case MetaOp::Chord:
        case MetaOp::Pie: {
            QPainterPath p = ArcPath(v, c.op, c.op == MetaOp::ArcTo);
            // After ArcTo the current position is the arc's end.
            if (c.op == MetaOp::ArcTo) dc_.cur = p.currentPosition();
            Shape(p, c.op == MetaOp::Chord || c.op == MetaOp::Pie, c.op == MetaOp::ArcTo);
            break;
        }
        case MetaOp::SetPixel: {
            // A single pixel is written straight into the image, outside the budget and the clip.
            const QPointF d = Page().map(P(v, 0));
            if (image_.rect().contains(d.toPoint()) && !inPath_)
                image_.setPixelColor(d.toPoint(), Q(c.color));
            break;
        }
        case MetaOp::Text: Text(c); break;
        case MetaOp::Bitmap:
        case MetaOp::PatBlt: Blit(c); break;
        case MetaOp::IntersectClip:
        case MetaOp::ExcludeClip: {
            QPainterPath p;
            p.addRect(R(v));
            // IntersectClip combines with mode 1 (AND), ExcludeClip with mode 4 (DIFF).
            SetClip(Page().map(p), c.op == MetaOp::IntersectClip ? 1 : 4);
            break;
        }
        case MetaOp::ClipRegion: {
            // Region rectangles are in reference-device pixels.
            QTransform base;
            // Only the frame-to-target mapping applies, as in Page's base transform, without
            // mapping mode or world transform.
            const double fw = doc_.frameRight - doc_.frameLeft, fh = doc_.frameBottom - doc_.frameTop;
            base.translate(target_.left(), target_.top());
            base.scale(fw > 0 ? target_.width() / fw : 1, fh > 0 ? target_.height() / fh : 1);
            base.translate(-doc_.frameLeft, -doc_.frameTop);
            QPainterPath p;
            for (size_t i = 0; i + 3 < v.size(); i += 4)
                p.addRect(R(v, i));
            SetClip(base.map(p), int(c.index));
            break;
        }
        case MetaOp::ResetClip:
            dc_.hasClip = false;
            ApplyClip();
            break;
        case MetaOp::BeginPath:
            inPath_ = true;
            path_ = QPainterPath();
            // A new path starts at the current position.
            path_.moveTo(Page().map(dc_.cur));
            figureClosed_ = false;
            break;
        // The path is kept for the fill, stroke or clip record that follows.
        case MetaOp::EndPath: inPath_ = false; break;
        case MetaOp::AbortPath: inPath_ = false; path_ = QPainterPath(); break;
        case MetaOp::CloseFigure:
            if (inPath_) {
                path_.closeSubpath();
                figureClosed_ = true;
            }
            break;
        case MetaOp::FillPath:
        case MetaOp::StrokePath:
        case MetaOp::StrokeAndFillPath: {
            inPath_ = false;
            // The path is already in output pixels and is charged as a whole.
            if (!Charge(path_.boundingRect())) break;
            QPainterPath p = path_;
            p.setFillRule(dc_.fill);
            if (c.op != MetaOp::StrokePath && dc_.brush.style() != Qt::NoBrush)
                painter_.fillPath(p, dc_.brush);
            if (c.op != MetaOp::FillPath && dc_.pen.style() != Qt::NoPen)
                painter_.strokePath(p, ScaledPen(Page()));
            path_ = QPainterPath();
            break;
        }
        case MetaOp::SelectClipPath:
            inPath_ = false;
            // The collected path becomes the clip with the record's combine mode and is then
            // cleared.
            SetClip(path_, int(c.index));
            path_ = QPainterPath();
            break;
        }
    }

    const TMetaDocument& doc_;
    QImage& image_;
    QRectF target_;
    ProgressRecord* progress_;
    QPainter painter_;
    bool canText_ = false;
    double budget_ = 0;
    bool stopped_ = false;
    DcState dc_;
    std::vector<DcState> saved_;
    std::unordered_map<int64_t, Object> objects_;
    bool inPath_ = false;
    // The last figure of the path was closed: the next one starts anew.
    bool figureClosed_ = false;
    QPainterPath path_;
};

} // namespace

bool PaintMetafile(const TMetaDocument& doc, QImage& image, const QRectF& target, ProgressRecord* progress)
{
    Player player(doc, image, target, progress);
    player.Play();
    return !player.CutOff();
}

} // namespace vt
