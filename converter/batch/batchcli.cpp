/*
 * Parses the --batch command line into a BatchCommand and runs it without a window.
 * ParseBatchArguments checks only syntax and ranges. RunBatch reads the format tables, merges a
 * named preset with the line's options (the line wins), may store a new preset, and lists and
 * names all sources. It then keeps this shard's share and hands it to ConversionRun. Failures,
 * duplicates and renames go to the error stream and, with --report, to a report written line by
 * line. The result is kBatchOk only when no source failed and the report closed cleanly.
 */
#include "batchcli.h"

#include "batchrun.h"
#include "batchsources.h"
#include "extformats.h"
#include "converter/conversion/formattables.h"
#include "converter/conversion/presets.h"

#include "converter/shell/settings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace vt::converter {

namespace fs = std::filesystem;

namespace {

// Upper limit of --jobs. Without the option the run uses the hardware concurrency, which this
// limit does not cap.
constexpr int kMaxJobs = 64;

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    // Empty items are dropped, so "png,,jpg," gives png and jpg. Running while start <= size still
    // reads an item after the last comma, and the npos test ends the loop.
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
    // Only the extension counts, in any case, so photo.Emf matches.
    const std::string ext = ToUpperAscii(fs::path(name).extension().string());
    return ext == ".EMF" || ext == ".WMF";
}

// The options that choose the sources, where their outputs go and how a
// run reports: 1 when |arg| was one of them, 0 when not, -1 on a usage error.
int ParseSourceOption(const std::string& arg, const std::function<bool()>& takeValue, const std::string& value,
                      BatchCommand& command, std::string& error)
{
    if (arg == "--flat") {
        command.Flat = true;
    } else if (arg == "--null") {
        command.NulSeparated = true;
    } else if (arg == "--files-from" || arg == "--shard" || arg == "--report") {
        // |value| is the caller's variable, which takeValue fills by reference. After a successful
        // takeValue it holds the option's value even though it is passed as const.
        if (!takeValue())
            return -1;
        if (value.empty()) {
            error = arg + " needs a value";
            return -1;
        }
        if (arg == "--files-from") {
            command.FilesFrom = value;
        } else if (arg == "--report") {
            command.ReportPath = value;
        } else {
            // Checked here; "auto" is read from the environment at the run.
            Shard shard;
            // A value beginning with auto is kept unparsed, and RunBatch parses ShardText again
            // before the run.
            if (value.rfind("auto", 0) != 0 && !ParseShard(value, shard, error))
                return -1;
            command.ShardText = value;
        }
    } else {
        return 0;
    }
    return 1;
}

// Writes one report line per call, each with a single write so that lines
// of a process killed half-way stay whole. The first failed write is kept:
// a report that cannot be written fails the run.
class ReportFile {
public:
    bool Open(const std::string& path, std::string& error)
    {
        path_ = path;
        // O_TRUNC empties an earlier report and O_APPEND puts each write at the end. The 0666 mode
        // is narrowed by the process umask.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
        if (fd_ < 0)
            error = "cannot write the report " + path + ": " + std::strerror(errno);
        return fd_ >= 0;
    }
    ~ReportFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void Write(const SourceResult& result)
    {
        // Without --report the file is never opened, so every call returns here. After the first
        // failure later lines are dropped, and Close reports that error.
        if (fd_ < 0 || !error_.empty())
            return;
        const std::string line = ReportLine(result);
        size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            // A write interrupted by a signal is retried.
            if (n < 0 && errno == EINTR)
                continue;
            // A write that returns 0 makes no progress, so it is taken as ENOSPC instead of
            // looping forever.
            if (n <= 0) {
                Failed(n < 0 ? errno : ENOSPC);
                return;
            }
            done += size_t(n);
        }
    }
    // Closes the report; false with the reason when any of it is not written.
    bool Close(std::string& error)
    {
        if (fd_ >= 0) {
            // fsync fails with EINVAL or EROFS on files that cannot be synced, such as pipes, and
            // those are not counted as lost lines.
            if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
                Failed(errno);
            if (::close(fd_) != 0)
                Failed(errno);
            // The descriptor is marked closed even when close failed, so the destructor does not
            // close it twice.
            fd_ = -1;
        }
        error = error_;
        return error_.empty();
    }

private:
    void Failed(int code)
    {
        // Only the first error is kept, so the reason shown is the one that started the loss.
        if (error_.empty())
            error_ = "cannot write the report " + path_ + ": " + std::strerror(code);
    }

    std::string path_;
    int fd_ = -1;
    std::string error_;
};

