// The parts of the imaging component that need Qt's image and window
// system classes: the clipboard, the screen and conversion to QImage.
#include "imagecomponent.h"

#include "views/bitmapimage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QScreen>
#include <QString>

namespace vt::converter {

namespace {

// Board() is null unless the running application is a QGuiApplication, so every method checks it
// first. Without one, the Has calls answer false, Image and Text return empty values, and the Set
// calls do nothing.
class QtClipboard : public ClipboardPort {
public:
    // A clipboard that exists but carries no mime data also counts as holding no picture.
    bool HasImage() const override { return Board() && Board()->mimeData() && Board()->mimeData()->hasImage(); }
    QImage Image() const override { return Board() ? Board()->image() : QImage(); }
    void SetImage(const QImage& image) override
    {
        if (Board())
            Board()->setImage(image);
    }
    bool HasText() const override { return Board() && Board()->mimeData() && Board()->mimeData()->hasText(); }
    QString Text() const override { return Board() ? Board()->text() : QString(); }
    void SetText(const QString& text) override
    {
        if (Board())
            Board()->setText(text);
    }

private:
    static QClipboard* Board() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }
};

} // namespace

ClipboardPort& SystemClipboard()
{
    // This is a function-local static: it is created on the first call and shared by every
    // component whose Clipboard pointer is null.
    static QtClipboard board;
    return board;
}

ClipboardPort& TImageComponent::Board()
{
    return Clipboard ? *Clipboard : SystemClipboard();
}

QImage TImageComponent::ToImage() const
{
    return bitmap_->Empty() ? QImage() : ToQImage(*bitmap_);
}

QImage TImageComponent::SelectionImage() const
{
    const QImage whole = ToImage();
    if (whole.isNull() || !HasSelection())
        return whole;
    // The selection bounds are inclusive, so one is added to get the size. For example, left 2 and
    // right 5 give a width of 4.
    return whole.copy(selLeft_, selTop_, selRight_ - selLeft_ + 1, selBottom_ - selTop_ + 1);
}

bool TImageComponent::PasteFromClipboard()
{
    error_.clear();
    ClipboardPort& board = Board();
    if (!board.HasImage())
        return Fail("the clipboard holds no picture");
    TImageBitmap pasted;
    // A conversion that succeeds but yields an empty bitmap also fails, so a paste never replaces
    // the image with nothing.
    if (!FromQImage(board.Image(), pasted) || pasted.Empty())
        return Fail("the clipboard picture could not be taken");
    // Metadata is cleared before SetBitmap. The view, when told of the new image, then finds no
    // colour profile left over from the previous file.
    Metadata = TPictureMetadata();
    SetBitmap(std::move(pasted));
    return true;
}

bool TImageComponent::CopyToClipboard()
{
    const QImage image = SelectionImage();
    if (image.isNull())
        return Fail("no image");
    Board().SetImage(image);
    return true;
}

bool TImageComponent::CopySelection()
{
    // CopyToClipboard alone would copy the whole image when there is no selection; this call
    // refuses instead.
    if (!HasSelection())
        return Fail("no selection");
    return CopyToClipboard();
}

bool TImageComponent::CaptureScreen()
{
    error_.clear();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen())
        return Fail("no screen");
    // grabWindow(0) grabs the whole primary screen.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    TImageBitmap captured;
    if (shot.isNull() || !FromQImage(shot, captured))
        return Fail("the screen could not be captured");
    Metadata = TPictureMetadata();
    SetBitmap(std::move(captured));
    return true;
}

} // namespace vt::converter
