#include "jpeg.h"

#include "imageio/colour.h"
#include "imageio/exif.h"
#include "imageio/metadata.h"
#include "imageio/numeric.h"

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace vt {

namespace {

constexpr size_t kBufferSize = 65536;
constexpr int kMarkerCom = JPEG_COM;
constexpr int kMarkerApp0 = JPEG_APP0;
constexpr int kMarkerApp1 = JPEG_APP0 + 1;
constexpr int kMarkerApp13 = JPEG_APP0 + 13;
// Progressive files with absurd numbers of scans are a known way to make a
// decoder spin; real encoders stay far below this.
constexpr int kMaxScans = 1000;
// Working memory the library may take (coefficient buffers of progressive
// images); larger requests fail instead of exhausting the machine.
constexpr long kMaxLibraryMemory = 1536L * 1024 * 1024;
// Every 8 x 8 block of the full-resolution component costs at least one bit
// of Huffman-coded data in its first scan: the bound on the pixels a number
// of bytes can hold.
constexpr uint64_t kMostPixelsPerByte = 8 * 64;
// Data that end before this share of the rows leave nothing worth keeping.
constexpr JDIMENSION kLeastRowsPercent = 1;

// Error manager: the library's fatal errors jump back into the adapter.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int warnings = 0;
    int lastWarning = 0;
    bool corruptData = false; // entropy data ran short or hit a marker
    // Where the entropy-coded data ended early: the scan and the row of
    // blocks the decoder was reading (0 and 0 while nothing ended early).
    int endScan = 0;
    JDIMENSION endRow = 0, totalRows = 0;
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level >= 0)
        return; // trace messages
    ++err->warnings;
    err->lastWarning = err->pub.msg_code;
    if (err->pub.msg_code == JWRN_HIT_MARKER)
        err->corruptData = true;
    // The data end: the stream ran dry, or the entropy-coded data hit the
    // end-of-image marker (other markers there are damage, not an end).
    const auto* d = cinfo->is_decompressor ? reinterpret_cast<j_decompress_ptr>(cinfo) : nullptr;
    const bool ended = err->pub.msg_code == JWRN_JPEG_EOF ||
                       (err->pub.msg_code == JWRN_HIT_MARKER && d && d->unread_marker == JPEG_EOI);
    if (ended && d && err->endScan == 0) {
        err->endScan = std::max(d->input_scan_number, 1);
        err->endRow = d->input_iMCU_row;
        err->totalRows = d->total_iMCU_rows;
    }
}

void OutputMessage(j_common_ptr) {}

void InitErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
}

// Source manager reading the caller's stream through a fixed buffer.
struct Source {
    jpeg_source_mgr pub;
    TStream* stream;
    ProgressRecord* progress;
    JOCTET buffer[kBufferSize];
    bool first = true;
    bool ranDry = false;
};

const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<Source*>(cinfo->src);
    const size_t n = src->stream->Read(src->buffer, kBufferSize);
    if (n == 0) {
        // No more data: hand the library an end-of-image marker.
        if (src->first)
            src->progress->Fail("the JPEG data are empty");
        src->ranDry = true;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = kFakeEoi;
        src->pub.bytes_in_buffer = 2;
    } else {
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = n;
    }
    src->first = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<Source*>(cinfo->src);
    while (count > 0) {
        if (size_t(count) <= src->pub.bytes_in_buffer) {
            src->pub.next_input_byte += count;
            src->pub.bytes_in_buffer -= size_t(count);
            return;
        }
        count -= long(src->pub.bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
}

void TermSource(j_decompress_ptr) {}

// Destination manager writing the caller's stream through a fixed buffer.
struct Destination {
    jpeg_destination_mgr pub;
    TStream* stream;
    ProgressRecord* progress;
    JOCTET buffer[kBufferSize];
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<Destination*>(cinfo->dest);
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<Destination*>(cinfo->dest);
    if (!dst->stream->WriteAll(dst->buffer, kBufferSize))
        dst->progress->Fail("the JPEG data could not be written");
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = kBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* dst = reinterpret_cast<Destination*>(cinfo->dest);
    const size_t n = kBufferSize - dst->pub.free_in_buffer;
    if (n && !dst->stream->WriteAll(dst->buffer, n))
        dst->progress->Fail("the JPEG data could not be written");
}

void ProgressMonitor(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans)
            ERREXIT(cinfo, JERR_NOT_COMPILED); // any fatal code ends the read
    }
}

