#include "j2k.h"

#include "imageio/bytes.h"
#include "imageio/numeric.h"
#include "imageio/colour.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include <openjpeg.h>

namespace vt {

namespace {

constexpr OPJ_SIZE_T kStreamBuffer = 65536;
constexpr int kMaxPrecision = 30;

// ---------------------------------------------------------------------------
// Library streams bound to the caller's stream.

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user)
{
    const size_t n = static_cast<TStream*>(user)->Read(buffer, count);
    return n ? n : OPJ_SIZE_T(-1); // -1 tells the library the data have ended
}

OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T count, void* user)
{
    return static_cast<TStream*>(user)->WriteAll(buffer, count) ? count : OPJ_SIZE_T(-1);
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user)
{
    auto* s = static_cast<TStream*>(user);
    const int64_t target = s->Position() + count;
    if (target < 0)
        return -1;
    // A skip past the end of an input is allowed; the next read then fails.
    if (!s->Seek(target))
        return -1;
    return count;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T position, void* user)
{
    return static_cast<TStream*>(user)->Seek(position) ? OPJ_TRUE : OPJ_FALSE;
}

struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

StreamPtr BindStream(TStream& stream, bool input)
{
    StreamPtr s(opj_stream_create(kStreamBuffer, input ? OPJ_TRUE : OPJ_FALSE));
    if (!s)
        return s;
    opj_stream_set_user_data(s.get(), &stream, nullptr);
    if (input) {
        opj_stream_set_read_function(s.get(), StreamRead);
        opj_stream_set_user_data_length(s.get(), OPJ_UINT64(std::max<int64_t>(stream.Remaining(), 0)));
    } else {
        opj_stream_set_write_function(s.get(), StreamWrite);
    }
    opj_stream_set_skip_function(s.get(), StreamSkip);
    opj_stream_set_seek_function(s.get(), StreamSeek);
    return s;
}

void OnError(const char* message, void* user)
{
    auto* progress = static_cast<ProgressRecord*>(user);
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    progress->Fail("JPEG 2000 error: " + text);
}

void OnQuiet(const char*, void*) {}

void InstallHandlers(opj_codec_t* codec, ProgressRecord& progress)
{
    opj_set_error_handler(codec, OnError, &progress);
    opj_set_warning_handler(codec, OnQuiet, nullptr);
    opj_set_info_handler(codec, OnQuiet, nullptr);
}

// ---------------------------------------------------------------------------
// Reading

enum class Model { Gray, Rgb, YCbCr, Unsupported };

Model ColourModel(const opj_image_t& image)
{
    const OPJ_UINT32 n = image.numcomps;
    switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: return n >= 1 ? Model::Gray : Model::Unsupported;
    case OPJ_CLRSPC_SRGB: return n >= 3 ? Model::Rgb : Model::Unsupported;
    case OPJ_CLRSPC_SYCC:
    case OPJ_CLRSPC_EYCC: return n >= 3 ? Model::YCbCr : Model::Unsupported;
    case OPJ_CLRSPC_UNKNOWN:
        // A "colr" box with an ICC profile names no enumerated space: the
        // profile says what the components are, their count what kind.
        if (!image.icc_profile_buf || image.icc_profile_len == 0)
            return Model::Unsupported;
        [[fallthrough]];
    case OPJ_CLRSPC_UNSPECIFIED:
        // A bare code stream names no colour space: one or two components
        // are gray (with alpha), three or more colour; subsampled second and
        // third components mean luma and chroma.
        if (n == 1 || n == 2)
            return Model::Gray;
        if (n >= 3) {
            const opj_image_comp_t* c = image.comps;
            const bool chroma = c[0].dx == 1 && c[0].dy == 1 && (c[1].dx > 1 || c[1].dy > 1) &&
                                c[1].dx == c[2].dx && c[1].dy == c[2].dy;
            return chroma ? Model::YCbCr : Model::Rgb;
        }
        return Model::Unsupported;
    default: return Model::Unsupported;
    }
}

// BT.601 chroma contributions, indexed by the chroma value 0..255.
struct YccTables {
    int crToR[256], cbToB[256], crToG[256], cbToG[256];
    YccTables()
    {
        for (int i = 0; i < 256; ++i) {
            const double c = i - 128;
            crToR[i] = int(std::lround(1.402 * c));
            cbToB[i] = int(std::lround(1.772 * c));
            crToG[i] = int(std::lround(-0.714136 * c));
            cbToG[i] = int(std::lround(-0.344136 * c));
        }
    }
};
const YccTables& Ycc()
{
    static const YccTables tables;
    return tables;
}

