// ostravia: the multi-document image editor.
#include "animation/animationform.h"
#include "animation/videoplayerform.h"
#include "frame/frameform.h"

#include <QApplication>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kSplashMilliseconds = 3000;

// The borderless start-up window: the "SPLASH" picture on the tile.
class TSplashForm : public QWidget {
public:
    TSplashForm() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
    {
        setObjectName("SplashForm");
        setFixedSize(252, 358);
        picture_.load(":/ostravia/splash.jpg");
        tile_.load(":/ostravia/fon.png");
        if (QScreen* s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - rect().center());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 8; ++y)
                p.drawPixmap(x * 51, y * 51, tile_);
        const QPoint at((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
        p.drawPixmap(at, picture_);
        p.setPen(Qt::white);
        QFont f = font();
        f.setPointSize(20);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(at, picture_.size()).adjusted(0, 40, 0, 0), Qt::AlignHCenter | Qt::AlignTop, "Ostravia");
        f.setPointSize(10);
        f.setBold(false);
        p.setFont(f);
        p.drawText(QRect(at, picture_.size()).adjusted(0, 0, 0, -30), Qt::AlignHCenter | Qt::AlignBottom, "Version  5.5");
    }

private:
    QPixmap picture_, tile_;
};

// "--help" and "--version" answer on the terminal, without a display.
bool AnswerInformationOption(int argc, char** argv)
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("ostravia 5.5\n");
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf("Usage: ostravia [FILE...]\n"
                    "\n"
                    "Opens the image editor; each FILE that names an existing picture opens in a\n"
                    "document window of its own.\n"
                    "\n"
                    "  --help     show this text and exit\n"
                    "  --version  show the version and exit\n");
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (AnswerInformationOption(argc, argv))
        return 0;
    Q_INIT_RESOURCE(ostravia);
#ifdef SIGXFSZ
    // A save beyond the file size limit fails with an error (and a message)
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ostravia 5.5");
    // The desktop entry and icon installed with the program name its windows
    // on the task bar.
    QApplication::setDesktopFileName("ostravia");
    QApplication::setWindowIcon(QIcon::fromTheme("ostravia"));
    // No display name: the platform would append it to every window title,
    // which already carries the program's name.

    auto* splash = new TSplashForm;
    splash->show();
    splash->repaint();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kSplashMilliseconds) {
        app.processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }

    vt::editor::TFrameForm frame;
    // The animation editor and the video window live as long as the frame.
    auto* animation = new vt::editor::TAnimationForm(&frame, frame.prompts(), &frame);
    auto* video = new vt::editor::TVideoPlayerForm(&frame, animation, frame.prompts(), &frame);
    frame.setAuxWindows(video, animation);
    delete splash;
    frame.showMaximized();
    // Files named on the command line open as documents.
    frame.OpenCommandLine(QApplication::arguments().mid(1));
    return app.exec();
}