J_DCT_METHOD DctMethod(uint8_t m)
{
    switch (m) {
    case 1: return JDCT_IFAST;
    case 2: return JDCT_FLOAT;
    default: return JDCT_ISLOW;
    }
}

int Denominator(const TImageParams& params, int storedW, int storedH)
{
    switch (params.JpegScale) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    case 0:
        if (params.Width > 0 && params.Height > 0)
            for (int d : {8, 4, 2})
                if (storedW / d >= params.Width && storedH / d >= params.Height)
                    return d;
        return 1;
    default: return 1;
    }
}

// Stored CMYK values are inverted (as common editing software writes them).
inline void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr)
{
    const unsigned k = cmyk[3];
    bgr[2] = uint8_t(cmyk[0] * k / 255);
    bgr[1] = uint8_t(cmyk[1] * k / 255);
    bgr[0] = uint8_t(cmyk[2] * k / 255);
}

inline void BgrToCmyk(const uint8_t* bgr, uint8_t* cmyk)
{
    const unsigned r = bgr[2], g = bgr[1], b = bgr[0];
    unsigned m = std::max(r, std::max(g, b));
    if (m == 0)
        m = 1;
    cmyk[0] = uint8_t(r * 255 / m);
    cmyk[1] = uint8_t(g * 255 / m);
    cmyk[2] = uint8_t(b * 255 / m);
    cmyk[3] = uint8_t(m);
}

struct ReadState {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    Source src;
    jpeg_progress_mgr monitor;
    std::vector<uint8_t> row; // CMYK rows
    std::vector<JSAMPROW> rawRows; // row pointers of a raw read
    // Converts CMYK through the file's own profile when it has one.
    std::unique_ptr<TColourTransform> cmykProfile;
};

// Creates the decompressor of |st| reading |stream|, within the memory and
// scan bounds. May jump out through the error manager.
void CreateDecompress(ReadState& st, TStream& stream, ProgressRecord& progress)
{
    jpeg_decompress_struct& cinfo = st.cinfo;
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    st.monitor.progress_monitor = ProgressMonitor;
    cinfo.progress = &st.monitor;
    st.src.stream = &stream;
    st.src.progress = &progress;
    st.src.pub.init_source = InitSource;
    st.src.pub.fill_input_buffer = FillInputBuffer;
    st.src.pub.skip_input_data = SkipInputData;
    st.src.pub.resync_to_restart = jpeg_resync_to_restart;
    st.src.pub.term_source = TermSource;
    st.src.pub.bytes_in_buffer = 0;
    st.src.pub.next_input_byte = nullptr;
    cinfo.src = &st.src.pub;
}

// After a jump out of the library: its message as the read's failure.
void FailWithLibraryMessage(ReadState& st, ProgressRecord& progress)
{
    char text[JMSG_LENGTH_MAX];
    st.err.pub.format_message(reinterpret_cast<j_common_ptr>(&st.cinfo), text);
    progress.Fail(std::string("Jpeg corrupted file: ") + text);
}

// After the last row: why the data are not worth keeping, or empty. Data
// that end before a few rows of the first scan leave nothing; data that
// ran dry inside damaged entropy-coded data end before the image does.
std::string DamagedData(const ReadState& st)
{
    if (st.err.endScan == 1 && uint64_t(st.err.endRow) * 100 < uint64_t(st.err.totalRows) * kLeastRowsPercent)
        return "the JPEG data end before " + std::to_string(kLeastRowsPercent) + " % of the image rows";
    if (st.src.ranDry && st.err.corruptData)
        return "the JPEG data end before the image does";
    return {};
}