inline uint8_t Clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// One component's samples mapped onto the image grid and scaled to 0..255.
struct Plane {
    const opj_image_comp_t* comp = nullptr;
    int64_t max = 1;
    int64_t offset = 0; // added to signed samples
    bool scaled = true; // false: the sample as it is (palette indices)

    void Init(const opj_image_comp_t& c)
    {
        comp = &c;
        max = (int64_t(1) << c.prec) - 1;
        offset = c.sgnd ? int64_t(1) << (c.prec - 1) : 0;
    }
    // Sample at image-grid position (gx, gy), 0 outside the component.
    uint32_t At(uint32_t gx, uint32_t gy) const
    {
        const int64_t cx = int64_t(gx / comp->dx) - int64_t(comp->x0);
        const int64_t cy = int64_t(gy / comp->dy) - int64_t(comp->y0);
        if (!comp->data || cx < 0 || cy < 0 || cx >= int64_t(comp->w) || cy >= int64_t(comp->h))
            return 0;
        const int64_t v = std::clamp<int64_t>(int64_t(comp->data[size_t(cy) * comp->w + size_t(cx)]) + offset, 0, max);
        return scaled ? ScaleTo8(uint64_t(v), uint64_t(max)) : uint32_t(v);
    }
};

bool CheckComponents(const opj_image_t& image, int used, ProgressRecord& progress)
{
    for (int i = 0; i < used; ++i) {
        const opj_image_comp_t& c = image.comps[i];
        if (c.prec < 1 || c.prec > kMaxPrecision || c.dx == 0 || c.dy == 0) {
            progress.Fail("JPEG 2000 component parameters are not supported");
            return false;
        }
    }
    return true;
}

// Every tile of a code stream has at least one tile-part: an SOT marker
// segment (12 bytes) and an SOD marker (2). A size segment that declares more
// tiles than the rest of the file can hold is refused before the decoder
// sets up a record for each of them (hundreds of megabytes for a file of a
// few hundred bytes).
bool TilesFitTheData(TStream& stream, ProgressRecord& progress)
{
    const int64_t start = stream.Position();
    std::vector<uint8_t> head(size_t(std::min<int64_t>(stream.Remaining(), int64_t(1) << 16)));
    head.resize(stream.Read(head.data(), head.size()));
    stream.Seek(start);
    static const uint8_t kSocSiz[4] = {0xFF, 0x4F, 0xFF, 0x51};
    const auto at = std::search(head.begin(), head.end(), kSocSiz, kSocSiz + 4);
    if (at == head.end())
        return true; // the decoder says what is wrong
    const size_t siz = size_t(at - head.begin()) + 4;
    TByteReader r(head.data() + siz, head.size() - siz);
    r.Skip(4); // Lsiz, Rsiz
    const uint64_t xsiz = r.U32BE(), ysiz = r.U32BE();
    r.Skip(8); // image offset
    const uint64_t xtsiz = r.U32BE(), ytsiz = r.U32BE(), xtosiz = r.U32BE(), ytosiz = r.U32BE();
    if (!r.ok() || xtsiz == 0 || ytsiz == 0 || xsiz <= xtosiz || ysiz <= ytosiz)
        return true;
    const uint64_t tiles = ((xsiz - xtosiz + xtsiz - 1) / xtsiz) * ((ysiz - ytosiz + ytsiz - 1) / ytsiz);
    const uint64_t rest = uint64_t(std::max<int64_t>(0, stream.Size() - start - int64_t(siz)));
    constexpr uint64_t kTilePartBytes = 14;
    if (tiles > rest / kTilePartBytes) {
        progress.Fail("the JPEG 2000 file declares " + std::to_string(tiles) + " tiles but holds too little data for them");
        return false;
    }
    return true;
}

