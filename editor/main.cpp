// ostravia: the multi-document image editor.
#include "animation/animationform.h"
#include "animation/videoplayerform.h"
#include "frame/frameform.h"
#include "platform/translations.h"

#include "codecs/imageio/imageio.h"

#include <QApplication>
#include <QMdiArea>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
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
#include <memory>

#include <unistd.h>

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

// OSTRAVIA_TEST_HOOKS=1 (tests that start the program): no splash, every
// question answered Yes (Discard for unsaved changes), warnings printed,
// and commands read from the standard input, one a line, each answered
// "ok" or "error ..." on the standard output:
//   open PATH        opens a file
//   negative         inverts the active document
//   mirror           flips it left to right
//   animation-add PATH  adds a file to the animation
//   dump FOLDER      writes each document as FOLDER/<n>.png (window order)
//                    and FOLDER/names.txt, and the animation's frames as
//                    FOLDER/anim-<k>.png
//   names            the documents' captions, "|" between them
//   place X Y W H    puts the main window there (not maximised)
//   grip             screen position of the active document's drag grip
//   center           screen position of the middle of the workspace
//   quit             ends the program as the window's close would
class HookPrompts : public vt::editor::Prompts {
public:
    void Warning(QWidget*, const QString& text) override { std::fprintf(stderr, "warning: %s\n", qPrintable(text)); }
    bool Confirm(QWidget*, const QString& text) override
    {
        std::printf("asked: %s\n", qPrintable(text));
        std::fflush(stdout);
        return true;
    }
    vt::editor::SaveAnswer SaveChanges(QWidget*, const QString&) override { return vt::editor::SaveAnswer::Discard; }
    void Information(QWidget*, const QString&, const QString& text) override
    {
        std::fprintf(stderr, "information: %s\n", qPrintable(text));
    }
    void Error(QWidget*, const QString&, const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return openAnswer; }
    QStringList OpenFileNames(QWidget*, const QString&, const QString&) override { return {openAnswer}; }
    QString openAnswer;
};

bool WritePng(const vt::TImageBitmap& b, const QString& path)
{
    vt::TImageBitmap copy = b;
    copy.ConvertToRgb24();
    vt::TImageIO io;
    io.SetAttachedBitmap(&copy);
    io.Params.BitsPerSample = 8;
    io.Params.SamplesPerPixel = 3;
    io.SavePngFile(path.toStdString());
    return !io.Aborting;
}

QString RunHook(vt::editor::TFrameForm& frame, vt::editor::TAnimationForm& animation, HookPrompts& prompts,
                const QString& line)
{
    const QString command = line.section(' ', 0, 0);
    const QString argument = line.section(' ', 1);
    vt::editor::TEditForm* d = frame.ActiveEditForm();
    if (command == "open")
        return frame.OpenFile(argument) ? "ok" : "error cannot open";
    if (command == "negative" || command == "mirror") {
        if (!d)
            return "error no document";
        command == "negative" ? d->Negative() : d->MirrorHor();
        return "ok";
    }
    if (command == "animation-add") {
        prompts.openAnswer = argument;
        animation.SpeedButton9Click();
        return "ok";
    }
    if (command == "dump") {
        QDir().mkpath(argument);
        QStringList names;
        int n = 0;
        for (vt::editor::TEditForm* f : frame.EditForms()) {
            if (!WritePng(f->model().bitmap, QDir(argument).filePath(QString("%1.png").arg(n++))))
                return "error cannot write";
            names << f->caption();
        }
        for (int k = 0; k < animation.model().Count(); ++k)
            if (!WritePng(animation.model().Frame(k).bitmap, QDir(argument).filePath(QString("anim-%1.png").arg(k))))
                return "error cannot write";
        QFile list(QDir(argument).filePath("names.txt"));
        if (!list.open(QIODevice::WriteOnly))
            return "error cannot write";
        list.write((names.join('\n') + '\n').toUtf8());
        return "ok";
    }
    if (command == "names") {
        QStringList names;
        for (vt::editor::TEditForm* f : frame.EditForms())
            names << f->caption();
        return names.join('|');
    }
    if (command == "place") {
        const QStringList v = argument.split(' ');
        if (v.size() != 4)
            return "error place X Y W H";
        frame.showNormal();
        frame.setGeometry(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
        return "ok";
    }
    if (command == "grip" || command == "center") {
        QWidget* w = command == "grip" ? (d ? d->findChild<QWidget*>("DragGrip") : nullptr) : frame.mdiArea()->viewport();
        if (!w)
            return "error no such widget";
        const QPoint p = w->mapToGlobal(w->rect().center());
        return QString("%1 %2").arg(p.x()).arg(p.y());
    }
    if (command == "quit") {
        frame.close();
        return "ok";
    }
    return "error unknown command";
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
    vt::platform::InstallTranslations(app, QStringLiteral("ostravia"));
    // The desktop entry (named after the AppStream ID) and icon installed
    // with the program name its windows on the task bar.
    QApplication::setDesktopFileName("net.velotrope.ostravia");
    QApplication::setWindowIcon(QIcon::fromTheme("ostravia"));
    // No display name: the platform would append it to every window title,
    // which already carries the program's name.

    const bool hooks = qEnvironmentVariableIntValue("OSTRAVIA_TEST_HOOKS") == 1;
    auto* splash = new TSplashForm;
    if (!hooks) {
        splash->show();
        splash->repaint();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kSplashMilliseconds) {
            app.processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
    }

    HookPrompts hookPrompts;
    vt::editor::TFrameForm frame(hooks ? &hookPrompts : nullptr);
    // The animation editor and the video window live as long as the frame.
    auto* animation = new vt::editor::TAnimationForm(&frame, frame.prompts(), &frame);
    auto* video = new vt::editor::TVideoPlayerForm(&frame, animation, frame.prompts(), &frame);
    frame.setAuxWindows(video, animation);
    frame.setAnimationGuard([animation] { return animation->MaySaveChanges(); });
    // Unsaved work is kept while the program runs; what a killed session
    // left is offered first.
    frame.EnableRecentFiles(vt::editor::TFrameForm::DefaultRecentFilesPath());
    frame.EnableRecovery(vt::editor::TRecovery::DefaultFolder());
    frame.recovery()->Add(animation);
    frame.restoreAnimation = [&frame, animation](vt::editor::RecoveredEntry& e) {
        if (!animation->RestoreRecovered(e))
            return false;
        frame.recovery()->Flush(animation);
        animation->show();
        return true;
    };
    delete splash;
    frame.showMaximized();
    frame.OfferRecovery();
    // Files named on the command line open as documents.
    frame.OpenCommandLine(QApplication::arguments().mid(1));
    if (hooks) {
        auto* input = new QSocketNotifier(0, QSocketNotifier::Read, &frame);
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(input, &QSocketNotifier::activated, &frame, [&frame, animation, &hookPrompts, input, pending] {
            char buffer[4096];
            const ssize_t got = ::read(0, buffer, sizeof buffer);
            if (got <= 0) {
                input->setEnabled(false);
                return;
            }
            pending->append(buffer, qsizetype(got));
            for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
                const QString line = QString::fromUtf8(pending->left(end)).trimmed();
                pending->remove(0, end + 1);
                const QString reply = RunHook(frame, *animation, hookPrompts, line);
                std::printf("%s\n", qPrintable(reply));
                std::fflush(stdout);
            }
        });
    }
    return app.exec();
}