// The file's embedded CMYK profile as a converter, or null.
std::unique_ptr<TColourTransform> CmykProfileOf(jpeg_decompress_struct& cinfo)
{
    JOCTET* icc = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(&cinfo, &icc, &length) || !icc)
        return nullptr;
    const std::vector<uint8_t> profile(icc, icc + length);
    std::free(icc);
    if (CheckIccProfile(profile) != TProfileSpace::Cmyk)
        return nullptr;
    // Samples are taken as inverted, as the formula below takes them.
    return TColourTransform::CmykToSrgb(profile, true);
}

// The tables of the JPEG standard's annex K that libjpeg scales by quality,
// in natural order.
constexpr uint16_t kStdLuminance[64] = {
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint16_t kStdChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Distance of |table| from the standard table scaled for |quality|.
int64_t TableDistance(const uint16_t* table, const uint16_t* standard, int quality)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    int64_t d = 0;
    for (int i = 0; i < 64; ++i) {
        const int64_t want = std::clamp<int64_t>((int64_t(standard[i]) * scale + 50) / 100, 1, 255);
        d += want > table[i] ? want - table[i] : table[i] - want;
    }
    return d;
}

// The stored chroma subsampling of a YCbCr file (0 = 4:4:4, 1 = 4:2:2,
// 2 = 4:2:0); any other layout counts as 4:4:4, which loses nothing.
int32_t SubsamplingOf(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.num_components != 3)
        return 0;
    const jpeg_component_info* c = cinfo.comp_info;
    if (c[1].h_samp_factor != c[2].h_samp_factor || c[1].v_samp_factor != c[2].v_samp_factor)
        return 0;
    const bool h2 = c[0].h_samp_factor == 2 * c[1].h_samp_factor;
    const bool v2 = c[0].v_samp_factor == 2 * c[1].v_samp_factor;
    if (h2 && v2)
        return 2;
    if (h2 && c[0].v_samp_factor == c[1].v_samp_factor)
        return 1;
    return 0;
}

// The quality the file's tables were made with.
void ReadQuality(const jpeg_decompress_struct& cinfo, TImageParams& params)
{
    const JQUANT_TBL* luma = cinfo.comp_info[0].quant_tbl_no < NUM_QUANT_TBLS
                                 ? cinfo.quant_tbl_ptrs[cinfo.comp_info[0].quant_tbl_no] : nullptr;
    if (!luma)
        return;
    const JQUANT_TBL* chroma = nullptr;
    if (cinfo.num_components >= 3 && cinfo.comp_info[1].quant_tbl_no < NUM_QUANT_TBLS)
        chroma = cinfo.quant_tbl_ptrs[cinfo.comp_info[1].quant_tbl_no];
    uint16_t l[64], c[64];
    for (int i = 0; i < 64; ++i) {
        l[i] = uint16_t(luma->quantval[i]);
        c[i] = chroma ? uint16_t(chroma->quantval[i]) : 0;
    }
    params.JpegQuality = EstimateJpegQuality(l, chroma && chroma != luma ? c : nullptr);
}

