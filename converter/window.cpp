// velotrope-gui.so: the converter with its windows. The program loads it
// only when it opens a window, so the conversions without one start without
// Qt's widgets; its one entry is velotrope_window_main().
#include "converter/batch/batchrun.h"
#include "converter/batch/extformats.h"
#include "converter/batch/programstart.h"
#include "converter/conversion/imagecomponent.h"
#include "converter/shell/mainform.h"
#include "converter/shell/qtprompts.h"
#include "converter/shell/startup.h"

#include "codecs/lzw/lzw.h"
#include "platform/programfolder.h"
#include "platform/translations.h"
#ifdef VT_HAVE_METAFILE
#include "codecs/metafile/metafile.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT close the main window the ordinary way, so the
// settings still reach their file when the session ends.
int signalPipe[2] = {-1, -1};
bool terminating = false;
void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// While the application object connects to the display: the platform's own
// complaints are dropped, and its failure (Qt's fatal message, then abort)
// becomes the one line the program start prints for a missing display.
QtMessageHandler previousHandler = nullptr;
void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fputs(vt::converter::kNoDisplayText, stderr);
        std::_Exit(vt::converter::kNoDisplayExit);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0)
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// New settings start and write in the user's pictures folder, or the home
// folder when there is none.
std::string PicturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString chosen = !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    return chosen.toLocal8Bit().toStdString();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int velotrope_window_main(int argc, char** argv,
                                                                            const char* argumentText)
{
    // Qt's own options are not parsed.
    static int qtArgc = 1;
    vt::converter::InstallEffectTable();
    previousHandler = qInstallMessageHandler(StartupMessages);
    QApplication app(qtArgc, argv);
    qInstallMessageHandler(previousHandler);
    app.setApplicationName("velotrope");
    vt::platform::InstallTranslations(app, QStringLiteral("velotrope"));
    // The desktop entry (named after the AppStream ID) and icon installed
    // with the program name its windows on the task bar.
    app.setDesktopFileName("net.velotrope.velotrope");
    app.setWindowIcon(QIcon::fromTheme("velotrope"));
    vt::InstallDefaultCoders();
#ifdef VT_HAVE_METAFILE
    vt::InstallMetafileCodec();
#endif
    auto folders = vt::converter::PrepareConverterFolders(vt::converter::PrepareProgramFolder());
    folders.Pictures = PicturesFolder();
    // The lock and the hand-over file are the user's, beside the work files.
    vt::platform::InstanceLock lock(QString::fromLocal8Bit(folders.Cache.c_str()));
    const bool openOnly = argc == 3 && std::strcmp(argv[1], vt::converter::kOpenOption) == 0;
    const auto decision = vt::converter::DecideStart(folders.Cache, argumentText, lock, openOnly);
    if (decision.Action != vt::converter::StartAction::Run)
        return 0;

    vt::converter::InstallExportAvailability();
    vt::converter::QtPrompts prompts;
    vt::converter::MainForm form(folders, prompts);
    prompts.SetOwner(&form);

    if (::pipe(signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
            char c;
            [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
            terminating = true;
            form.close();
            // Leaves every event loop, a message box's included.
            QCoreApplication::exit(0);
        });
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
    }
    if (!form.Start(decision.HandoverPending) || terminating) {
        if (terminating)
            form.close();
        lock.Release();
        return 0;
    }
    return app.exec();
}
