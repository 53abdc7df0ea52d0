// A quick preview drawn over an image view: a small picture stretched over
// the place where the view shows its own image, so a slider drag can show
// its result at once without changing the image behind it.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <QImage>
#include <QWidget>

namespace vt {
class TImageView;
}

namespace vt::converter {

class PreviewOverlay : public QWidget {
    Q_OBJECT
public:
    explicit PreviewOverlay(TImageView* view);
    // Shows |preview| (an empty bitmap hides the overlay).
    void Show(const TImageBitmap& preview);
    void Clear();
    const QImage& Image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TImageView* view_;
    QImage image_;
};

} // namespace vt::converter