// All C++ objects live in |st| and the caller, so a jump out of the library
// skips no destructor.
void Decode(ReadState& st, TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview,
            ProgressRecord& progress)
{
    jpeg_decompress_struct& cinfo = st.cinfo;
    if (setjmp(st.err.jump)) {
        FailWithLibraryMessage(st, progress);
        return;
    }
    CreateDecompress(st, stream, progress);
    jpeg_save_markers(&cinfo, kMarkerCom, 0xFFFF);
    for (int i = 0; i < 16; ++i)
        jpeg_save_markers(&cinfo, kMarkerApp0 + i, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || progress.IsAborting()) {
        progress.Fail("no JPEG image found");
        return;
    }

    params.BitsPerSample = 8;
    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: params.JpegColorSpace = 1; params.SamplesPerPixel = 1; break;
    case JCS_RGB: params.JpegColorSpace = 0; params.SamplesPerPixel = 3; break;
    case JCS_CMYK: params.JpegColorSpace = 3; params.SamplesPerPixel = 4; cmyk = true; break;
    case JCS_YCCK: params.JpegColorSpace = 4; params.SamplesPerPixel = 4; cmyk = true; break;
    default: params.JpegColorSpace = 2; params.SamplesPerPixel = 3; break;
    }
    params.JpegSubsampling = SubsamplingOf(cinfo);
    ReadQuality(cinfo, params);
    // The library converts straight into blue-green-red order.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    cinfo.dct_method = DctMethod(params.JpegDctMethod);
    if (cinfo.saw_JFIF_marker) {
        if (cinfo.density_unit == 2) {
            params.DpiX = int32_t(cinfo.X_density * 2.54);
            params.DpiY = int32_t(cinfo.Y_density * 2.54);
        } else if (cinfo.density_unit == 0) {
            // Unit 0: the densities are an aspect ratio, no resolution.
            params.DpiX = params.DpiY = 1;
        } else {
            params.DpiX = cinfo.X_density;
            params.DpiY = cinfo.Y_density;
        }
    }
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    params.JpegProgressive = jpeg_has_multiple_scans(&cinfo);
    params.JpegOriginalWidth = int32_t(cinfo.image_width);
    params.JpegOriginalHeight = int32_t(cinfo.image_height);
    const int denom = Denominator(params, params.JpegOriginalWidth, params.JpegOriginalHeight);
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(denom);
    params.JpegScaleUsed = denom;

    // The stored size must be acceptable before the library allocates for it.
    if (!progress.AllowSize(cinfo.image_width, cinfo.image_height))
        return;
    // Arithmetic coding has no such bound; its size check is the one above.
    const uint64_t bytesLeft = uint64_t(stream.Remaining()) + st.src.pub.bytes_in_buffer;
    if (!preview && !cinfo.arith_code &&
        !progress.AllowData(cinfo.image_width, cinfo.image_height, bytesLeft * kMostPixelsPerByte))
        return;
    if (preview) {
        jpeg_calc_output_dimensions(&cinfo);
        params.Width = int32_t(cinfo.output_width);
        params.Height = int32_t(cinfo.output_height);
        return;
    }
    jpeg_start_decompress(&cinfo);
    params.Width = int32_t(cinfo.output_width);
    params.Height = int32_t(cinfo.output_height);
    if (!bitmap.Allocate(params.Width, params.Height, TPixelFormat::Rgb24)) {
        progress.Fail("out of memory for the image");
        return;
    }
    if (cmyk) {
        st.row.resize(size_t(cinfo.output_width) * 4 * 4);
        st.cmykProfile = CmykProfileOf(cinfo);
    }
    progress.SetRows(cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (!progress.Row(cinfo.output_scanline))
            return;
        JSAMPROW rows[4];
        const int first = int(cinfo.output_scanline);
        const int batch = std::min<int>(int(cinfo.rec_outbuf_height), 4);
        for (int i = 0; i < batch; ++i) {
            const int y = std::min<int>(first + i, int(cinfo.output_height) - 1);
            rows[i] = cmyk ? st.row.data() + size_t(i) * cinfo.output_width * 4 : bitmap.ScanLine(y);
        }
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, JDIMENSION(batch));
        if (got == 0)
            break;
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i) {
                const uint8_t* in = rows[i];
                uint8_t* out = bitmap.ScanLine(first + int(i));
                if (st.cmykProfile)
                    st.cmykProfile->Convert(in, out, cinfo.output_width);
                else
                    for (JDIMENSION x = 0; x < cinfo.output_width; ++x)
                        CmykToBgr(in + x * 4, out + x * 3);
            }
    }
    if (cinfo.output_scanline < cinfo.output_height)
        progress.Fail("the JPEG image is incomplete");
    else if (const std::string damage = DamagedData(st); !damage.empty())
        progress.Fail(damage);
}

