/*
 * Saves, loads, lists and deletes named conversion presets, each a text file of "key = value"
 * lines in a preset folder under the config folder. PresetText writes every key, and
 * ParsePresetText reads them back into a fresh Preset, which replaces the caller's only when the
 * whole text is valid. Every call that takes a name runs CheckPresetName before the name becomes a
 * file name. ListPresets offers only files whose stem passes that same check.
 */
#include "presets.h"

#include "formattables.h"
#include "outputplan.h"

#include "converter/shell/files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

namespace vt::converter {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPresetName = 100;

std::string Trim(const std::string& text)
{
    // Strips spaces, tabs and carriage returns, so files with CRLF line endings parse. An
    // all-blank text gives an empty string.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool Number(const std::string& text, int low, int high, int& value)
{
    // The whole text must be a decimal number in low..high: "60" passes, but "+60", "60%" and an
    // empty text fail.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool Flag(const std::string& text, bool& value)
{
    // Only the exact lower-case words are accepted. "Yes" or "true" is rejected, and value is left
    // as it was.
    if (text != "yes" && text != "no")
        return false;
    value = text == "yes";
    return true;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

fs::path PresetPath(const std::string& configFolder, const std::string& name)
{
    // The name becomes the file's stem, which is why every caller checks it first.
    return fs::path(configFolder) / kPresetFolderName / (name + kPresetExtension);
}

} // namespace

bool CheckPresetName(const std::string& name, std::string& error)
{
    const bool control = std::any_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
    // Rejecting "/" keeps the file directly in the preset folder. Rejecting a leading "." rules
    // out "." and ".." as well as hidden file names. Control characters, DEL included, are refused
    // too.
    if (name.empty() || name.size() > kMaxPresetName || name.front() == '.' || name.find('/') != std::string::npos
        || control) {
        error = "A preset name is 1 to 100 characters, without \"/\", and does not start with \".\".";
        return false;
    }
    return true;
}

std::string PresetText(const Preset& p)
{
    std::ostringstream out;
    std::string formats;
    for (const auto& f : p.Formats)
        formats += (formats.empty() ? "" : ",") + ToLowerAscii(f);
    const ResizeOptions& r = p.Options.Resize;
    // Keys are written in a fixed order, one per line, in the form ParsePresetText reads. The
    // filter number is clamped into 0..kResizeFilterCount-1 before it indexes the key list. An
    // overwrite mode outside 0 to 2 is written as an empty value, which the parser reads back as
    // -1.
    out << "formats = " << formats << "\n"
        << "jpeg-quality = " << p.Options.JpegQuality << "\n"
        << "jpeg-progressive = " << YesNo(p.Options.JpegProgressive) << "\n"
        << "jpeg-grayscale = " << YesNo(p.Options.JpegGrayscale) << "\n"
        << "gif-dither = " << YesNo(p.Options.GifDither) << "\n"
        << "gif-no-transparent-colour = " << YesNo(p.Options.NoTransparentColour) << "\n"
        << "codec-quality = " << p.CodecQuality << "\n"
        << "resize = " << ResizeText(r) << "\n"
        // The numbers of the other modes, so that switching modes keeps them.
        << "resize-percent = " << r.Percent << "\n"
        << "resize-width = " << r.Width << "\n"
        << "resize-height = " << r.Height << "\n"
        << "resize-long-edge = " << r.LongEdge << "\n"
        << "never-enlarge = " << YesNo(r.NeverEnlarge) << "\n"
        << "resample = " << ResizeFilterKeys()[size_t(std::clamp(r.Filter, 0, kResizeFilterCount - 1))] << "\n"
        << "name = " << p.Options.NamePattern << "\n"
        << "keep-case = " << YesNo(p.Options.KeepCase) << "\n"
        << "output-folder = " << p.OutputFolder << "\n"
        << "overwrite = "
        << (p.OverwriteMode == 0   ? "ask"
            : p.OverwriteMode == 1 ? "replace"
            : p.OverwriteMode == 2 ? "skip"
                                   : "")
        << "\n";
    return out.str();
}

bool ParsePresetText(const std::string& text, Preset& preset, std::string& error)
{
    // Parsing fills a local Preset, so keys missing from the text keep Preset's defaults, and a
    // failure leaves the caller's preset untouched.
    Preset p;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::string resizeText;
    while (std::getline(in, line)) {
        // Lines are counted from 1, including blank and comment lines, so error numbers match the
        // file.
        ++number;
        const std::string trimmed = Trim(line);
        // "#" starts a comment only as the first non-blank character; anywhere later it is part of
        // the value.
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // The split is at the first "=", so a value such as an output folder may itself contain
        // "=".
        const size_t eq = trimmed.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(number) + " has no \"=\"";
            return false;
        }
        const std::string key = Trim(trimmed.substr(0, eq));
        const std::string value = Trim(trimmed.substr(eq + 1));
        ResizeOptions& r = p.Options.Resize;
        bool ok = true;
        if (key == "formats") {
            // Empty items between commas are skipped, and a second formats line appends to the
            // first instead of replacing it.
            std::stringstream list(value);
            std::string item;
            while (std::getline(list, item, ','))
                if (!Trim(item).empty())
                    p.Formats.push_back(ToLowerAscii(Trim(item)));
        } else if (key == "jpeg-quality") {
            ok = Number(value, 1, 100, p.Options.JpegQuality);
        } else if (key == "jpeg-progressive") {
            ok = Flag(value, p.Options.JpegProgressive);
        } else if (key == "jpeg-grayscale") {
            ok = Flag(value, p.Options.JpegGrayscale);
        } else if (key == "gif-dither") {
            ok = Flag(value, p.Options.GifDither);
        } else if (key == "gif-no-transparent-colour") {
            ok = Flag(value, p.Options.NoTransparentColour);
        } else if (key == "codec-quality") {
            ok = Number(value, 0, 100, p.CodecQuality);
        } else if (key == "resize") {
            // This value is applied only after every line is read, so its numbers override
            // resize-width and the others wherever it appears. For example, "resize = 800x600"
            // with "resize-width = 1024" ends with Width 800. A bad value reports
            // ParseResizeText's reason, without a line number.
            resizeText = value;
        } else if (key == "resize-percent") {
            ok = Number(value, 1, kResizePercentLimit, r.Percent);
        } else if (key == "resize-width" || key == "resize-height" || key == "resize-long-edge") {
            int32_t& side = key == "resize-width" ? r.Width : key == "resize-height" ? r.Height : r.LongEdge;
            ok = Number(value, 1, kResizeSideLimit, side);
        } else if (key == "never-enlarge") {
            ok = Flag(value, r.NeverEnlarge);
        } else if (key == "resample") {
            // The key is matched regardless of case. An unknown key gives -1 and fails the line.
            r.Filter = ResizeFilterFromKey(value);
            ok = r.Filter >= 0;
        } else if (key == "name") {
            std::string why;
            // An empty name is accepted. A non-empty one must pass CheckNamePattern, whose reason
            // is dropped in favour of the line message.
            ok = value.empty() || CheckNamePattern(value, why);
            p.Options.NamePattern = value;
        } else if (key == "keep-case") {
            ok = Flag(value, p.Options.KeepCase);
        } else if (key == "output-folder") {
            p.OutputFolder = value;
        } else if (key == "overwrite") {
            p.OverwriteMode = value == "ask" ? 0 : value == "replace" ? 1 : value == "skip" ? 2 : -1;
            // An empty value maps to -1 and is accepted, which matches what PresetText writes for
            // a mode outside 0 to 2.
            ok = value.empty() || p.OverwriteMode >= 0;
        }
        // Keys not handled above leave ok true and are ignored without any message.
        if (!ok) {
            error = "line " + std::to_string(number) + ": bad value for " + key;
            return false;
        }
    }
    // The mode's own numbers win over the separate ones.
    if (!resizeText.empty() && !ParseResizeText(resizeText, p.Options.Resize, error))
        return false;
    preset = p;
    return true;
}

std::vector<std::string> ListPresets(const std::string& configFolder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a missing preset folder gives an empty list instead of an exception, and
    // an error while advancing ends the walk.
    for (fs::directory_iterator it(fs::path(configFolder) / kPresetFolderName, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path path = it->path();
        std::string error;
        if (path.extension() == kPresetExtension && it->is_regular_file(ec)
            && CheckPresetName(path.stem().string(), error))
            names.push_back(path.stem().string());
    }
    // Names are sorted by byte value, so upper-case names come before lower-case ones.
    std::sort(names.begin(), names.end());
    return names;
}

bool SavePreset(const std::string& configFolder, const std::string& name, const Preset& preset, std::string& error)
{
    if (!CheckPresetName(name, error))
        return false;
    const fs::path path = PresetPath(configFolder, name);
    std::error_code ec;
    // The result of create_directories is not checked; only the write's result decides the
    // outcome.
    fs::create_directories(path.parent_path(), ec);
    const std::string text = PresetText(preset);
    if (!WriteWholeFile(path.string(), std::vector<uint8_t>(text.begin(), text.end()))) {
        error = "The preset " + path.string() + " could not be written.";
        return false;
    }
    return true;
}

bool LoadPreset(const std::string& configFolder, const std::string& name, Preset& preset, std::string& error)
{
    if (!CheckPresetName(name, error))
        return false;
    const fs::path path = PresetPath(configFolder, name);
    const auto bytes = ReadWholeFile(path.string());
    // Any failed read is reported as there being no such preset.
    if (!bytes) {
        error = "There is no preset \"" + name + "\" (" + path.string() + ").";
        return false;
    }
    std::string why;
    if (!ParsePresetText(std::string(bytes->begin(), bytes->end()), preset, why)) {
        error = "The preset " + path.string() + " is damaged: " + why + ".";
        return false;
    }
    return true;
}

bool DeletePreset(const std::string& configFolder, const std::string& name, std::string& error)
{
    if (!CheckPresetName(name, error))
        return false;
    std::error_code ec;
    // fs::remove returns false when the file does not exist, so deleting an absent preset fails
    // with this message.
    if (!fs::remove(PresetPath(configFolder, name), ec)) {
        error = "The preset \"" + name + "\" could not be deleted.";
        return false;
    }
    return true;
}

} // namespace vt::converter
