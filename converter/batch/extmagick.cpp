// The extended-format library on ImageMagick (Magick++), built into the
// module velotrope-ext.so; extformats.cpp loads it and calls it through
// MagickExtLibrary().
#include "extformats.h"

#include "codecs/imageio/stream.h"

#include <Magick++.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::converter {

namespace {

// The security policy (magick-policy.xml), built in so that no file on the
// host can replace or weaken it.
constexpr char kPolicy[] =
#include "magickpolicy.inc"
    ;

// Enough of the file's start for every signature the library knows.
constexpr size_t kSniffBytes = 4096;

std::atomic<bool> started{false};
std::string startFailure;

bool StartLibrary(std::string& error)
{
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        if (!MagickCore::SetMagickSecurityPolicy(kPolicy, exception))
            startFailure = "extended formats are not available: their security policy could not be loaded";
        MagickCore::DestroyExceptionInfo(exception);
        // The run spreads files over the cores itself.
        Magick::ResourceLimits::thread(1);
        started = true;
    });
    if (!startFailure.empty()) {
        error = startFailure;
        return false;
    }
    return true;
}

bool CanWrite(const std::string& coder)
{
    std::string error;
    if (!StartLibrary(error))
        return false;
    try {
        const Magick::CoderInfo info(coder);
        return info.isWritable()
               && MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain, MagickCore::WritePolicyRights,
                                                 coder.c_str());
    } catch (const std::exception&) {
        return false;
    }
}

std::string Upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// The module that holds a coder (PBM, PGM and PPM are all PNM), or the name
// itself when the library does not know it.
std::string CoderModule(const std::string& coder)
{
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    const MagickCore::MagickInfo* info = MagickCore::GetMagickInfo(coder.c_str(), exception);
    MagickCore::DestroyExceptionInfo(exception);
    return Upper(info && info->magick_module ? info->magick_module : coder);
}

// The format the file's first bytes announce by their signature, or empty
// when they announce none.
std::string ContentFormat(const uint8_t* head, size_t size)
{
    if (size == 0)
        return {};
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    const MagickCore::MagicInfo* magic = MagickCore::GetMagicInfo(head, size, exception);
    MagickCore::DestroyExceptionInfo(exception);
    const char* name = magic ? MagickCore::GetMagicName(magic) : nullptr;
    return name ? Upper(name) : std::string();
}

// The first coder of |candidates| the library has and may read with.
std::string ReadableCoder(const std::vector<std::string>& candidates)
{
    for (const auto& candidate : candidates) {
        const std::string coder = Upper(candidate);
        if (coder.empty())
            continue;
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        const MagickCore::MagickInfo* info = MagickCore::GetMagickInfo(coder.c_str(), exception);
        MagickCore::DestroyExceptionInfo(exception);
        if (info && info->decoder)
            return coder;
    }
    return {};
}

struct ReadClock {
    std::chrono::steady_clock::time_point Deadline;
    bool Expired = false;
    // Coders that report progress are stopped at the deadline; a read by
    // one that does not is refused when it ends late.
    bool Late()
    {
        Expired = Expired || std::chrono::steady_clock::now() > Deadline;
        return Expired;
    }
};

// Called by the coders as they go; a false answer makes them stop.
MagickCore::MagickBooleanType WatchReadTime(const char*, const MagickCore::MagickOffsetType,
                                            const MagickCore::MagickSizeType, void* client)
{
    auto* clock = static_cast<ReadClock*>(client);
    if (std::chrono::steady_clock::now() <= clock->Deadline)
        return MagickCore::MagickTrue;
    clock->Expired = true;
    return MagickCore::MagickFalse;
}

std::string SizeText(uint64_t bytes)
{
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    return bytes % kMiB == 0 || bytes >= 100 * kMiB ? std::to_string(bytes / kMiB) + " MiB"
                                                     : std::to_string(bytes) + " bytes";
}

struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
};

struct ImageInfoHolder {
    MagickCore::ImageInfo* Info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* Exception = MagickCore::AcquireExceptionInfo();
    ~ImageInfoHolder()
    {
        MagickCore::DestroyImageInfo(Info);
        MagickCore::DestroyExceptionInfo(Exception);
    }
    std::string Reason() const
    {
        std::string reason = Exception->reason ? Exception->reason : "";
        if (Exception->description && *Exception->description)
            reason += std::string(reason.empty() ? "" : " (") + Exception->description + (reason.empty() ? "" : ")");
        return reason;
    }
};

