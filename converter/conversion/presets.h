// Named sets of conversion options ("presets"): target formats, JPEG and
// codec parameters, resize, name pattern and output folder. Each is one
// small text file, <config folder>/presets/<name>.preset, one "key = value"
// a line, so the window and the command line share them and a user can read
// and edit them.
#pragma once

#include "converter/shell/settings.h"

#include <optional>
#include <string>
#include <vector>

namespace vt::converter {

struct Preset {
    std::vector<std::string> Formats; // target extensions, lower case
    OutputOptionsRecord Options;      // JPEG, GIF, resize, name pattern, case
    int CodecQuality = 0;             // WebP, AVIF, HEIF, JPEG XL; 0: each codec's own
    std::string OutputFolder;         // empty: the output folder is not changed
    int OverwriteMode = -1;           // -1: not changed
    bool operator==(const Preset&) const = default;
};

inline constexpr char kPresetFolderName[] = "presets";
inline constexpr char kPresetExtension[] = ".preset";

// A name is a file name of its own: 1 to 100 bytes, no "/", no control
// character, not starting with ".". False with the reason.
bool CheckPresetName(const std::string& name, std::string& error);

std::string PresetText(const Preset& preset);
// Unknown keys are ignored (a newer version's); a bad value is an error.
bool ParsePresetText(const std::string& text, Preset& preset, std::string& error);

// The presets of |configFolder|, sorted by name.
std::vector<std::string> ListPresets(const std::string& configFolder);
bool SavePreset(const std::string& configFolder, const std::string& name, const Preset& preset, std::string& error);
bool LoadPreset(const std::string& configFolder, const std::string& name, Preset& preset, std::string& error);
bool DeletePreset(const std::string& configFolder, const std::string& name, std::string& error);

} // namespace vt::converter
