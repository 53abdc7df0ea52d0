// velotrope: start-up up to the main window. A conversion request on the
// command line ("[-O ]IMPORT,EXPORT") is handled before any window system is
// touched, so it also runs on a machine without a display.
#include "converter/adjust/effects.h"
#include "converter/batch/batchcli.h"
#include "converter/batch/batchrun.h"
#include "converter/batch/extformats.h"
#include "converter/conversion/cmdline.h"
#include "converter/conversion/formattables.h"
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
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

void InstallCodecs()
{
    vt::InstallDefaultCoders();
#ifdef VT_HAVE_METAFILE
    vt::InstallMetafileCodec();
#endif
}

std::string ProgramFolder()
{
    const QString exeFolder = QCoreApplication::applicationDirPath();
    const QString folder = vt::platform::ResolveProgramFolder(exeFolder);
    QString data = vt::platform::InstallDataFolder(exeFolder);
    // Run from the build tree the data file lies beside the program.
    if (data.isEmpty() && QFileInfo::exists(exeFolder + "/Formatsdata.dat")
        && !QFileInfo::exists(folder + "/Formatsdata.dat"))
        QFile::copy(exeFolder + "/Formatsdata.dat", folder + "/Formatsdata.dat");
    vt::platform::SeedProgramFolder(folder, data);
    return folder.toLocal8Bit().toStdString();
}

// The conversions without a window start Qt's window system only to draw
// metafiles (fonts), on the offscreen platform, so they run without a
// display server and start quickly; Qt's own options are not parsed.
int qtArgc = 1;
std::unique_ptr<QCoreApplication> StartQt(char** argv, bool painting)
{
    if (!painting)
        return std::make_unique<QCoreApplication>(qtArgc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(qtArgc, argv);
}

bool IsMetafilePath(std::string path)
{
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t'))
        path.pop_back();
    const std::string ext = path.size() >= 4 ? vt::converter::ToLowerAscii(path.substr(path.size() - 4)) : "";
    return ext == ".emf" || ext == ".wmf";
}

int RunConversion(int argc, char** argv, const std::string& argumentText)
{
    const auto app = StartQt(argv, IsMetafilePath(argumentText.substr(0, argumentText.find(','))));
    InstallCodecs();
    const std::string folder = ProgramFolder();
    vt::platform::InstanceLock lock(QString::fromLocal8Bit(folder.c_str()));
    vt::converter::DecideStart(folder, argumentText, lock);
    vt::converter::TImageComponent importImage(0);
    const auto result = vt::converter::ConvertFromCommandLine(argumentText, importImage);
    return result.Converted ? 0 : 1;
}

// --batch: the conversion run without a window. Only what the command needs
// is started: no window system unless a metafile source must be drawn, and
// the extended-format library only when an extended format is used.
int RunBatchCommand(int argc, char** argv)
{
    namespace vc = vt::converter;
    const std::vector<std::string> args(argv + 2, argv + argc);
    vc::BatchCommand command;
    std::string error;
    if (!vc::ParseBatchArguments(args, command, error)) {
        std::cerr << "velotrope: " << error << "\n" << vc::BatchUsage();
        return vc::kBatchUsageError;
    }
    if (command.Help) {
        std::cout << vc::BatchUsage();
        return vc::kBatchOk;
    }
    const auto app = StartQt(argv, vc::BatchNeedsPainting(command));
    InstallCodecs();
    const std::string folder = ProgramFolder();
    return vc::RunBatch(command, folder, std::cout, std::cerr);
}

// SIGTERM and SIGINT close the main window the ordinary way, so the
// settings still reach their file when the session ends.
int signalPipe[2] = {-1, -1};
bool terminating = false;
void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// "--help" and "--version" answer on the terminal, without a display.
bool AnswerInformationOption(int argc, char** argv)
{
    if (argc != 2)
        return false;
    const vt::converter::ProgramValues values;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("velotrope %s %s\n", values.VersionText.c_str(), values.BuildLabel().c_str());
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf("Usage: velotrope [FILE]\n"
                    "       velotrope [-O ]IMPORT,EXPORT\n"
                    "       velotrope --batch --to FMT[,FMT...] [OPTIONS] PATH...\n"
                    "\n"
                    "Opens the graphics converter; with FILE, shows that picture (handing it to a\n"
                    "running copy when there is one). IMPORT,EXPORT converts the picture IMPORT into\n"
                    "EXPORT without opening a window; -O overwrites an existing EXPORT.\n"
                    "\n"
                    "  --help     show this text and exit\n"
                    "  --version  show the version and exit\n"
                    "\n");
        std::fputs(vt::converter::BatchUsage().c_str(), stdout);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The batch run replays the program's own pixel colour effects through
    // the effect table.
    vt::converter::SetDefaultEffectHook(
        [](vt::converter::TImageComponent& image, int code, const vt::converter::TEffectValues& values) {
            return vt::converter::RunEffectCode(image, code, values) == vt::converter::TRunResult::Done;
        });
    if (vt::converter::IsBatchRequest(argc, argv))
        return RunBatchCommand(argc, argv);
    if (AnswerInformationOption(argc, argv))
        return 0;
    const std::string argumentText = vt::converter::JoinArguments(argc, argv);
    if (vt::converter::IsConversionRequest(argumentText))
        return RunConversion(argc, argv, argumentText);

    QApplication app(qtArgc, argv);
    app.setApplicationName("velotrope");
    InstallCodecs();
    const std::string folder = ProgramFolder();
    vt::platform::InstanceLock lock(QString::fromLocal8Bit(folder.c_str()));
    const auto decision = vt::converter::DecideStart(folder, argumentText, lock);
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
    const int code = app.exec();
    return code;
}
