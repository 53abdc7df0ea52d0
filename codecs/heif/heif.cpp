/*
 * Reads and writes HEIF pictures through libheif, keeping each library object in a std::unique_ptr
 * with a matching deleter so that every early return frees what was allocated. IsHeif probes the
 * first bytes and puts the stream back where it was. ReadHeif loads the rest of the stream into
 * memory and caps item sides. It fills params from the primary picture's declared size and its
 * ICC, EXIF and XMP blocks, then, unless a preview is asked for, decodes to 8-bit interleaved RGB
 * or RGBA for FromInterleaved. WriteHeif runs the other way: ToInterleaved, an HEVC encoder set
 * from the params, a copied plane, metadata attached to the encoded handle, and a callback that
 * streams the file. Every library error passes through Failed, which records it on progress.
 */
#include "heif.h"

#include "imageio/interleaved.h"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vt {

namespace {

// Bytes read for the file-type probe; IsHeif needs at least 12 of them: the box size, the "ftyp"
// tag and the major brand.
constexpr size_t kBrandProbe = 64;

// Each deleter calls the libheif release function for its type, so a unique_ptr frees its object
// on every return path.
struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct DecodingOptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
struct NclxDeleter {
    void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};
struct EncodingOptionsDeleter {
    void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};

// Returns false on heif_error_Ok. Otherwise it records "HEIF error: <what>: <library message>" on
// progress and returns true, so callers write if (Failed(...)) return. A null library message
// becomes "unknown".
bool Failed(const heif_error& error, const char* what, ProgressRecord& progress)
{
    if (error.code == heif_error_Ok)
        return false;
    progress.Fail(std::string("HEIF error: ") + what + ": " + (error.message ? error.message : "unknown"));
    return true;
}

// The first EXIF block of the picture, cut to its TIFF header.
void ReadExifBlock(const heif_image_handle* handle, TImageParams& params)
{
    heif_item_id id = 0;
    // Only one ID is asked for; a count below 1 means there is no Exif block, and params stay as
    // they were.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return;
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    std::vector<uint8_t> block(size);
    // A zero size returns before the read, and a failed read also leaves params untouched.
    if (size == 0 || heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return;
    KeepExif(block.data(), block.size(), params);
}

// The XMP packet: a "mime" block of type application/rdf+xml.
void ReadXmpBlock(const heif_image_handle* handle, TImageParams& params)
{
    // At most 16 mime block IDs are listed. The first whose content type is exactly
    // application/rdf+xml is taken.
    constexpr int kMostBlocks = 16;
    heif_item_id ids[kMostBlocks];
    const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids, kMostBlocks);
    for (int i = 0; i < count; ++i) {
        const char* type = heif_image_handle_get_metadata_content_type(handle, ids[i]);
        if (!type || std::strcmp(type, "application/rdf+xml") != 0)
            continue;
        const size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
        std::vector<uint8_t> block(size);
        if (size && heif_image_handle_get_metadata(handle, ids[i], block.data()).code == heif_error_Ok)
            params.XmpPacket = std::move(block);
        // The search ends at the first XMP match even when its block is empty or its read failed.
        return;
    }
}

void ReadProfile(const heif_image_handle* handle, TImageParams& params)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    // Only the raw ICC kinds are kept; a picture with only an nclx profile leaves IccProfile as it
    // was.
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return;
    // A zero profile size gives an empty vector, which is skipped.
    std::vector<uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle));
    if (!icc.empty() && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
        params.IccProfile = std::move(icc);
}

// heif_writer callback; user is the TStream handed to heif_context_write. A failed WriteAll
// returns an encoding error, so heif_context_write fails and Failed reports it.
heif_error WriteToStream(heif_context*, const void* data, size_t size, void* user)
{
    auto* stream = static_cast<TStream*>(user);
    if (stream->WriteAll(data, size))
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    return heif_error{heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "the file could not be written"};
}

} // namespace

