// What every start of the converter does before its work, with no Qt: the
// program folder, the codecs, and the metafile painter, which lives in a
// module of its own (Qt's painter) and is loaded only when a metafile is
// drawn.
#pragma once

#include "converter/shell/settings.h"

#include <cstddef>
#include <string>

namespace vt::converter {

// A window start without a display says so in one line and ends with 2.
inline constexpr int kNoDisplayExit = 2;
inline constexpr char kNoDisplayText[] = "velotrope: no display; use --batch for conversions without a window, see --help\n";

// Resolves the program folder (see platform/folders.h) and gives it the
// install's data files it lacks; run from the build tree, the format data
// file beside the program.
std::string PrepareProgramFolder();

// The folders of the user's own files for the program folder |programFolder|:
// $VELOTROPE_HOME when set (everything in one folder), else the XDG settings
// and cache folders, created; a settings file an older version left in the
// program folder is copied into the settings folder once. |Pictures| is left
// for the caller (the window asks the desktop for it).
ConverterFolders PrepareConverterFolders(const std::string& programFolder);

// The own coders, and a metafile reader that loads the painter module the
// first time a metafile is read (without fonts unless StartFonts ran).
void InstallHeadlessCodecs();

// The default effect of a run replays the program's own pixel colour
// effects through the effect table.
void InstallEffectTable();

// The painter module's calls: extern "C" const MetafilePainter* velotrope_paint_library().
struct MetafilePainter;
inline constexpr char kPaintModuleName[] = "velotrope-paint.so";
inline constexpr char kPaintModuleEntry[] = "velotrope_paint_library";

// While alive, metafile text is drawn: Qt's window system runs on its
// offscreen platform. Made on the main thread before any metafile is read.
// Without the painter module it does nothing (the reads then fail).
class MetafileFonts {
public:
    MetafileFonts();
    ~MetafileFonts();
    MetafileFonts(const MetafileFonts&) = delete;
    MetafileFonts& operator=(const MetafileFonts&) = delete;

private:
    void* session_ = nullptr;
};

} // namespace vt::converter
