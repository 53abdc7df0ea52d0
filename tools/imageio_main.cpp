// imageio: the codec library from the command line, for tests, benchmarks
// and triage.
//   imageio info FILE                     the parameter record, Field=value
//   imageio convert IN OUT [Field=value]  load, override fields, save
//   imageio frames FILE                   number of frames or pages

#include "gif/gif.h"
#include "imageio/animation.h"
#include "imageio/formats.h"
#include "imageio/imageio.h"
#include "imageio/paramfields.h"
#include "lzw/lzw.h"
#include "tiff/tiff.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#ifdef VT_HAVE_METAFILE
#include <dlfcn.h>
#endif

namespace {

#ifdef VT_HAVE_METAFILE
constexpr char kPaintModule[] = "imageio-paint.so";
constexpr char kPaintEntry[] = "imageio_metafile_loader";

// The renderer in the module beside the program (or in the installed
// library folder), loaded once, on the first metafile.
vt::TMetafileLoadProc PaintModule(std::string& error)
{
    // The result and its reason are kept for the run: a module that failed once is not retried,
    // and each metafile gets the same message.
    static std::once_flag once;
    static vt::TMetafileLoadProc loader = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        std::error_code ec;
        // /proc/self/exe names the running binary, so the search does not depend on the current
        // folder.
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) {
            failure = "the program's folder is unknown";
            return;
        }
        const std::filesystem::path folder = exe.parent_path();
        for (const auto& candidate : {folder / kPaintModule, folder / ".." / "lib" / "velotrope" / kPaintModule}) {
            if (!std::filesystem::is_regular_file(candidate, ec))
                continue;
            // RTLD_NOW makes unresolved symbols fail here rather than mid-render; RTLD_LOCAL keeps
            // the module's symbols from resolving references in libraries loaded later.
            void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            void* entry = module ? ::dlsym(module, kPaintEntry) : nullptr;
            // A candidate that exists but cannot be opened or lacks the entry ends the search
            // instead of moving on to the next path.
            if (!entry) {
                const char* reason = ::dlerror();
                failure = reason ? reason : candidate.string() + " could not be loaded";
                return;
            }
            // The entry is a factory: calling it once returns the loader that is stored.
            loader = reinterpret_cast<vt::TMetafileLoadProc (*)()>(entry)();
            return;
        }
        failure = std::string(kPaintModule) + " was not found beside the program";
    });
    // failure stays empty on success, so |error| is cleared whenever a loader is returned.
    error = failure;
    return loader;
}

// Without a module, the load is failed through |progress| with the module's reason.
void LoadMetafileThroughModule(vt::TStream& stream, int32_t width, int32_t height, vt::TRGB background,
                               vt::TImageBitmap& bitmap, vt::TImageParams& params, vt::ProgressRecord& progress)
{
    std::string error;
    if (const vt::TMetafileLoadProc load = PaintModule(error))
        load(stream, width, height, background, bitmap, params, progress);
    else
        progress.Fail("metafiles cannot be drawn: " + error);
}
#endif

int Usage()
{
    std::fprintf(stderr,
                 "usage: imageio info FILE\n"
                 "       imageio convert IN OUT [Field=value ...]\n"
                 "       imageio frames FILE\n");
    // Exit code 2 marks a usage error, apart from 1 for a file that could not be handled.
    return 2;
}

int Error(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "imageio: %s: %s\n", file.c_str(), reason.empty() ? "failed" : reason.c_str());
    return 1;
}

// Parameter values may span lines; flattening keeps each field on one Field=value line for
// scripts.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Frames of a format that animates, counted from the file's structure.
int32_t AnimationFrames(const std::string& file, int32_t type)
{
    std::string error;
    auto stream = vt::TFileStream::Open(file, vt::TFileStream::Mode::Read, &error);
    std::vector<uint8_t> bytes;
    // An unopenable or empty file counts as zero frames, which Info prints as it is and Frames
    // reports as an error.
    if (!stream || stream->Size() <= 0)
        return 0;
    bytes.resize(size_t(stream->Size()));
    if (!stream->ReadExact(bytes.data(), bytes.size()))
        return 0;
    return vt::CountAnimationFrames(type, bytes);
}

