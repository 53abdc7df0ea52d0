/*
 * Builds the modal Qt dialog that picks the transparent colour and ties it to a TrcolLogic that
 * writes straight into the caller's int32_t. OpenDialog loads and shows the export picture,
 * refreshes the swatch and places the window. A press on the picture picks the pixel under the
 * pointer. done releases both copies of the picture.
 */
#include "trcoldialog.h"

#include "converter/conversion/imagewidget.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt::converter {

namespace {
constexpr int kDialogInstance = 3;
} // namespace

// The caller's variable must outlive the dialog, and a pick changes it at once, before OK is
// pressed.
DialogTrcol::DialogTrcol(int32_t& transparentColour, QWidget* parent) : QDialog(parent), logic_(transparentColour)
{
    setObjectName("DialogTrcol");
    setWindowTitle(kTrcolTitle);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(kTrcolPrompt);
    prompt->setAlignment(Qt::AlignHCenter);
    layout->addWidget(prompt);
    Picture = new TImageComponentWidget(kDialogInstance);
    Picture->setMinimumSize(420, 300);
    layout->addWidget(Picture, 1);
    auto* note = new QLabel(kTrcolNote);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignHCenter);
    layout->addWidget(note);
    auto* caption = new QLabel(kTrcolSwatchCaption);
    caption->setAlignment(Qt::AlignHCenter);
    layout->addWidget(caption);
    Swatch = new QLabel;
    Swatch->setObjectName("Swatch");
    Swatch->setFixedSize(160, 28);
    Swatch->setAlignment(Qt::AlignCenter);
    Swatch->setFrameShape(QFrame::Box);
    layout->addWidget(Swatch, 0, Qt::AlignHCenter);
    NoColourBox = new QCheckBox(kTrcolNoColour);
    NoColourBox->setObjectName("NoColourBox");
    NoColourBox->setVisible(false);
    layout->addWidget(NoColourBox, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    ButtonOK = new QPushButton(tr("OK"));
    ButtonHelp = new QToolButton;
    ButtonHelp->setText("?");
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addStretch();
    buttons->addWidget(ButtonHelp);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    // OnHelp is read at click time, and OpenDialog disables the button while it is empty.
    connect(ButtonHelp, &QToolButton::clicked, this, [this] {
        if (OnHelp)
            OnHelp(kTrcolHelpTopic);
    });
    // The position comes from the component, not from the signal's argument. A press outside the
    // bitmap makes Pick return false and leaves the swatch as it was.
    connect(Picture, &TImageComponentWidget::PointerDown, this, [this](int) {
        if (logic_.Pick(Picture->Component().PointerX(), Picture->Component().PointerY()))
            ShowSwatch();
    });
}

void DialogTrcol::BindNoColour(bool* noColour)
{
    // Removing the box's earlier connection to this dialog keeps a second call from still writing
    // into a previous flag.
    NoColourBox->disconnect(this);
    NoColourBox->setVisible(noColour != nullptr);
    if (!noColour)
        return;
    NoColourBox->setChecked(*noColour);
    connect(NoColourBox, &QCheckBox::toggled, this, [noColour](bool on) { *noColour = on; });
}

bool DialogTrcol::OpenDialog(const TImageComponent& exportImage, const QWidget* effectDialog)
{
    // Without a picture the dialog still shows the colour chosen so far.
    const bool hasPicture = logic_.Open(exportImage);
    Picture->Component().SetBitmap(logic_.Picture());
    ButtonHelp->setEnabled(bool(OnHelp));
    ShowSwatch();
    adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const TrcolRect screenRect{s.x(), s.y(), s.width(), s.height()};
    TrcolRect effectRect;
    const bool underEffect = effectDialog && effectDialog->isVisible();
    if (underEffect) {
        const QRect g = effectDialog->frameGeometry();
        effectRect = {g.x(), g.y(), g.width(), g.height()};
    }
    // adjustSize must come first because width() and height() feed the placement. For example, a
    // 500 by 400 dialog on a 1920 by 1080 screen at the origin goes to x = 710 - 28 = 682 and y =
    // 340.
    const TrcolRect place = TrcolPlacement(screenRect, underEffect ? &effectRect : nullptr, width(), height());
    move(place.x, place.y);
    return hasPicture;
}

void DialogTrcol::ShowSwatch()
{
    const uint32_t c = logic_.SwatchColour();
    // Red sits in the low byte, so 0x0000FF gives pure red.
    const QColor colour(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    Swatch->setStyleSheet(QString("background-color: %1; color: black;").arg(colour.name()));
    Swatch->setText(QString::fromStdString(logic_.SwatchText()));
}

void DialogTrcol::done(int result)
{
    // Both picture copies are dropped on accept or reject. The picked colour is already in the
    // caller's variable.
    Picture->Component().ClearImage();
    logic_.Close();
    QDialog::done(result);
}

} // namespace vt::converter
