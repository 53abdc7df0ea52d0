/*
 * Converts an animated source into an animated target one frame at a time. The source file is read
 * into memory whole and handed to an animation reader. Each decoded frame may be made sRGB and run
 * through the job's effect, then goes to a writer that encodes into the stream at the end. One
 * progress record shares the error text and abort flag among reader, writer and this loop.
 */
#include "animatedoutput.h"

#include "converter/conversion/exportwriters.h"

#include "codecs/imageio/animation.h"
#include "codecs/imageio/colour.h"
#include "codecs/imageio/formats.h"
#include "codecs/imageio/imageio.h"

#include <algorithm>

namespace vt::converter {

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    auto file = TFileStream::Open(path, TFileStream::Mode::Read, &error);
    if (!file)
        return false;
    const int64_t size = file->Size();
    if (size <= 0) {
        error = "the file is empty";
        return false;
    }
    try {
        bytes.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (!file->ReadExact(bytes.data(), bytes.size())) {
        error = "the file could not be read";
        return false;
    }
    return true;
}

} // namespace

int32_t AnimatedSourceFormat(const std::string& path)
{
    TImageIO io;
    const int32_t format = io.FindFileFormat(path, false);
    // Formats that cannot animate are turned away before the whole file is read.
    if (!CanAnimate(format))
        return 0;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWhole(path, bytes, error))
        return 0;
    // A file of exactly one frame also returns 0.
    return CountAnimationFrames(format, bytes) > 1 ? format : 0;
}

bool EncodeAnimatedOutput(const AnimatedOutput& job, TStream& stream, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadWhole(job.SourcePath, bytes, error))
        return false;
    bool aborting = false;
    ProgressRecord progress;
    progress.Aborting = &aborting;
    progress.ErrorText = &error;
    progress.MaxPixels = job.MaxPixels;
    std::unique_ptr<TAnimationReader> reader = OpenAnimation(job.SourceFormat, std::move(bytes), progress);
    if (!reader)
        return false;
    TAnimationOptions options;
    options.LoopCount = reader->LoopCount();
    if (job.Metadata)
        job.Metadata->ApplyTo(options.Params);
    SetCodecQuality(options.Params, job.CodecQuality);
    // GIF has no place for a profile: its frames become sRGB.
    const std::vector<uint8_t>& sourceProfile = reader->Params().IccProfile;
    // Without a source profile there is nothing to convert from, so frames pass unchanged even to
    // GIF.
    const bool toSrgb = !sourceProfile.empty() && (job.ToSrgb || job.TargetFormat == ftGif);
    // A profile that Metadata placed in the options is dropped too, because it would not match
    // converted or GIF pixels.
    if (toSrgb || job.TargetFormat == ftGif)
        options.Params.IccProfile.clear();
    std::unique_ptr<TAnimationWriter> writer = CreateAnimationWriter(job.TargetFormat, options, progress);
    if (!writer)
        return false;
    TAnimationFrame frame;
    int32_t frames = 0;
    while (reader->Next(frame, progress)) {
        TImageBitmap& picture = frame.Bitmap;
        TImageMask* mask = frame.Mask.Empty() ? nullptr : &frame.Mask;
        if (toSrgb && !ConvertBitmapToSrgb(picture, sourceProfile, &error))
            return false;
        if (job.Effect) {
            // Effects carry the alpha in the picture's own plane.
            if (mask)
                mask->CopyToAlpha(picture);
            if (!job.Effect(picture, error))
                return false;
            // After the effect, the alpha plane is the only source of transparency. The old mask
            // is discarded and rebuilt row by row from it, and the plane is then removed, so the
            // writer again gets picture and mask apart.
            frame.Mask.Clear();
            mask = nullptr;
            if (picture.HasAlpha()) {
                frame.Mask.Allocate(picture.Width(), picture.Height());
                for (int32_t y = 0; y < picture.Height(); ++y)
                    std::copy_n(picture.AlphaLine(y), picture.Width(), frame.Mask.ScanLine(y));
                picture.RemoveAlpha();
                mask = &frame.Mask;
            }
        }
        if (!writer->Add(picture, mask, frame.DelayMs, progress))
            return false;
        ++frames;
    }
    // A false Next may mean the end or an abort, and the flag tells which.
    if (aborting)
        return false;
    if (frames == 0) {
        error = "the animation holds no frame";
        return false;
    }
    // A stream that failed while writing fails the job even when Finish succeeded.
    return writer->Finish(stream, progress) && !stream.Failed();
}

} // namespace vt::converter
