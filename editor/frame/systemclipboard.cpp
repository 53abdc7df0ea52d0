/*
 * Exposes the application's Qt clipboard as a ClipboardPort, converting images with ToQImage on
 * the way in and FromQImage on the way out.
 */
#include "systemclipboard.h"

#include "views/bitmapimage.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace vt::editor {

bool SystemClipboard::HasImage() const
{
    const QMimeData* m = QApplication::clipboard()->mimeData();
    return m && m->hasImage();
}

bool SystemClipboard::Image(TImageBitmap& out) const
{
    // A null clipboard image fails before any conversion; otherwise the result of FromQImage is
    // returned.
    const QImage image = QApplication::clipboard()->image();
    return !image.isNull() && FromQImage(image, out);
}

void SystemClipboard::SetImage(const TImageBitmap& image) { QApplication::clipboard()->setImage(ToQImage(image)); }

} // namespace vt::editor