bool IsHeif(TStream& stream)
{
    // The stream is sought back to its start whatever was read, so the next probe or reader sees
    // it unchanged.
    const int64_t start = stream.Position();
    uint8_t head[kBrandProbe];
    const size_t got = stream.Read(head, sizeof head);
    stream.Seek(start);
    if (got < 12 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return false;
    const heif_filetype_result type = heif_check_filetype(head, int(got));
    // A "yes but unsupported" answer counts as not HEIF; only supported and "maybe" pass.
    return type == heif_filetype_yes_supported || type == heif_filetype_maybe;
}

bool CanWriteHeif() { return heif_have_encoder_for_format(heif_compression_HEVC) != 0; }

void ReadHeif(TStream& stream, TImageBitmap& bitmap, TImageParams& params, TImageMask& mask, bool preview,
              ProgressRecord& progress)
{
    // The context reads this buffer without copying it. data is declared before ctx, so it is
    // destroyed after ctx and outlives every use.
    std::vector<uint8_t> data;
    if (!ReadRest(stream, data, progress))
        return;
    std::unique_ptr<heif_context, ContextDeleter> ctx(heif_context_alloc());
    if (!ctx) {
        progress.Fail("the HEIF decoder could not be created");
        return;
    }
    // The library's own guard bounds each side of every item, tiles of a
    // grid included (a grid of grids could otherwise allocate for sides
    // the primary picture never declares): a side may be as long as a
    // square of the pixel limit. The limit itself is checked on the
    // picture's declared size below, before decoding.
    const auto side = uint64_t(std::ceil(std::sqrt(double(progress.MaxPixels))));
    // Worked numbers: MaxPixels 100000000 gives side 10000 and a limit of 10001. The min keeps the
    // int conversion in range when MaxPixels is huge.
    heif_context_set_maximum_image_size_limit(ctx.get(), int(std::min<uint64_t>(side + 1, INT_MAX)));
    if (Failed(heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr),
               "the file cannot be read", progress))
        return;
    heif_image_handle* raw = nullptr;
    if (Failed(heif_context_get_primary_image_handle(ctx.get(), &raw), "the file has no picture", progress))
        return;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(raw);
    // The declared size is the one after the transforms (rotation included).
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    // The size is refused before any pixels are decoded or any params are set.
    if (!progress.AllowSize(width, height))
        return;
    params.Width = width;
    params.Height = height;
    // params describe the output, not the file: always 8 bits and three samples, with any alpha
    // going to the mask. Since the output is never paletted, the colour map is cleared.
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.DpiX = params.DpiY = ScreenDpi();
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    ReadProfile(handle.get(), params);
    ReadExifBlock(handle.get(), params);
    ReadXmpBlock(handle.get(), params);
    // The decoder applies the container's "irot"/"imir"; by the format's
    // rules an EXIF orientation is not applied on top of them.
    MarkExifUpright(params);
    // A preview gets the size and metadata only; nothing is decoded.
    if (preview)
        return;

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // If the options cannot be allocated, decoding runs with the defaults, and the 8-bit check
    // below then refuses a deeper result.
    std::unique_ptr<heif_decoding_options, DecodingOptionsDeleter> options(heif_decoding_options_alloc());
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    if (Failed(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()),
               "the picture cannot be decoded", progress))
        return;
    std::unique_ptr<heif_image, ImageDeleter> image(decoded);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    // The decoded area may not exceed the declared area that AllowSize approved. For example,
    // declared 64x48 is 3072 pixels, so a decoded 48x64 passes but 64x49 fails.
    if (!plane || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 || w <= 0 || h <= 0 ||
        int64_t(w) * h > int64_t(width) * height) {
        progress.Fail("HEIF error: the decoded picture has an unexpected layout");
        return;
    }
    // params take the decoded sides, which may differ from the declared ones, only when the
    // conversion succeeds.
    if (FromInterleaved(plane, size_t(stride), w, h, alpha ? 4 : 3, bitmap, mask, progress)) {
        params.Width = w;
        params.Height = h;
    }
}