// The palette of a JP2 file (the "pclr" box inside the header box), as
// colours scaled to 8 bits; empty when the file has none. One column is a
// gray palette; columns after the third are not colours.
std::vector<TRGB> Jp2Palette(TStream& stream)
{
    const int64_t start = stream.Position();
    std::vector<uint8_t> head(size_t(std::min<int64_t>(stream.Remaining(), int64_t(1) << 16)));
    head.resize(stream.Read(head.data(), head.size()));
    stream.Seek(start);
    // Boxes: a 4-byte length (1: an 8-byte length follows the type; 0: to
    // the end) and a 4-byte type.
    auto find = [&](size_t from, size_t end, uint32_t type, size_t& body, size_t& bodyEnd) {
        size_t at = from;
        while (end - at >= 8) {
            uint64_t length = LoadU32BE(head.data() + at);
            size_t header = 8;
            if (length == 1) {
                if (end - at < 16)
                    return false;
                length = LoadU64BE(head.data() + at + 8);
                header = 16;
            } else if (length == 0) {
                length = end - at;
            }
            if (length < header || length > end - at)
                return false;
            if (LoadU32BE(head.data() + at + 4) == type) {
                body = at + header;
                bodyEnd = at + size_t(length);
                return true;
            }
            at += size_t(length);
        }
        return false;
    };
    constexpr uint32_t kHeaderBox = 0x6A703268, kPaletteBox = 0x70636C72; // "jp2h", "pclr"
    size_t h = 0, hEnd = 0, p = 0, pEnd = 0;
    if (!find(0, head.size(), kHeaderBox, h, hEnd) || !find(h, hEnd, kPaletteBox, p, pEnd))
        return {};
    TByteReader r(head.data() + p, pEnd - p);
    const int entries = r.U16BE(), columns = r.U8();
    if (!r.ok() || entries < 1 || entries > 1024 || columns < 1)
        return {};
    std::vector<int> depth(static_cast<size_t>(columns));
    for (int& d : depth)
        d = (r.U8() & 0x7F) + 1; // the sign bit is ignored: palettes hold levels
    std::vector<TRGB> palette(static_cast<size_t>(entries));
    for (TRGB& c : palette) {
        uint8_t v[3] = {};
        for (int k = 0; k < columns; ++k) {
            const int bytes = (depth[size_t(k)] + 7) / 8;
            uint64_t value = 0;
            for (int b = 0; b < bytes; ++b)
                value = value << 8 | r.U8();
            const uint64_t max = (uint64_t(1) << std::min(depth[size_t(k)], 38)) - 1;
            if (k < 3)
                v[k] = ScaleTo8(std::min(value, max), max);
        }
        c = columns < 3 ? MakeRGB(v[0], v[0], v[0]) : MakeRGB(v[0], v[1], v[2]);
    }
    return r.ok() ? palette : std::vector<TRGB>();
}

// The component that carries opacity, or -1: the one the file marks so (a
// JP2 channel definition), else one component after the colour ones of a
// gray or RGB picture.
int AlphaComponent(const opj_image_t& image, int colours)
{
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i)
        if (image.comps[i].alpha)
            return int(i);
    const bool plain = image.color_space == OPJ_CLRSPC_GRAY || image.color_space == OPJ_CLRSPC_SRGB ||
                       image.color_space == OPJ_CLRSPC_UNSPECIFIED;
    return plain && image.numcomps == OPJ_UINT32(colours) + 1 ? colours : -1;
}

// ---------------------------------------------------------------------------
// Writing

// "rate=R prg=P": the options handed to the encoder, R in shortest decimal
// form with a point whatever the locale.
void ApplyOptions(const std::string& text, opj_cparameters_t& p)
{
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "rate") {
            double rate = 1.0;
            std::from_chars(value.data(), value.data() + value.size(), rate);
            // The rate is the fraction of the uncompressed size to keep; the
            // library takes the reciprocal, a compression ratio. 1 and above
            // mean lossless.
            if (rate > 0 && rate < 1.0)
                p.tcp_rates[0] = float(1.0 / rate);
        } else if (key == "prg") {
            p.prog_order = value == "rlcp" ? OPJ_RLCP : OPJ_LRCP;
        }
    }
}

} // namespace

std::string J2000Options(const TImageParams& params)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, params.J2000Rate);
    std::string text = "rate=" + std::string(buf, r.ptr);
    text += params.J2000ProgressionOrder == 1 ? " prg=rlcp" : " prg=lrcp";
    return text;
}

