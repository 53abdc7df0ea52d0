// Qt side of the metafile reader: draws a parsed metafile with QPainter.
#pragma once

#include "mfrecords.h"

#include <QImage>
#include <QRectF>

namespace vt {

// Plays |doc| onto |image| so that the picture fills |target| (pixels).
// False when the drawing was cut off because it painted far more than the
// image holds (a hostile file).
bool PaintMetafile(const TMetaDocument& doc, QImage& image, const QRectF& target, ProgressRecord* progress);

} // namespace vt
