// What a conversion makes of each source besides its format: the size of
// the output (the resize options) and its name (a name pattern with fields
// taken from the source). The window, the command line and the presets
// share these rules.
#pragma once

#include "converter/shell/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vt::converter {

// ---- Resize -------------------------------------------------------------------

struct PixelSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The size a |width| x |height| picture is resized to; the same size when
// nothing is to be done (no resize, or a larger target with "never
// enlarge"). Proportional modes round to the nearest pixel and never give
// a side below 1.
PixelSize ResizedSize(int32_t width, int32_t height, const ResizeOptions& options);

// The command-line form: "50%", "800x600" (fit within), "long:1200",
// "800x600!" (exact), "none". False with the reason on anything else; only
// the mode and its numbers are changed.
bool ParseResizeText(const std::string& text, ResizeOptions& options, std::string& error);
// The same form for |options| ("none" without a resize).
std::string ResizeText(const ResizeOptions& options);

// The resample filters by number: the dialog's names and the command line's
// ("lanczos", "mitchell", ...).
const std::vector<std::string>& ResizeFilterNames();
const std::vector<std::string>& ResizeFilterKeys();
// -1 for an unknown key.
int ResizeFilterFromKey(const std::string& key);

// ---- Names ------------------------------------------------------------------

// What the fields of a name pattern are made from, for one source.
struct NameFacts {
    std::string Name;   // base name as on disk
    std::string Ext;    // extension as on disk, without the dot
    int Counter = 1;    // position in the run, from 1
    std::string Date;   // YYYY-MM-DD: taken, else the file's time
    std::string Camera; // make and model; empty when unknown
    int32_t Width = 0;  // of the output (after the resize); 0 when unknown
    int32_t Height = 0;
};

// The field that stands for the target format's extension; it is filled in
// for each output, so one source may give "png/photo.png" and
// "webp/photo.webp".
inline constexpr char kFormatField[] = "{format}";

// The fields a pattern may use.
const std::vector<std::string>& NamePatternFields();

// Checks a pattern: known fields ({n:W} with W from 1 to 9), balanced
// braces, a relative name ("/" makes sub-folders of the output folder; no
// empty, "." or ".." part, no leading "/"). False with the reason.
bool CheckNamePattern(const std::string& pattern, std::string& error);

// The output name (without extension) of a source; {format} is left in
// place (FillFormatField). Field values are made safe as one name part
// ("/" and control characters become "_") and, unless |keepCase|, lower
// case; the pattern's own text is kept as typed. Call CheckNamePattern
// first; an unknown field is kept as written.
std::string ExpandNamePattern(const std::string& pattern, const NameFacts& facts, bool keepCase);
// |stem| with every {format} replaced by |extension| (lower case).
std::string FillFormatField(const std::string& stem, const std::string& extension);

// The facts of |path| read from its header and EXIF block (no pixels are
// decoded): the date taken ("YYYY-MM-DD HH:MM:SS" in |taken|), the camera
// and the pixel size (0 when the header cannot be read).
struct PictureFacts {
    std::string Taken;
    std::string Camera;
    int32_t Width = 0;
    int32_t Height = 0;
};
PictureFacts ReadPictureFacts(const std::string& path);

// The facts of source |path| at position |counter| for a pattern: the date
// falls back to the file's modification time; width and height are those
// of the output after |resize|. Reads the file only when |pattern| needs it.
NameFacts GatherNameFacts(const std::string& path, const std::string& baseName, const std::string& extension,
                          int counter, const std::string& pattern, const ResizeOptions& resize);

} // namespace vt::converter
