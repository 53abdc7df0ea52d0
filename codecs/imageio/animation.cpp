/*
 * Dispatches animation work by format id to the GIF, WebP, AVIF and JPEG XL back ends. CanAnimate
 * names the same four formats the switches handle. Opening a reader or a writer for any other
 * format records a failure on progress and returns null. Counting frames for any other format
 * returns 0 without recording a failure. ClearMaskIfOpaque and QuietProgress are small helpers
 * shared by the frame code.
 */
#include "animation.h"

#include "formats.h"

#include "avif/avifcodec.h"
#include "gif/gifanim.h"
#include "jxl/jxl.h"
#include "webp/webp.h"

#include <algorithm>

namespace vt {

// Stops at the first row with any value other than 255. Only a mask whose every value is 255 is
// cleared, and so is an empty one, since the loop never runs.
void ClearMaskIfOpaque(TImageMask& mask)
{
    for (int32_t y = 0; y < mask.Height(); ++y) {
        const uint8_t* row = mask.ScanLine(y);
        if (std::any_of(row, row + mask.Width(), [](uint8_t v) { return v != 255; }))
            return;
    }
    mask.Clear();
}

// The new record takes only the abort flag, error text and pixel limit; all its other fields keep
// their defaults.
ProgressRecord QuietProgress(const ProgressRecord& progress)
{
    ProgressRecord quiet;
    quiet.Aborting = progress.Aborting;
    quiet.ErrorText = progress.ErrorText;
    quiet.MaxPixels = progress.MaxPixels;
    return quiet;
}

bool CanAnimate(int32_t format)
{
    return format == ftGif || format == ftWebp || format == ftAvif || format == ftJxl;
}

// The bytes are taken by value and moved into the reader, which then owns them.
std::unique_ptr<TAnimationReader> OpenAnimation(int32_t format, std::vector<uint8_t> bytes, ProgressRecord& progress)
{
    switch (format) {
    case ftGif: return OpenGifAnimation(std::move(bytes), progress);
    case ftWebp: return OpenWebpAnimation(std::move(bytes), progress);
    case ftAvif: return OpenAvifAnimation(std::move(bytes), progress);
    case ftJxl: return OpenJxlAnimation(std::move(bytes), progress);
    default: progress.Fail("the format holds no animations"); return nullptr;
    }
}

int32_t CountAnimationFrames(int32_t format, const std::vector<uint8_t>& bytes)
{
    switch (format) {
    case ftGif: return CountGifFrames(bytes);
    case ftWebp: return CountWebpFrames(bytes);
    case ftAvif: return CountAvifFrames(bytes);
    case ftJxl: return CountJxlFrames(bytes);
    default: return 0;
    }
}

// Writers are built from the options alone; progress is used only to refuse an unknown format.
std::unique_ptr<TAnimationWriter> CreateAnimationWriter(int32_t format, const TAnimationOptions& options,
                                                        ProgressRecord& progress)
{
    switch (format) {
    case ftGif: return CreateGifAnimationWriter(options);
    case ftWebp: return CreateWebpAnimationWriter(options);
    case ftAvif: return CreateAvifAnimationWriter(options);
    case ftJxl: return CreateJxlAnimationWriter(options);
    default: progress.Fail("the format holds no animations"); return nullptr;
    }
}

} // namespace vt
