#include "batchcli.h"

#include "batchrun.h"
#include "extformats.h"
#include "converter/conversion/formattables.h"

#include "converter/shell/settings.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <thread>

namespace vt::converter {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxJobs = 64;

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

bool IsMetafileName(const std::string& name)
{
    const std::string ext = ToUpperAscii(fs::path(name).extension().string());
    return ext == ".EMF" || ext == ".WMF";
}

// The files of |folder| that "All Graphics" lists: those whose extension is
// an import format, by name.
std::vector<std::string> GraphicsFiles(const std::string& folder, const FormatTables& tables)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc))
            continue;
        const std::string path = it->path().string();
        const SplitName split = SplitFileName(path);
        if (!split.Extension.empty() && FindImportEntry(tables, split.Extension) != 0)
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

bool IsBatchRequest(int argc, char** argv)
{
    return argc >= 2 && std::string(argv[1]) == "--batch";
}

const std::string& BatchUsage()
{
    static const std::string usage =
        "velotrope --batch --to FMT[,FMT...] [--out DIR] [--overwrite replace|skip] [--effect] [--jobs N]\n"
        "                  [--colour keep|srgb] [--metadata keep|strip] PATH...\n"
        "  Converts the files given, and the graphics files of the folders given, without a window.\n"
        "  --to FMT         target formats by extension: bmp, gif, jpg, png, wbmp, emf, tga, tif, wmf, ico\n"
        "                   and the extended ones of the format list (pcx, xpm, ...)\n"
        "  --out DIR        output folder (default: the current folder; created when missing)\n"
        "  --overwrite      replace or skip existing files (default: skip)\n"
        "  --effect         apply the stored default effect to every file\n"
        "  --jobs N         threads to use (default: one per core)\n"
        "  --colour keep|srgb  keep the colour profile where the target holds one (other targets get\n"
        "                   sRGB pixels), or make every output sRGB without a profile (default: keep)\n"
        "  --metadata keep|strip  carry EXIF, XMP and IPTC into targets that hold them (default: keep)\n"
        "  Exit code 0 when every file converted, 1 when some failed, 2 on a usage error.\n";
    return usage;
}

bool ParseBatchArguments(const std::vector<std::string>& args, BatchCommand& command, std::string& error)
{
    command = BatchCommand{};
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (optionsDone || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            command.Paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        if (arg == "--help") {
            command.Help = true;
        } else if (arg == "--effect") {
            command.UseEffect = true;
        } else if (arg == "--to") {
            if (!takeValue())
                return false;
            for (const auto& t : SplitList(value))
                command.Targets.push_back(t);
        } else if (arg == "--out") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                error = "--out needs a folder";
                return false;
            }
            command.OutputFolder = value;
        } else if (arg == "--overwrite") {
            if (!takeValue())
                return false;
            if (value == "replace")
                command.OverwriteMode = kOverwriteReplace;
            else if (value == "skip")
                command.OverwriteMode = kOverwriteSkip;
            else {
                error = "--overwrite takes replace or skip";
                return false;
            }
        } else if (arg == "--jobs") {
            if (!takeValue())
                return false;
            int jobs = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), jobs);
            if (ec != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > kMaxJobs) {
                error = "--jobs takes a number from 1 to " + std::to_string(kMaxJobs);
                return false;
            }
            command.Jobs = jobs;
        } else if (arg == "--colour" || arg == "--metadata") {
            if (!takeValue())
                return false;
            const bool colour = arg == "--colour";
            const char* other = colour ? "srgb" : "strip";
            if (value != "keep" && value != other) {
                error = arg + " takes keep or " + other;
                return false;
            }
            if (colour)
                command.ColourMode = value == "keep" ? kColourKeep : kColourSrgb;
            else
                command.KeepMetadata = value == "keep";
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (command.Help)
        return true;
    if (command.Targets.empty()) {
        error = "no target format given (--to)";
        return false;
    }
    if (command.Paths.empty()) {
        error = "no file or folder given";
        return false;
    }
    return true;
}

bool BatchNeedsPainting(const BatchCommand& command)
{
    for (const auto& path : command.Paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
                if (IsMetafileName(it->path().string()))
                    return true;
        } else if (IsMetafileName(path)) {
            return true;
        }
    }
    return false;
}

int RunBatch(const BatchCommand& command, const std::string& programFolder, std::ostream& out, std::ostream& err)
{
    if (command.Help) {
        out << BatchUsage();
        return kBatchOk;
    }
    const fs::path folder(programFolder);
    FormatTables tables = BuildFormatTables(ReadFormatData((folder / "Formatsdata.dat").string()));
    if (tables.ExportFormatCount == 0) {
        err << "velotrope: the format data file " << (folder / "Formatsdata.dat").string() << " is missing or damaged\n";
        return kBatchSomeFailed;
    }
    // Targets by extension; the first entry of an extension is taken.
    for (const auto& target : command.Targets) {
        const std::string ext = ToUpperAscii(target.front() == '.' ? target.substr(1) : target);
        int entry = 0;
        for (int e = 1; e <= tables.ExportFormatCount && entry == 0; ++e)
            if (ToUpperAscii(tables.ExportEntry(e)->Extension) == ext)
                entry = e;
        if (entry == 0) {
            err << "velotrope: unknown target format " << target << "\n" << BatchUsage();
            return kBatchUsageError;
        }
        ExportFormat& format = *tables.ExportEntry(entry);
        std::string missing;
        if (entry > kFixedExportCount && !ExtAvailable(missing)) {
            err << "velotrope: " << missing << "\n";
            return kBatchSomeFailed;
        }
        if (entry > kFixedExportCount && (ToUpperAscii(format.ComponentFormat) == "PRC" || !ExtCanWrite(format.ComponentFormat))) {
            err << "velotrope: " << target << " cannot be written on this system\n";
            return kBatchUsageError;
        }
        format.Checked = kTrue;
    }

    RunSettings settings;
    settings.OutputFolder = command.OutputFolder;
    settings.OverwriteMode = command.OverwriteMode;
    settings.ColourMode = command.ColourMode;
    settings.KeepMetadata = command.KeepMetadata;
    settings.Jobs = command.Jobs > 0 ? command.Jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    if (command.UseEffect) {
        SettingsRecord record;
        SlideRecord slide;
        SettingsFile file((folder / "vt50.cfg").string());
        if (file.Load(record, slide) != SettingsFile::LoadResult::Loaded || record.HasDefaultEffect != kTrue) {
            err << "velotrope: no default effect is stored\n";
            return kBatchUsageError;
        }
        settings.UseDefaultEffect = true;
        settings.Effect = DefaultEffectSettings::From(record);
    }

    std::vector<std::string> sources;
    int missing = 0;
    for (const auto& path : command.Paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            const auto files = GraphicsFiles(path, tables);
            sources.insert(sources.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(path, ec)) {
            sources.push_back(path);
        } else {
            err << path << ": not found\n";
            ++missing;
        }
    }
    settings.Tables = std::move(tables);

    ConversionRun run(std::move(settings));
    run.SetSources(std::move(sources));
    run.OnFailure = [&err](const RunFailure& failure) { err << failure.Path << ": " << failure.Reason << "\n"; };
    run.OnWarning = [&err](const std::string& path, const std::string& text) { err << path << ": warning: " << text << "\n"; };
    run.Run();
    const RunCounters counters = run.Counters();
    out << ConvertedText(counters.Converted) << "\n" << CreatedText(counters.Created) << "\n";
    return counters.Failed + missing > 0 ? kBatchSomeFailed : kBatchOk;
}

} // namespace vt::converter
