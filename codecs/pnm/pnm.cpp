/*
 * Reads and writes the PBM, PGM and PPM image formats using the vt bitmap and parameter types. A
 * buffered character source feeds a token reader that skips separators and returns either numbers
 * or "#" comments. Detection, header parsing and the ASCII sample loops all draw from that source,
 * and raw rows are copied through the same buffer so no byte already buffered is lost. Reading
 * fills params from the header, stops there for a preview, and otherwise decodes each row into a
 * 1-bit or 24-bit bitmap, reporting rows and failures to the progress record. Writing picks P4, P5
 * or P6 from the pixel format, the parameters and, in Auto mode, the picture's content, then
 * writes a header carrying the stored comments followed by one packed row at a time.
 */
#include "pnm.h"

#include "imageio/bytes.h"
#include "imageio/numeric.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vt {

namespace {

// Detection reads no further than this into a stream.
constexpr int64_t kDetectLimit = 64 * 1024;
// Caps how many tokens, comments included, detection reads while looking for the magic, width and
// height.
constexpr int kDetectTokens = 501;
// Largest maxval accepted; any maxval above 255 means samples take two bytes each.
constexpr int32_t kMaxSampleValue = 65535;

// Buffered character source over a stream, so that the ASCII variants do not
// cost a stream call per character.
class CharSource {
public:
    // The limit bounds only the bytes Fill takes into the buffer; Read goes straight to the stream
    // once the buffer is empty, and those bytes are not counted.
    explicit CharSource(TStream& stream, int64_t limit = std::numeric_limits<int64_t>::max())
        : stream_(stream), limit_(limit) {}

    // Returns the next byte as 0..255, or -1 once the stream is exhausted or the limit is reached.
    int Get()
    {
        if (pos_ == len_ && !Fill())
            return -1;
        return buf_[pos_++];
    }

    // Reads |count| raw bytes; returns how many arrived.
    size_t Read(uint8_t* out, size_t count)
    {
        size_t done = 0;
        // Bytes already buffered must be handed out first, or a direct stream read would skip
        // them.
        if (pos_ < len_) {
            done = std::min(count, len_ - pos_);
            std::memcpy(out, buf_ + pos_, done);
            pos_ += done;
        }
        if (done < count)
            done += stream_.Read(out + done, count - done);
        return done;
    }

    // Bytes read from the stream but not yet taken.
    size_t Buffered() const { return len_ - pos_; }

private:
    bool Fill()
    {
        if (consumed_ >= limit_)
            return false;
        // Never asks for more than the buffer holds or the limit leaves; with the 64 KiB detection
        // limit, at most four full 16 KiB fills happen before Fill returns false.
        const size_t want = size_t(std::min<int64_t>(sizeof buf_, limit_ - consumed_));
        len_ = stream_.Read(buf_, want);
        pos_ = 0;
        consumed_ += int64_t(len_);
        return len_ > 0;
    }

    TStream& stream_;
    int64_t limit_;
    int64_t consumed_ = 0;
    uint8_t buf_[16384];
    size_t pos_ = 0;
    size_t len_ = 0;
};

// A locale-independent ASCII test, so bytes above 127 always separate tokens.
bool IsAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// The header token reader: a run of letters and digits (the character ending
// it is consumed), or "#" + the trimmed rest of a comment line; empty at the
// end of the stream.
std::string NextToken(CharSource& src)
{
    int c = src.Get();
    // Every byte that is not a letter, a digit or '#' counts as a separator, so spaces, tabs, line
    // ends and punctuation are skipped alike.
    while (c >= 0 && !IsAlnum(c) && c != '#')
        c = src.Get();
    if (c < 0)
        return {};
    std::string token;
    if (c == '#') {
        // The line end that closes a comment is consumed; a comment at the end of the stream
        // simply ends there.
        for (c = src.Get(); c >= 0 && c != '\n' && c != '\r'; c = src.Get())
            token.push_back(char(c));
        return "#" + Trim(token);
    }
    // The byte that stops the token is consumed too, so after the last header number exactly one
    // separator is gone and raw data starts at the next byte.
    while (c >= 0 && IsAlnum(c)) {
        token.push_back(char(c));
        c = src.Get();
    }
    return token;
}

// A non-negative decimal number, or -1 when the token is not one (or too big).
int64_t ToNumber(const std::string& token)
{
    // Allowing twelve digits at most keeps v below 10^12, far from int64 overflow; "1234567890123"
    // returns -1.
    if (token.empty() || token.size() > 12)
        return -1;
    int64_t v = 0;
    for (char ch : token) {
        if (ch < '0' || ch > '9')
            return -1;
        v = v * 10 + (ch - '0');
    }
    return v;
}

// Next token that is not a comment; comments go to |comments| when given.
std::string NextValue(CharSource& src, std::vector<std::string>* comments)
{
    // Comments are stored without the leading '#', already trimmed by NextToken.
    for (;;) {
        std::string t = NextToken(src);
        if (t.empty() || t[0] != '#')
            return t;
        if (comments)
            comments->push_back(t.substr(1));
    }
}

uint8_t Scale(int64_t v, int64_t max)
{
    // Values at or above max map to full intensity, so out-of-range text samples saturate instead
    // of wrapping.
    if (v >= max)
        return 255;
    return ScaleTo8(uint64_t(v), uint64_t(max));
}

} // namespace

