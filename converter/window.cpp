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
#ifdef VT_HAVE_METAFILE
#include "codecs/metafile/metafile.h"
#endif

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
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

} // namespace

extern "C" __attribute__((visibility("default"))) int velotrope_window_main(int argc, char** argv,
                                                                            const char* argumentText)
{
    // Qt's own options are not parsed.
    static int qtArgc = 1;
    vt::converter::InstallEffectTable();
    QApplication app(qtArgc, argv);
    app.setApplicationName("velotrope");
    // The desktop entry and icon installed with the program name its windows
    // on the task bar.
    app.setDesktopFileName("velotrope");
    app.setWindowIcon(QIcon::fromTheme("velotrope"));
    vt::InstallDefaultCoders();
#ifdef VT_HAVE_METAFILE
    vt::InstallMetafileCodec();
#endif
    const std::string folder = vt::converter::PrepareProgramFolder();
    vt::platform::InstanceLock lock(QString::fromLocal8Bit(folder.c_str()));
    const bool openOnly = argc == 3 && std::strcmp(argv[1], vt::converter::kOpenOption) == 0;
    const auto decision = vt::converter::DecideStart(folder, argumentText, lock, openOnly);
    if (decision.Action != vt::converter::StartAction::Run)
        return 0;

    vt::converter::InstallExportAvailability();
    vt::converter::QtPrompts prompts;
    vt::converter::MainForm form(folder, prompts);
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