int Info(const std::string& file)
{
    vt::TImageIO io;
    io.ReadParamsFile(file);
    if (io.Aborting || io.Params.FileType == 0)
        return Error(file, io.ErrorText.empty() ? "not an image file that can be read" : io.ErrorText);
    for (const auto& [name, value] : vt::DescribeParams(io.Params))
        std::printf("%s=%s\n", name.c_str(), OneLine(value).c_str());
    // Only formats that can animate get a Frames line, counted from the file's structure.
    if (vt::CanAnimate(io.Params.FileType))
        std::printf("Frames=%d\n", AnimationFrames(file, io.Params.FileType));
    return 0;
}

int Frames(const std::string& file)
{
    vt::TImageIO io;
    const int32_t type = io.FindFileFormat(file, false);
    if (type == vt::ftNone)
        return Error(file, io.ErrorText.empty() ? "not an image file that can be read" : io.ErrorText);
    int32_t count = 0;
    // GIF and TIFF use their own frame and page counters; other animating formats go through the
    // byte-buffer count, and a still image counts as one once its parameters read.
    if (type == vt::ftGif) {
        count = vt::GetGifFrameCount(file);
    } else if (type == vt::ftTiff) {
        count = vt::GetTiffPageCount(file);
    } else if (vt::CanAnimate(type)) {
        count = AnimationFrames(file, type);
    } else {
        io.ReadParamsFile(file);
        count = io.Aborting ? 0 : 1;
    }
    // Zero covers both a read failure and a file with no frames; the generic message is used
    // whenever io holds no reason.
    if (count <= 0)
        return Error(file, io.ErrorText.empty() ? "no frames could be read" : io.ErrorText);
    std::printf("%d\n", count);
    return 0;
}

int Convert(const std::string& in, const std::string& out, int argc, char** argv)
{
    vt::TImageIO io;
    io.LoadImage(in);
    // An empty bitmap counts as failure even without an abort, which sends the file to the
    // content-based retry.
    if (io.Aborting || io.Bitmap()->Empty()) {
        // Fall back to the content when the name says nothing or the wrong thing.
        const std::string byName = io.ErrorText;
        std::string error;
        auto file = vt::TFileStream::Open(in, vt::TFileStream::Mode::Read, &error);
        if (!file)
            return Error(in, "cannot open the file: " + error);
        const int32_t type = vt::TImageIO::FindStreamFormat(*file);
        if (type == vt::ftNone)
            return Error(in, byName.empty() ? "not an image file that can be read" : byName);
        io.LoadImageStream(*file, type);
        if (io.Aborting)
            return Error(in, io.ErrorText);
    }
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        // A missing '=' or an empty field name stops the conversion before anything is saved; an
        // empty value after '=' is passed on.
        if (eq == std::string::npos || eq == 0)
            return Error(out, "expected Field=value, got \"" + arg + "\"");
        std::string error;
        if (!vt::SetParamField(io.Params, arg.substr(0, eq), arg.substr(eq + 1), &error))
            return Error(out, error);
    }
    io.SaveImage(out);
    if (io.Aborting)
        return Error(out, io.ErrorText);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Coders must be registered before any load or save; the metafile hook only records the
    // loader, and the module is loaded on the first metafile.
    vt::InstallDefaultCoders();
#ifdef VT_HAVE_METAFILE
    vt::SetMetafileLoader(LoadMetafileThroughModule);
#endif
    // Each command needs at least one file argument; exact counts are checked per command below,
    // and anything else prints usage.
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    if (command == "info" && argc == 3)
        return Info(argv[2]);
    if (command == "frames" && argc == 3)
        return Frames(argv[2]);
    if (command == "convert" && argc >= 4)
        return Convert(argv[2], argv[3], argc - 4, argv + 4);
    return Usage();
}
