/*
 * A frameless splash dialog that shows the product name in large bold type, with the version and
 * build labels beneath it. It is centred on the primary screen, and any mouse press or key press
 * accepts it, which closes it.
 */
#include "splash.h"

#include "shellstate.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace vt::converter {

ConverterSplash::ConverterSplash(const ProgramValues& values, QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("ConverterSplash");
    setWindowTitle(QString::fromStdString(values.ProductName + values.VersionText));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QString::fromStdString(values.ProductName));
    QFont big = title->font();
    // The title's point size is doubled from the label's default font.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    LabelVer = new QLabel(QString::fromStdString(values.VersionText));
    LabelVer->setObjectName("LabelVer");
    LabelBuild = new QLabel(QString::fromStdString(values.BuildLabel()));
    LabelBuild->setObjectName("LabelBuild");
    for (QLabel* l : {title, LabelVer, LabelBuild}) {
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l);
    }
    setMinimumSize(360, 180);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The dialog is sized before moving, so rect() has its final size and the centring is
        // exact.
        adjustSize();
        move(area.center() - rect().center());
    }
}

void ConverterSplash::mousePressEvent(QMouseEvent*)
{
    // Accepting ends exec() with an accepted result, whichever button or point was clicked.
    accept();
}

void ConverterSplash::keyPressEvent(QKeyEvent*)
{
    accept();
}

} // namespace vt::converter
