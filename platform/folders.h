// The converter's program folder without Qt: where its settings, scratch and
// data files live. The program's command-line paths use these directly; the
// QString forms in programfolder.h wrap them.
#pragma once

#include <string>

namespace vt::platform {

// Resolves the program folder, without a trailing separator:
//   1. $VELOTROPE_HOME when set (created when missing);
//   2. the executable's folder when a file can be created there and the
//      program is not installed (an installed program never writes beside
//      its executable, even when run by an administrator);
//   3. the per-user data folder ($XDG_DATA_HOME or ~/.local/share, then
//      "velotrope"), created.
// |exeFolder| is the folder of the running executable.
std::string ResolveProgramFolderPath(const std::string& exeFolder);

// True when a new file can be created in |folder| (tried, then removed).
bool IsFolderWritablePath(const std::string& folder);

// The install's read-only data folder (<prefix>/share/velotrope) seen from
// the executable's folder <prefix>/bin, or empty when there is none.
std::string InstallDataFolderPath(const std::string& exeFolder);

// Copies every regular file of |dataFolder| that |programFolder| lacks.
// Files already present are never replaced (the user's copies win).
void SeedProgramFolderPath(const std::string& programFolder, const std::string& dataFolder);

// The folder of the running executable (from /proc/self/exe), or empty.
std::string ExecutableFolder();

// The read-only data of |program| ("velotrope", "ostravia": help pages, data
// files), found from the executable alone, never from the current folder:
// installed, <prefix>/share/<program> beside <prefix>/bin; otherwise (the
// build tree) the executable's own folder. Empty when the executable's
// folder is unknown.
std::string ProgramDataFolderPath(const std::string& exeFolder, const std::string& program);
std::string ProgramDataFolderPath(const std::string& program);

// Where a user's own files of |program| go:
//   Config  settings: $XDG_CONFIG_HOME/<program> (~/.config/<program>);
//   Cache   work files that may be lost: $XDG_CACHE_HOME/<program>
//           (~/.cache/<program>).
// With |overrideFolder| not empty (a portable or test set-up) both are it.
// The folders are created; a relative XDG value is ignored, as the XDG base
// directory rules ask.
struct UserFolderPaths {
    std::string Config;
    std::string Cache;
};
UserFolderPaths ResolveUserFolderPaths(const std::string& program, const std::string& overrideFolder);

} // namespace vt::platform
