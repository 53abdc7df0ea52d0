#include "scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vt::platform {

namespace {

// SANE is initialised once for the process and left to the exit handlers
// of its backends.
bool InitSane(std::string* error)
{
    static std::once_flag once;
    static SANE_Status status = SANE_STATUS_GOOD;
    std::call_once(once, [] {
        SANE_Int version = 0;
        status = sane_init(&version, nullptr);
    });
    if (status != SANE_STATUS_GOOD && error)
        *error = std::string("the scanner library could not start: ") + sane_strstatus(status);
    return status == SANE_STATUS_GOOD;
}

// Closes a device handle on every way out.
struct Device {
    SANE_Handle handle = nullptr;
    ~Device()
    {
        if (handle) {
            sane_cancel(handle);
            sane_close(handle);
        }
    }
};

int ReadResolution(SANE_Handle h)
{
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (!d)
            return 0;
        if (!d->name || std::strcmp(d->name, SANE_NAME_SCAN_RESOLUTION) != 0 || d->size < SANE_Int(sizeof(SANE_Word)))
            continue;
        SANE_Word value = 0;
        if (sane_control_option(h, i, SANE_ACTION_GET_VALUE, &value, nullptr) != SANE_STATUS_GOOD)
            return 0;
        if (d->type != SANE_TYPE_FIXED)
            return int(value);
        // Some backends keep a whole number in a fixed-point resolution
        // option; a resolution below one dot an inch is read as such.
        const double dpi = SANE_UNFIX(value);
        return dpi >= 1.0 ? int(dpi + 0.5) : int(value);
    }
}

// One sample of |row| as 8 bits; 16-bit samples are in host byte order.
inline uint8_t Sample(const uint8_t* row, int index, int depth)
{
    switch (depth) {
    case 16: {
        uint16_t v;
        std::memcpy(&v, row + 2 * size_t(index), 2);
        return uint8_t(v >> 8);
    }
    case 1: return ((row[index >> 3] >> (7 - (index & 7))) & 1) ? 0 : 255; // 1 is black
    default: return row[index];
    }
}

} // namespace

std::vector<ScannerDevice> ListScanners(std::string* error)
{
    std::vector<ScannerDevice> out;
    if (!InitSane(error))
        return out;
    const SANE_Device** list = nullptr;
    const SANE_Status st = sane_get_devices(&list, SANE_TRUE);
    if (st != SANE_STATUS_GOOD) {
        if (error)
            *error = std::string("the scanners could not be listed: ") + sane_strstatus(st);
        return out;
    }
    for (int i = 0; list && list[i]; ++i) {
        const SANE_Device* d = list[i];
        std::string label = std::string(d->vendor ? d->vendor : "") + " " + (d->model ? d->model : "");
        if (d->type && *d->type)
            label += std::string(" (") + d->type + ")";
        out.push_back({d->name ? d->name : "", label + " - " + (d->name ? d->name : "")});
    }
    return out;
}

ScanResult AcquireImage(const std::string& deviceName)
{
    ScanResult r;
    if (!InitSane(&r.error))
        return r;
    Device dev;
    SANE_Status st = sane_open(deviceName.c_str(), &dev.handle);
    if (st != SANE_STATUS_GOOD) {
        dev.handle = nullptr;
        r.error = "the scanner could not be opened: " + std::string(sane_strstatus(st));
        return r;
    }
    r.dpi = ReadResolution(dev.handle);

    // Frames come as one RGB or grey frame, or as three single-colour frames.
    std::vector<uint8_t> rgb; // top-down, 3 bytes a pixel
    int width = 0, height = 0;
    bool lineArt = false;
    for (;;) {
        st = sane_start(dev.handle);
        if (st != SANE_STATUS_GOOD) {
            r.cancelled = st == SANE_STATUS_CANCELLED;
            r.error = "the scan could not start: " + std::string(sane_strstatus(st));
            return r;
        }
        SANE_Parameters p{};
        if (sane_get_parameters(dev.handle, &p) != SANE_STATUS_GOOD || p.pixels_per_line <= 0 ||
            p.bytes_per_line <= 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16)) {
            r.error = "the scanner sends an image this program cannot take";
            return r;
        }
        if (width && width != p.pixels_per_line) {
            r.error = "the scanner's colour frames differ in size";
            return r;
        }
        width = p.pixels_per_line;
        lineArt = p.depth == 1 && p.format == SANE_FRAME_GRAY;
        const int channel = p.format == SANE_FRAME_RED ? 2 : p.format == SANE_FRAME_GREEN ? 1 : p.format == SANE_FRAME_BLUE ? 0 : -1;
        std::vector<uint8_t> line(size_t(p.bytes_per_line));
        size_t filled = 0;
        int row = 0;
        for (;;) {
            SANE_Int got = 0;
            st = sane_read(dev.handle, line.data() + filled, SANE_Int(line.size() - filled), &got);
            if (st == SANE_STATUS_EOF)
                break;
            if (st != SANE_STATUS_GOOD) {
                r.cancelled = st == SANE_STATUS_CANCELLED;
                r.error = "the scan failed: " + std::string(sane_strstatus(st));
                return r;
            }
            filled += size_t(got);
            if (filled < line.size())
                continue;
            filled = 0;
            // Unknown heights (lines == -1) grow as rows arrive.
            if (size_t(row + 1) * width * 3 > rgb.size()) {
                if (uint64_t(row + 1) * uint64_t(width) > kDefaultMaxPixels) {
                    r.error = "the scanned image is too large";
                    return r;
                }
                rgb.resize(size_t(row + 1) * width * 3, 0);
            }
            uint8_t* d = rgb.data() + size_t(row) * width * 3;
            for (int x = 0; x < width; ++x) {
                if (p.format == SANE_FRAME_RGB) {
                    for (int c = 0; c < 3; ++c)
                        d[3 * x + 2 - c] = Sample(line.data(), 3 * x + c, p.depth);
                } else {
                    const uint8_t v = Sample(line.data(), x, p.depth);
                    if (channel < 0)
                        d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
                    else
                        d[3 * x + channel] = v;
                }
            }
            ++row;
        }
        height = std::max(height, row);
        if (p.last_frame)
            break;
    }
    if (width <= 0 || height <= 0) {
        r.error = "the scanner sent no image";
        return r;
    }
    TImageBitmap& b = r.bitmap;
    if (!b.Allocate(width, height, lineArt ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        r.error = "out of memory for the scanned image";
        return r;
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = rgb.data() + size_t(y) * width * 3;
        uint8_t* d = b.ScanLine(y);
        if (lineArt) {
            for (int x = 0; x < width; ++x)
                if (s[3 * x])
                    d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else {
            std::memcpy(d, s, size_t(width) * 3);
        }
    }
    r.ok = true;
    return r;
}

} // namespace vt::platform
