/*
 * Computes the output size and the output name for each source. ResizedSize turns a picture's size
 * and the resize options into a target size, and ParseResizeText and ResizeText convert those
 * options to and from their command-line text. Naming takes several steps. CheckNamePattern vets a
 * pattern once. GatherNameFacts collects the field values for one source, reading its header and
 * EXIF block only when the pattern asks for date, camera or size. ExpandNamePattern then fills
 * every field except {format}, and FillFormatField fills {format} once for each target format.
 */
#include "outputplan.h"

#include "formattables.h"

#include "codecs/imageio/exif.h"
#include "codecs/imageio/imageio.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>

namespace vt::converter {

namespace fs = std::filesystem;

namespace {

// Rounds half away from zero (llround) and lifts a result of 0 to 1. For example, 1% of a 40-pixel
// side is 0.4, which rounds to 0 and is returned as 1.
int32_t Scaled(int32_t side, double factor)
{
    return std::max<int32_t>(1, int32_t(std::llround(double(side) * factor)));
}

// The whole text must be a decimal number inside low..high. from_chars accepts no leading "+", no
// spaces and no trailing text, so "+50", " 50", "50px" and an empty text all fail. value may
// already be written when false is returned.
bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

} // namespace

PixelSize ResizedSize(int32_t width, int32_t height, const ResizeOptions& r)
{
    const PixelSize same{width, height};
    // A zero or negative side, such as the 0 x 0 of an unreadable header, leaves the size
    // unchanged, so the divisions below never divide by zero.
    if (width <= 0 || height <= 0)
        return same;
    PixelSize to = same;
    switch (r.Mode) {
    case ResizeMode::None:
        return same;
    case ResizeMode::Percent:
        // Both sides use the same factor. For example, 50% of 1001 x 501 gives 501 x 251, because
        // 500.5 and 250.5 both round up.
        to = {Scaled(width, r.Percent / 100.0), Scaled(height, r.Percent / 100.0)};
        break;
    case ResizeMode::Fit: {
        // The side that meets its bound first is set exactly; the other follows.
        if (int64_t(r.Width) * height <= int64_t(r.Height) * width)
            to = {r.Width, Scaled(height, double(r.Width) / width)};
        else
            to = {Scaled(width, double(r.Height) / height), r.Height};
        break;
    }
    case ResizeMode::LongEdge:
        // A square picture counts as landscape. A long edge of 1200 on a 4000 x 3000 picture gives
        // 1200 x 900.
        if (width >= height)
            to = {r.LongEdge, Scaled(height, double(r.LongEdge) / width)};
        else
            to = {Scaled(width, double(r.LongEdge) / height), r.LongEdge};
        break;
    case ResizeMode::Exact:
        to = {r.Width, r.Height};
        break;
    }
    // If either side would grow, the whole resize is cancelled, not just that side. For example,
    // Exact 800 x 600 on a 1000 x 500 picture raises the height, so 1000 x 500 is returned.
    if (r.NeverEnlarge && (to.Width > width || to.Height > height))
        return same;
    return to;
}

// Forms are tried in a fixed order: "none", a trailing "%", a "long:" prefix, then WxH with an
// optional trailing "!". Each branch writes r only after its numbers parse, so on false the
// options are unchanged and only error is set. "800x600%" takes the percent branch and fails
// there. The separator must be a lower-case "x", so "800X600" fails.
bool ParseResizeText(const std::string& text, ResizeOptions& r, std::string& error)
{
    const std::string limit = std::to_string(kResizeSideLimit);
    if (text == "none") {
        r.Mode = ResizeMode::None;
        return true;
    }
    if (!text.empty() && text.back() == '%') {
        int32_t percent = 0;
        if (!ParseNumber(text.substr(0, text.size() - 1), 1, kResizePercentLimit, percent)) {
            error = "--resize: a percentage from 1% to " + std::to_string(kResizePercentLimit) + "%";
            return false;
        }
        r.Mode = ResizeMode::Percent;
        r.Percent = percent;
        return true;
    }
    // rfind starting at position 0 can match only at the start, so this is a prefix test.
    if (text.rfind("long:", 0) == 0) {
        int32_t edge = 0;
        if (!ParseNumber(text.substr(5), 1, kResizeSideLimit, edge)) {
            error = "--resize long:N takes N from 1 to " + limit;
            return false;
        }
        r.Mode = ResizeMode::LongEdge;
        r.LongEdge = edge;
        return true;
    }
    std::string size = text;
    const bool exact = !size.empty() && size.back() == '!';
    if (exact)
        size.pop_back();
    const size_t x = size.find('x');
    int32_t w = 0, h = 0;
    // Text with no "x", or with a second number that is not whole (for example "600x2" in
    // "800x600x2"), fails here, and the error lists every accepted form.
    if (x == std::string::npos || !ParseNumber(size.substr(0, x), 1, kResizeSideLimit, w)
        || !ParseNumber(size.substr(x + 1), 1, kResizeSideLimit, h)) {
        error = "--resize takes 50%, WxH (fit within), long:N (long edge), WxH! (exact) or none; sides from 1 to "
                + limit;
        return false;
    }
    r.Mode = exact ? ResizeMode::Exact : ResizeMode::Fit;
    r.Width = w;
    r.Height = h;
    return true;
}

// Produces the text ParseResizeText accepts for the same mode, so the two functions round-trip.
// Only the current mode's numbers appear: Fit with 800 and 600 gives "800x600", and Exact gives
// "800x600!".
std::string ResizeText(const ResizeOptions& r)
{
    const std::string size = std::to_string(r.Width) + "x" + std::to_string(r.Height);
    switch (r.Mode) {
    case ResizeMode::Percent:
        return std::to_string(r.Percent) + "%";
    case ResizeMode::Fit:
        return size;
    case ResizeMode::LongEdge:
        return "long:" + std::to_string(r.LongEdge);
    case ResizeMode::Exact:
        return size + "!";
    case ResizeMode::None:
        break;
    }
    // None, and any value outside the listed modes, falls through to "none".
    return "none";
}

const std::vector<std::string>& ResizeFilterNames()
{
    // In the order of the imaging library's filters.
    static const std::vector<std::string> names = {"None (pixel copy)", "Triangle", "Hermite", "Bell", "B-Spline",
                                                   "Lanczos", "Mitchell", "Box", "Bilinear", "Fast bilinear"};
    return names;
}

const std::vector<std::string>& ResizeFilterKeys()
{
    // Keys and names share positions, so index i in either list stands for the same filter number.
    static const std::vector<std::string> keys = {"none",    "triangle", "hermite", "bell",   "bspline",
                                                  "lanczos", "mitchell", "box",     "linear", "fastlinear"};
    return keys;
}

int ResizeFilterFromKey(const std::string& key)
{
    const auto& keys = ResizeFilterKeys();
    // The key is lowered before matching, so "Lanczos" and "LANCZOS" both give 5.
    const auto it = std::find(keys.begin(), keys.end(), ToLowerAscii(key));
    return it == keys.end() ? -1 : int(it - keys.begin());
}

// ---- Names ------------------------------------------------------------------

const std::vector<std::string>& NamePatternFields()
{
    // "{n:3}" stands for the whole {n:W} family, which KnownField accepts for W from 1 to 9.
    static const std::vector<std::string> fields = {"{name}",   "{ext}",   "{n}",      "{n:3}",   "{date}",
                                                    "{camera}", "{width}", "{height}", "{format}"};
    return fields;
}

namespace {

// The width of "n:W", 0 when |field| is not one.
int CounterWidth(const std::string& field)
{
    // The field must be exactly three characters. So "n:3" gives 3, while "n:0" and "n:10" give 0
    // and count as unknown fields.
    if (field.size() != 3 || field.compare(0, 2, "n:") != 0 || field[2] < '1' || field[2] > '9')
        return 0;
    return field[2] - '0';
}

bool KnownField(const std::string& field)
{
    static const char* names[] = {"name", "ext", "n", "date", "camera", "width", "height", "format"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return field == n; })
           || CounterWidth(field) > 0;
}

// One part of a name: no separator, no control character.
std::string SafePart(std::string text)
{
    // Replacing separators stops a field value from adding a folder level, so "a/b" becomes "a_b".
    // Each byte is tested on its own, so the bytes of multi-byte UTF-8 characters (all 0x80 or
    // above) pass unchanged.
    for (char& c : text)
        if (c == '/' || c == '\\' || (unsigned char)c < 0x20 || c == 0x7f)
            c = '_';
    // A value of "." or ".." would climb out of its folder.
    if (text == "." || text == "..")
        text = std::string(text.size(), '_');
    return text;
}

} // namespace