void CollectMarkers(jpeg_decompress_struct& cinfo, TImageParams& params)
{
    params.JpegMarkers.clear();
    bool firstMarker = true;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        // The JFIF header comes first and is written anew by the writer.
        if (firstMarker && m->marker == kMarkerApp0) {
            firstMarker = false;
            continue;
        }
        firstMarker = false;
        TJpegMarker item;
        item.Marker = uint8_t(m->marker);
        item.Data.assign(m->data, m->data + m->data_length);
        params.JpegMarkers.push_back(std::move(item));
    }
}

struct WriteState {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    Destination dst;
    std::vector<uint8_t> row;
};

void Encode(WriteState& st, TStream& stream, const TImageBitmap& source, TImageParams& params,
            ProgressRecord& progress)
{
    jpeg_compress_struct& cinfo = st.cinfo;
    if (setjmp(st.err.jump)) {
        char text[JMSG_LENGTH_MAX];
        st.err.pub.format_message(reinterpret_cast<j_common_ptr>(&cinfo), text);
        progress.Fail(std::string("Jpeg corrupted file: ") + text);
        return;
    }
    jpeg_create_compress(&cinfo);
    st.dst.stream = &stream;
    st.dst.progress = &progress;
    st.dst.pub.init_destination = InitDestination;
    st.dst.pub.empty_output_buffer = EmptyOutputBuffer;
    st.dst.pub.term_destination = TermDestination;
    cinfo.dest = &st.dst.pub;

    const bool cmyk = params.JpegColorSpace == 3 || params.JpegColorSpace == 4;
    cinfo.image_width = JDIMENSION(source.Width());
    cinfo.image_height = JDIMENSION(source.Height());
    cinfo.input_components = cmyk ? 4 : 3;
    cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    switch (params.JpegColorSpace) {
    case 1: jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE); break;
    case 2: jpeg_set_colorspace(&cinfo, JCS_YCbCr); break;
    case 3: jpeg_set_colorspace(&cinfo, JCS_CMYK); break;
    case 4: jpeg_set_colorspace(&cinfo, JCS_YCCK); break;
    default: jpeg_set_colorspace(&cinfo, JCS_RGB); break;
    }
    // Luma sampling against the chroma's 1 x 1: 4:4:4, 4:2:2 or 4:2:0.
    if (params.JpegColorSpace == 2) {
        const int sub = std::clamp(params.JpegSubsampling, 0, 2);
        cinfo.comp_info[0].h_samp_factor = sub == 0 ? 1 : 2;
        cinfo.comp_info[0].v_samp_factor = sub == 2 ? 2 : 1;
    }
    cinfo.density_unit = 1;
    const int32_t dpiX = params.DpiX > 0 ? params.DpiX : ScreenDpi();
    const int32_t dpiY = params.DpiY > 0 ? params.DpiY : ScreenDpi();
    cinfo.X_density = UINT16(std::min<int32_t>(dpiX, 65535));
    cinfo.Y_density = UINT16(std::min<int32_t>(dpiY, 65535));
    cinfo.dct_method = DctMethod(params.JpegDctMethod);
    cinfo.optimize_coding = params.JpegOptimalHuffman ? TRUE : FALSE;
    cinfo.smoothing_factor = std::clamp(params.JpegSmoothing, 0, 100);
    jpeg_set_quality(&cinfo, std::clamp(params.JpegQuality, 0, 100), TRUE);
    if (params.JpegProgressive)
        jpeg_simple_progression(&cinfo);

    jpeg_start_compress(&cinfo, TRUE);
    for (const TJpegMarker& m : params.JpegMarkers) {
        const bool app = m.Marker >= kMarkerApp0 && m.Marker <= kMarkerApp0 + 15;
        if ((app || m.Marker == kMarkerCom) && m.Data.size() <= 65533)
            jpeg_write_marker(&cinfo, m.Marker, m.Data.data(), unsigned(m.Data.size()));
    }
    if (cmyk)
        st.row.resize(size_t(source.Width()) * 4);
    progress.SetRows(source.Height());
    for (int32_t y = 0; y < source.Height(); ++y) {
        if (!progress.Row(y))
            return;
        JSAMPROW row = const_cast<uint8_t*>(source.ScanLine(y));
        if (cmyk) {
            for (int32_t x = 0; x < source.Width(); ++x)
                BgrToCmyk(row + x * 3, st.row.data() + size_t(x) * 4);
            row = st.row.data();
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
        if (progress.IsAborting())
            return;
    }
    jpeg_finish_compress(&cinfo);
}

