// The headless batch command:
//   velotrope --batch --to FMT[,FMT...] [--out DIR] [--overwrite replace|skip]
//             [--effect] [--jobs N] [--quality N] [--progressive] [--grayscale] [--dither]
//             [--flat] [--files-from FILE [--null]] [--shard K/N|auto] [--report FILE]
//             [--resize 50%|WxH|long:N|WxH!] [--never-enlarge] [--resample FILTER]
//             [--name PATTERN] [--keep-case] [--preset NAME] [--save-preset NAME] PATH...
// FMT is an export entry's extension, PATH a file or a folder (its graphics
// files and those of its sub-folders). It runs the conversion without a
// window and prints one line per failure and the count texts. Exit code 0
// when every output was written or was there already, 1 when a source
// failed, 2 on a usage error.
#pragma once

#include "converter/shell/settings.h"
#include "helptext.h" // BatchUsage(), the usage lines for "--help"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vt::converter {

struct BatchCommand {
    std::vector<std::string> Targets;
    std::string OutputFolder = ".";
    int OverwriteMode = 2; // skip: a run without a window cannot ask
    bool UseEffect = false;
    int Jobs = 0; // 0: one per core
    // JPEG output; unset ones come from the settings file's output options.
    std::optional<int> Quality;
    bool Progressive = false;
    bool Dither = false;
    bool Grayscale = false;
    std::vector<std::string> Paths;
    bool Help = false;
    // Where outputs go and which sources this process takes.
    bool Flat = false;          // --flat: no sub-folders under the output folder
    std::string FilesFrom;      // --files-from FILE ("-": standard input)
    bool NulSeparated = false;  // --null
    std::string ShardText;      // --shard K/N | auto | auto/N
    std::string ReportPath;     // --report FILE
    // --colour keep|srgb and --metadata keep|strip (see RunSettings).
    int ColourMode = 0;
    bool KeepMetadata = true;
    // --resize, --never-enlarge, --resample: unset ones are not applied.
    std::optional<ResizeOptions> Resize;
    bool NeverEnlarge = false;
    std::optional<int> ResampleFilter;
    // --name PATTERN and --keep-case.
    std::optional<std::string> NamePattern;
    bool KeepCase = false;
    // --preset NAME: the stored options, each overridden by the same option
    // given here; --save-preset NAME stores this line's options (and, without
    // a file or folder, only that).
    std::string PresetName;
    std::string SavePresetName;
    bool OutputGiven = false;
    bool OverwriteGiven = false;
};

inline constexpr int kBatchOk = 0;
inline constexpr int kBatchSomeFailed = 1;
inline constexpr int kBatchUsageError = 2;

// True when the first argument is "--batch".
bool IsBatchRequest(int argc, char** argv);
// Parses the arguments after "--batch"; false with the reason on a usage error.
bool ParseBatchArguments(const std::vector<std::string>& args, BatchCommand& command, std::string& error);
// Whether a source is a metafile, which needs fonts to be drawn.
bool BatchNeedsPainting(const BatchCommand& command);

// Runs the command with the format tables of |programFolder| and the
// settings file of |settingsFolder| (the program folder when empty).
int RunBatch(const BatchCommand& command, const std::string& programFolder, std::ostream& out, std::ostream& err,
             const std::string& settingsFolder = {});

} // namespace vt::converter