bool CheckNamePattern(const std::string& pattern, std::string& error)
{
    // Checks run in order and stop at the first failure, so only one reason is ever reported.
    if (pattern.empty()) {
        error = "The name pattern is empty.";
        return false;
    }
    if (pattern.front() == '/') {
        error = "The name pattern must not start with \"/\": names are made inside the output folder.";
        return false;
    }
    // Braces and fields.
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A "}" found here lies outside any field, because the loop skips past the end of each
        // field it reads.
        if (pattern[i] == '}') {
            error = "The name pattern has a \"}\" without its \"{\".";
            return false;
        }
        if (pattern[i] != '{')
            continue;
        const size_t close = pattern.find('}', i);
        if (close == std::string::npos) {
            error = "The name pattern has a \"{\" without its \"}\".";
            return false;
        }
        // The field runs up to the first "}", so a "{" inside it is kept. For example, "{a{name}"
        // gives the field "a{name", which is unknown.
        const std::string field = pattern.substr(i + 1, close - i - 1);
        if (!KnownField(field)) {
            error = "The name pattern has an unknown field {" + field + "}.";
            return false;
        }
        i = close;
    }
    // Folder parts.
    size_t start = 0;
    while (true) {
        const size_t slash = pattern.find('/', start);
        const std::string part = pattern.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Splitting on every "/" turns "a//b" and a trailing "a/" into an empty part. A leading
        // "/" has already been rejected above.
        if (part.empty() || part == "." || part == "..") {
            error = "The name pattern has an empty, \".\" or \"..\" folder part.";
            return false;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // A std::string can hold NUL bytes, which would cut the name short wherever it is used as a C
    // string.
    if (pattern.find('\0') != std::string::npos) {
        error = "The name pattern holds a NUL character.";
        return false;
    }
    return true;
}

// Walks the pattern once. Text outside braces, and a "{" with no later "}", is copied as typed,
// and each complete "{...}" is replaced by its value. Only text fields go through value(), so case
// folding and SafePart never touch the numbers.
std::string ExpandNamePattern(const std::string& pattern, const NameFacts& facts, bool keepCase)
{
    const auto value = [&](std::string text) { return SafePart(keepCase ? std::move(text) : ToLowerAscii(std::move(text))); };
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const size_t close = pattern[i] == '{' ? pattern.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += pattern[i];
            continue;
        }
        const std::string field = pattern.substr(i + 1, close - i - 1);
        if (field == "name")
            out += value(facts.Name);
        else if (field == "ext")
            out += value(facts.Ext);
        else if (field == "n")
            out += std::to_string(facts.Counter);
        else if (const int width = CounterWidth(field); width > 0) {
            const std::string n = std::to_string(facts.Counter);
            // Zero-pads to the width but never truncates. Counter 7 with {n:3} gives "007", and
            // counter 1234 gives "1234".
            out += std::string(size_t(std::max(0, width - int(n.size()))), '0') + n;
        } else if (field == "date")
            out += value(facts.Date.empty() ? "unknown-date" : facts.Date);
        else if (field == "camera")
            out += value(facts.Camera.empty() ? "unknown-camera" : facts.Camera);
        else if (field == "width")
            out += std::to_string(facts.Width);
        else if (field == "height")
            out += std::to_string(facts.Height);
        else
            out += pattern.substr(i, close - i + 1); // {format} and unknown fields stay
        i = close;
    }
    return out;
}

