/*
 * Decodes the JPEG data of TIFF pages through libjpeg into a plain byte buffer, and rebuilds whole
 * JPEG streams from old-style table tags and bare entropy-coded data. DecodeTiffJpeg sets up a
 * decompressor whose fatal errors longjmp back into Decode instead of exiting, with all messages
 * silenced, and destroys it afterwards on every path. Decode can first load tables from an
 * abbreviated stream, then reads the image header, picks the colour spaces, refuses images over
 * the pixel budget and reads scanlines one by one. BuildOldJpegStream's output can be passed to
 * DecodeTiffJpeg without separate tables.
 */
#include "tiffjpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace vt {

namespace {

// pub must stay the first member: libjpeg only holds a pointer to it, and ErrorExit casts that
// pointer back to the whole struct to reach jump.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg calls error_exit on a fatal error and expects it not to return; jumping to the setjmp in
// Decode makes Decode return false.
void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Replacing emit_message and output_message keeps warnings and trace messages from being printed.
void SilentMessage(j_common_ptr, int) {}
void SilentOutput(j_common_ptr) {}

// Runs the libjpeg calls; kept free of objects with destructors because an
// error leaves through longjmp.
bool Decode(jpeg_decompress_struct* cinfo, ErrorManager* err, const uint8_t* tables, size_t tablesSize,
            const uint8_t* data, size_t size, bool rgbData, bool keepYCbCr, uint64_t maxPixels, TTiffJpegImage* image,
            int32_t* rowsDone)
{
    // setjmp returns 0 when it is armed and 1 after ErrorExit jumps here, so any libjpeg error
    // from now on ends in false, with the rows already stored still in image and *rowsDone.
    if (setjmp(err->jump))
        return false;
    if (tables && tablesSize > 0) {
        jpeg_mem_src(cinfo, tables, static_cast<unsigned long>(tablesSize));
        // With require_image FALSE, a table-only stream just loads its quantization and Huffman
        // tables into cinfo, where the data stream read next can use them.
        jpeg_read_header(cinfo, FALSE);
    }
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (cinfo->num_components == 3) {
        // The TIFF photometric, not the JPEG markers, decides the source space; asking for YCbCr
        // output from YCbCr input skips conversion. E.g. rgbData false and keepYCbCr true keeps
        // YCbCr, while keepYCbCr false gives RGB.
        cinfo->jpeg_color_space = rgbData ? JCS_RGB : JCS_YCbCr;
        cinfo->out_color_space = rgbData || !keepYCbCr ? JCS_RGB : JCS_YCbCr;
    } else if (cinfo->num_components == 1) {
        cinfo->out_color_space = JCS_GRAYSCALE;
    } else if (cinfo->num_components == 4) {
        cinfo->out_color_space = JCS_CMYK;
    } else {
        return false;
    }
    // Zero sizes are refused first so the division cannot divide by zero; dividing instead of
    // multiplying cannot overflow. E.g. 70000 x 70000 against 2^32: 4294967296 / 70000 = 61356 <
    // 70000, refused.
    if (cinfo->image_width == 0 || cinfo->image_height == 0
        || uint64_t(cinfo->image_width) > maxPixels / uint64_t(cinfo->image_height))
        return false;
    jpeg_start_decompress(cinfo);
    image->Width = int32_t(cinfo->output_width);
    image->Height = int32_t(cinfo->output_height);
    image->Components = cinfo->output_components;
    const size_t stride = size_t(image->Width) * size_t(image->Components);
    // Zero-filled so rows libjpeg never reaches stay zero.
    image->Pixels.assign(stride * size_t(image->Height), 0);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = image->Pixels.data() + stride * cinfo->output_scanline;
        // One row per call, so *rowsDone is current after each finished row even if the next call
        // jumps out.
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            break;
        *rowsDone = int32_t(cinfo->output_scanline);
    }
    // Aborting rather than finishing does not require the rest of the data to be read; the caller
    // destroys the object.
    jpeg_abort_decompress(cinfo);
    // Success only when every output row was read.
    return *rowsDone == image->Height;
}

} // namespace