bool IsPnm(TStream& stream)
{
    // The position is restored before returning, whether or not detection succeeds.
    const int64_t start = stream.Position();
    bool result = false;
    {
        CharSource src(stream, kDetectLimit);
        std::string magic;
        int tokens = 0;
        auto value = [&]() -> std::string {
            // Comment tokens also count, so a header with more comments than the cap before its
            // numbers is not detected.
            while (tokens < kDetectTokens) {
                std::string t = NextToken(src);
                ++tokens;
                if (t.empty() || t[0] != '#')
                    return t;
            }
            return {};
        };
        magic = value();
        // Only "P1" to "P6" qualify, and then width and height must both parse as positive
        // numbers.
        if (magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
            const int64_t w = ToNumber(value());
            const int64_t h = ToNumber(value());
            result = w > 0 && h > 0;
        }
    }
    stream.Seek(start);
    return result;
}

// The header is parsed first and fills params, including PxmComments, before any check. With
// preview set, the function returns after the header checks without allocating the bitmap.
void ReadPnm(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview, ProgressRecord& progress)
{
    params.PxmComments.clear();
    CharSource src(stream);
    const std::string magic = NextValue(src, &params.PxmComments);
    const int64_t width = ToNumber(NextValue(src, &params.PxmComments));
    const int64_t height = ToNumber(NextValue(src, &params.PxmComments));
    // P1 and P4 have no maxval token, so maxValue stays 1.
    const bool bilevel = magic == "P1" || magic == "P4";
    int64_t maxValue = 1;
    if (!bilevel)
        maxValue = ToNumber(NextValue(src, &params.PxmComments));

    if (width <= 0 || height <= 0) {
        progress.Fail("invalid image size in the PNM header");
        return;
    }
    params.FreeColorMap();
    // Sizes larger than int32 can hold are clamped when stored in params.
    params.Width = static_cast<int32_t>(std::min<int64_t>(width, std::numeric_limits<int32_t>::max()));
    params.Height = static_cast<int32_t>(std::min<int64_t>(height, std::numeric_limits<int32_t>::max()));
    params.DpiX = params.DpiY = ScreenDpi();
    progress.SetRows(height);

    // The size goes into params and the row count into progress before the magic is checked.
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
        progress.Fail("not a PBM, PGM or PPM file");
        return;
    }
    const char kind = magic[1];
    // Non-bilevel input is always stored as 8-bit, whatever the maxval.
    params.BitsPerSample = bilevel ? 1 : 8;
    params.SamplesPerPixel = (kind == '3' || kind == '6') ? 3 : 1;
    if (!bilevel && (maxValue <= 0 || maxValue > kMaxSampleValue)) {
        progress.Fail("invalid maximum sample value in the PNM header");
        return;
    }
    if (preview)
        return;
    // What the rest of the file can hold: raw rows exactly their bytes, text
    // at least one character a sample.
    const uint64_t avail = uint64_t(stream.Remaining()) + src.Buffered();
    const bool wideSamples = maxValue > 255;
    // Example: P6 with width 4 and maxval 1000 needs 4*3*2 = 24 bytes a row; P4 with width 10
    // needs (10+7)/8 = 2.
    const uint64_t rawRow = kind == '4' ? (uint64_t(width) + 7) / 8
                                        : uint64_t(width) * (kind == '6' ? 3 : 1) * (wideSamples ? 2 : 1);
    // Raw formats bound pixels by the whole rows the data can fill; text formats assume at least
    // one character a sample, so P3 gets avail/3 + 1.
    const uint64_t mostPixels = kind >= '4' ? PixelsInRows(avail, rawRow, uint64_t(width)) : avail / (kind == '3' ? 3 : 1) + 1;
    if (!progress.AllowData(width, height, mostPixels))
        return;
    // Every non-bilevel variant, gray included, decodes to 24-bit pixels.
    if (!bitmap.Allocate(int32_t(width), int32_t(height), bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        progress.Fail("out of memory");
        return;
    }

    const int32_t w = bitmap.Width();
    const int32_t h = bitmap.Height();
    const bool wide = maxValue > 255; // two bytes a sample, most significant first
    const size_t rawBytes = kind == '4' ? size_t(w + 7) / 8
                          : size_t(w) * (kind == '6' ? 3 : 1) * (wide ? 2 : 1);
    std::vector<uint8_t> raw;
    // P4 rows go straight into the bitmap; only P5 and P6 need a staging buffer.
    if (kind >= '4')
        raw.resize(rawBytes);
    bool truncated = false;

    // The loop ends after the first short row, leaving later rows as allocated.
    for (int32_t y = 0; y < h && !truncated; ++y) {
        if (!progress.Row(y))
            return;
        uint8_t* row = bitmap.ScanLine(y);
        switch (kind) {
        case '1': {
            // "0" is white (a 1 bit), "1" black; other characters are ignored.
            for (int32_t x = 0; x < w;) {
                const int c = src.Get();
                if (c < 0) {
                    truncated = true;
                    break;
                }
                // Bits fill from the most significant end: x = 9 sets bit 0x40 of byte 1.
                if (c == '0')
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                if (c == '0' || c == '1')
                    ++x;
            }
            break;
        }
        case '2':
        case '3': {
            const int channels = kind == '3' ? 3 : 1;
            for (int32_t x = 0; x < w && !truncated; ++x) {
                uint8_t v[3];
                for (int c = 0; c < channels; ++c) {
                    const std::string t = NextValue(src, nullptr);
                    if (t.empty()) {
                        truncated = true;
                        break;
                    }
                    const int64_t n = ToNumber(t);
                    // A sample that is not a number counts as 0 instead of ending the row.
                    v[c] = Scale(n < 0 ? 0 : n, maxValue);
                }
                if (truncated)
                    break;
                // Bitmap pixels are stored blue, green, red, so the file's first sample (red) goes
                // to p[2].
                uint8_t* p = row + 3 * size_t(x);
                if (channels == 1) {
                    p[0] = p[1] = p[2] = v[0];
                } else {
                    p[0] = v[2];
                    p[1] = v[1];
                    p[2] = v[0];
                }
            }
            break;
        }
        case '4': {
            // The raw row is read straight into the scan line and inverted after the loop.
            const size_t got = src.Read(row, rawBytes);
            truncated = got < rawBytes;
            break;
        }
        default: { // P5, P6
            const size_t got = src.Read(raw.data(), rawBytes);
            if (got < rawBytes) {
                truncated = true;
                // A short row is zero-padded so the conversion below works only on defined bytes.
                std::fill(raw.begin() + std::ptrdiff_t(got), raw.end(), uint8_t(0));
            }
            const int channels = kind == '6' ? 3 : 1;
            const size_t samples = size_t(w) * size_t(channels);
            // Wide samples are narrowed in place (sample i is read from 2i
            // before index i is written); other depths are rescaled to 0..255.
            if (wide || maxValue != 255) {
                // This pass is skipped for maxval 255, where the bytes already span 0..255.
                for (size_t i = 0; i < samples; ++i) {
                    const int64_t s = wide ? int64_t(LoadU16BE(raw.data() + 2 * i)) : raw[i];
                    raw[i] = Scale(s, maxValue);
                }
            }
            if (channels == 1) {
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t* p = row + 3 * size_t(x);
                    p[0] = p[1] = p[2] = raw[size_t(x)];
                }
            } else {
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t* p = row + 3 * size_t(x);
                    const uint8_t* s = raw.data() + 3 * size_t(x);
                    p[0] = s[2];
                    p[1] = s[1];
                    p[2] = s[0];
                }
            }
            break;
        }
        }
    }
    // Runs over every row once reading stops, including rows a truncated file never reached.
    if (kind == '4') {
        // Raw bilevel data has 1 = black; the bitmap has 0 = black.
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            for (size_t i = 0; i < rawBytes; ++i)
                row[i] = uint8_t(~row[i]);
        }
    }
    // Truncation is reported after the inversion, so the rows that were read keep their correct
    // polarity.
    if (truncated)
        progress.Fail("the image data ends early");
}

