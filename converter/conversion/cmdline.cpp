#include "cmdline.h"

#include "formattables.h"
#include "imagecomponent.h"

#include "converter/shell/files.h"

#include <algorithm>
#include <filesystem>

namespace vt::converter {

namespace {

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string FileNamePart(const std::string& path)
{
    const SplitName split = SplitFileName(path);
    return path.substr(split.Folder.size());
}

// The extension as the last five characters show it: ".XXXX" or "?.XXX".
// Empty when neither form fits.
std::string CheckedExtension(const std::string& path)
{
    if (path.size() < 5)
        return {};
    const std::string tail = ToUpperAscii(path.substr(path.size() - 5));
    if (tail[0] == '.')
        return tail.substr(1);
    if (tail[1] == '.')
        return tail.substr(2);
    return {};
}

} // namespace

std::string JoinArguments(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

bool IsConversionRequest(const std::string& argumentText)
{
    return argumentText.find(',') != std::string::npos;
}

CommandLineResult ConvertFromCommandLine(const std::string& argumentText, TImageComponent& image, const std::string& errorFolder)
{
    CommandLineResult result;
    const size_t comma = argumentText.find(',');
    std::string importPath = comma == std::string::npos ? argumentText : argumentText.substr(0, comma);
    std::string exportPath = comma == std::string::npos ? std::string() : argumentText.substr(comma + 1);
    bool overwrite = false;
    {
        const std::string lead = Trim(importPath);
        if (lead.size() >= 3 && (lead[0] == '-') && (lead[1] == 'O' || lead[1] == 'o') && lead[2] == ' ') {
            overwrite = true;
            importPath = lead.substr(3);
        }
    }
    importPath = Trim(importPath);
    exportPath = Trim(exportPath);

    std::string message;
    const std::string importExt = CheckedExtension(importPath);
    const std::string exportExt = CheckedExtension(exportPath);
    if (!FileExists(importPath))
        message = "Import file not found.";
    else if (!overwrite && std::filesystem::exists(exportPath))
        message = "Export file already exists.";
    else if (importExt.empty())
        message = "Import file's format error.";
    else if (exportExt.empty())
        message = "Export file's format error.";
    else if (!InFallbackImport(importExt))
        message = "Import file's format isn't supported.";
    else if (!InFallbackExport(exportExt))
        message = "Export file's format isn't supported.";

    if (message.empty()) {
        // A file that cannot be read must not turn into an empty or stale
        // output reported as done.
        if (!image.LoadFromFile(importPath)) {
            message = "Import file can't be read.";
            result.Reason = image.ErrorText();
        } else {
            bool saved = false;
            uint32_t white = kWhite;
            if (exportExt == "BMP") saved = image.SaveBMP(exportPath);
            else if (exportExt == "PNG") saved = image.SavePNG(exportPath);
            else if (exportExt == "WBMP") saved = image.SaveWBMP(exportPath);
            else if (exportExt == "EMF") saved = image.SaveEMF(exportPath);
            else if (exportExt == "TGA") saved = image.SaveTGA(exportPath);
            else if (exportExt == "TIF") saved = image.SaveTIFF(exportPath);
            else if (exportExt == "WMF") saved = image.SaveWMF(exportPath);
            else if (exportExt == "GIF") saved = image.SaveGIF(exportPath, false, white);
            else if (exportExt == "JPG") saved = image.SaveJPEG(exportPath, 80, false, false);
            else if (exportExt == "ICO") {
                // Icons hold at most 256 x 256 pixels: larger images are
                // scaled down to fit, keeping their proportions.
                constexpr int32_t kIconSide = 256;
                const int32_t w = image.ImageWidth(), h = image.ImageHeight();
                if (w > kIconSide || h > kIconSide) {
                    const double scale = double(kIconSide) / double(std::max(w, h));
                    image.Resample(std::max(1, int32_t(w * scale)), std::max(1, int32_t(h * scale)), false);
                }
                saved = image.SaveICO(exportPath, true, kWhite);
            }
            if (!saved) {
                message = "Export file can't be written.";
                result.Reason = image.ErrorText();
            }
        }
    }

    if (message.empty()) {
        result.Converted = true;
        return result;
    }
    result.Message = message;
    const std::string name = FileNamePart(importPath) + "-" + FileNamePart(exportPath) + ".err.txt";
    const std::string errorPath = (std::filesystem::path(errorFolder) / name).string();
    const std::string text = argumentText + "\n \n" + message + "\n";
    if (WriteWholeFile(errorPath, std::vector<uint8_t>(text.begin(), text.end())))
        result.ErrorFile = errorPath;
    return result;
}

} // namespace vt::converter
