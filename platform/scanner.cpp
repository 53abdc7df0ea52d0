/*
 * Drives scanners through the SANE library: it lists devices, opens one in a ScannerSession, reads
 * and changes its options, and scans into a TImageBitmap. Open reads every option descriptor and
 * current value into a cached list, and each successful Set reads the whole list again. A
 * ScannerOption pointer from Find therefore must not be used after the next change. ScanHandle
 * runs one acquisition, gathering one RGB or grey frame, or three single-colour frames, into a
 * buffer of three bytes a pixel, then copies it into the bitmap. Preview switches to preview mode,
 * a low resolution and the full area, scans, then restores the user's values.
 */
#include "scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vt::platform {

namespace {

// SANE is initialised once for the process and left to the exit handlers
// of its backends.
bool InitSane(std::string* error)
{
    // call_once runs sane_init a single time even with concurrent callers. A failed start is
    // remembered, and later calls report the same status without retrying.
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

int ReadResolution(SANE_Handle h)
{
    // Option 0 holds the count, so the search starts at 1. It ends when the backend gives no
    // descriptor; with no resolution option the result is 0.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (!d)
            return 0;
        // An option smaller than one word cannot hold the value read below, so it is passed over.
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
        // For example, 300 stored as a plain word unfixes to about 0.0046, which is below 1, so
        // the raw 300 is kept; a true fixed 300.0 rounds to 300.
        return dpi >= 1.0 ? int(dpi + 0.5) : int(value);
    }
}

// One sample of |row| as 8 bits; 16-bit samples are in host byte order.
inline uint8_t Sample(const uint8_t* row, int index, int depth)
{
    switch (depth) {
    case 16: {
        uint16_t v;
        // memcpy avoids an unaligned read; keeping the high byte maps 0..65535 onto 0..255.
        std::memcpy(&v, row + 2 * size_t(index), 2);
        return uint8_t(v >> 8);
    }
    // Bits are packed most significant first: pixel 10 is bit 5 of byte 1.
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
    // SANE_TRUE asks for local devices only. The strings are copied out because the list stays
    // SANE's.
    const SANE_Status st = sane_get_devices(&list, SANE_TRUE);
    if (st != SANE_STATUS_GOOD) {
        if (error)
            *error = std::string("the scanners could not be listed: ") + sane_strstatus(st);
        return out;
    }
    for (int i = 0; list && list[i]; ++i) {
        const SANE_Device* d = list[i];
        // Each label reads "vendor model (type) - name"; the name part is the device string Open
        // takes.
        std::string label = std::string(d->vendor ? d->vendor : "") + " " + (d->model ? d->model : "");
        if (d->type && *d->type)
            label += std::string(" (") + d->type + ")";
        out.push_back({d->name ? d->name : "", label + " - " + (d->name ? d->name : "")});
    }
    return out;
}

namespace {

// One scan from an open device with its current settings.
ScanResult ScanHandle(SANE_Handle handle)
{
    ScanResult r;
    // The guard calls sane_cancel on every return, after success or failure alike.
    struct Cancel {
        SANE_Handle h;
        ~Cancel() { sane_cancel(h); }
    } cancel{handle};
    r.dpi = ReadResolution(handle);
    SANE_Status st = SANE_STATUS_GOOD;

    // Frames come as one RGB or grey frame, or as three single-colour frames.
    std::vector<uint8_t> rgb; // top-down, 3 bytes a pixel
    int width = 0, height = 0;
    bool lineArt = false;
    for (;;) {
        st = sane_start(handle);
        if (st != SANE_STATUS_GOOD) {
            r.cancelled = st == SANE_STATUS_CANCELLED;
            r.error = "the scan could not start: " + std::string(sane_strstatus(st));
            return r;
        }
        SANE_Parameters p{};
        if (sane_get_parameters(handle, &p) != SANE_STATUS_GOOD || p.pixels_per_line <= 0 ||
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
        // The byte this single-colour frame fills: red goes to byte 2, green to 1 and blue to 0.
        // The value is -1 for grey or RGB frames, which fill all three bytes.
        const int channel = p.format == SANE_FRAME_RED ? 2 : p.format == SANE_FRAME_GREEN ? 1 : p.format == SANE_FRAME_BLUE ? 0 : -1;
        // sane_read may return any part of a line, so bytes are gathered until one full line is in
        // hand.
        std::vector<uint8_t> line(size_t(p.bytes_per_line));
        size_t filled = 0;
        int row = 0;
        for (;;) {
            SANE_Int got = 0;
            st = sane_read(handle, line.data() + filled, SANE_Int(line.size() - filled), &got);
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
                // RGB samples are stored reversed, so red 200, green 100, blue 50 becomes the
                // bytes 50, 100, 200, the same order the single-colour frames use.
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
        // The tallest frame sets the height; rows that a shorter frame never wrote stay 0.
        height = std::max(height, row);
        if (p.last_frame)
            break;
    }
    if (width <= 0 || height <= 0) {
        r.error = "the scanner sent no image";
        return r;
    }
    TImageBitmap& b = r.bitmap;
    // Only a one-bit grey final frame gives a bilevel bitmap; every other kind gives 24 bits a
    // pixel.
    if (!b.Allocate(width, height, lineArt ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        r.error = "out of memory for the scanned image";
        return r;
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = rgb.data() + size_t(y) * width * 3;
        uint8_t* d = b.ScanLine(y);
        // A pixel whose stored value is non-zero, that is, an unset source bit, sets its bit, most
        // significant first.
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

} // namespace

ScanResult AcquireImage(const std::string& deviceName)
{
    // The session closes the device when it goes out of scope, after the scan.
    ScannerSession session;
    ScanResult r;
    if (!session.Open(deviceName, &r.error))
        return r;
    return session.Scan();
}

// ------------------------------------------------------------ session

ScannerSession::~ScannerSession() { Close(); }

bool ScannerSession::Open(const std::string& deviceName, std::string* error)
{
    // A device already open is closed first, which drops its cached options.
    Close();
    if (!InitSane(error))
        return false;
    SANE_Handle h = nullptr;
    const SANE_Status st = sane_open(deviceName.c_str(), &h);
    if (st != SANE_STATUS_GOOD) {
        if (error)
            *error = "the scanner could not be opened: " + std::string(sane_strstatus(st));
        return false;
    }
    handle_ = h;
    device_ = deviceName;
    ReadOptions();
    return true;
}

void ScannerSession::Close()
{
    if (handle_) {
        // A scan still running is cancelled before the handle is closed.
        sane_cancel(SANE_Handle(handle_));
        sane_close(SANE_Handle(handle_));
    }
    handle_ = nullptr;
    device_.clear();
    options_.clear();
}

void ScannerSession::ReadOptions()
{
    options_.clear();
    SANE_Handle h = SANE_Handle(handle_);
    std::string group;
    // Option 0 is the count of options.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (!d)
            break;
        ScannerOption o;
        o.index = int(i);
        o.name = d->name ? d->name : "";
        // A missing title falls back to the option name.
        o.title = d->title ? d->title : o.name;
        o.description = d->desc ? d->desc : "";
        o.active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
        o.advanced = (d->cap & SANE_CAP_ADVANCED) != 0;
        switch (d->unit) {
        case SANE_UNIT_PIXEL: o.unit = "pel"; break;
        case SANE_UNIT_BIT: o.unit = "bit"; break;
        case SANE_UNIT_MM: o.unit = "mm"; break;
        case SANE_UNIT_DPI: o.unit = "dpi"; break;
        case SANE_UNIT_PERCENT: o.unit = "%"; break;
        case SANE_UNIT_MICROSECOND: o.unit = "us"; break;
        default: break;
        }
        const bool fixed = d->type == SANE_TYPE_FIXED;
        const auto number = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
        switch (d->type) {
        case SANE_TYPE_BOOL: o.kind = ScannerOption::Kind::Bool; break;
        case SANE_TYPE_INT: o.kind = ScannerOption::Kind::Int; break;
        case SANE_TYPE_FIXED: o.kind = ScannerOption::Kind::Fixed; break;
        case SANE_TYPE_STRING: o.kind = ScannerOption::Kind::String; break;
        case SANE_TYPE_BUTTON: o.kind = ScannerOption::Kind::Button; break;
        case SANE_TYPE_GROUP:
            o.kind = ScannerOption::Kind::Group;
            // A group entry names the section for the options that follow it, until the next
            // group; the group entry itself stays in the list.
            group = o.title;
            break;
        }
        o.group = group;
        // Array options give their length: a 12-byte size with four-byte words gives count 3;
        // anything smaller still counts as 1.
        if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED)
            o.count = std::max(1, int(d->size / SANE_Int(sizeof(SANE_Word))));
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            o.hasRange = true;
            o.min = number(d->constraint.range->min);
            o.max = number(d->constraint.range->max);
            o.quant = number(d->constraint.range->quant);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            // The first word is the count of those that follow.
            for (SANE_Int k = 1; k <= d->constraint.word_list[0]; ++k)
                o.numbers.push_back(number(d->constraint.word_list[k]));
        } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
            for (int k = 0; d->constraint.string_list[k]; ++k)
                o.strings.push_back(d->constraint.string_list[k]);
        }
        if (o.active && d->size > 0 &&
            (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED ||
             d->type == SANE_TYPE_STRING)) {
            // The size is rounded down to whole words and two spare words are added. strnlen still
            // stops at the option's size when the text has no NUL.
            std::vector<SANE_Word> buffer(size_t(d->size) / sizeof(SANE_Word) + 2, 0);
            if (sane_control_option(h, i, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD) {
                if (d->type == SANE_TYPE_STRING) {
                    const char* text = reinterpret_cast<const char*>(buffer.data());
                    o.text.assign(text, strnlen(text, size_t(d->size)));
                } else if (d->type == SANE_TYPE_BOOL) {
                    o.flag = buffer[0] != SANE_FALSE;
                } else {
                    // Only the first value of an array option is cached.
                    o.number = number(buffer[0]);
                }
            }
        }
        options_.push_back(std::move(o));
    }
}

const ScannerOption* ScannerSession::Find(const std::string& name) const
{
    // Group entries are skipped, so a group with the same name as an option is never returned.
    for (const ScannerOption& o : options_)
        if (o.name == name && o.kind != ScannerOption::Kind::Group)
            return &o;
    return nullptr;
}

bool ScannerSession::Set(const std::string& name, void* value, std::string* error)
{
    const ScannerOption* o = Find(name);
    // Inactive and read-only options are refused here, before the backend is asked.
    if (!o || !o->active || !o->settable) {
        if (error)
            *error = "the scanner has no option \"" + name + "\" to set now";
        return false;
    }
    SANE_Int info = 0;
    const SANE_Status st = sane_control_option(SANE_Handle(handle_), o->index, SANE_ACTION_SET_VALUE, value, &info);
    if (st != SANE_STATUS_GOOD) {
        if (error)
            *error = "the scanner refused the value of \"" + o->title + "\": " + sane_strstatus(st);
        return false;
    }
    // Changing one option can change others or their ranges, so the whole list is read again. A
    // ScannerOption pointer taken before this call must not be used after it.
    ReadOptions();
    return true;
}

bool ScannerSession::SetNumber(const std::string& name, double value, std::string* error)
{
    const ScannerOption* o = Find(name);
    if (!o || (o->kind != ScannerOption::Kind::Int && o->kind != ScannerOption::Kind::Fixed)) {
        if (error)
            *error = "the scanner has no number option \"" + name + "\"";
        return false;
    }
    // Every value of an array option takes the number.
    const SANE_Word w = o->kind == ScannerOption::Kind::Fixed ? SANE_FIX(value) : SANE_Word(std::lround(value));
    std::vector<SANE_Word> words(size_t(o->count), w);
    return Set(name, words.data(), error);
}

bool ScannerSession::SetFlag(const std::string& name, bool value, std::string* error)
{
    SANE_Bool b = value ? SANE_TRUE : SANE_FALSE;
    return Set(name, &b, error);
}

bool ScannerSession::SetText(const std::string& name, const std::string& value, std::string* error)
{
    const SANE_Option_Descriptor* d = nullptr;
    if (const ScannerOption* o = Find(name))
        d = sane_get_option_descriptor(SANE_Handle(handle_), o->index);
    // The driver reads as many bytes as the option holds.
    std::vector<char> buffer(std::max<size_t>(d ? size_t(d->size) : 0, value.size() + 1), '\0');
    std::memcpy(buffer.data(), value.data(), value.size());
    return Set(name, buffer.data(), error);
}

// A button takes no value, so nothing is passed.
bool ScannerSession::Press(const std::string& name, std::string* error) { return Set(name, nullptr, error); }

std::optional<ScanArea> ScannerSession::FullArea() const
{
    const ScannerOption* x = Find(SANE_NAME_SCAN_BR_X);
    const ScannerOption* y = Find(SANE_NAME_SCAN_BR_Y);
    const ScannerOption* l = Find(SANE_NAME_SCAN_TL_X);
    const ScannerOption* t = Find(SANE_NAME_SCAN_TL_Y);
    if (!x || !y || !l || !t || !x->hasRange || !y->hasRange || !l->hasRange || !t->hasRange)
        return std::nullopt;
    // The full area runs from the smallest allowed top-left to the largest allowed bottom-right,
    // in the unit of the bottom-right x option.
    return ScanArea{l->min, t->min, x->max, y->max, x->unit};
}

std::optional<ScanArea> ScannerSession::Area() const
{
    const ScannerOption* x = Find(SANE_NAME_SCAN_BR_X);
    const ScannerOption* y = Find(SANE_NAME_SCAN_BR_Y);
    const ScannerOption* l = Find(SANE_NAME_SCAN_TL_X);
    const ScannerOption* t = Find(SANE_NAME_SCAN_TL_Y);
    if (!x || !y || !l || !t)
        return std::nullopt;
    return ScanArea{l->number, t->number, x->number, y->number, x->unit};
}

bool ScannerSession::SetArea(const ScanArea& a, std::string* error)
{
    // The bottom-right corner first when the area grows to the right or
    // down, so that the corners never cross on the way.
    const std::optional<ScanArea> now = Area();
    if (!now) {
        if (error)
            *error = "the scanner has no scan area to set";
        return false;
    }
    // For example, with the area now from 0 to 100 and a new one from 150 to 200, setting left to
    // 150 first would pass the right edge, so right and bottom go first.
    if (a.left >= now->right)
        return SetNumber(SANE_NAME_SCAN_BR_X, a.right, error) && SetNumber(SANE_NAME_SCAN_BR_Y, a.bottom, error) &&
               SetNumber(SANE_NAME_SCAN_TL_X, a.left, error) && SetNumber(SANE_NAME_SCAN_TL_Y, a.top, error);
    return SetNumber(SANE_NAME_SCAN_TL_X, a.left, error) && SetNumber(SANE_NAME_SCAN_TL_Y, a.top, error) &&
           SetNumber(SANE_NAME_SCAN_BR_X, a.right, error) && SetNumber(SANE_NAME_SCAN_BR_Y, a.bottom, error);
}

ScanResult ScannerSession::Scan()
{
    if (!handle_) {
        ScanResult r;
        r.error = "no scanner is open";
        return r;
    }
    return ScanHandle(SANE_Handle(handle_));
}

ScanResult ScannerSession::Preview()
{
    constexpr double kPreviewDpi = 50;
    const std::optional<ScanArea> area = Area();
    const std::optional<ScanArea> full = FullArea();
    // Setting an option reads them all again: keep values, not pointers.
    const ScannerOption* res = Find(SANE_NAME_SCAN_RESOLUTION);
    const bool setRes = res && res->settable && res->active;
    const double dpi = res ? res->number : 0;
    double low = kPreviewDpi;
    // 50 dpi is held within the option's range, so a range of 75 to 1200 gives 75; a list gives
    // its smallest value instead.
    if (res && res->hasRange)
        low = std::clamp(low, res->min, res->max);
    else if (res && !res->numbers.empty())
        low = *std::min_element(res->numbers.begin(), res->numbers.end());
    const ScannerOption* preview = Find(SANE_NAME_PREVIEW);
    const bool setPreview = preview && preview->settable && preview->active;
    // Failures of these settings are ignored, and the scan runs with whatever the backend
    // accepted.
    if (full)
        SetArea(*full);
    if (setPreview)
        SetFlag(SANE_NAME_PREVIEW, true);
    if (setRes)
        SetNumber(SANE_NAME_SCAN_RESOLUTION, low);
    ScanResult r = Scan();
    // The user's settings come back whatever the preview gave.
    if (setPreview)
        SetFlag(SANE_NAME_PREVIEW, false);
    if (setRes)
        SetNumber(SANE_NAME_SCAN_RESOLUTION, dpi);
    // The area goes back last, after preview mode and resolution are restored.
    if (area)
        SetArea(*area);
    return r;
}

} // namespace vt::platform