std::string FillFormatField(const std::string& stem, const std::string& extension)
{
    std::string out = stem;
    const std::string field = kFormatField;
    const std::string ext = ToLowerAscii(extension);
    // The search resumes after the inserted extension. For example, "{format}/photo.{format}" with
    // "PNG" gives "png/photo.png".
    for (size_t at = out.find(field); at != std::string::npos; at = out.find(field, at + ext.size()))
        out.replace(at, field.size(), ext);
    return out;
}

PictureFacts ReadPictureFacts(const std::string& path)
{
    PictureFacts facts;
    TImageIO io;
    // Only the header is read. If the reader sets Aborting, every fact stays empty and both sizes
    // stay 0.
    io.ReadParamsFile(path);
    if (io.Aborting)
        return facts;
    // Negative header sizes are clamped to 0, which ResizedSize treats as unknown.
    facts.Width = std::max(0, io.Params.Width);
    facts.Height = std::max(0, io.Params.Height);
    TExifBlock exif = io.Params.ExifTags;
    // Readers that keep only the raw block (PNG) leave the tags to parse here.
    if (!exif.ExifHasExif && !io.Params.ExifRaw.empty())
        ParseExifTiff(io.Params.ExifRaw.data(), io.Params.ExifRaw.size(), exif);
    // EXIF dates read "YYYY:MM:DD HH:MM:SS"; shown with dashes in the date.
    std::string taken = !exif.ExifDateTimeOriginal.empty() ? exif.ExifDateTimeOriginal : exif.ExifDateTime;
    constexpr size_t kDateLength = 19;
    // A date is used only when it is full length and has colons at positions 4 and 7. Anything
    // past the 19 characters, often NUL padding, is cut off. Only the two date colons change, so
    // the time keeps its own colons.
    if (taken.size() >= kDateLength && taken[4] == ':' && taken[7] == ':') {
        taken.resize(kDateLength);
        taken[4] = taken[7] = '-';
        facts.Taken = taken;
    }
    auto trim = [](std::string s) {
        // EXIF text fields may end with padding spaces or NULs.
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
            s.pop_back();
        return s;
    };
    const std::string make = trim(exif.ExifMake), model = trim(exif.ExifModel);
    // Many models already begin with the make ("Canon EOS 5D").
    facts.Camera = make.empty() || model.compare(0, make.size(), make) == 0 ? model
                   : model.empty()                                          ? make
                                                                            : make + " " + model;
    return facts;
}

