// TMultiImageView: a scrollable list, strip or grid of frames held in
// memory, each drawn as a thumbnail with its caption and a check box. The
// frame bookkeeping is TFrameList; this widget draws and forwards clicks.
#pragma once

#include "codecs/imageio/imageio.h"
#include "framelist.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace vt {

class TMultiImageView : public QAbstractScrollArea, public TMultiImageTarget {
    Q_OBJECT

public:
    enum class LayoutMode : int {
        List,  // one frame a line: thumbnail left, caption right
        Strip, // one row, scrolled sideways: caption under the thumbnail
        Grid,  // as many columns as fit, caption under the thumbnail
    };

    explicit TMultiImageView(QWidget* parent = nullptr);

    // ---- Frames ----------------------------------------------------------
    int frameCount() const { return frames_.Count(); }
    int addFrame(TImageBitmap bitmap, const QString& caption = {});
    int addFrame(const QImage& image, const QString& caption = {});
    // Inserts before |index| (clamped); returns the new frame's index.
    int insertFrame(int index, TImageBitmap bitmap, const QString& caption = {});
    bool removeFrame(int index);
    bool moveFrame(int from, int to);
    void clearFrames();
    // The frame's bitmap; call updateFrame after changing it.
    TImageBitmap& frameBitmap(int index) { return frames_.Frame(index).bitmap; }
    const TImageBitmap& frameBitmap(int index) const { return frames_.Frame(index).bitmap; }
    void setFrameBitmap(int index, TImageBitmap bitmap);
    void updateFrame(int index);
    QImage frameImage(int index) const;

    QString caption(int index) const;
    void setCaption(int index, const QString& caption);
    bool isChecked(int index) const { return frames_.Checked(index); }
    void setChecked(int index, bool checked);
    void setAllChecked(bool checked);
    QList<int> checkedFrames() const;
    int delay(int index) const;
    void setDelay(int index, int milliseconds);
    // The frame's own background colour (invalid when it has none).
    QColor frameBackground(int index) const;
    void setFrameBackground(int index, const QColor& colour);

    // ---- Current frame and selection -------------------------------------
    int currentIndex() const { return frames_.Current(); }
    void setCurrentIndex(int index);
    bool isSelected(int index) const;
    void setSelected(int index, bool selected);
    QList<int> selectedFrames() const;
    void clearSelected();

    // ---- Look ------------------------------------------------------------
    LayoutMode layoutMode() const { return layout_; }
    void setLayoutMode(LayoutMode mode);
    // Largest thumbnail; smaller pictures are shown at their own size.
    QSize thumbnailSize() const { return thumbBox_; }
    void setThumbnailSize(const QSize& size);
    bool isCheckable() const { return checkable_; }
    void setCheckable(bool checkable);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& colour);
    // Thumbnail of a frame, made on first use and kept until it changes.
    QImage thumbnail(int index) const;
    // Cell of a frame in viewport coordinates, and the frame at a point.
    QRect frameRect(int index) const;
    int frameAt(const QPoint& viewportPos) const;
    void ensureVisible(int index);
    // Check marks follow their frames (default) or stay on their lines.
    void setCheckPolicy(TFrameList::TCheckPolicy policy) { frames_.SetCheckPolicy(policy); }
    TFrameList& frameList() { return frames_; }

    // ---- TMultiImageTarget -----------------------------------------------
    int AppendFrame() override;
    void SetFrame(int index, TImageBitmap&& bitmap) override;
    void SetFrameBackground(int index, TRGB colour) override;
    void SetFrameDelay(int index, int milliseconds) override;
    void RemoveFrame(int index) override;
    int FrameCount() const override { return frames_.Count(); }

signals:
    void currentChanged(int index);
    void checkedChanged(int index, bool checked);
    void selectionChanged();
    // Double-click or Enter on a frame.
    void frameActivated(int index);
    void framesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Thumb {
        QImage image;
        uint64_t version = ~uint64_t(0);
    };
    QSize cellSize() const;
    int columns() const;
    QRect contentRect(int index) const;
    QRect checkRect(const QRect& cell) const;
    QRect pictureRect(const QRect& cell, const QSize& picture) const;
    void relayout();
    void framesEdited();

    TFrameList frames_;
    mutable QList<Thumb> thumbs_; // parallel to the frames
    LayoutMode layout_ = LayoutMode::List;
    QSize thumbBox_{150, 70};
    bool checkable_ = true;
    QColor background_{Qt::white};
    int anchor_ = -1; // for Shift-click ranges
};

} // namespace vt