std::vector<uint8_t> BuildOldJpegStream(const TOldJpegTables& tables, int components, int subH, int subV,
                                        int32_t width, int32_t height, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> s = {0xFF, 0xD8};
    // The length field counts its own two bytes, so the lambda takes the payload size: a DQT
    // payload of 65 bytes gives 67, written 0x00 0x43.
    auto marker = [&](uint8_t m, size_t length) {
        s.push_back(0xFF);
        s.push_back(m);
        s.push_back(uint8_t((length + 2) >> 8));
        s.push_back(uint8_t(length + 2));
    };
    auto append = [&](const std::vector<uint8_t>& v) { s.insert(s.end(), v.begin(), v.end()); };
    for (int i = 0; i < components; ++i) {
        // 65 payload bytes: one precision-and-index byte, then the 64 table entries.
        marker(0xDB, 65);
        s.push_back(uint8_t(i)); // 8-bit entries, table i
        append(tables.quantization[size_t(i)]);
    }
    for (int i = 0; i < components; ++i) {
        // A DC table's payload is its class-and-index byte plus the stored counts and values.
        marker(0xC4, tables.dc[size_t(i)].size() + 1);
        s.push_back(uint8_t(i));
        append(tables.dc[size_t(i)]);
        marker(0xC4, tables.ac[size_t(i)].size() + 1);
        // 0x10 sets the table class to AC; the low nibble is the table index, i.
        s.push_back(uint8_t(0x10 | i));
        append(tables.ac[size_t(i)]);
    }
    if (tables.restartInterval > 0) {
        // DRI payload: the restart interval as two big-endian bytes.
        marker(0xDD, 2);
        s.push_back(uint8_t(tables.restartInterval >> 8));
        s.push_back(uint8_t(tables.restartInterval));
    }
    // Extended sequential frame: baseline allows only two Huffman tables of
    // each kind, and each component here has its own.
    marker(0xC1, 6 + 3 * size_t(components));
    // Sample precision of 8 bits.
    s.push_back(8);
    // Height and then width as 16-bit big-endian values; higher bits are dropped.
    s.push_back(uint8_t(height >> 8));
    s.push_back(uint8_t(height));
    s.push_back(uint8_t(width >> 8));
    s.push_back(uint8_t(width));
    s.push_back(uint8_t(components));
    for (int i = 0; i < components; ++i) {
        s.push_back(uint8_t(i + 1));
        // Component i gets ID i+1 and quantization table i; only the first of three or more
        // components carries subH and subV as high and low nibbles (2 and 2 give 0x22), the rest
        // use 1 x 1.
        s.push_back(i == 0 && components >= 3 ? uint8_t((subH << 4) | subV) : uint8_t(0x11));
        s.push_back(uint8_t(i));
    }
    // SOS payload: a count byte, two bytes per component and three trailing bytes.
    marker(0xDA, 4 + 2 * size_t(components));
    s.push_back(uint8_t(components));
    for (int i = 0; i < components; ++i) {
        s.push_back(uint8_t(i + 1));
        // DC table i in the high nibble, AC table i in the low one.
        s.push_back(uint8_t((i << 4) | i));
    }
    // Spectral range 0 to 63 and no successive approximation: one full sequential scan.
    s.push_back(0);
    s.push_back(63);
    s.push_back(0);
    s.insert(s.end(), data, data + size);
    // EOI closes the stream after the data.
    s.push_back(0xFF);
    s.push_back(0xD9);
    return s;
}

bool DecodeTiffJpeg(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t size, bool rgbData,
                    uint64_t maxPixels, TTiffJpegImage& image, bool keepYCbCr)
{
    // Reset first so a failure before decoding leaves Components at 0, which callers use to tell
    // an undecodable stream from a partly decoded one.
    image = TTiffJpegImage();
    if (!data || size == 0)
        return false;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    std::memset(&cinfo, 0, sizeof cinfo);
    // jpeg_std_error fills in the default handlers; the next three lines replace the ones that
    // would exit or print.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = SilentMessage;
    err.pub.output_message = SilentOutput;
    jpeg_create_decompress(&cinfo);
    int32_t rows = 0;
    const bool ok = Decode(&cinfo, &err, tables, tablesSize, data, size, rgbData, keepYCbCr, maxPixels, &image, &rows);
    // Reached after both success and error, because Decode returns normally after a longjmp.
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

} // namespace vt
