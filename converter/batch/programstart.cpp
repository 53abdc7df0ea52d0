/*
 * Prepares what each converter start needs before its work: the program folder, the user folders,
 * the built-in coders, the effect hook, and the metafile painter kept in a separate module.
 * Painter loads that module once per process and keeps either the table or the failure text. The
 * metafile loader and MetafileFonts both go through Painter, so without the module metafile reads
 * fail with the stored reason and the program keeps running.
 */
#include "programstart.h"

#include "batchrun.h"
#include "modules.h"
#include "paintmodule.h"

#include "converter/adjust/effects.h"

#include "codecs/imageio/formats.h"
#include "codecs/lzw/lzw.h"
#include "platform/folders.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace vt::converter {

namespace fs = std::filesystem;

std::string PrepareProgramFolder()
{
    const std::string exeFolder = platform::ExecutableFolder();
    const std::string folder = platform::ResolveProgramFolderPath(exeFolder);
    const std::string data = platform::InstallDataFolderPath(exeFolder);
    // Run from the build tree the data file lies beside the program.
    std::error_code ec;
    const fs::path built = fs::path(exeFolder) / "Formatsdata.dat", mine = fs::path(folder) / "Formatsdata.dat";
    // Copies only when no installed data folder is known and the program folder has no copy yet,
    // so an existing file is never overwritten; errors are ignored.
    if (data.empty() && !exeFolder.empty() && fs::exists(built, ec) && !fs::exists(mine, ec))
        fs::copy_file(built, mine, ec);
    platform::SeedProgramFolderPath(folder, data);
    return folder;
}

ConverterFolders PrepareConverterFolders(const std::string& programFolder)
{
    const char* home = std::getenv("VELOTROPE_HOME");
    const auto paths = platform::ResolveUserFolderPaths("velotrope", home ? home : "");
    ConverterFolders folders;
    folders.Program = programFolder;
    folders.Config = paths.Config;
    folders.Cache = paths.Cache;
    MigrateUserFiles(programFolder, folders.Config);
    return folders;
}

namespace {

const MetafilePainter* Painter(std::string& error)
{
    static std::once_flag once;
    static const MetafilePainter* painter = nullptr;
    static std::string failure;
    // call_once loads the module once even when threads race. A failure is remembered and never
    // retried.
    std::call_once(once, [] {
        void* entry = LoadModuleEntry(kPaintModuleName, kPaintModuleEntry, failure);
        if (!entry)
            return;
        const auto* p = reinterpret_cast<const MetafilePainter* (*)()>(entry)();
        // A module whose table has a different size from this program's MetafilePainter is
        // refused.
        if (p && p->Size == sizeof(MetafilePainter))
            painter = p;
        else
            failure = std::string(kPaintModuleName) + " does not match this program";
    });
    if (!painter)
        error = "metafiles cannot be drawn: " + failure;
    return painter;
}

void LoadMetafileThroughModule(TStream& stream, int32_t width, int32_t height, TRGB background, TImageBitmap& bitmap,
                               TImageParams& params, ProgressRecord& progress)
{
    std::string error;
    if (const MetafilePainter* painter = Painter(error))
        painter->Load(stream, width, height, background, bitmap, params, progress);
    else
        progress.Fail(error);
}

} // namespace

void InstallHeadlessCodecs()
{
    InstallDefaultCoders();
    // From here on every metafile read goes through LoadMetafileThroughModule, which loads the
    // painter on first use.
    SetMetafileLoader(LoadMetafileThroughModule);
}

void InstallEffectTable()
{
    SetDefaultEffectHook([](TImageComponent& image, int code, const TEffectValues& values) {
        return RunEffectCode(image, code, values) == TRunResult::Done;
    });
}

MetafileFonts::MetafileFonts()
{
    std::string error;
    if (const MetafilePainter* painter = Painter(error))
        session_ = painter->StartFonts();
}

MetafileFonts::~MetafileFonts()
{
    std::string error;
    if (session_)
        if (const MetafilePainter* painter = Painter(error))
            painter->StopFonts(session_);
}

} // namespace vt::converter