void ReadJ2000(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview, ProgressRecord& progress,
               TImageMask* mask)
{
    const bool jp2 = IsJp2(stream);
    if (!jp2 && !IsJ2k(stream)) {
        progress.Fail("not a JPEG 2000 file");
        return;
    }
    if (!TilesFitTheData(stream, progress))
        return;
    const std::vector<TRGB> palette = jp2 ? Jp2Palette(stream) : std::vector<TRGB>();
    StreamPtr s = BindStream(stream, true);
    CodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!s || !codec) {
        progress.Fail("the JPEG 2000 decoder could not be created");
        return;
    }
    InstallHandlers(codec.get(), progress);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    if (!opj_setup_decoder(codec.get(), &dp)) {
        progress.Fail("the JPEG 2000 decoder could not be set up");
        return;
    }
    opj_image_t* raw = nullptr;
    const bool header = opj_read_header(s.get(), codec.get(), &raw);
    ImagePtr image(raw);
    if (!header || !image || image->numcomps == 0) {
        progress.Fail("no JPEG 2000 image found");
        return;
    }
    const int64_t width = int64_t(image->x1) - int64_t(image->x0);
    const int64_t height = int64_t(image->y1) - int64_t(image->y0);
    if (!progress.AllowSize(width, height))
        return;
    // A palette picture holds indices in one component.
    const bool indexed = !palette.empty() && image->numcomps >= 1;
    Model model = indexed ? Model::Gray : ColourModel(*image);
    if (model == Model::Unsupported) {
        progress.Fail("the JPEG 2000 colour model is not supported");
        return;
    }
    int used = model == Model::Gray ? 1 : 3;
    if (!CheckComponents(*image, used, progress))
        return;
    if (image->icc_profile_buf && image->icc_profile_len)
        params.IccProfile.assign(image->icc_profile_buf, image->icc_profile_buf + image->icc_profile_len);
    params.BitsPerSample = int32_t(image->comps[0].prec);
    params.SamplesPerPixel = model == Model::Gray ? 1 : 3;
    params.DpiX = params.DpiY = ScreenDpi();
    params.ColorMap = palette;
    params.ColorMapCount = int32_t(palette.size());
    params.Width = int32_t(width);
    params.Height = int32_t(height);
    if (preview)
        return;

    // Every component is decoded: the inverse component transform needs
    // all three colour components, and a fourth may be opacity.
    if (!opj_decode(codec.get(), s.get(), image.get()) || !opj_end_decompress(codec.get(), s.get())) {
        progress.Fail("the JPEG 2000 data are damaged");
        return;
    }
    if (progress.IsAborting())
        return;
    // The decoder applies a palette itself when the file maps its columns
    // to channels; the components are then colours.
    const bool applied = indexed && image->numcomps != 1;
    if (applied) {
        model = ColourModel(*image);
        used = model == Model::Gray ? 1 : 3;
        if (model == Model::Unsupported) {
            progress.Fail("the JPEG 2000 colour model is not supported");
            return;
        }
    }
    const bool lookUp = indexed && !applied;
    if (image->numcomps < OPJ_UINT32(used) || !CheckComponents(*image, used, progress))
        return;
    const int alphaIndex = lookUp ? -1 : AlphaComponent(*image, used);
    if (alphaIndex >= 0 && !CheckComponents(*image, alphaIndex + 1, progress))
        return;
    // The library hands over a "colr" box's profile with the decoded image.
    if (params.IccProfile.empty() && image->icc_profile_buf && image->icc_profile_len)
        params.IccProfile.assign(image->icc_profile_buf, image->icc_profile_buf + image->icc_profile_len);

    const bool bilevel = used == 1 && image->comps[0].prec == 1 && !lookUp;
    if (!bitmap.Allocate(params.Width, params.Height, bilevel ? TPixelFormat::Bilevel1 : TPixelFormat::Rgb24)) {
        progress.Fail("out of memory for the image");
        return;
    }
    const bool withMask = mask && alphaIndex >= 0;
    if (withMask && !mask->Allocate(params.Width, params.Height, 255)) {
        progress.Fail("out of memory for the mask");
        return;
    }
    Plane planes[3], alpha;
    for (int i = 0; i < used; ++i)
        planes[i].Init(image->comps[i]);
    if (withMask)
        alpha.Init(image->comps[alphaIndex]);
    // Indices are taken unscaled.
    if (lookUp)
        planes[0].scaled = false;
    const YccTables& ycc = Ycc();
    progress.SetRows(height);
    for (int32_t y = 0; y < params.Height; ++y) {
        if (!progress.Row(y))
            return;
        uint8_t* out = bitmap.ScanLine(y);
        uint8_t* m = withMask ? mask->ScanLine(y) : nullptr;
        const uint32_t gy = image->y0 + uint32_t(y);
        for (int32_t x = 0; x < params.Width; ++x) {
            const uint32_t gx = image->x0 + uint32_t(x);
            if (m)
                m[x] = uint8_t(alpha.At(gx, gy));
            if (lookUp) {
                const uint32_t index = planes[0].At(gx, gy);
                const TRGB c = index < palette.size() ? palette[index] : TRGB{};
                uint8_t* px = out + size_t(x) * 3;
                px[0] = c.b;
                px[1] = c.g;
                px[2] = c.r;
                continue;
            }
            if (bilevel) {
                if (planes[0].At(gx, gy))
                    out[x >> 3] |= uint8_t(0x80 >> (x & 7));
                continue;
            }
            uint8_t* px = out + size_t(x) * 3;
            if (model == Model::Gray) {
                px[0] = px[1] = px[2] = uint8_t(planes[0].At(gx, gy));
            } else if (model == Model::Rgb) {
                px[2] = uint8_t(planes[0].At(gx, gy));
                px[1] = uint8_t(planes[1].At(gx, gy));
                px[0] = uint8_t(planes[2].At(gx, gy));
            } else {
                const int l = int(planes[0].At(gx, gy)), cb = int(planes[1].At(gx, gy)), cr = int(planes[2].At(gx, gy));
                px[2] = Clamp8(l + ycc.crToR[cr]);
                px[1] = Clamp8(l + ycc.cbToG[cb] + ycc.crToG[cr]);
                px[0] = Clamp8(l + ycc.cbToB[cb]);
            }
        }
    }
}

