// The extended-format library on ImageMagick (Magick++), built into the
// module velotrope-ext.so; extformats.cpp loads it and calls it through
// MagickExtLibrary().
#include "extformats.h"

#include <Magick++.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace vt::converter {

namespace {

std::atomic<bool> started{false};

void StartLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        // The run spreads files over the cores itself.
        Magick::ResourceLimits::thread(1);
        started = true;
    });
}

bool CanWrite(const std::string& coder)
{
    StartLibrary();
    try {
        const Magick::CoderInfo info(coder);
        return info.isWritable();
    } catch (const std::exception&) {
        return false;
    }
}

bool Read(const std::string& path, TImageBitmap& bitmap, uint64_t maxPixels, std::string& error)
{
    StartLibrary();
    try {
        Magick::Image image;
        image.quiet(true);
        // Only the first frame; the size is checked before pixels are read.
        image.subRange(1);
        image.ping(path);
        const uint64_t w = image.columns(), h = image.rows();
        if (w == 0 || h == 0 || w > uint64_t(INT32_MAX) || h > uint64_t(INT32_MAX) || w * h > maxPixels) {
            error = "the image is too large or has no size";
            return false;
        }
        try {
            image.read(path);
        } catch (const Magick::Warning&) {
            // A warning still leaves an image to take.
        }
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
    StartLibrary();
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