void WriteHeif(TStream& stream, const TImageBitmap& bitmap, const TImageParams& params, const TImageMask* mask,
               ProgressRecord& progress)
{
    // Checked first, so no pixel conversion is done when no HEVC encoder exists.
    if (!CanWriteHeif()) {
        progress.Fail("HEIC cannot be written on this system: the HEIF library has no HEVC encoder");
        return;
    }
    TInterleaved pixels;
    if (!ToInterleaved(bitmap, mask, pixels, progress))
        return;
    std::unique_ptr<heif_context, ContextDeleter> ctx(heif_context_alloc());
    if (!ctx) {
        progress.Fail("the HEIF encoder could not be created");
        return;
    }
    heif_encoder* rawEncoder = nullptr;
    if (Failed(heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder),
               "no HEVC encoder", progress))
        return;
    std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    // Lossless always uses 4:4:4 and ignores HeifQuality and HeifSubsampling.
    if (params.HeifLossless) {
        // Lossless HEVC of RGB samples kept as they are: full chroma and
        // the identity matrix (GBR planes), so no colour conversion rounds.
        heif_encoder_set_lossless(encoder.get(), 1);
        heif_encoder_set_parameter_string(encoder.get(), "chroma", "444");
    } else {
        // Quality is clamped to 0..100 and the subsampling index to 0..2. For example,
        // HeifSubsampling 5 becomes 2, which gives "420".
        heif_encoder_set_lossy_quality(encoder.get(), std::clamp(params.HeifQuality, 0, 100));
        static const char* const kChroma[3] = {"444", "422", "420"};
        heif_encoder_set_parameter_string(encoder.get(), "chroma", kChroma[std::clamp(params.HeifSubsampling, 0, 2)]);
    }
    // ToInterleaved gives 4 channels only when it carried the mask in as alpha.
    const bool alpha = pixels.channels == 4;
    heif_image* rawImage = nullptr;
    if (Failed(heif_image_create(pixels.width, pixels.height, heif_colorspace_RGB,
                                 alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage),
               "the picture cannot be set up", progress))
        return;
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    if (Failed(heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width, pixels.height, 8),
               "out of memory for the picture", progress))
        return;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // Rows are copied one by one because libheif's plane stride can be wider than the packed row,
    // which is pixels.Stride() bytes.
    for (int32_t y = 0; y < pixels.height; ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), pixels.pixels.data() + size_t(y) * pixels.Stride(),
                    pixels.Stride());
    if (!params.IccProfile.empty())
        heif_image_set_raw_color_profile(image.get(), "prof", params.IccProfile.data(), params.IccProfile.size());
    std::unique_ptr<heif_encoding_options, EncodingOptionsDeleter> options(heif_encoding_options_alloc());
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx;
    // For lossless, an nclx profile with the GBR identity matrix and full range is attached. If it
    // cannot be allocated, encoding goes on without it.
    if (params.HeifLossless) {
        nclx.reset(heif_nclx_color_profile_alloc());
        if (nclx) {
            nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
            nclx->full_range_flag = 1;
            options->output_nclx_profile = nclx.get();
        }
    }
    heif_image_handle* rawHandle = nullptr;
    if (Failed(heif_context_encode_image(ctx.get(), image.get(), encoder.get(), options.get(), &rawHandle),
               "the picture cannot be encoded", progress))
        return;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    // Metadata is attached only after encoding, because it needs the encoded image's handle.
    if (!params.ExifRaw.empty() &&
        Failed(heif_context_add_exif_metadata(ctx.get(), handle.get(), params.ExifRaw.data(), int(params.ExifRaw.size())),
               "the EXIF block cannot be added", progress))
        return;
    if (!params.XmpPacket.empty() &&
        Failed(heif_context_add_XMP_metadata(ctx.get(), handle.get(), params.XmpPacket.data(), int(params.XmpPacket.size())),
               "the XMP packet cannot be added", progress))
        return;
    // Version 1 writer; the stream reaches WriteToStream as its user pointer.
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = WriteToStream;
    // The result is not tested because nothing follows; a failure is already recorded on progress.
    Failed(heif_context_write(ctx.get(), &writer, &stream), "the file could not be written", progress);
}

} // namespace vt