// Output names from |pattern|, each in the sub-folder its source was given
// (unless --flat), made unique over the whole list again.
void RenameByPattern(BatchSourceList& list, const FormatTables& tables, const std::string& pattern, bool keepCase,
                     const ResizeOptions& resize)
{
    std::vector<std::string> paths;
    for (const auto& source : list.Sources)
        paths.push_back(source.Path);
    std::vector<std::string> stems = PatternStems(tables, paths, pattern, keepCase, resize);
    // Patterns are expanded from the source paths. The sub-folder of each source's present stem is
    // then put back in front, so a stem sub/x keeps sub/ before its new name.
    for (size_t i = 0; i < stems.size(); ++i) {
        const fs::path folder = fs::path(list.Sources[i].Stem).parent_path();
        if (!folder.empty())
            stems[i] = (folder / stems[i]).string();
    }
    // Renames recorded by the first naming are cleared, and UniqueOutputStems records those of the
    // new names.
    list.Renamed.clear();
    stems = UniqueOutputStems(paths, stems, &list.Renamed);
    // Stems come back in the order of Sources, one per source.
    for (size_t i = 0; i < stems.size(); ++i)
        list.Sources[i].Stem = stems[i];
}

} // namespace

bool IsBatchRequest(int argc, char** argv)
{
    // Only an exact --batch as the first argument counts; --batch=x or a later position does not.
    return argc >= 2 && std::string(argv[1]) == "--batch";
}

bool ParseBatchArguments(const std::vector<std::string>& args, BatchCommand& command, std::string& error)
{
    // The command is reset first, so no field from an earlier parse survives.
    command = BatchCommand{};
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Anything not starting with two dashes is a path, including - and single-dash words. So
        // is every argument after --.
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
        // --opt=value splits at the first '=', so --name=a=b gives the value a=b. Options that
        // take no value ignore one given this way.
        const size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        // takeValue uses the inline value if there was one, else it consumes the next argument by
        // advancing i. This makes --out dir and --out=dir act alike. At the end of the list it
        // sets the error instead.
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
            // Repeated --to options add up.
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
            command.OutputGiven = true;
        } else if (arg == "--overwrite") {
            if (!takeValue())
                return false;
            command.OverwriteGiven = true;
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
            // from_chars must consume the whole text, so 4x, +4 and a trailing space are refused,
            // as are 0 and 65.
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), jobs);
            if (ec != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > kMaxJobs) {
                error = "--jobs takes a number from 1 to " + std::to_string(kMaxJobs);
                return false;
            }
            command.Jobs = jobs;
        } else if (arg == "--quality") {
            if (!takeValue())
                return false;
            int quality = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), quality);
            if (ec != std::errc() || end != value.data() + value.size() || quality < 1 || quality > 100) {
                error = "--quality takes a number from 1 to 100";
                return false;
            }
            command.Quality = quality;
        } else if (arg == "--progressive") {
            command.Progressive = true;
        } else if (arg == "--dither") {
            command.Dither = true;
        } else if (arg == "--grayscale") {
            command.Grayscale = true;
        } else if (const int handled = ParseSourceOption(arg, takeValue, value, command, error); handled != 0) {
            if (handled < 0)
                return false;
        } else if (arg == "--resize") {
            if (!takeValue())
                return false;
            ResizeOptions resize;
            if (!ParseResizeText(value, resize, error))
                return false;
            command.Resize = resize;
        } else if (arg == "--never-enlarge") {
            command.NeverEnlarge = true;
        } else if (arg == "--resample") {
            if (!takeValue())
                return false;
            const int filter = ResizeFilterFromKey(value);
            if (filter < 0) {
                error = "--resample takes lanczos, mitchell, bspline, bell, hermite, triangle, box, linear, "
                        "fastlinear or none";
                return false;
            }
            command.ResampleFilter = filter;
        } else if (arg == "--name") {
            if (!takeValue())
                return false;
            if (!CheckNamePattern(value, error)) {
                error = "--name: " + error;
                return false;
            }
            command.NamePattern = value;
        } else if (arg == "--keep-case") {
            command.KeepCase = true;
        } else if (arg == "--preset" || arg == "--save-preset") {
            if (!takeValue())
                return false;
            if (!CheckPresetName(value, error)) {
                error = arg + ": " + error;
                return false;
            }
            (arg == "--preset" ? command.PresetName : command.SavePresetName) = value;
        } else if (arg == "--colour" || arg == "--metadata") {
            if (!takeValue())
                return false;
            const bool colour = arg == "--colour";
            const char* other = colour ? "srgb" : "strip";
            // Each of the two options takes keep or its own alternative, so --colour strip is
            // refused.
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
    // With --help the remaining checks are skipped, so --help alone is a valid command.
    if (command.Help)
        return true;
    // A preset may supply the targets, so --to is required only without --preset.
    if (command.Targets.empty() && command.PresetName.empty()) {
        error = "no target format given (--to)";
        return false;
    }
    // Saving a preset needs no sources, so --save-preset without paths is accepted.
    if (command.Paths.empty() && command.FilesFrom.empty() && command.SavePresetName.empty()) {
        error = "no file or folder given";
        return false;
    }
    return true;
}