// Expands a bilevel bitmap into 24-bit colour.
bool BilevelToRgb(const TImageBitmap& in, TImageBitmap& out)
{
    if (!out.Allocate(in.Width(), in.Height(), TPixelFormat::Rgb24))
        return false;
    for (int32_t y = 0; y < in.Height(); ++y) {
        const uint8_t* s = in.ScanLine(y);
        uint8_t* d = out.ScanLine(y);
        for (int32_t x = 0; x < in.Width(); ++x) {
            const uint8_t v = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = v;
        }
    }
    return true;
}

} // namespace

void ReadJpeg(TStream& stream, TImageBitmap& bitmap, TImageParams& params, bool preview, ProgressRecord& progress)
{
    params.JpegWarningCount = 0;
    params.JpegWarningCode = 0;
    const int64_t start = FindJpegStart(stream);
    if (start < 0) {
        progress.Fail("no JPEG start-of-image marker found");
        return;
    }
    stream.Seek(stream.Position() + start);
    auto st = std::make_unique<ReadState>();
    std::memset(&st->cinfo, 0, sizeof st->cinfo);
    InitErrors(st->err);
    st->cinfo.err = &st->err.pub;
    Decode(*st, stream, bitmap, params, preview, progress);
    if (st->cinfo.global_state != 0) {
        // Markers are kept even when the pixels failed (they were read first).
        if (st->cinfo.marker_list && setjmp(st->err.jump) == 0)
            CollectMarkers(st->cinfo, params);
        if (!progress.IsAborting() && !preview && setjmp(st->err.jump) == 0)
            jpeg_finish_decompress(&st->cinfo);
        jpeg_destroy_decompress(&st->cinfo);
    }
    if (st->err.warnings) {
        params.JpegWarningCount = st->err.warnings;
        params.JpegWarningCode = st->err.lastWarning;
    }
}

int EstimateJpegQuality(const uint16_t* luma, const uint16_t* chroma)
{
    int best = 100;
    int64_t bestDistance = -1;
    // From the top, so that equal distances give the higher quality.
    for (int q = 100; q >= 1; --q) {
        int64_t d = TableDistance(luma, kStdLuminance, q);
        if (chroma)
            d += TableDistance(chroma, kStdChrominance, q);
        if (bestDistance < 0 || d < bestDistance) {
            best = q;
            bestDistance = d;
        }
    }
    return best;
}

