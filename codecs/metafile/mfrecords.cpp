/*
 * Turns a WMF or EMF byte stream into a TMetaDocument: a flat list of TMetaCommand records (ints,
 * reals, colour, text, face and decoded bitmap) plus the picture's geometry, which the painter
 * later plays. ParseMetafile clears the document, tests for EMF before WMF and runs one Parser
 * pass, where WmfRecord or EmfRecord turns each record into commands appended through Push. For
 * WMF, Push also follows the window the way the player will (TrackWindow) and Extend gathers the
 * drawn extent, which after the loop sets the picture box, view range and natural size. Embedded
 * DIBs are decoded to 24-bit bitmaps by DecodeDib under the per-bitmap, total-pixel and
 * record-count limits of TMetaLimits.
 */
#include "mfrecords.h"

#include "imageio/params.h"
#include "imageio/stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u; // " EMF"
// Sizes of the optional placeable header and of the standard WMF header (nine 16-bit words, the
// value IsWmf requires); a placeable file must hold both.
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr size_t kEmfHeaderMin = 88;
// Upper bound on WMF object slots; NewSlot returns -1 beyond it, and the create record is then
// dropped.
constexpr int kMaxWmfObjects = 65535;

// The 16-bit value is reinterpreted as signed, so 0xFFFF reads as -1; WMF coordinates are signed
// words.
inline int16_t S16(TByteReader& r) { return int16_t(r.U16LE()); }
inline int32_t S32(TByteReader& r) { return int32_t(r.U32LE()); }
// Copies the bits so the 32-bit IEEE float is read without breaking aliasing rules.
inline float F32(TByteReader& r)
{
    const uint32_t bits = r.U32LE();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// COLORREF: red, green, blue, flags.
TRGB ColorRef(TByteReader& r)
{
    // The low byte is red, the next green, the third blue; the top byte is ignored.
    const uint32_t v = r.U32LE();
    return MakeRGB(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16));
}

TMetaCommand Cmd(MetaOp op, int64_t index = 0) { TMetaCommand c; c.op = op; c.index = index; return c; }

// Numbers a text of |n| UTF-16 units or bytes holds, trimmed at a zero.
std::u16string Utf16(const uint8_t* p, size_t units)
{
    // p must hold 2 * units bytes; each pair is read low byte first into one UTF-16 unit.
    std::u16string s;
    s.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = char16_t(p[2 * i] | p[2 * i + 1] << 8);
        s.push_back(c);
    }
    return s;
}

// Bytes of an 8-bit text as Windows-1252 (close enough for the ANSI records).
std::u16string Ansi(const uint8_t* p, size_t n)
{
    static const char16_t k80[32] = {0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F,
                                     0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
    std::u16string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i)
        s.push_back(p[i] >= 0x80 && p[i] < 0xA0 ? k80[p[i] - 0x80] : char16_t(p[i]));
    return s;
}

std::string FaceName(const uint8_t* p, size_t n, bool wide)
{
    std::string face;
    if (!p)
        return face;
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = wide ? unsigned(p[2 * i] | p[2 * i + 1] << 8) : p[i];
        if (c == 0)
            break;
        if (c < 0x80) {
            face.push_back(char(c));
        } else if (c < 0x800) {
            face.push_back(char(0xC0 | c >> 6));
            face.push_back(char(0x80 | (c & 0x3F)));
        } else {
            face.push_back(char(0xE0 | c >> 12));
            face.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            face.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return face;
}

// A run of |bits| ones starting at bit |shift|; Mask(10, 5) is 0x7C00, the red field of a 5-5-5
// pixel.
uint32_t Mask(int shift, int bits) { return ((1u << bits) - 1) << shift; }

// Scales a masked channel to 8 bits.
inline uint8_t Channel(uint32_t v, uint32_t mask)
{
    // A zero mask yields 0 for the channel; otherwise the loop below shifts value and mask down to
    // the mask's lowest set bit and scales by 255 / mask. With mask 0x7C00 the mask becomes 31, so
    // v 0x7C00 gives 255 and v 0x4000 gives 16 * 255 / 31 = 131.
    if (!mask)
        return 0;
    int shift = 0;
    while (!(mask & 1)) { mask >>= 1; v >>= 1; ++shift; }
    v &= mask;
    return uint8_t(mask >= 255 ? v * 255 / mask : v * 255 / mask);
}

// Where the bits of a packed DIB start: after the header, the bit-field
// masks and the colour table. 0 when the header does not fit.
size_t DibBitsOffset(const uint8_t* dib, size_t n)
{
    // A 12-byte core header holds the bit count at offset 10 and uses 3-byte palette entries; any
    // other header is read with the bit count at 14, compression at 16 and colours used at 32,
    // with 4-byte entries. Up to 8 bits there is a palette of |used| or 2^bits entries; bit-field
    // compression adds three masks. A 40-byte 8-bit header with used 0 gives 40 + 256 * 4 = 1064;
    // a core 1-bit header gives 12 + 2 * 3 = 18.
    TByteReader h(dib, n);
    const uint32_t hs = h.U32LE();
    uint16_t bc = 0;
    uint32_t used = 0, comp = 0;
    if (hs == 12) {
        h.Skip(6);
        bc = h.U16LE();
    } else {
        h.Skip(10);
        bc = h.U16LE();
        comp = h.U32LE();
        h.Skip(12);
        used = h.U32LE();
    }
    const size_t entries = bc <= 8 ? (used && used < (1u << bc) ? used : (1u << bc)) : (comp == 3 ? 3 : 0);
    const size_t off = size_t(hs) + entries * (hs == 12 ? 3 : 4);
    if (!h.ok() || hs < 12 || hs > n || off > n)
        return 0;
    return off;
}

} // namespace

