// velotrope: start-up. The conversions without a window ("[-O ]IMPORT,EXPORT"
// and "--batch") and "--help"/"--version" run here, with the codecs and no
// Qt, so they start quickly and need no display; everything with a window
// lives in the module velotrope-gui.so, loaded only to open one.
#include "converter/batch/batchcli.h"
#include "converter/batch/batchrun.h"
#include "converter/batch/modules.h"
#include "converter/batch/programstart.h"
#include "converter/conversion/cmdline.h"
#include "converter/conversion/formattables.h"
#include "converter/conversion/imagecomponent.h"
#include "converter/shell/files.h"
#include "converter/shell/shellstate.h"
#include "converter/shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

namespace vc = vt::converter;

bool IsMetafilePath(std::string path)
{
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t'))
        path.pop_back();
    const std::string ext = path.size() >= 4 ? vc::ToLowerAscii(path.substr(path.size() - 4)) : "";
    return ext == ".emf" || ext == ".wmf";
}

// Metafile sources are drawn with fonts: the painter starts Qt's window
// system on its offscreen platform, before any file is read.
std::unique_ptr<vc::MetafileFonts> FontsWhen(bool painting)
{
    return painting ? std::make_unique<vc::MetafileFonts>() : nullptr;
}

int RunConversion(const std::string& argumentText)
{
    const auto fonts = FontsWhen(IsMetafilePath(argumentText.substr(0, argumentText.find(','))));
    vc::InstallHeadlessCodecs();
    const auto folders = vc::PrepareConverterFolders(vc::PrepareProgramFolder());
    // A conversion request runs whether or not another copy runs; an old
    // hand-over is void all the same.
    vc::RemoveFile((std::filesystem::path(folders.Cache) / vc::kHandoverFileName).string());
    vc::TImageComponent importImage(0);
    const auto result = vc::ConvertFromCommandLine(argumentText, importImage);
    if (!result.Converted) {
        // The error file is the record; a terminal user reads it here too.
        std::fprintf(stderr, "velotrope: %s%s%s\n", result.Message.c_str(), result.Reason.empty() ? "" : " ",
                     result.Reason.c_str());
        if (!result.ErrorFile.empty())
            std::fprintf(stderr, "velotrope: written to %s\n", result.ErrorFile.c_str());
    }
    return result.Converted ? 0 : 1;
}

// --batch: the conversion run without a window. The extended-format library
// is loaded only when an extended format is used.
int RunBatchCommand(int argc, char** argv)
{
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
    const auto fonts = FontsWhen(vc::BatchNeedsPainting(command));
    vc::InstallHeadlessCodecs();
    vc::InstallEffectTable();
    const std::string folder = vc::PrepareProgramFolder();
    return vc::RunBatch(command, folder, std::cout, std::cerr, vc::PrepareConverterFolders(folder).Config);
}

// "--help" and "--version" answer on the terminal, without a display.
bool AnswerInformationOption(int argc, char** argv)
{
    if (argc != 2)
        return false;
    const vc::ProgramValues values;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("velotrope %s %s\n", values.VersionText.c_str(), values.BuildLabel().c_str());
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(vc::HelpText().c_str(), stdout);
        return true;
    }
    return false;
}

// The window needs a display. Without one Qt would abort with its own
// message; the user is told in one line what to do instead. Platforms other
// than X11 and Wayland (offscreen, VNC, ...) are left to Qt.

bool DisplayAvailable()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string name = platform ? platform : "";
    if (name.rfind("xcb", 0) == 0)
        return set("DISPLAY");
    if (name.rfind("wayland", 0) == 0)
        return set("WAYLAND_DISPLAY");
    if (!name.empty())
        return true;
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

using WindowMain = int (*)(int argc, char** argv, const char* argumentText);
constexpr char kWindowModuleName[] = "velotrope-gui.so";
constexpr char kWindowModuleEntry[] = "velotrope_window_main";

int RunWindow(int argc, char** argv, const std::string& argumentText)
{
    if (!DisplayAvailable()) {
        std::fputs(vc::kNoDisplayText, stderr);
        return vc::kNoDisplayExit;
    }
    std::string error;
    void* entry = vc::LoadModuleEntry(kWindowModuleName, kWindowModuleEntry, error);
    if (!entry) {
        std::fprintf(stderr, "velotrope: the window cannot be opened: %s\n", error.c_str());
        return 1;
    }
    return reinterpret_cast<WindowMain>(entry)(argc, argv, argumentText.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (vc::IsBatchRequest(argc, argv))
        return RunBatchCommand(argc, argv);
    if (AnswerInformationOption(argc, argv))
        return 0;
    // "--open FILE": the one file a file manager hands over. Its name is
    // never read as a conversion request, whatever characters it holds.
    if (argc >= 2 && std::strcmp(argv[1], vc::kOpenOption) == 0) {
        if (argc != 3) {
            std::fprintf(stderr, "velotrope: --open takes exactly one file\n");
            return 2;
        }
        return RunWindow(argc, argv, argv[2]);
    }
    const std::string argumentText = vc::JoinArguments(argc, argv);
    if (vc::IsConversionRequest(argumentText))
        return RunConversion(argumentText);
    return RunWindow(argc, argv, argumentText);
}