bool BatchNeedsPainting(const BatchCommand& command)
{
    // A list file may name anything, and standard input cannot be read twice.
    if (!command.FilesFrom.empty())
        return true;
    // Folders are walked to any depth, skipping entries denied by permission. A walk error ends
    // that folder's walk without a true result.
    for (const auto& path : command.Paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec))
                if (IsMetafileName(it->path().string()))
                    return true;
        } else if (IsMetafileName(path)) {
            return true;
        }
    }
    return false;
}

int RunBatch(const BatchCommand& command, const std::string& programFolder, std::ostream& out, std::ostream& err,
             const std::string& settingsFolder)
{
    if (command.Help) {
        out << BatchUsage();
        return kBatchOk;
    }
    const fs::path folder(programFolder);
    FormatTables tables = BuildFormatTables(ReadFormatData((folder / "Formatsdata.dat").string()));
    // Export entries are numbered from 1, and a count of 0 means the data file gave no usable
    // table.
    if (tables.ExportFormatCount == 0) {
        err << "velotrope: the format data file " << (folder / "Formatsdata.dat").string() << " is missing or damaged\n";
        return kBatchSomeFailed;
    }
    // The preset first; what the line says wins.
    const std::string configFolder = settingsFolder.empty() ? programFolder : settingsFolder;
    // The preset is read from the settings folder when one is given, else from the program folder.
    std::optional<Preset> preset;
    if (!command.PresetName.empty()) {
        Preset loaded;
        std::string error;
        if (!LoadPreset(configFolder, command.PresetName, loaded, error)) {
            err << "velotrope: " << error << "\n";
            return kBatchUsageError;
        }
        preset = loaded;
    }
    // Targets from --to replace the preset's list entirely; the two are not merged.
    const std::vector<std::string> targets
        = !command.Targets.empty() ? command.Targets : preset ? preset->Formats : std::vector<std::string>{};
    if (targets.empty()) {
        err << "velotrope: the preset " << command.PresetName << " names no target format\n";
        return kBatchUsageError;
    }
    // Targets by extension; the first entry of an extension is taken.
    for (const auto& target : targets) {
        // A leading dot is dropped and case ignored, so .JPG, jpg and Jpg name the same entry.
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
        // Entries past kFixedExportCount with CodecFormat 0 depend on ExtAvailable and
        // ExtCanWrite. If ExtAvailable fails, the run fails; a format it cannot write, or PRC, is
        // a usage error.
        const bool extended = entry > kFixedExportCount && format.CodecFormat == 0;
        if (extended && !ExtAvailable(missing)) {
            err << "velotrope: " << missing << "\n";
            return kBatchSomeFailed;
        }
        if (extended && (ToUpperAscii(format.ComponentFormat) == "PRC" || !ExtCanWrite(format.ComponentFormat))) {
            err << "velotrope: " << target << " cannot be written on this system\n";
            return kBatchUsageError;
        }
        // Checked is set on every target's entry in the tables that later move into the settings.
        format.Checked = kTrue;
    }

    // The window keeps its settings in the user's settings folder.
    const fs::path settingsFile = fs::path(settingsFolder.empty() ? programFolder : settingsFolder) / "vt50.cfg";
    RunSettings settings;
    // The folder from the line wins whenever --out was given, even if the preset has one.
    // Otherwise a non-empty preset folder is used.
    settings.OutputFolder = command.OutputGiven || !preset || preset->OutputFolder.empty() ? command.OutputFolder
                                                                                           : preset->OutputFolder;
    settings.OverwriteMode = command.OverwriteMode;
    // A run without a window cannot ask: a preset's Ask skips.
    if (!command.OverwriteGiven && preset && preset->OverwriteMode == kOverwriteReplace)
        settings.OverwriteMode = kOverwriteReplace;
    settings.ColourMode = command.ColourMode;
    settings.KeepMetadata = command.KeepMetadata;
    // hardware_concurrency may report 0, so at least one job runs.
    settings.Jobs = command.Jobs > 0 ? command.Jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    {
        // The JPEG options and the transparent-colour choice saved from the
        // window are the defaults here too.
        const OutputOptionsRecord saved
            = preset ? preset->Options : SettingsFile(settingsFile.string()).ReadOutputOptions();
        // The saved options come from the preset when there is one, else from the settings file,
        // never a mix. --quality overrides the JPEG quality from either.
        settings.JpegQuality = command.Quality.value_or(saved.JpegQuality);
        // The newer formats keep their own defaults unless asked.
        settings.CodecQuality = command.Quality.value_or(preset ? preset->CodecQuality : 0);
        // The switches are ORed, so the line can turn them on but cannot turn off one saved as on.
        settings.JpegProgressive = command.Progressive || saved.JpegProgressive;
        settings.JpegGrayscale = command.Grayscale || saved.JpegGrayscale;
        // This choice has no command-line option.
        settings.NoTransparentColour = saved.NoTransparentColour;
        settings.GifDither = command.Dither || saved.GifDither;
    }
    // Resize and names only when asked, on the line or by a preset: a run
    // without a window does what its command line says.
    if (preset)
        settings.Resize = preset->Options.Resize;
    // --resize sets only the mode and sizes. The preset's NeverEnlarge and filter stay unless
    // --never-enlarge or --resample change them.
    if (command.Resize) {
        settings.Resize.Mode = command.Resize->Mode;
        settings.Resize.Percent = command.Resize->Percent;
        settings.Resize.Width = command.Resize->Width;
        settings.Resize.Height = command.Resize->Height;
        settings.Resize.LongEdge = command.Resize->LongEdge;
    }
    settings.Resize.NeverEnlarge = settings.Resize.NeverEnlarge || command.NeverEnlarge;
    if (command.ResampleFilter)
        settings.Resize.Filter = *command.ResampleFilter;
    // Priority: --name, then a non-empty preset pattern, else none. An empty preset pattern counts
    // as none.
    const std::optional<std::string> namePattern
        = command.NamePattern                            ? command.NamePattern
          : preset && !preset->Options.NamePattern.empty() ? std::optional<std::string>(preset->Options.NamePattern)
                                                           : std::nullopt;
    const bool keepCase = command.KeepCase || (preset && preset->Options.KeepCase);

    if (!command.SavePresetName.empty()) {
        Preset stored;
        // Targets are stored lower-case without a leading dot, so .PNG is saved as png.
        for (const auto& target : targets)
            stored.Formats.push_back(ToLowerAscii(target.front() == '.' ? target.substr(1) : target));
        stored.Options.JpegQuality = settings.JpegQuality;
        stored.Options.JpegProgressive = settings.JpegProgressive;
        stored.Options.JpegGrayscale = settings.JpegGrayscale;
        stored.Options.GifDither = settings.GifDither;
        stored.Options.NoTransparentColour = settings.NoTransparentColour;
        stored.Options.Resize = settings.Resize;
        stored.Options.NamePattern = namePattern.value_or("");
        stored.Options.KeepCase = keepCase;
        stored.CodecQuality = settings.CodecQuality;
        // The output folder is stored only when it was chosen, made absolute against the current
        // directory.
        if (command.OutputGiven || (preset && !preset->OutputFolder.empty()))
            stored.OutputFolder = fs::absolute(settings.OutputFolder).lexically_normal().string();
        // The overwrite mode is stored only when given now or set in the loaded preset (a mode of
        // 0 or more).
        if (command.OverwriteGiven || (preset && preset->OverwriteMode >= 0))
            stored.OverwriteMode = settings.OverwriteMode;
        std::string error;
        if (!SavePreset(configFolder, command.SavePresetName, stored, error)) {
            err << "velotrope: " << error << "\n";
            return kBatchSomeFailed;
        }
        out << "Preset " << command.SavePresetName << " saved.\n";
        // With nothing to convert the run ends after saving. ParseBatchArguments accepted the
        // missing paths only because a preset was to be saved.
        if (command.Paths.empty() && command.FilesFrom.empty())
            return kBatchOk;
    }
    if (command.UseEffect) {
        SettingsRecord record;
        SlideRecord slide;
        SettingsFile file(settingsFile.string());
        // A settings file that does not load, or one with no stored default effect, makes --effect
        // a usage error.
        if (file.Load(record, slide) != SettingsFile::LoadResult::Loaded || record.HasDefaultEffect != kTrue) {
            err << "velotrope: no default effect is stored\n";
            return kBatchUsageError;
        }
        settings.UseDefaultEffect = true;
        settings.Effect = DefaultEffectSettings::From(record);
    }

    Shard shard;
    if (!command.ShardText.empty()) {
        std::string error;
        // ShardText, the auto form included, goes through ParseShard now. An invalid shard stops
        // the run before the list file is read.
        if (!ParseShard(command.ShardText, shard, error)) {
            err << "velotrope: " << error << "\n";
            return kBatchUsageError;
        }
    }
    std::vector<std::string> paths = command.Paths;
    if (!command.FilesFrom.empty()) {
        std::vector<std::string> listed;
        // The name - reads the list from standard input.
        if (command.FilesFrom == "-") {
            listed = ReadPathList(std::cin, command.NulSeparated);
        } else {
            std::ifstream file(command.FilesFrom, std::ios::binary);
            if (!file) {
                err << "velotrope: cannot read the list " << command.FilesFrom << ": " << std::strerror(errno) << "\n";
                return kBatchSomeFailed;
            }
            listed = ReadPathList(file, command.NulSeparated);
        }
        // Listed paths follow those given on the command line.
        paths.insert(paths.end(), listed.begin(), listed.end());
    }
    ReportFile report;
    // The report is opened before any conversion, so an unwritable report fails the run with
    // nothing converted.
    if (!command.ReportPath.empty()) {
        std::string error;
        if (!report.Open(command.ReportPath, error)) {
            err << "velotrope: " << error << "\n";
            return kBatchSomeFailed;
        }
    }

    // The whole list is walked and named before it is split, so every
    // shard gives a source the same output name.
    BatchSourceList list = ListBatchSources(paths, tables, command.Flat, command.OutputFolder);
    // Pattern naming also runs for --keep-case alone, with {name} as the pattern.
    if (namePattern || keepCase)
        RenameByPattern(list, tables, namePattern.value_or("{name}"), keepCase, settings.Resize);
    int problems = 0;
    for (const auto& problem : list.Problems) {
        // Problems and duplicates are matched to the shard by their path, sources by their
        // relative path. Problems count toward the exit code; duplicates do not.
        if (!InShard(problem.Path, shard))
            continue;
        err << problem.Path << ": " << problem.Reason << "\n";
        SourceResult result;
        result.Path = problem.Path;
        result.Now = SourceResult::Status::Failed;
        result.Reason = problem.Reason;
        report.Write(result);
        ++problems;
    }
    for (const auto& duplicate : list.Duplicates) {
        if (!InShard(duplicate.Path, shard))
            continue;
        SourceResult result;
        result.Path = duplicate.Path;
        result.Now = SourceResult::Status::Duplicate;
        result.Reason = "the same file as " + duplicate.First;
        err << duplicate.Path << ": " << result.Reason << ", converted once\n";
        report.Write(result);
    }
    std::vector<std::string> sources, stems;
    std::vector<int> listIndex;
    for (size_t i = 0; i < list.Sources.size(); ++i) {
        if (!InShard(list.Sources[i].Relative, shard))
            continue;
        listIndex.push_back(int(i));
        sources.push_back(list.Sources[i].Path);
        stems.push_back(list.Sources[i].Stem);
    }
    // Renames are shown only for sources in this shard, because Source indexes the whole list, not
    // the shard's share.
    for (const auto& rename : list.Renamed)
        if (InShard(list.Sources[size_t(rename.Source)].Relative, shard))
            err << rename.Path << ": written as " << rename.Stem << ".*, since another file gives " << rename.Wanted
                << ".*\n";
    // The tables move only after ListBatchSources and RenameByPattern have used them.
    settings.Tables = std::move(tables);

    ConversionRun run(std::move(settings));
    run.SetSources(std::move(sources));
    run.SetOutputStems(std::move(stems));
    // The handlers capture err and report by reference. Both outlive run, which is destroyed first
    // when the function returns.
    run.OnFailure = [&err](const RunFailure& failure) { err << failure.Path << ": " << failure.Reason << "\n"; };
    run.OnSourceDone = [&report](const SourceResult& result) { report.Write(result); };
    run.OnWarning = [&err](const std::string& path, const std::string& text) { err << path << ": warning: " << text << "\n"; };
    run.Run();
    const RunCounters counters = run.Counters();
    out << ConvertedText(counters.Converted) << "\n" << CreatedText(counters.Created) << "\n";
    if (counters.Skipped > 0)
        out << SkippedText(counters.Skipped) << "\n";
    std::string reportError;
    // A report that could not be fully written fails the run even when every source converted.
    if (!report.Close(reportError)) {
        err << "velotrope: " << reportError << "\n";
        return kBatchSomeFailed;
    }
    // Failures from the run and listing problems both count toward the exit code; duplicates and
    // skips do not.
    return counters.Failed + problems > 0 ? kBatchSomeFailed : kBatchOk;
}

} // namespace vt::converter