void WriteJ2000(TStream& stream, TImageBitmap& bitmap, TImageParams& params, int32_t format, ProgressRecord& progress)
{
    if (bitmap.Empty()) {
        progress.Fail("there is no image to write");
        return;
    }
    TImageBitmap converted;
    const TImageBitmap* source = &bitmap;
    if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
        params.BitsPerSample = 1;
        params.J2000ColorSpace = 0;
    } else if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        converted = bitmap;
        if (!converted.ConvertToRgb24() || converted.PixelFormat() != TPixelFormat::Rgb24) {
            progress.Fail("the image cannot be converted for JPEG 2000");
            return;
        }
        source = &converted;
    }
    const bool gray = params.J2000ColorSpace == 0;
    // The bits of a one-sample picture count its palette indices (or gray
    // levels), not the channels of its colours: written in colour, each
    // channel keeps all 8 bits, else the colours would change.
    const int bits = !gray && params.SamplesPerPixel == 1 ? std::max(8, std::clamp(params.BitsPerSample, 1, 16))
                                                          : std::clamp(params.BitsPerSample, 1, 16);
    const int64_t m = (int64_t(1) << bits) - 1;
    const int count = gray ? 1 : 3;
    const uint32_t w = uint32_t(source->Width()), h = uint32_t(source->Height());

    opj_image_cmptparm_t cp[3];
    std::memset(cp, 0, sizeof cp);
    for (int i = 0; i < count; ++i) {
        cp[i].dx = cp[i].dy = 1;
        cp[i].w = w;
        cp[i].h = h;
        cp[i].prec = OPJ_UINT32(bits);
        cp[i].sgnd = 0;
    }
    ImagePtr image(opj_image_create(OPJ_UINT32(count), cp, gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!image) {
        progress.Fail("out of memory for the JPEG 2000 image");
        return;
    }
    image->x0 = image->y0 = 0;
    image->x1 = w;
    image->y1 = h;
    const bool bilevel = source->PixelFormat() == TPixelFormat::Bilevel1;
    progress.SetRows(h);
    for (uint32_t y = 0; y < h; ++y) {
        if (!progress.Row(y))
            return;
        const uint8_t* in = source->ScanLine(int32_t(y));
        const size_t base = size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            if (bilevel) {
                image->comps[0].data[base + x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
                continue;
            }
            const int b = in[x * 3], g = in[x * 3 + 1], r = in[x * 3 + 2];
            if (gray) {
                image->comps[0].data[base + x] = OPJ_INT32(((21 * r + 71 * g + 8 * b) / 100) * m / 255);
            } else {
                image->comps[0].data[base + x] = OPJ_INT32(r * m / 255);
                image->comps[1].data[base + x] = OPJ_INT32(g * m / 255);
                image->comps[2].data[base + x] = OPJ_INT32(b * m / 255);
            }
        }
    }

    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.tcp_rates[0] = 0; // lossless unless the rate asks for less
    p.cp_disto_alloc = 1;
    p.irreversible = 0;
    // The colour components go through the reversible component transform.
    p.tcp_mct = count == 3 ? 1 : 0;
    // Small images cannot carry the default number of resolution levels.
    while (p.numresolution > 1 && ((std::min(w, h) >> (p.numresolution - 1)) == 0))
        --p.numresolution;
    ApplyOptions(J2000Options(params), p);

    CodecPtr codec(opj_create_compress(format == 13 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    StreamPtr s = BindStream(stream, false);
    if (!codec || !s) {
        progress.Fail("the JPEG 2000 encoder could not be created");
        return;
    }
    InstallHandlers(codec.get(), progress);
    if (!opj_setup_encoder(codec.get(), &p, image.get()) || !opj_start_compress(codec.get(), image.get(), s.get()) ||
        !opj_encode(codec.get(), s.get()) || !opj_end_compress(codec.get(), s.get())) {
        progress.Fail("the JPEG 2000 image could not be encoded");
        return;
    }
}

namespace {
bool StartsWith(TStream& stream, const uint8_t* sig, size_t n)
{
    const int64_t start = stream.Position();
    uint8_t buf[16];
    const bool ok = stream.ReadExact(buf, n) && std::memcmp(buf, sig, n) == 0;
    stream.Seek(start);
    return ok;
}
} // namespace

bool IsJp2(TStream& stream)
{
    static const uint8_t kSig[12] = {0, 0, 0, 12, 106, 80, 32, 32, 13, 10, 135, 10};
    return StartsWith(stream, kSig, sizeof kSig);
}

bool IsJ2k(TStream& stream)
{
    static const uint8_t kSig[4] = {255, 79, 255, 81};
    return StartsWith(stream, kSig, sizeof kSig);
}

namespace {

uint32_t BoxU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBoxU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// A box at |at| of |file|: its length (8-byte header included) and type;
// false for a box that does not fit or uses the 64-bit length form.
bool BoxAt(const std::vector<uint8_t>& file, size_t at, size_t end, size_t& length, const uint8_t*& type)
{
    if (at > end || end - at < 8)
        return false;
    length = BoxU32(file.data() + at);
    type = file.data() + at + 4;
    return length >= 8 && length <= end - at;
}

} // namespace

bool EmbedJp2Profile(std::vector<uint8_t>& file, const std::vector<uint8_t>& profile)
{
    // JP2 header box "jp2h" holds the colour specification box "colr":
    // method (1 enumerated, 2 restricted ICC), precedence, approximation,
    // then the colour space number (16 sRGB, 17 grey, 18 sYCC) or the
    // profile. Only lengths point within these boxes, so one can be replaced.
    constexpr uint8_t kMethodIcc = 2;
    constexpr uint32_t kSrgb = 16, kGray = 17, kSycc = 18;
    const TProfileSpace space = CheckIccProfile(profile);
    size_t at = 0, length = 0;
    const uint8_t* type = nullptr;
    while (BoxAt(file, at, file.size(), length, type) && std::memcmp(type, "jp2h", 4) != 0)
        at += length;
    if (!type || std::memcmp(type, "jp2h", 4) != 0 || length < 8)
        return false;
    const size_t header = at, headerEnd = at + length;
    for (at = header + 8; BoxAt(file, at, headerEnd, length, type); at += length) {
        if (std::memcmp(type, "colr", 4) != 0)
            continue;
        if (length < 15 || file[at + 8] != 1)
            return false;
        const uint32_t enumerated = BoxU32(file.data() + at + 11);
        const bool fits = space == TProfileSpace::Gray ? enumerated == kGray
                          : space == TProfileSpace::Rgb ? enumerated == kSrgb || enumerated == kSycc
                                                        : false;
        if (!fits || profile.size() > UINT32_MAX - 16 - BoxU32(file.data() + header))
            return false;
        std::vector<uint8_t> colr(11);
        PutBoxU32(colr.data(), uint32_t(11 + profile.size()));
        std::memcpy(colr.data() + 4, "colr", 4);
        colr[8] = kMethodIcc;
        colr.insert(colr.end(), profile.begin(), profile.end());
        const size_t grows = colr.size() - length;
        file.erase(file.begin() + long(at), file.begin() + long(at + length));
        file.insert(file.begin() + long(at), colr.begin(), colr.end());
        PutBoxU32(file.data() + header, uint32_t(headerEnd - header + grows));
        return true;
    }
    return false;
}

} // namespace vt
