// The source list of the batch command: files and folders from the command
// line and from a list file, walked into one ordered list with the output
// name of each source; a stable split of that list into shards, so that
// independent processes or machines cover every file exactly once; and the
// per-source report a job runner reads.
#pragma once

#include "batchrun.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vt::converter {

struct BatchSource {
    std::string Path;
    // The path relative to its root: for a file of a folder given, the part
    // below that folder; for a file given by itself, the path as given. The
    // shard of a source is a hash of this, so it is the same on every
    // machine that mounts the tree elsewhere.
    std::string Relative;
    // Output name without extension, relative to the output folder.
    std::string Stem;
    // The file's device and inode.
    uint64_t Device = 0, Inode = 0;
};

// A file reached again under another name (or through another folder
// given): it is converted once, as First.
struct BatchDuplicate {
    std::string Path;
    std::string First;
};

// A path given that is not a source: missing, unreadable, or no file.
struct BatchProblem {
    std::string Path;
    std::string Reason;
};

struct BatchSourceList {
    std::vector<BatchSource> Sources;
    std::vector<BatchProblem> Problems;
    std::vector<RunRename> Renamed; // indices into Sources
    std::vector<BatchDuplicate> Duplicates;
};

// Lists |paths| in order: a file is a source (its outputs go straight into
// the output folder); a folder gives its graphics files (an import
// extension, by name) and those of its sub-folders, in name order, with
// their sub-folder kept under the output folder unless |flat|. Symbolic
// links to folders are not followed; a sub-folder that is |outputFolder| is
// left out with everything below it. Output names are then made unique
// over the whole list (UniqueOutputStems).
BatchSourceList ListBatchSources(const std::vector<std::string>& paths, const FormatTables& tables, bool flat,
                                 const std::string& outputFolder = {});

// The paths of a list file: one a line, or separated by NUL bytes when
// |nul|; empty entries are left out.
std::vector<std::string> ReadPathList(std::istream& in, bool nul);

// One shard of N: Index from 0 to Count - 1.
struct Shard {
    int Index = 0;
    int Count = 1;
};

// Parses "K/N" (0 <= K < N), "auto" (a Slurm array task: (SLURM_ARRAY_TASK_ID
// - _MIN) / _STEP, of (_MAX - _MIN) / _STEP + 1, or of _COUNT without _MAX)
// or "auto/N" (the same index, or Kubernetes' JOB_COMPLETION_INDEX, of N). |getenv| reads the
// environment. False with the reason on failure.
bool ParseShard(const std::string& text, Shard& shard, std::string& error,
                const char* (*getenv)(const char*) = nullptr);

// Whether |relative| belongs to |shard|: a 64-bit FNV-1a hash of its bytes,
// modulo the shard count.
bool InShard(const std::string& relative, const Shard& shard);

// One line of JSON for a source: path, status, outputs (written or already
// there), reason, bytes, milliseconds. A path that is not UTF-8 is written
// with U+FFFD for each stray byte, and exactly in "path_bytes" (and
// "outputs_bytes"): every stray byte as \xNN, every backslash doubled.
std::string ReportLine(const SourceResult& result);
std::string JsonString(const std::string& text);

} // namespace vt::converter
