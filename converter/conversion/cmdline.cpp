#include "cmdline.h"

#include "exportwriters.h"
#include "formattables.h"
#include "imagecomponent.h"

#include "converter/batch/outputfile.h"
#include "converter/shell/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

namespace vt::converter {

namespace {

constexpr char kUnreadableImport[] = "Import file can't be read.";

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

// Why a path that is no plain file cannot be imported, or empty.
std::string ImportProblem(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ELOOP)
            return "it is a symbolic link loop";
        return errno == ENOENT ? std::string() : std::strerror(errno);
    }
    if (S_ISFIFO(st.st_mode))
        return "it is a FIFO (named pipe), not a file";
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (!S_ISREG(st.st_mode))
        return "it is a device or socket, not a file";
    return {};
}

enum class Saved { Done, Exists, Failed };

// Writes the picture the way a conversion run writes its outputs: into an
// unnamed file of the export folder (a short private name where the file
// system has none, which the next start removes when the program was
// killed), put into place in one step. A killed program leaves no partial
// file, and names up to the system's limit can be written. Without leave
// to replace, a file that appeared meanwhile is kept.
Saved SaveStaged(const TImageBitmap& bitmap, NativeFormat format, const NativeSaveOptions& options,
                 const std::string& path, bool replace, std::string& error)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    SweepStaleOutputs(folder);
    OutputFile file;
    if (!file.Begin(folder, error))
        return Saved::Failed;
    if (!EncodeNative(format, bitmap, options, file.Stream(), error)) {
        const std::string systemError = file.StreamError();
        if (!systemError.empty())
            error = systemError;
        return Saved::Failed;
    }
    if (replace)
        return file.Commit(path, error) ? Saved::Done : Saved::Failed;
    const OutputFile::Placed placed = file.CommitNew(path, error);
    return placed == OutputFile::Placed::Done ? Saved::Done
           : placed == OutputFile::Placed::Exists ? Saved::Exists
                                                  : Saved::Failed;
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
    if (!FileExists(importPath)) {
        message = "Import file not found.";
        result.Reason = ImportProblem(importPath);
    }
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
            message = kUnreadableImport;
            result.Reason = image.ErrorText();
        } else {
            NativeSaveOptions options;
            NativeFormat format = NativeFormat::Bmp;
            if (exportExt == "BMP") format = NativeFormat::Bmp;
            else if (exportExt == "PNG") format = NativeFormat::Png;
            else if (exportExt == "WBMP") format = NativeFormat::Wbmp;
            else if (exportExt == "EMF") format = NativeFormat::Emf;
            else if (exportExt == "TGA") format = NativeFormat::Tga;
            else if (exportExt == "TIF") format = NativeFormat::Tif;
            else if (exportExt == "WMF") format = NativeFormat::Wmf;
            else if (exportExt == "GIF") {
                format = NativeFormat::Gif;
                options.UseTransparency = false;
            } else if (exportExt == "JPG") {
                format = NativeFormat::Jpg;
                options.JpegQuality = 80;
            } else if (exportExt == "ICO") {
                format = NativeFormat::Ico;
                // Icons hold at most 256 x 256 pixels: larger images are
                // scaled down to fit, keeping their proportions.
                constexpr int32_t kIconSide = 256;
                const int32_t w = image.ImageWidth(), h = image.ImageHeight();
                if (w > kIconSide || h > kIconSide) {
                    const double scale = double(kIconSide) / double(std::max(w, h));
                    image.Resample(std::max(1, int32_t(w * scale)), std::max(1, int32_t(h * scale)), false);
                }
                options.UseTransparency = true;
                options.TransparentColour = kWhite;
            }
            std::string error;
            const Saved saved = SaveStaged(image.Bitmap(), format, options, exportPath, overwrite, error);
            if (saved == Saved::Exists) {
                message = "Export file already exists.";
            } else if (saved == Saved::Failed) {
                message = "Export file can't be written.";
                result.Reason = error;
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
    // Why a file could not be read follows on a line of its own ("image of
    // 20000 x 20000 pixels exceeds the limit ..."), as the batch run says.
    const bool unreadable = message == kUnreadableImport && !result.Reason.empty();
    const std::string text = argumentText + "\n \n" + message + "\n" + (unreadable ? result.Reason + "\n" : "");
    if (WriteWholeFile(errorPath, std::vector<uint8_t>(text.begin(), text.end())))
        result.ErrorFile = errorPath;
    return result;
}

} // namespace vt::converter