NameFacts GatherNameFacts(const std::string& path, const std::string& baseName, const std::string& extension,
                          int counter, const std::string& pattern, const ResizeOptions& resize)
{
    NameFacts facts;
    facts.Name = baseName;
    facts.Ext = extension;
    facts.Counter = counter;
    // Only these four fields need the file itself. A pattern of {name}, {ext} and counters reads
    // nothing, and it never uses the facts left empty here.
    const bool needsHeader = pattern.find("{date}") != std::string::npos
                             || pattern.find("{camera}") != std::string::npos
                             || pattern.find("{width}") != std::string::npos
                             || pattern.find("{height}") != std::string::npos;
    if (!needsHeader)
        return facts;
    const PictureFacts read = ReadPictureFacts(path);
    facts.Camera = read.Camera;
    // Width and height are the output's, so {width} and {height} reflect the resize. An unreadable
    // header gives 0 x 0, which ResizedSize passes through unchanged.
    const PixelSize size = ResizedSize(read.Width, read.Height, resize);
    facts.Width = size.Width;
    facts.Height = size.Height;
    // The first ten characters of Taken are YYYY-MM-DD.
    if (read.Taken.size() >= 10) {
        facts.Date = read.Taken.substr(0, 10);
    } else {
        std::error_code ec;
        const auto written = fs::last_write_time(path, ec);
        if (!ec) {
            // The file clock is converted to the system clock and then to local calendar time;
            // localtime_r is the POSIX re-entrant form. A formatted date that is not exactly ten
            // characters is dropped, and an empty Date later expands to "unknown-date".
            const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(written));
            const std::time_t t = std::chrono::system_clock::to_time_t(system);
            std::tm local{};
            char text[16] = {};
            if (localtime_r(&t, &local) && std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 10)
                facts.Date = text;
        }
    }
    return facts;
}

} // namespace vt::converter