bool Read(const std::string& path, const std::string& coderName, const ExtReadLimits& limits, TImageBitmap& bitmap,
          std::string& error)
{
    if (!StartLibrary(error))
        return false;
    // The file is opened here, once, and the library reads that open file
    // through its descriptor: the name is never parsed by the library (no
    // "format:" prefix, "@list", "[frame]" or pattern in it counts), and no
    // other file can take its place in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    const Closer closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = NotAFileReason(st.st_mode);
        return false;
    }
    if (uint64_t(st.st_size) > limits.MaxBytes) {
        error = "the file is larger than " + SizeText(limits.MaxBytes) + ", the limit for extended formats";
        return false;
    }
    // The coder is named by the file's extension; a file whose content
    // announces another format is refused rather than read as that format.
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    const std::string coder = ReadableCoder({coderName, extension});
    if (coder.empty()) {
        error = "the extended-format library has no reader for " + (coderName.empty() ? path : coderName);
        return false;
    }
    if (!MagickCore::IsRightsAuthorized(MagickCore::CoderPolicyDomain, MagickCore::ReadPolicyRights, coder.c_str())) {
        error = coder + " files are not read: the format can refer to other files or run programs";
        return false;
    }
    uint8_t head[kSniffBytes];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const std::string announced = ContentFormat(head, got > 0 ? size_t(got) : 0);
    if (!announced.empty() && CoderModule(announced) != CoderModule(coder)) {
        error = "the file holds " + announced + " data, not " + coder + ": refused";
        return false;
    }

    ReadClock clock;
    clock.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(limits.MaxSeconds * 1000));
    const std::string name = coder + ":/proc/self/fd/" + std::to_string(fd);
    const auto prepare = [&](ImageInfoHolder& holder) {
        MagickCore::CopyMagickString(holder.Info->filename, name.c_str(), MaxTextExtent);
        // Only the first frame.
        holder.Info->scene = 0;
        holder.Info->number_scenes = 1;
        holder.Info->affirm = MagickCore::MagickTrue;
        MagickCore::SetImageInfoProgressMonitor(holder.Info, WatchReadTime, &clock);
    };
    const auto timeText = [&] {
        char text[32];
        std::snprintf(text, sizeof text, "%g", limits.MaxSeconds);
        return "reading took longer than " + std::string(text) + " s, the limit for one file";
    };
    try {
        uint64_t w = 0, h = 0;
        {
            // The size is checked before pixels are read.
            ImageInfoHolder ping;
            prepare(ping);
            MagickCore::Image* pinged = MagickCore::PingImage(ping.Info, ping.Exception);
            if (pinged) {
                w = pinged->columns;
                h = pinged->rows;
                MagickCore::DestroyImageList(pinged);
            }
            if (clock.Late()) {
                error = timeText();
                return false;
            }
            if (!pinged) {
                error = ping.Reason().empty() ? "the file could not be read" : ping.Reason();
                return false;
            }
        }
        if (w == 0 || h == 0 || w > uint64_t(INT32_MAX) || h > uint64_t(INT32_MAX) || w * h > limits.MaxPixels) {
            error = "the image is too large or has no size";
            return false;
        }
        ImageInfoHolder read;
        prepare(read);
        MagickCore::Image* raw = MagickCore::ReadImage(read.Info, read.Exception);
        if (clock.Late()) {
            if (raw)
                MagickCore::DestroyImageList(raw);
            error = timeText();
            return false;
        }
        if (!raw) {
            error = read.Reason().empty() ? "the file could not be read" : read.Reason();
            return false;
        }
        // A warning still leaves an image to take.
        Magick::Image image(raw);
        if (image.columns() != w || image.rows() != h) {
            error = "the file could not be read";
            return false;
        }
        if (image.matte()) {
            Magick::Image back(Magick::Geometry(size_t(w), size_t(h)), Magick::Color("white"));
            back.composite(image, 0, 0, Magick::OverCompositeOp);
            image = back;
        }
        TImageBitmap out;
        if (!out.Allocate(int32_t(w), int32_t(h), TPixelFormat::Rgb24)) {
            error = "out of memory";
            return false;
        }
        for (int32_t y = 0; y < int32_t(h); ++y)
            image.write(0, y, size_t(w), 1, "BGR", Magick::CharPixel, out.ScanLine(y));
        bitmap = std::move(out);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool Encode(const TImageBitmap& bitmap, const std::string& coder, std::vector<uint8_t>& bytes, std::string& error)
{
    if (bitmap.Empty()) {
        error = "no image";
        return false;
    }
    TImageBitmap rgbCopy;
    const TImageBitmap* source = &bitmap;
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        rgbCopy = bitmap;
        if (!rgbCopy.ConvertToRgb24()) {
            error = "out of memory";
            return false;
        }
        source = &rgbCopy;
    }
    if (!StartLibrary(error))
        return false;
    try {
        const size_t w = size_t(source->Width()), h = size_t(source->Height());
        std::vector<uint8_t> rows(w * h * 3);
        for (size_t y = 0; y < h; ++y)
            std::memcpy(rows.data() + y * w * 3, source->ScanLine(int32_t(y)), w * 3);
        Magick::Image image(w, h, "BGR", Magick::CharPixel, rows.data());
        rows = {};
        image.quiet(true);
        image.magick(coder);
        Magick::Blob blob;
        image.write(&blob);
        const auto* data = static_cast<const uint8_t*>(blob.data());
        if (!data || blob.length() == 0) {
            error = "nothing was written";
            return false;
        }
        bytes.assign(data, data + blob.length());
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool Started()
{
    return started;
}

} // namespace

const ExtLibrary& MagickExtLibrary()
{
    static const ExtLibrary library = [] {
        ExtLibrary l;
        l.CanWrite = CanWrite;
        l.Read = Read;
        l.Encode = Encode;
        l.Started = Started;
        return l;
    }();
    return library;
}

} // namespace vt::converter

extern "C" __attribute__((visibility("default"))) const vt::converter::ExtLibrary* velotrope_ext_library()
{
    return &vt::converter::MagickExtLibrary();
}
