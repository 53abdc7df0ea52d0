// The headless batch command:
//   velotrope --batch --to FMT[,FMT...] [--out DIR] [--overwrite replace|skip]
//             [--effect] [--jobs N] PATH...
// FMT is an export entry's extension, PATH a file or a folder (its graphics
// files). It runs the conversion without a window and prints one line per
// failure and the two count texts. Exit code 0 when every source converted,
// 1 when some failed, 2 on a usage error.
#pragma once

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
    std::vector<std::string> Paths;
    bool Help = false;
    // --colour keep|srgb and --metadata keep|strip (see RunSettings).
    int ColourMode = 0;
    bool KeepMetadata = true;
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
// The usage lines, for "--help".
const std::string& BatchUsage();

// Runs the command with the format tables and settings of |programFolder|.
int RunBatch(const BatchCommand& command, const std::string& programFolder, std::ostream& out, std::ostream& err);

} // namespace vt::converter