namespace {

enum class PictureKind { BlackWhite, Gray, Colour };

// Whether a 24-bit picture holds only black and white, only grays, or colour.
PictureKind Classify(const TImageBitmap& bitmap)
{
    // Starts as black and white and is only ever demoted. Any value other than 0 or 255 makes it
    // gray, and any pixel whose three channels differ ends the scan as colour.
    PictureKind kind = PictureKind::BlackWhite;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* p = bitmap.ScanLine(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x, p += 3) {
            if (p[0] != p[1] || p[1] != p[2])
                return PictureKind::Colour;
            if (p[0] != 0 && p[0] != 255)
                kind = PictureKind::Gray;
        }
    }
    return kind;
}

} // namespace

void WritePnm(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress)
{
    // Delegates with Auto, so the written variant follows the picture's content.
    WritePnm(stream, bitmap, params, progress, TPnmTarget::Auto);
}

void WritePnm(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress,
              TPnmTarget target)
{
    if (bitmap.Empty()) {
        progress.Fail("there is no image to save");
        return;
    }
    std::string comments;
    for (const std::string& entry : params.PxmComments) {
        // A comment holding line breaks is written as several comment lines.
        size_t start = 0;
        // The "<=" lets an empty entry still produce one empty comment line; "a\r\nb" gives "# a"
        // and "# b", with the CRLF pair counted as one break.
        while (start <= entry.size()) {
            const size_t end = entry.find_first_of("\r\n", start);
            comments += "\n# " + entry.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
            if (end == std::string::npos)
                break;
            start = end + 1;
            if (start < entry.size() && entry[end] == '\r' && entry[start] == '\n')
                ++start;
        }
    }
    const int32_t w = bitmap.Width();
    const int32_t h = bitmap.Height();
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    const bool sourceBilevel = bitmap.PixelFormat() == TPixelFormat::Bilevel1;
    if (!sourceBilevel && bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        progress.Fail("unsupported pixel format");
        return;
    }
    // A bilevel bitmap always goes to P4. Otherwise the params decide, and with a Gray or Bilevel
    // target a 24-bit picture is converted to match them without classification.
    bool toP4 = sourceBilevel || (params.BitsPerSample == 1 && params.SamplesPerPixel == 1);
    bool toP5 = !toP4 && params.BitsPerSample == 8 && params.SamplesPerPixel == 1;
    // In Auto, a picture declared 1-bit keeps P4 only if it is truly black and white, falls to P5
    // if gray, and goes to P6 if coloured; 8-bit gray params likewise give P6 once colour appears.
    if (target == TPnmTarget::Auto && !sourceBilevel && (toP4 || toP5)) {
        const PictureKind kind = Classify(bitmap);
        toP4 = toP4 && kind == PictureKind::BlackWhite;
        toP5 = (toP5 || params.BitsPerSample == 1) && kind != PictureKind::Colour && !toP4;
    }
    std::string header;
    if (toP4)
        header = "P4 " + comments + size + "\n";
    else
        header = std::string(toP5 ? "P5 " : "P6 ") + comments + size + " 255\n";
    if (!stream.WriteString(header)) {
        progress.Fail("write error");
        return;
    }
    progress.SetRows(h);
    // P4 packs eight pixels a byte, with the leftmost pixel in the high bit.
    const size_t p4Bytes = size_t(w + 7) / 8;
    std::vector<uint8_t> out(toP4 ? p4Bytes : size_t(w) * (toP5 ? 1 : 3));
    // Clears the padding bits of the last byte; for w = 10, 0xFF << 6 keeps 0xC0.
    const uint8_t tailMask = (w % 8) ? uint8_t(0xFF << (8 - w % 8)) : 0xFF;
    for (int32_t y = 0; y < h; ++y) {
        if (!progress.Row(y))
            return;
        const uint8_t* row = bitmap.ScanLine(y);
        if (toP4) {
            if (sourceBilevel) {
                // Bitmap 1 = white becomes file 1 = black by inverting whole bytes.
                for (size_t i = 0; i < p4Bytes; ++i)
                    out[i] = uint8_t(~row[i]);
            } else {
                // A colour source asked to be bilevel is thresholded at
                // mid-gray luminance (1 = black in the file).
                std::fill(out.begin(), out.end(), uint8_t(0));
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = row + 3 * size_t(x);
                    // Weights are 21 red, 71 green and 8 blue, with p[2] as red; pure red gives
                    // 21*255/100 = 53, below 128, so it becomes black.
                    const int lum = (21 * p[2] + 71 * p[1] + 8 * p[0]) / 100;
                    if (lum < 128)
                        out[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
                }
            }
            out[p4Bytes - 1] &= tailMask;
        } else if (toP5) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = row + 3 * size_t(x);
                // Uses the same luminance as the threshold, written as an 8-bit gray level.
                out[size_t(x)] = uint8_t((21 * p[2] + 71 * p[1] + 8 * p[0]) / 100);
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = row + 3 * size_t(x);
                uint8_t* d = out.data() + 3 * size_t(x);
                // Swaps back to red, green, blue file order.
                d[0] = p[2];
                d[1] = p[1];
                d[2] = p[0];
            }
        }
        // Each row is written whole; a failed write stops the save, and the rows already written
        // stay in the stream.
        if (!stream.WriteAll(out.data(), out.size())) {
            progress.Fail("write error");
            return;
        }
    }
}

} // namespace vt