// Decodes an uncompressed or bit-field DIB into an Rgb24 bitmap; |info| holds the header and
// colour table, |bits| the pixel rows. False on a header it does not read, an unsupported depth or
// compression, a bitmap over |maxPixels|, or bits too short for even one row.
bool DecodeDib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize, TImageBitmap& out,
               uint64_t maxPixels)
{
    TByteReader r(info, infoSize);
    const uint32_t headerSize = r.U32LE();
    int64_t width = 0, height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0, used = 0;
    size_t paletteEntry = 4;
    // The core header stores an unsigned 16-bit width and a signed height; the bitmap header
    // stores both as signed 32-bit values.
    if (headerSize == 12) {
        width = r.U16LE();
        height = int16_t(r.U16LE());
        r.U16LE();
        bitCount = r.U16LE();
        paletteEntry = 3;
    } else if (headerSize >= 40 && headerSize <= infoSize) {
        width = S32(r);
        height = S32(r);
        r.U16LE();
        bitCount = r.U16LE();
        compression = r.U32LE();
        r.Skip(12);
        used = r.U32LE();
    } else {
        return false;
    }
    // INT32_MIN is refused because std::abs could not make it positive.
    if (!r.ok() || width <= 0 || height == 0 || height == INT32_MIN)
        return false;
    // A negative height marks rows stored top first; otherwise the first stored row is the bottom
    // one.
    const bool topDown = height < 0;
    height = std::abs(height);
    if (uint64_t(width) * uint64_t(height) > maxPixels)
        return false;
    uint32_t masks[3] = {0, 0, 0};
    // Bit-field masks are read as three 32-bit words from offset 40, right after a 40-byte header.
    if (compression == 3 && (bitCount == 16 || bitCount == 32)) { // BI_BITFIELDS
        TByteReader m(info, infoSize);
        m.Seek(headerSize == 40 ? 40 : 40);
        for (uint32_t& mk : masks)
            mk = m.U32LE();
        if (!m.ok())
            return false;
    } else if (compression != 0) {
        return false; // compressed bitmaps are not drawn
    } else if (bitCount == 16) {
        // Without bit-fields, 16-bit pixels are taken as 5-5-5 and 32-bit pixels as 8-8-8 with the
        // top byte unused.
        masks[0] = Mask(10, 5), masks[1] = Mask(5, 5), masks[2] = Mask(0, 5);
    } else if (bitCount == 32) {
        masks[0] = Mask(16, 8), masks[1] = Mask(8, 8), masks[2] = Mask(0, 8);
    }
    std::vector<TRGB> palette;
    if (bitCount <= 8) {
        if (bitCount != 1 && bitCount != 4 && bitCount != 8)
            return false;
        // |used| counts the palette only when it is nonzero and no more than 2^bits; entries
        // reaching past |info| are dropped, then the palette is padded to 2^bits entries so every
        // pixel index below finds an entry.
        const size_t count = used && used <= (1u << bitCount) ? used : (1u << bitCount);
        const size_t offset = headerSize + (compression == 3 ? 12 : 0);
        for (size_t i = 0; i < count; ++i) {
            const size_t o = offset + i * paletteEntry;
            if (o > infoSize || infoSize - o < 3)
                break;
            palette.push_back(TRGB{info[o], info[o + 1], info[o + 2]});
        }
        palette.resize(size_t(1) << bitCount);
    } else if (bitCount != 16 && bitCount != 24 && bitCount != 32) {
        return false;
    }
    // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 =
    // 8 words, so 32 bytes a row.
    const uint64_t stride = ((uint64_t(width) * bitCount + 31) / 32) * 4;
    if (!bits || stride * uint64_t(height) > bitsSize) {
        // Files often store fewer rows than declared; draw the rows present.
        if (!bits || stride == 0 || bitsSize / stride == 0)
            return false;
    }
    // Only whole rows present are decoded; with height 100, stride 32 and 1600 bytes of bits, 50
    // rows are filled and the rest stay as Allocate left them.
    const int64_t rowsPresent = std::min<int64_t>(height, int64_t(bitsSize / stride));
    if (!out.Allocate(int32_t(width), int32_t(height), TPixelFormat::Rgb24))
        return false;
    for (int64_t row = 0; row < rowsPresent; ++row) {
        const uint8_t* s = bits + size_t(row) * stride;
        uint8_t* d = out.ScanLine(int32_t(topDown ? row : height - 1 - row));
        for (int64_t x = 0; x < width; ++x) {
            TRGB c{};
            switch (bitCount) {
            // At 1 bit the leftmost pixel is the byte's top bit; at 4 bits the high nibble comes
            // first.
            case 1: c = palette[(s[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: c = palette[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
            case 8: c = palette[s[x]]; break;
            case 24: c = TRGB{s[x * 3], s[x * 3 + 1], s[x * 3 + 2]}; break;
            case 16: {
                const uint32_t v = uint32_t(s[x * 2] | s[x * 2 + 1] << 8);
                c = MakeRGB(Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]));
                break;
            }
            case 32: {
                const uint32_t v = uint32_t(s[x * 4]) | uint32_t(s[x * 4 + 1]) << 8 | uint32_t(s[x * 4 + 2]) << 16 |
                                   uint32_t(s[x * 4 + 3]) << 24;
                c = MakeRGB(Channel(v, masks[0]), Channel(v, masks[1]), Channel(v, masks[2]));
                break;
            }
            }
            // The output scan line is stored blue, green, red for each pixel.
            d[x * 3] = c.b;
            d[x * 3 + 1] = c.g;
            d[x * 3 + 2] = c.r;
        }
    }
    return true;
}

bool IsWmf(const uint8_t* data, size_t size)
{
    TByteReader r(data, size);
    const uint32_t key = r.U32LE();
    if (r.ok() && key == kPlaceableKey)
        return size >= kPlaceableSize + kWmfHeaderSize;
    r.Seek(0);
    const uint16_t type = r.U16LE(), headerSize = r.U16LE(), version = r.U16LE();
    return r.ok() && (type == 1 || type == 2) && headerSize == 9 && (version == 0x0100 || version == 0x0300);
}

bool IsEmf(const uint8_t* data, size_t size)
{
    TByteReader r(data, size);
    const uint32_t type = r.U32LE();
    r.Seek(40);
    const uint32_t sig = r.U32LE();
    return r.ok() && type == 1 && sig == kEmfSignature;
}

namespace {

class Parser {
public:
    Parser(const uint8_t* data, size_t size, TMetaDocument& doc, const TMetaLimits& limits)
        : data_(data), size_(size), doc_(doc), limits_(limits) {}

    bool Wmf(std::string* error);
    bool Emf(std::string* error);

private:
    void Push(TMetaCommand c)
    {
        if (!doc_.enhanced)
            TrackWindow(c);
        doc_.commands.push_back(std::move(c));
    }
    // Counts every record handled; once maxRecords is passed the record loops stop and what was
    // parsed so far is kept.
    bool Budget() { return ++records_ <= limits_.maxRecords; }
    std::shared_ptr<TImageBitmap> Dib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize);
    void Extend(int32_t x, int32_t y)
    {
        if (doc_.enhanced)
            return;
        if (win_.ex != 0 && win_.ey != 0)
            inWindow_.Add((x - win_.ox) / win_.ex, (y - win_.oy) / win_.ey);
        else
            beforeWindow_.Add(x - win_.ox, y - win_.oy);
    }
    // WMF: follows the window as the player will, so that the drawing's
    // extent is known relative to the window (which maps onto the output).
    void TrackWindow(const TMetaCommand& c);
    // WMF without placeable header: widens the picture to the drawing
    // where it reaches past the window.
    void FitWmfDrawing();
    // Placeable WMF whose records moved the window origin: shows the whole
    // drawing where it reaches past the window.
    void FitPlaceableDrawing();
    void PointsCmd(MetaOp op, const std::vector<int32_t>& pts)
    {
        TMetaCommand c = Cmd(op);
        c.ints = pts;
        for (size_t i = 0; i + 1 < pts.size(); i += 2)
            Extend(pts[i], pts[i + 1]);
        Push(std::move(c));
    }
    // WMF object table: a new object takes the lowest free slot.
    int64_t NewSlot()
    {
        // With slots [taken, free, taken] the new object gets index 1; the table grows only when
        // no slot is free.
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) { slots_[i] = true; return int64_t(i); }
        if (slots_.size() >= size_t(kMaxWmfObjects))
            return -1;
        slots_.push_back(true);
        return int64_t(slots_.size() - 1);
    }
    void WmfRecord(uint16_t function, TByteReader& r, size_t paramBytes);
    void PolyDraw(TByteReader& r, bool small);
    void EmfRecord(uint32_t type, TByteReader& r, const uint8_t* rec, size_t size);

    const uint8_t* data_;
    size_t size_;
    TMetaDocument& doc_;
    const TMetaLimits& limits_;
    size_t records_ = 0;
    uint64_t bitmapPixels_ = 0;
    std::vector<bool> slots_;
    // Set by the first SetWindowExt record; decides how the non-placeable picture box is found.
    bool haveWindowExt_ = false;
    // A placeable file's own records moved the window origin off the box's.
    bool movedOrigin_ = false;
    // Window origin and extent as TrackWindow follows them; a zero extent means none has been set
    // yet.
    struct Window {
        double ox = 0, oy = 0, ex = 0, ey = 0;
    };
    struct Box {
        // Starts inverted so that Empty() is true until the first Add.
        double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
        void Add(double x, double y)
        {
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        bool Empty() const { return minX > maxX; }
    };
    Window win_;
    std::vector<Window> savedWin_;
    // EMF: a path is being recorded (a closed figure then closes the path's
    // figure instead of drawing a line back).
    bool emfInPath_ = false;
    // The drawing in window units (0 to 1 across the window), and what was
    // drawn before the window had an extent, in logical units from its origin.
    Box inWindow_, beforeWindow_;
};

std::shared_ptr<TImageBitmap> Parser::Dib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize)
{
    if (bitmapPixels_ >= limits_.maxTotalBitmapPixels)
        return nullptr;
    auto bmp = std::make_shared<TImageBitmap>();
    const uint64_t allowed = std::min(limits_.maxBitmapPixels, limits_.maxTotalBitmapPixels - bitmapPixels_);
    if (!DecodeDib(info, infoSize, bits, bitsSize, *bmp, allowed))
        return nullptr;
    bitmapPixels_ += uint64_t(bmp->Width()) * uint64_t(bmp->Height());
    return bmp;
}

// ---------------------------------------------------------------------------
// WMF

bool Parser::Wmf(std::string* error)
{
    // Reads the optional placeable header, then the standard header, then each record, and finally
    // sets the picture box and natural size from the header or from the drawing.
    TByteReader r(data_, size_);
    size_t start = 0;
    bool placeable = false;
    if (r.U32LE() == kPlaceableKey) {
        r.U16LE(); // handle
        // The placeable box is four signed words (left, top, right, bottom) followed by logical
        // units per inch.
        const int16_t l = S16(r), t = S16(r), rt = S16(r), b = S16(r);
        const uint16_t inch = r.U16LE();
        if (!r.ok()) {
            if (error) *error = "the metafile header is cut short";
            return false;
        }
        doc_.left = l, doc_.top = t, doc_.right = rt, doc_.bottom = b;
        // The window starts as the box, so drawing measured before any window record is already
        // relative to it.
        win_ = Window{double(l), double(t), double(rt - l), double(b - t)};
        if (inch > 0) {
            // Natural size is the box at screen resolution: a box 2880 units wide at 1440 units
            // per inch is two inches, so twice ScreenDpi() pixels.
            doc_.naturalWidth = int32_t(int64_t(std::abs(rt - l)) * ScreenDpi() / inch);
            doc_.naturalHeight = int32_t(int64_t(std::abs(b - t)) * ScreenDpi() / inch);
        }
        placeable = true;
        start = kPlaceableSize;
    }
    r.Seek(start);
    // Standard header: type, header size in words, version (skipped), file size in words as a
    // 32-bit value, then the object count.
    const uint16_t type = r.U16LE(), headerWords = r.U16LE();
    r.U16LE();
    const uint32_t declaredWords = r.U32LE();
    const uint16_t objects = r.U16LE();
    if (!r.ok() || (type != 1 && type != 2) || headerWords < 9) {
        if (error) *error = "not a Windows metafile";
        return false;
    }
    // The object table starts with the header's slot count, all free; NewSlot may grow it up to
    // kMaxWmfObjects.
    slots_.assign(objects, false);
    r.Seek(start + size_t(headerWords) * 2);
    while (r.ok() && r.remaining() >= 6) {
        const size_t recStart = r.pos();
        const uint32_t words = r.U32LE();
        const uint16_t function = r.U16LE();
        // Each record starts with its size in 16-bit words (the 6-byte head included) and its
        // function; a zero function ends the file, and fewer than 3 words could not move the
        // reader forward.
        if (function == 0 || words < 3)
            break; // end of file (or a record that cannot advance)
        // A record reaching past the end means a cut file only when the header's own size also
        // exceeds the data: a header declaring 2000 bytes with 1000 present fails with that
        // message, while a header that fits just stops at the bad record.
        if (uint64_t(words) * 2 > size_ - recStart) {
            // A record past the end of a file shorter than its header says
            // is a damaged (cut) file; otherwise one bad record is cut off.
            if (uint64_t(declaredWords) * 2 > size_ - start) {
                if (error)
                    *error = "the metafile is cut short: " + std::to_string(size_ - start) + " of " +
                             std::to_string(uint64_t(declaredWords) * 2) + " bytes";
                return false;
            }
            break;
        }
        if (!Budget())
            break;
        // The parameter reader covers only this record's parameters, so a record that declares too
        // little can only fail its own reads.
        const size_t paramBytes = size_t(words) * 2 - 6;
        TByteReader params(data_ + recStart + 6, paramBytes);
        WmfRecord(function, params, paramBytes);
        r.Seek(recStart + size_t(words) * 2);
    }
    if (!placeable) {
        // Without a placeable header or window extent the box is the drawing itself: x drawn from
        // -50 to 150 gives a box 200 wide with view -0.25 to 0.75, so the drawing fills the
        // target.
        if (!haveWindowExt_ && !beforeWindow_.Empty()) {
            // No window extent: the picture is what is drawn, measured from
            // the window origin in force when it was drawn.
            const double most = INT32_MAX / 4;
            const double w = std::min(beforeWindow_.maxX - beforeWindow_.minX, most);
            const double h = std::min(beforeWindow_.maxY - beforeWindow_.minY, most);
            doc_.left = 0, doc_.top = 0, doc_.right = int32_t(w), doc_.bottom = int32_t(h);
            if (w > 0 && h > 0) {
                doc_.viewLeft = beforeWindow_.minX / w, doc_.viewTop = beforeWindow_.minY / h;
                doc_.viewRight = beforeWindow_.maxX / w, doc_.viewBottom = beforeWindow_.maxY / h;
            }
        }
        // Without a placeable header one logical unit is one pixel of natural size.
        doc_.naturalWidth = std::abs(doc_.right - doc_.left);
        doc_.naturalHeight = std::abs(doc_.bottom - doc_.top);
        if (haveWindowExt_)
            FitWmfDrawing();
    } else if (movedOrigin_) {
        FitPlaceableDrawing();
    }
    return true;
}

void Parser::FitPlaceableDrawing()
{
    // The box of the placeable header is the picture's size. A file that
    // then moves the window origin away from the box's corner (drawing in
    // coordinates that already count from it) would be shifted and cut off
    // at the frame; the drawing's own extent is shown instead, as other
    // players show it. A drawing inside the window keeps the window.
    const Box& d = inWindow_;
    // A degenerate or non-finite extent leaves the view as it was.
    if (d.Empty() || !std::isfinite(d.minX) || !std::isfinite(d.minY) || !std::isfinite(d.maxX) ||
        !std::isfinite(d.maxY) || d.maxX <= d.minX || d.maxY <= d.minY)
        return;
    if (d.minX >= 0 && d.minY >= 0 && d.maxX <= 1 && d.maxY <= 1)
        return;
    doc_.viewLeft = d.minX, doc_.viewTop = d.minY;
    doc_.viewRight = d.maxX, doc_.viewBottom = d.maxY;
}

void Parser::TrackWindow(const TMetaCommand& c)
{
    const auto& v = c.ints;
    switch (c.op) {
    case MetaOp::SetWindowOrg:
        win_.ox = v[0], win_.oy = v[1];
        // Set once any origin differs from the placeable box's corner and never cleared;
        // FitPlaceableDrawing then runs.
        movedOrigin_ = movedOrigin_ || win_.ox != doc_.left || win_.oy != doc_.top;
        break;
    case MetaOp::OffsetWindowOrg:
        win_.ox += v[0], win_.oy += v[1];
        movedOrigin_ = movedOrigin_ || win_.ox != doc_.left || win_.oy != doc_.top;
        break;
    case MetaOp::SetWindowExt:
        // Zero extents are ignored, as the player ignores them, which keeps the division in Extend
        // defined.
        if (v[0] && v[1]) win_.ex = v[0], win_.ey = v[1];
        break;
    case MetaOp::ScaleWindowExt:
        if (c.reals[0] && c.reals[1]) win_.ex *= c.reals[0], win_.ey *= c.reals[1];
        break;
    case MetaOp::SaveDC:
        if (savedWin_.size() < 10000) savedWin_.push_back(win_);
        break;
    case MetaOp::RestoreDC: {
        const int64_t n = c.index;
        size_t keep = 0;
        if (n < 0 && uint64_t(-n) <= savedWin_.size()) keep = savedWin_.size() - size_t(-n);
        else if (n > 0 && uint64_t(n) <= savedWin_.size()) keep = size_t(n) - 1;
        else break;
        win_ = savedWin_[keep];
        savedWin_.resize(keep);
        break;
    }
    default: break;
    }
}

void Parser::FitWmfDrawing()
{
    // Before its first extent the window is the one of the picture.
    Box all = inWindow_;
    const double ex = double(doc_.right) - doc_.left, ey = double(doc_.bottom) - doc_.top;
    if (!beforeWindow_.Empty() && ex != 0 && ey != 0) {
        all.Add(beforeWindow_.minX / ex, beforeWindow_.minY / ey);
        all.Add(beforeWindow_.maxX / ex, beforeWindow_.maxY / ey);
    }
    // Windows scaled out of all proportion give no usable extent.
    if (all.Empty() || !std::isfinite(all.minX) || !std::isfinite(all.minY) || !std::isfinite(all.maxX) ||
        !std::isfinite(all.maxY))
        return;
    // Adding the corners (0, 0) and (1, 1) keeps the whole window in view, so fitting only ever
    // widens it.
    all.Add(0, 0);
    all.Add(1, 1);
    doc_.viewLeft = all.minX, doc_.viewTop = all.minY;
    doc_.viewRight = all.maxX, doc_.viewBottom = all.maxY;
    // Natural size grows with the view: a natural width of 1000 with a view from -0.2 to 1.0 (span
    // 1.2) becomes 1200, clamped to INT32_MAX / 4.
    const auto grown = [](int32_t natural, double span) {
        const double v = std::round(double(natural) * span);
        return int32_t(std::isfinite(v) ? std::clamp(v, 0.0, double(INT32_MAX / 4)) : double(INT32_MAX / 4));
    };
    doc_.naturalWidth = grown(doc_.naturalWidth, all.maxX - all.minX);
    doc_.naturalHeight = grown(doc_.naturalHeight, all.maxY - all.minY);
}

void Parser::WmfRecord(uint16_t function, TByteReader& r, size_t paramBytes)
{
    // WMF point records store y before x; only MoveTo and LineTo count toward the drawn extent,
    // the other uses are window and viewport settings.
    auto pointYX = [&](MetaOp op) {
        const int16_t y = S16(r), x = S16(r);
        if (!r.ok()) return;
        TMetaCommand c = Cmd(op);
        c.ints = {x, y};
        if (op == MetaOp::LineTo || op == MetaOp::MoveTo) Extend(x, y);
        Push(std::move(c));
    };
    // Rectangles are stored bottom, right, top, left.
    auto rect = [&](TMetaCommand& c, bool drawn = true) {
        const int16_t b = S16(r), rt = S16(r), t = S16(r), l = S16(r);
        c.ints.insert(c.ints.end(), {l, t, rt, b});
        if (drawn)
            Extend(l, t), Extend(rt, b);
    };
    switch (function) {
    case 0x020B: pointYX(MetaOp::SetWindowOrg); break;
    case 0x020C: {
        const int16_t y = S16(r), x = S16(r);
        if (!r.ok()) break;
        // The first extent fixes the picture box only when the box is still empty (no placeable
        // header or a zero-size one).
        if (!haveWindowExt_) {
            haveWindowExt_ = true;
            if (doc_.right == doc_.left && doc_.bottom == doc_.top)
                doc_.right = doc_.left + x, doc_.bottom = doc_.top + y;
        }
        TMetaCommand c = Cmd(MetaOp::SetWindowExt);
        c.ints = {x, y};
        Push(std::move(c));
        break;
    }
    case 0x020D: pointYX(MetaOp::SetViewportOrg); break;
    case 0x020E: pointYX(MetaOp::SetViewportExt); break;
    case 0x020F: pointYX(MetaOp::OffsetWindowOrg); break;
    case 0x0211: pointYX(MetaOp::OffsetViewportOrg); break;
    case 0x0410:
    case 0x0412: {
        // Parameters come as y denominator, y numerator, x denominator, x numerator; a zero
        // denominator drops the record, and xn 2 over xd 1 scales the x extent by 2.0.
        const int16_t yd = S16(r), yn = S16(r), xd = S16(r), xn = S16(r);
        if (!r.ok() || !xd || !yd) break;
        TMetaCommand c = Cmd(function == 0x0410 ? MetaOp::ScaleWindowExt : MetaOp::ScaleViewportExt);
        c.reals = {double(xn) / xd, double(yn) / yd};
        Push(std::move(c));
        break;
    }
    case 0x0103: Push(Cmd(MetaOp::SetMapMode, r.U16LE())); break;
    case 0x0102: Push(Cmd(MetaOp::SetBkMode, r.U16LE())); break;
    case 0x0106: Push(Cmd(MetaOp::SetPolyFillMode, r.U16LE())); break;
    case 0x012E: Push(Cmd(MetaOp::SetTextAlign, r.U16LE())); break;
    case 0x0209:
    case 0x0201: {
        TMetaCommand c = Cmd(function == 0x0209 ? MetaOp::SetTextColor : MetaOp::SetBkColor);
        c.color = ColorRef(r);
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 0x001E: Push(Cmd(MetaOp::SaveDC)); break;
    // The index stays signed: negative counts back from the newest saved state, positive names a
    // state from the oldest.
    case 0x0127: Push(Cmd(MetaOp::RestoreDC, S16(r))); break;
    case 0x0214: pointYX(MetaOp::MoveTo); break;
    case 0x0213: pointYX(MetaOp::LineTo); break;
    case 0x0415:
    case 0x0416: {
        TMetaCommand c = Cmd(function == 0x0416 ? MetaOp::IntersectClip : MetaOp::ExcludeClip);
        rect(c, false);
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 0x041B:
    case 0x0418: {
        TMetaCommand c = Cmd(function == 0x041B ? MetaOp::Rectangle : MetaOp::Ellipse);
        rect(c);
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 0x061C: {
        // The corner size precedes the rectangle in the record but is appended after it, where the
        // player reads its width and height.
        const int16_t h = S16(r), w = S16(r);
        TMetaCommand c = Cmd(MetaOp::RoundRect);
        rect(c);
        c.ints.insert(c.ints.end(), {w, h});
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 0x0817:
    case 0x081A:
    case 0x0830: {
        // The end point precedes the start point in the record; the command holds rectangle,
        // start, end.
        const int16_t ye = S16(r), xe = S16(r), ys = S16(r), xs = S16(r);
        TMetaCommand c = Cmd(function == 0x0817 ? MetaOp::Arc : function == 0x081A ? MetaOp::Pie : MetaOp::Chord);
        rect(c);
        c.ints.insert(c.ints.end(), {xs, ys, xe, ye});
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 0x041F: {
        TMetaCommand c = Cmd(MetaOp::SetPixel);
        c.color = ColorRef(r);
        const int16_t y = S16(r), x = S16(r);
        c.ints = {x, y};
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 0x0324:
    case 0x0325: {
        const uint16_t n = r.U16LE();
        // Each point is two words, so n points need 4 * n bytes.
        if (!r.ok() || size_t(n) * 4 > r.remaining()) break;
        std::vector<int32_t> pts;
        pts.reserve(size_t(n) * 2);
        for (uint32_t i = 0; i < uint32_t(n) * 2; ++i)
            pts.push_back(S16(r));
        PointsCmd(function == 0x0324 ? MetaOp::Polygon : MetaOp::Polyline, pts);
        break;
    }
    case 0x0538: {
        const uint16_t polys = r.U16LE();
        // The command holds the polygon counts first and the coordinates after them, with the
        // polygon count as its index, the layout the player walks.
        if (!r.ok() || size_t(polys) * 2 > r.remaining()) break;
        std::vector<int32_t> counts;
        size_t total = 0;
        for (uint16_t i = 0; i < polys; ++i) {
            counts.push_back(r.U16LE());
            total += size_t(counts.back());
        }
        if (total * 4 > r.remaining()) break;
        TMetaCommand c = Cmd(MetaOp::PolyPolygon, polys);
        c.ints = counts;
        for (size_t i = 0; i < total * 2; ++i)
            c.ints.push_back(S16(r));
        // Extent is measured from the coordinates only, past the counts.
        for (size_t i = counts.size(); i + 1 < c.ints.size(); i += 2)
            Extend(c.ints[i], c.ints[i + 1]);
        Push(std::move(c));
        break;
    }
    case 0x0521: { // TEXTOUT: count, string (even length), y, x
        const uint16_t n = r.U16LE();
        const uint8_t* s = r.Bytes(n);
        // The string is padded to an even byte count before the y and x words.
        r.Skip(n & 1);
        const int16_t y = S16(r), x = S16(r);
        if (!r.ok() || !s) break;
        TMetaCommand c = Cmd(MetaOp::Text);
        c.ints = {x, y, 0, 0, 0, 0, 0};
        c.text = Ansi(s, n);
        Extend(x, y);
        Push(std::move(c));
        break;
    }
    case 0x0A32: { // EXTTEXTOUT: y, x, count, options, [rect], string
        const int16_t y = S16(r), x = S16(r);
        const uint16_t n = r.U16LE(), options = r.U16LE();
        int16_t rc[4] = {0, 0, 0, 0};
        // The clipping rectangle is present only when the opaque or clipped option is set;
        // otherwise zeros are stored and the player skips it.
        if (options & 0x0006) // ETO_OPAQUE | ETO_CLIPPED
            for (int16_t& v : rc) v = S16(r);
        const uint8_t* s = r.Bytes(n);
        if (!r.ok() || !s) break;
        TMetaCommand c = Cmd(MetaOp::Text);
        c.ints = {x, y, options, rc[0], rc[1], rc[2], rc[3]};
        c.text = Ansi(s, n);
        Extend(x, y);
        Push(std::move(c));
        break;
    }
    case 0x012D: Push(Cmd(MetaOp::SelectObject, r.U16LE())); break;
    case 0x01F0: {
        const uint16_t i = r.U16LE();
        // Freeing the slot lets NewSlot hand the same index to the next object, matching the
        // player which then overwrites that entry.
        if (i < slots_.size()) slots_[i] = false;
        Push(Cmd(MetaOp::DeleteObject, i));
        break;
    }
    case 0x02FA: { // CREATEPENINDIRECT: style, width (x, y), colour
        // The slot is taken before any parameter is read; index -1 means the table is full and the
        // record is dropped.
        TMetaCommand c = Cmd(MetaOp::CreatePen, NewSlot());
        const uint16_t style = r.U16LE();
        const int16_t width = S16(r);
        // The pen's y width is not used.
        S16(r);
        c.color = ColorRef(r);
        c.ints = {style, width};
        if (c.index >= 0) Push(std::move(c));
        break;
    }
    case 0x02FC: { // CREATEBRUSHINDIRECT: style, colour, hatch
        TMetaCommand c = Cmd(MetaOp::CreateBrush, NewSlot());
        const uint16_t style = r.U16LE();
        c.color = ColorRef(r);
        const uint16_t hatch = r.U16LE();
        c.ints = {style, hatch};
        if (c.index >= 0) Push(std::move(c));
        break;
    }
    case 0x0142: { // DIBCREATEPATTERNBRUSH: style, usage, DIB
        TMetaCommand c = Cmd(MetaOp::CreateBrush, NewSlot());
        r.U16LE();
        r.U16LE();
        // Style 3 marks a pattern brush; if the DIB cannot be located or decoded the brush becomes
        // style 0, which the player draws solid in the command's colour.
        c.ints = {3, 0}; // pattern
        const size_t n = r.remaining();
        const uint8_t* dib = r.Bytes(n);
        const size_t off = dib ? DibBitsOffset(dib, n) : 0;
        if (off)
            c.bitmap = Dib(dib, n, dib + off, n - off);
        if (!c.bitmap) c.ints = {0, 0};
        if (c.index >= 0) Push(std::move(c));
        break;
    }
    case 0x02FB: { // CREATEFONTINDIRECT
        TMetaCommand c = Cmd(MetaOp::CreateFont, NewSlot());
        const int16_t h = S16(r), w = S16(r), esc = S16(r);
        S16(r);
        const int16_t weight = S16(r);
        const uint8_t italic = r.U8(), underline = r.U8(), strike = r.U8();
        r.Skip(5);
        // The face name takes at most 32 bytes, fewer when the record is shorter.
        const size_t n = std::min<size_t>(32, r.remaining());
        c.face = FaceName(r.Bytes(n), n, false);
        c.ints = {h, w, esc, weight, italic, underline, strike};
        if (c.index >= 0) Push(std::move(c));
        break;
    }
    case 0x00F7: // CREATEPALETTE
    case 0x01F9: // CREATEPATTERNBRUSH (old bitmap form)
    case 0x06FF: { // CREATEREGION
        // These objects are not drawn but still take a slot, so the slots of later objects keep
        // their numbers.
        const int64_t slot = NewSlot();
        if (slot >= 0) Push(Cmd(MetaOp::CreateNull, slot));
        break;
    }
    case 0x061D: { // PATBLT: rop, height, width, y, x
        const uint32_t rop = r.U32LE();
        const int16_t h = S16(r), w = S16(r), y = S16(r), x = S16(r);
        TMetaCommand c = Cmd(MetaOp::PatBlt, rop);
        // Destination x, y, width, height; both corners count toward the extent.
        c.ints = {x, y, w, h};
        if (!r.ok()) break;
        Extend(x, y), Extend(x + w, y + h);
        Push(std::move(c));
        break;
    }
    case 0x0F43: // STRETCHDIB: rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
    case 0x0B41: // DIBSTRETCHBLT: rop, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
    case 0x0940: // DIBBITBLT: rop, ySrc, xSrc, height, width, yDest, xDest, DIB
    case 0x0D33: { // SETDIBTODEV: usage, scans, start, ySrc, xSrc, height, width, yDest, xDest, DIB
        // The four layouts are brought to one: destination x, y, width, height, then source x, y,
        // width, height; the records without a source size use the destination size.
        int32_t v[9] = {0};
        // The raster operation defaults to the value the player knows as kSrcCopy, used by the
        // record that carries none.
        uint32_t rop = 0x00CC0020;
        int16_t srcH = 0, srcW = 0, ySrc = 0, xSrc = 0, dH = 0, dW = 0, yD = 0, xD = 0;
        if (function == 0x0F43) {
            rop = r.U32LE();
            r.U16LE();
            srcH = S16(r), srcW = S16(r), ySrc = S16(r), xSrc = S16(r);
            dH = S16(r), dW = S16(r), yD = S16(r), xD = S16(r);
        } else if (function == 0x0B41) {
            rop = r.U32LE();
            srcH = S16(r), srcW = S16(r), ySrc = S16(r), xSrc = S16(r);
            dH = S16(r), dW = S16(r), yD = S16(r), xD = S16(r);
        } else if (function == 0x0940) {
            rop = r.U32LE();
            ySrc = S16(r), xSrc = S16(r), dH = S16(r), dW = S16(r), yD = S16(r), xD = S16(r);
            srcH = dH, srcW = dW;
        } else {
            r.U16LE();
            r.U16LE();
            r.U16LE();
            ySrc = S16(r), xSrc = S16(r), dH = S16(r), dW = S16(r), yD = S16(r), xD = S16(r);
            srcH = dH, srcW = dW;
        }
        if (!r.ok()) break;
        const size_t n = r.remaining();
        const uint8_t* dib = r.Bytes(n);
        TMetaCommand c;
        // Fewer than 12 bytes cannot hold a DIB header.
        if (!dib || n < 12) {
            // Without a bitmap the record paints the destination with the brush.
            c = Cmd(MetaOp::PatBlt, rop);
            c.ints = {xD, yD, dW, dH};
            Extend(xD, yD), Extend(xD + dW, yD + dH);
            Push(std::move(c));
            break;
        }
        const size_t off = DibBitsOffset(dib, n);
        if (!off) break;
        c = Cmd(MetaOp::Bitmap, rop);
        c.bitmap = Dib(dib, n, dib + off, n - off);
        if (!c.bitmap) break;
        v[0] = xD, v[1] = yD, v[2] = dW, v[3] = dH, v[4] = xSrc, v[5] = ySrc, v[6] = srcW, v[7] = srcH;
        c.ints.assign(v, v + 8);
        Extend(xD, yD), Extend(xD + dW, yD + dH);
        Push(std::move(c));
        break;
    }
    default:
        break; // records without visible effect (palettes, escapes, ...)
    }
    (void)paramBytes;
}

// ---------------------------------------------------------------------------
// EMF

bool Parser::Emf(std::string* error)
{
    TByteReader h(data_, size_);
    // Header: type, size, bounds in device pixels, frame in hundredths of a millimetre, and the
    // signature at 40; the reference device's size in pixels and millimetres is at 72.
    const uint32_t type = h.U32LE(), headerSize = h.U32LE();
    const int32_t bl = S32(h), bt = S32(h), br = S32(h), bb = S32(h);
    const int32_t fl = S32(h), ft = S32(h), fr = S32(h), fb = S32(h);
    const uint32_t sig = h.U32LE();
    h.Seek(72);
    const int32_t devW = S32(h), devH = S32(h), mmW = S32(h), mmH = S32(h);
    // The header size must be a multiple of 4 inside the file, since records follow at that
    // offset.
    if (!h.ok() || type != 1 || sig != kEmfSignature || headerSize < kEmfHeaderMin || headerSize > size_ ||
        (headerSize & 3)) {
        if (error) *error = "not an enhanced metafile";
        return false;
    }
    doc_.enhanced = true;
    // Reference-device pixels per 0.01 mm.
    const double kx = devW > 0 && mmW > 0 ? double(devW) / (mmW * 100.0) : ScreenDpi() / 2540.0;
    const double ky = devH > 0 && mmH > 0 ? double(devH) / (mmH * 100.0) : ScreenDpi() / 2540.0;
    doc_.pxPerMmX = kx * 100.0;
    doc_.pxPerMmY = ky * 100.0;
    if (fr > fl && fb > ft) {
        // The frame is kept in reference-device pixels: a frame 10000 hundredths wide becomes 400
        // pixels at that device.
        doc_.frameLeft = fl * kx, doc_.frameTop = ft * ky;
        doc_.frameRight = fr * kx, doc_.frameBottom = fb * ky;
        // Hundredths of a millimetre are coarser than pixels: when the
        // bounds (whole device pixels) agree with the frame, they place the
        // picture exactly.
        const double bw = double(br) - bl + 1, bh = double(bb) - bt + 1;
        if (br >= bl && bb >= bt && std::abs(bw - (doc_.frameRight - doc_.frameLeft)) <= 1.5 &&
            std::abs(bh - (doc_.frameBottom - doc_.frameTop)) <= 1.5 && std::abs(bl - doc_.frameLeft) <= 1 &&
            std::abs(bt - doc_.frameTop) <= 1) {
            doc_.frameLeft = bl, doc_.frameTop = bt, doc_.frameRight = bl + bw, doc_.frameBottom = bt + bh;
        }
        // Natural size is the frame at screen resolution: 2540 hundredths are one inch, so a frame
        // 5080 wide gives 192 pixels at 96 dpi.
        const auto pixels = [](int64_t hundredths) {
            return int32_t(std::min<int64_t>(std::llround(double(hundredths) * ScreenDpi() / 2540.0), INT32_MAX / 4));
        };
        doc_.naturalWidth = pixels(int64_t(fr) - fl);
        doc_.naturalHeight = pixels(int64_t(fb) - ft);
    } else {
        // No frame: fall back to the bounds, in device pixels.
        doc_.frameLeft = bl, doc_.frameTop = bt, doc_.frameRight = br, doc_.frameBottom = bb;
        doc_.naturalWidth = int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(br) - bl, 0), INT32_MAX / 4));
        doc_.naturalHeight = int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(bb) - bt, 0), INT32_MAX / 4));
    }
    size_t pos = headerSize;
    // Each record starts with its type and byte size; a size below 8, not a multiple of 4 or past
    // the end stops the walk, as do the record limit and the end-of-file type.
    while (size_ - pos >= 8) {
        TByteReader r(data_ + pos, size_ - pos);
        const uint32_t rtype = r.U32LE(), rsize = r.U32LE();
        if (rsize < 8 || (rsize & 3) || rsize > size_ - pos || !Budget())
            break;
        if (rtype == 14) // EOF
            break;
        // |body| holds the parameters past the 8-byte head, while |rec| and |size| cover the whole
        // record for offsets counted from its start.
        TByteReader body(data_ + pos + 8, rsize - 8);
        EmfRecord(rtype, body, data_ + pos, rsize);
        pos += rsize;
    }
    return true;
}

// POLYDRAW / POLYDRAW16: bounds, count, the points, then a type byte for
// each (move, line, or one of three Bezier points, with a flag that closes
// the figure). Played as the moves, lines and Bezier segments it stands
// for; a record with a broken type sequence draws nothing.
void Parser::PolyDraw(TByteReader& r, bool small)
{
    enum : uint8_t { kClose = 1, kLine = 2, kBezier = 4, kMove = 6 };
    r.Skip(16);
    const uint32_t n = r.U32LE();
    const size_t each = small ? 4 : 8;
    // Each point takes 4 or 8 bytes plus one type byte, so n must fit in the remaining bytes
    // divided by each + 1.
    if (!r.ok() || n == 0 || n > r.remaining() / (each + 1))
        return;
    std::vector<int32_t> pts(size_t(n) * 2);
    for (int32_t& v : pts)
        v = small ? int32_t(S16(r)) : S32(r);
    const uint8_t* types = r.Bytes(n);
    if (!r.ok() || !types)
        return;
    const auto kind = [&](uint32_t i) { return uint8_t(types[i] & ~kClose); };
    // The whole type sequence is checked before anything is emitted, so a bad record adds no
    // commands; Bezier points must come in groups of three.
    for (uint32_t i = 0; i < n; ++i) {
        if (kind(i) == kBezier) {
            if (i + 2 >= n || kind(i + 1) != kBezier || kind(i + 2) != kBezier)
                return;
            i += 2;
        } else if (kind(i) != kMove && kind(i) != kLine) {
            return;
        }
    }
    bool haveStart = false;
    int32_t startX = 0, startY = 0;
    for (uint32_t i = 0; i < n;) {
        const int32_t x = pts[2 * i], y = pts[2 * i + 1];
        uint32_t used = 1;
        if (kind(i) == kMove) {
            TMetaCommand c = Cmd(MetaOp::MoveTo);
            c.ints = {x, y};
            Push(std::move(c));
            haveStart = true, startX = x, startY = y;
        } else if (kind(i) == kLine) {
            PointsCmd(MetaOp::LineTo, {x, y});
        } else {
            used = 3;
            PointsCmd(MetaOp::PolyBezierTo, std::vector<int32_t>(pts.begin() + 2 * i, pts.begin() + 2 * (i + 3)));
        }
        i += used;
        // The close flag counts on the last point of a line or Bezier group; inside a path it
        // closes the figure, outside one it draws a line back to the last move, and on a move it
        // is ignored.
        if (!(types[i - 1] & kClose) || kind(i - used) == kMove)
            continue;
        if (emfInPath_)
            Push(Cmd(MetaOp::CloseFigure));
        else if (haveStart)
            PointsCmd(MetaOp::LineTo, {startX, startY});
    }
}

void Parser::EmfRecord(uint32_t type, TByteReader& r, const uint8_t* rec, size_t size)
{
    auto point = [&](MetaOp op) {
        const int32_t x = S32(r), y = S32(r);
        if (!r.ok()) return;
        TMetaCommand c = Cmd(op);
        c.ints = {x, y};
        Push(std::move(c));
    };
    auto rectl = [&](TMetaCommand& c) {
        const int32_t l = S32(r), t = S32(r), rt = S32(r), b = S32(r);
        c.ints.insert(c.ints.end(), {l, t, rt, b});
    };
    // Sub-range of the record given by an offset from its start and a size.
    auto range = [&](uint32_t off, uint32_t n) -> const uint8_t* {
        // The checks avoid overflow: off <= size first, then n <= size - off, so the sub-range
        // lies wholly inside the record.
        if (off > size || n > size - off) return nullptr;
        return rec + off;
    };
    auto points = [&](MetaOp op, bool small) {
        r.Skip(16); // bounds
        const uint32_t n = r.U32LE();
        const size_t each = small ? 4 : 8;
        // Coordinates are read as n pairs, 16-bit for the small forms and 32-bit otherwise.
        if (!r.ok() || n > r.remaining() / each) return;
        std::vector<int32_t> pts;
        pts.reserve(size_t(n) * 2);
        for (uint32_t i = 0; i < n * 2; ++i)
            pts.push_back(small ? int32_t(S16(r)) : S32(r));
        PointsCmd(op, pts);
    };
    auto polyPoly = [&](MetaOp op, bool small) {
        r.Skip(16);
        const uint32_t polys = r.U32LE(), total = r.U32LE();
        const size_t each = small ? 4 : 8;
        if (!r.ok() || polys > r.remaining() / 4) return;
        TMetaCommand c = Cmd(op, polys);
        uint64_t sum = 0;
        for (uint32_t i = 0; i < polys; ++i) {
            c.ints.push_back(int32_t(r.U32LE()));
            sum += uint32_t(c.ints.back());
        }
        // The counts must add up to the record's total, and all points must fit in what remains.
        if (!r.ok() || sum != total || total > r.remaining() / each) return;
        for (uint64_t i = 0; i < uint64_t(total) * 2; ++i)
            c.ints.push_back(small ? int32_t(S16(r)) : S32(r));
        Push(std::move(c));
    };
    switch (type) {
    // Types 2 to 8 use 32-bit coordinates, 85 to 91 the same shapes with 16-bit coordinates.
    case 2: points(MetaOp::PolyBezier, false); break;
    case 3: points(MetaOp::Polygon, false); break;
    case 4: points(MetaOp::Polyline, false); break;
    case 5: points(MetaOp::PolyBezierTo, false); break;
    case 6: points(MetaOp::PolylineTo, false); break;
    case 7: polyPoly(MetaOp::PolyPolyline, false); break;
    case 8: polyPoly(MetaOp::PolyPolygon, false); break;
    case 85: points(MetaOp::PolyBezier, true); break;
    case 86: points(MetaOp::Polygon, true); break;
    case 87: points(MetaOp::Polyline, true); break;
    case 88: points(MetaOp::PolyBezierTo, true); break;
    case 89: points(MetaOp::PolylineTo, true); break;
    case 90: polyPoly(MetaOp::PolyPolyline, true); break;
    case 91: polyPoly(MetaOp::PolyPolygon, true); break;
    case 9: point(MetaOp::SetWindowExt); break;
    case 10: point(MetaOp::SetWindowOrg); break;
    case 11: point(MetaOp::SetViewportExt); break;
    case 12: point(MetaOp::SetViewportOrg); break;
    case 15: { // SETPIXELV
        TMetaCommand c = Cmd(MetaOp::SetPixel);
        const int32_t x = S32(r), y = S32(r);
        c.color = ColorRef(r);
        c.ints = {x, y};
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 17: Push(Cmd(MetaOp::SetMapMode, r.U32LE())); break;
    case 18: Push(Cmd(MetaOp::SetBkMode, r.U32LE())); break;
    case 19: Push(Cmd(MetaOp::SetPolyFillMode, r.U32LE())); break;
    case 22: Push(Cmd(MetaOp::SetTextAlign, r.U32LE())); break;
    case 24:
    case 25: {
        TMetaCommand c = Cmd(type == 24 ? MetaOp::SetTextColor : MetaOp::SetBkColor);
        c.color = ColorRef(r);
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 27: point(MetaOp::MoveTo); break;
    case 54: point(MetaOp::LineTo); break;
    case 29:
    case 30: {
        TMetaCommand c = Cmd(type == 30 ? MetaOp::IntersectClip : MetaOp::ExcludeClip);
        rectl(c);
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 31:
    case 32: {
        // EMF gives x numerator, x denominator, y numerator, y denominator, an order unlike the
        // WMF record.
        const int32_t xn = S32(r), xd = S32(r), yn = S32(r), yd = S32(r);
        if (!r.ok() || !xd || !yd) break;
        TMetaCommand c = Cmd(type == 32 ? MetaOp::ScaleWindowExt : MetaOp::ScaleViewportExt);
        c.reals = {double(xn) / xd, double(yn) / yd};
        Push(std::move(c));
        break;
    }
    case 33: Push(Cmd(MetaOp::SaveDC)); break;
    case 34: Push(Cmd(MetaOp::RestoreDC, S32(r))); break;
    case 35:
    case 36: {
        TMetaCommand c = Cmd(type == 35 ? MetaOp::SetWorldTransform : MetaOp::ModifyWorldTransform);
        for (int i = 0; i < 6; ++i)
            c.reals.push_back(F32(r));
        // The modify record carries its mode after the six matrix elements.
        if (type == 36) c.index = r.U32LE();
        bool finite = true;
        // Elements that are not finite or reach 1e7 in size drop the record.
        for (double v : c.reals) finite = finite && std::isfinite(v) && std::abs(v) < 1e7;
        if (r.ok() && finite) Push(std::move(c));
        break;
    }
    case 37: Push(Cmd(MetaOp::SelectObject, r.U32LE())); break;
    case 40: Push(Cmd(MetaOp::DeleteObject, r.U32LE())); break;
    case 38: { // CREATEPEN: ih, style, width (x, y), colour
        // EMF records carry their own object index, so NewSlot is not used.
        TMetaCommand c = Cmd(MetaOp::CreatePen, r.U32LE());
        const uint32_t style = r.U32LE();
        const int32_t width = S32(r);
        S32(r);
        c.color = ColorRef(r);
        c.ints = {int32_t(style), width};
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 95: { // EXTCREATEPEN: ih, offBmi, cbBmi, offBits, cbBits, style, width, brush style, colour, hatch
        TMetaCommand c = Cmd(MetaOp::CreatePen, r.U32LE());
        // Skips the offsets and sizes of the pen's own bitmap.
        r.Skip(16);
        const uint32_t style = r.U32LE();
        const int32_t width = S32(r);
        const uint32_t brushStyle = r.U32LE();
        c.color = ColorRef(r);
        // A pen of the null brush draws nothing.
        c.ints = {int32_t(brushStyle == 1 ? 5 : style), width};
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 39: { // CREATEBRUSHINDIRECT: ih, style, colour, hatch
        TMetaCommand c = Cmd(MetaOp::CreateBrush, r.U32LE());
        const uint32_t style = r.U32LE();
        c.color = ColorRef(r);
        const uint32_t hatch = r.U32LE();
        c.ints = {int32_t(style), int32_t(hatch)};
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 93:
    case 94: { // CREATEMONOBRUSH / CREATEDIBPATTERNBRUSHPT: ih, usage, offBmi, cbBmi, offBits, cbBits
        TMetaCommand c = Cmd(MetaOp::CreateBrush, r.U32LE());
        r.U32LE();
        const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
        if (!r.ok()) break;
        const uint8_t* bmi = range(offBmi, cbBmi);
        const uint8_t* bits = range(offBits, cbBits);
        if (bmi && bits) c.bitmap = Dib(bmi, cbBmi, bits, cbBits);
        // Without a decoded bitmap the brush is drawn solid in this middle grey.
        c.ints = {c.bitmap ? 3 : 0, 0};
        c.color = MakeRGB(128, 128, 128);
        Push(std::move(c));
        break;
    }
    case 82: { // EXTCREATEFONTINDIRECTW: ih, LOGFONTW
        TMetaCommand c = Cmd(MetaOp::CreateFont, r.U32LE());
        const int32_t h = S32(r), w = S32(r), esc = S32(r);
        S32(r);
        const int32_t weight = S32(r);
        const uint8_t italic = r.U8(), underline = r.U8(), strike = r.U8();
        r.Skip(5);
        // At most 32 UTF-16 units, fewer when the record is shorter.
        const size_t n = std::min<size_t>(32, r.remaining() / 2);
        c.face = FaceName(r.Bytes(n * 2), n, true);
        c.ints = {h, w, esc, weight, italic, underline, strike};
        Push(std::move(c));
        break;
    }
    case 42:
    case 43: {
        TMetaCommand c = Cmd(type == 42 ? MetaOp::Ellipse : MetaOp::Rectangle);
        rectl(c);
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 44: {
        TMetaCommand c = Cmd(MetaOp::RoundRect);
        rectl(c);
        const int32_t w = S32(r), h = S32(r);
        c.ints.insert(c.ints.end(), {w, h});
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 45:
    case 46:
    case 47:
    case 55: {
        TMetaCommand c = Cmd(type == 45 ? MetaOp::Arc : type == 46 ? MetaOp::Chord : type == 47 ? MetaOp::Pie : MetaOp::ArcTo);
        rectl(c);
        for (int i = 0; i < 4; ++i)
            c.ints.push_back(S32(r));
        if (r.ok()) Push(std::move(c));
        break;
    }
    case 56: PolyDraw(r, false); break;
    case 92: PolyDraw(r, true); break;
    // emfInPath_ follows the path bracket so PolyDraw can close figures inside a path.
    case 59: Push(Cmd(MetaOp::BeginPath)), emfInPath_ = true; break;
    case 60: Push(Cmd(MetaOp::EndPath)), emfInPath_ = false; break;
    case 61: Push(Cmd(MetaOp::CloseFigure)); break;
    case 62: Push(Cmd(MetaOp::FillPath)); break;
    case 63: Push(Cmd(MetaOp::StrokeAndFillPath)); break;
    case 64: Push(Cmd(MetaOp::StrokePath)); break;
    case 68: Push(Cmd(MetaOp::AbortPath)), emfInPath_ = false; break;
    case 67: Push(Cmd(MetaOp::SelectClipPath, r.U32LE())); break;
    case 75: { // EXTSELECTCLIPRGN: cbRgnData, mode, RGNDATA (header of 32 bytes, rectangles)
        const uint32_t cb = r.U32LE(), mode = r.U32LE();
        if (!r.ok()) break;
        // Under 32 bytes there is no region data; copy mode 5 with no region then removes the
        // clip.
        if (cb < 32) {
            if (mode == 5) Push(Cmd(MetaOp::ResetClip)); // RGN_COPY of no region
            break;
        }
        // Skips the region header's size and type, reads the rectangle count, then skips the rest
        // of its 32 bytes.
        r.Skip(8);
        const uint32_t count = r.U32LE();
        r.Skip(20);
        if (!r.ok() || count > r.remaining() / 16) break;
        TMetaCommand c = Cmd(MetaOp::ClipRegion, mode);
        for (uint32_t i = 0; i < count * 4; ++i)
            c.ints.push_back(S32(r));
        Push(std::move(c));
        break;
    }
    case 83:
    case 84: { // EXTTEXTOUTA/W: bounds, graphics mode, scales, EMRTEXT
        r.Skip(16);
        r.U32LE();
        r.Skip(8);
        const int32_t x = S32(r), y = S32(r);
        const uint32_t n = r.U32LE(), off = r.U32LE(), options = r.U32LE();
        const int32_t l = S32(r), t = S32(r), rt = S32(r), b = S32(r);
        // The character count may not exceed the record size; the string must then lie inside the
        // record, two bytes a character for the wide form.
        if (!r.ok() || n > size) break;
        const uint8_t* s = range(off, type == 84 ? n * 2 : n);
        if (!s) break;
        TMetaCommand c = Cmd(MetaOp::Text);
        c.ints = {x, y, int32_t(options), l, t, rt, b};
        c.text = type == 84 ? Utf16(s, n) : Ansi(s, n);
        Push(std::move(c));
        break;
    }
    case 76:
    case 77: { // BITBLT / STRETCHBLT
        r.Skip(16);
        const int32_t xD = S32(r), yD = S32(r), cxD = S32(r), cyD = S32(r);
        const uint32_t rop = r.U32LE();
        const int32_t xS = S32(r), yS = S32(r);
        r.Skip(24 + 4 + 4); // source transform, background colour, usage
        const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
        int32_t cxS = cxD, cyS = cyD;
        if (type == 77) cxS = S32(r), cyS = S32(r);
        if (!r.ok()) break;
        // No bitmap info means the blit paints with the brush, as PatBlt does.
        if (cbBmi == 0) {
            TMetaCommand c = Cmd(MetaOp::PatBlt, rop);
            c.ints = {xD, yD, cxD, cyD};
            Push(std::move(c));
            break;
        }
        const uint8_t* bmi = range(offBmi, cbBmi);
        const uint8_t* bits = range(offBits, cbBits);
        if (!bmi || !bits) break;
        TMetaCommand c = Cmd(MetaOp::Bitmap, rop);
        c.bitmap = Dib(bmi, cbBmi, bits, cbBits);
        c.ints = {xD, yD, cxD, cyD, xS, yS, cxS, cyS};
        if (c.bitmap) Push(std::move(c));
        break;
    }
    case 80:
    case 81: { // SETDIBITSTODEVICE / STRETCHDIBITS
        r.Skip(16);
        // Setting bits to the device carries neither destination size nor raster operation: the
        // source size and kSrcCopy's value are used.
        const int32_t xD = S32(r), yD = S32(r), xS = S32(r), yS = S32(r), cxS = S32(r), cyS = S32(r);
        const uint32_t offBmi = r.U32LE(), cbBmi = r.U32LE(), offBits = r.U32LE(), cbBits = r.U32LE();
        r.U32LE(); // usage
        uint32_t rop = 0x00CC0020;
        int32_t cxD = cxS, cyD = cyS;
        if (type == 81) {
            rop = r.U32LE();
            cxD = S32(r), cyD = S32(r);
        }
        if (!r.ok()) break;
        const uint8_t* bmi = range(offBmi, cbBmi);
        const uint8_t* bits = range(offBits, cbBits);
        if (!bmi || !bits) break;
        TMetaCommand c = Cmd(MetaOp::Bitmap, rop);
        c.bitmap = Dib(bmi, cbBmi, bits, cbBits);
        c.ints = {xD, yD, cxD, cyD, xS, yS, cxS, cyS};
        if (c.bitmap) Push(std::move(c));
        break;
    }
    default:
        break; // comments, palettes, colour management and the like
    }
}

} // namespace

bool ParseMetafile(const uint8_t* data, size_t size, TMetaDocument& doc, std::string* error, const TMetaLimits& limits)
{
    // The document is cleared first, so a failed parse leaves it empty.
    doc = TMetaDocument();
    if (!data) {
        if (error) *error = "no data";
        return false;
    }
    Parser parser(data, size, doc, limits);
    // EMF is tested first, since its header is checked by its type and signature.
    if (IsEmf(data, size))
        return parser.Emf(error);
    if (IsWmf(data, size))
        return parser.Wmf(error);
    if (error) *error = "not a WMF or EMF file";
    return false;
}

} // namespace vt