namespace {

// True when |cinfo| (after its header) is YCbCr 4:2:0 with 8-bit samples.
bool Is420(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.num_components != 3 || cinfo.jpeg_color_space != JCS_YCbCr || cinfo.data_precision != 8)
        return false;
    const jpeg_component_info* c = cinfo.comp_info;
    return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
           c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

// Reads the planes into |planes|; false when the file is not of that kind
// (nothing failed) or is damaged (|progress| failed).
bool DecodePlanes(ReadState& st, TStream& stream, TYuv420Planes& planes, ProgressRecord& progress)
{
    jpeg_decompress_struct& cinfo = st.cinfo;
    if (setjmp(st.err.jump)) {
        FailWithLibraryMessage(st, progress);
        return false;
    }
    CreateDecompress(st, stream, progress);
    jpeg_save_markers(&cinfo, kMarkerApp1, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || progress.IsAborting() || !Is420(cinfo))
        return false;
    // A picture the full read would turn is not the stored planes.
    int orientation = 1;
    {
        // Scoped: no library call below may jump past its destructor.
        TImageParams exif;
        CollectMarkers(cinfo, exif);
        JpegAfterRead(exif);
        orientation = exif.ExifTags.ExifOrientation;
    }
    if (orientation > 1)
        return false;
    if (!progress.AllowSize(cinfo.image_width, cinfo.image_height))
        return false;
    const uint64_t bytesLeft = uint64_t(stream.Remaining()) + st.src.pub.bytes_in_buffer;
    if (!cinfo.arith_code && !progress.AllowData(cinfo.image_width, cinfo.image_height, bytesLeft * kMostPixelsPerByte))
        return false;
    cinfo.raw_data_out = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    planes.Width = int32_t(cinfo.image_width);
    planes.Height = int32_t(cinfo.image_height);
    // One call hands over an MCU row: 16 luma rows and 8 of each chroma.
    const JDIMENSION mcuRows = cinfo.total_iMCU_rows;
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const int rowsPerMcu = comp.v_samp_factor * DCTSIZE;
        planes.Stride[c] = size_t(comp.width_in_blocks) * DCTSIZE;
        planes.Planes[c].resize(planes.Stride[c] * rowsPerMcu * mcuRows);
    }
    progress.SetRows(mcuRows);
    std::vector<JSAMPROW>& rows = st.rawRows;
    rows.resize(4 * DCTSIZE);
    for (JDIMENSION mcu = 0; mcu < mcuRows; ++mcu) {
        if (!progress.Row(mcu))
            return false;
        JSAMPARRAY arrays[3];
        size_t used = 0;
        for (int c = 0; c < 3; ++c) {
            const int n = cinfo.comp_info[c].v_samp_factor * DCTSIZE;
            arrays[c] = rows.data() + used;
            for (int r = 0; r < n; ++r)
                rows[used + size_t(r)] = planes.Planes[c].data() + (size_t(mcu) * n + size_t(r)) * planes.Stride[c];
            used += size_t(n);
        }
        if (jpeg_read_raw_data(&cinfo, arrays, JDIMENSION(2 * DCTSIZE)) == 0)
            break;
    }
    if (cinfo.output_scanline < cinfo.output_height) {
        progress.Fail("the JPEG image is incomplete");
        return false;
    }
    if (const std::string damage = DamagedData(st); !damage.empty()) {
        progress.Fail(damage);
        return false;
    }
    return true;
}

} // namespace

bool ReadJpegPlanes420(TStream& stream, TYuv420Planes& planes, ProgressRecord& progress)
{
    const int64_t start = FindJpegStart(stream);
    if (start < 0)
        return false;
    stream.Seek(stream.Position() + start);
    auto st = std::make_unique<ReadState>();
    std::memset(&st->cinfo, 0, sizeof st->cinfo);
    InitErrors(st->err);
    st->cinfo.err = &st->err.pub;
    bool ok = DecodePlanes(*st, stream, planes, progress);
    if (st->cinfo.global_state != 0) {
        if (ok && setjmp(st->err.jump) == 0)
            jpeg_finish_decompress(&st->cinfo);
        jpeg_destroy_decompress(&st->cinfo);
    }
    if (!ok)
        planes = TYuv420Planes();
    return ok;
}

void WriteJpeg(TStream& stream, TImageBitmap& bitmap, TImageParams& params, ProgressRecord& progress)
{
    if (bitmap.Empty()) {
        progress.Fail("there is no image to write");
        return;
    }
    TImageBitmap converted;
    const TImageBitmap* source = &bitmap;
    if (bitmap.PixelFormat() != TPixelFormat::Rgb24) {
        converted = bitmap;
        const bool ok = bitmap.PixelFormat() == TPixelFormat::Bilevel1 ? BilevelToRgb(bitmap, converted)
                                                                       : converted.ConvertToRgb24();
        if (!ok || converted.PixelFormat() != TPixelFormat::Rgb24) {
            progress.Fail("the image cannot be converted for JPEG");
            return;
        }
        source = &converted;
    }
    if (source->Width() > JPEG_MAX_DIMENSION || source->Height() > JPEG_MAX_DIMENSION) {
        progress.Fail("the image is too large for JPEG");
        return;
    }
    auto st = std::make_unique<WriteState>();
    std::memset(&st->cinfo, 0, sizeof st->cinfo);
    InitErrors(st->err);
    st->cinfo.err = &st->err.pub;
    Encode(*st, stream, *source, params, progress);
    if (st->cinfo.global_state != 0)
        jpeg_destroy_compress(&st->cinfo);
}

void JpegAfterRead(TImageParams& params)
{
    ExtractJpegMetadata(params);
    for (const TJpegMarker& m : params.JpegMarkers)
        if (m.Marker == kMarkerApp13) {
            ParseIptc(m.Data.data(), m.Data.size(), params.IptcInfo);
            break;
        }
    static const uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (const TJpegMarker& m : params.JpegMarkers) {
        if (m.Marker != kMarkerApp1 || m.Data.size() < 6 || std::memcmp(m.Data.data(), kExifId, 6) != 0)
            continue;
        if (!ParseExifTiff(m.Data.data() + 6, m.Data.size() - 6, params.ExifTags))
            continue;
        // A JFIF density of 1 x 1 is an aspect ratio, not a resolution.
        const TExifBlock& x = params.ExifTags;
        if (params.DpiX == 1 && params.DpiY == 1 && x.ExifXResolution > 0 && x.ExifYResolution > 0) {
            const double k = x.ExifResolutionUnit == 3 ? 2.54 : 1.0;
            params.DpiX = SaturateCast<int32_t>(x.ExifXResolution * k);
            params.DpiY = SaturateCast<int32_t>(x.ExifYResolution * k);
        }
        break;
    }
    // Without a resolution from EXIF either, the resolution is unknown: the
    // screen's, not 1 dot an inch.
    if (params.DpiX == 1 && params.DpiY == 1)
        params.DpiX = params.DpiY = ScreenDpi();
}

void JpegBeforeWrite(TImageParams& params)
{
    // A non-empty IPTC list replaces any APP13 marker read with the image;
    // without one, an APP13 read from the file travels on unchanged.
    if (params.IptcInfo.empty()) {
        InsertJpegMetadata(params);
        return;
    }
    auto& markers = params.JpegMarkers;
    markers.erase(std::remove_if(markers.begin(), markers.end(),
                                 [](const TJpegMarker& m) { return m.Marker == kMarkerApp13; }),
                  markers.end());
    TJpegMarker app13;
    app13.Marker = kMarkerApp13;
    app13.Data = SerializeIptc(params.IptcInfo);
    if (app13.Data.size() <= 65533)
        markers.push_back(std::move(app13));
    InsertJpegMetadata(params);
}

int64_t FindJpegStart(TStream& stream)
{
    const int64_t start = stream.Position();
    uint8_t buf[102];
    const size_t n = stream.Read(buf, sizeof buf);
    stream.Seek(start);
    for (size_t i = 0; i < 100 && i + 3 <= n; ++i)
        if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF)
            return static_cast<int64_t>(i);
    return -1;
}

} // namespace vt
