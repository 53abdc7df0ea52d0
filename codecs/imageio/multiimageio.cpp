/*
 * Loads every frame of a GIF, TIFF or AVI file into the attached multi-image view and keeps one
 * parameter record per view slot in params_. LoadMultiImage picks the loader from the file
 * extension. LoadPages drives the GIF and TIFF readers frame by frame, and LoadVideo pulls frames
 * through the opener given to SetVideoOpener, failing if there is none. Both loaders reset and
 * then report through the shared Aborting and ErrorText members, which the page readers can also
 * set through the progress record.
 */
#include "imageio.h"

#include "gif/gif.h"
#include "tiff/tiff.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vt {

namespace {
TVideoOpenProc gVideoOpener = nullptr;

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

void SetVideoOpener(TVideoOpenProc proc) { gVideoOpener = proc; }

void TMultiImageIO::InsertFrameParams(int index)
{
    if (index < 0)
        index = 0;
    auto record = std::make_unique<TImageParams>();
    if (!params_.empty()) {
        // The new record copies the record at the target position, or the last one when the index
        // is past the end. With three records and index 5, it copies record 2 and is appended at
        // position 3.
        const size_t from = std::min(size_t(index), params_.size() - 1);
        record->Assign(*params_[from]);
    }
    index = std::min(index, static_cast<int>(params_.size()));
    params_.insert(params_.begin() + index, std::move(record));
    // Renumbering after the insert keeps each record's TIFF and GIF image index equal to its
    // position.
    for (size_t i = 0; i < params_.size(); ++i) {
        params_[i]->TiffImageIndex = static_cast<int32_t>(i);
        params_[i]->GifImageIndex = static_cast<int32_t>(i);
    }
}

TImageParams* TMultiImageIO::FrameParams(int index)
{
    // Out-of-range indexes give nullptr, as can a slot that the loaders' resize created but never
    // filled.
    return index >= 0 && index < static_cast<int>(params_.size()) ? params_[size_t(index)].get() : nullptr;
}

void TMultiImageIO::LoadMultiImage(const std::string& fileName)
{
    const std::string name = Lower(fileName);
    // Matching is done on the lower-cased name, so "PAGE.TIFF" goes to the TIFF loader. Any other
    // extension loads nothing and leaves Aborting and ErrorText as they were.
    if (EndsWith(name, ".gif"))
        LoadPages(fileName, ftGif);
    else if (EndsWith(name, ".tif") || EndsWith(name, ".tiff"))
        LoadPages(fileName, ftTiff);
    else if (EndsWith(name, ".avi"))
        LoadVideo(fileName);
}

void TMultiImageIO::LoadPages(const std::string& fileName, int32_t formatId)
{
    Aborting = false;
    ErrorText.clear();
    if (!AttachedMView) {
        Aborting = true;
        ErrorText = "no multi-image view is attached";
        return;
    }
    std::string error;
    auto file = TFileStream::Open(fileName, TFileStream::Mode::Read, &error);
    if (!file) {
        Aborting = true;
        ErrorText = "cannot open the file: " + error;
        return;
    }
    // count starts at 1 so the first pass runs. Each read reports the file's frame total in found,
    // which then bounds the loop.
    int32_t count = 1;
    int previousDelay = 100;
    for (int32_t i = 0; i < count && !Aborting; ++i) {
        // The view slot is taken before decoding and removed again if the read yields no frame or
        // an abort. Each read rewinds the stream and selects its frame by the index set in the
        // record.
        const int slot = AttachedMView->AppendFrame();
        auto record = std::make_unique<TImageParams>();
        TImageBitmap bitmap;
        TImageMask mask;
        ProgressRecord progress;
        progress.Aborting = &Aborting;
        progress.MaxPixels = MaxPixels;
        progress.ErrorText = &ErrorText;
        file->Seek(0);
        int32_t found = 0;
        if (formatId == ftGif) {
            record->GifImageIndex = i;
            ReadGif(*file, bitmap, found, false, mask, false, progress, *record);
        } else {
            record->TiffImageIndex = i;
            ReadTiff(&bitmap, *file, found, false, true, mask, false, progress, record.get());
        }
        if (found <= 0 || Aborting) {
            AttachedMView->RemoveFrame(slot);
            // Only an empty first frame is an error. A later failure just ends the load and keeps
            // the frames already read.
            if (found <= 0 && i == 0 && !Aborting) {
                Aborting = true;
                if (ErrorText.empty())
                    ErrorText = "the file holds no frames";
            }
            break;
        }
        count = found;
        if (!mask.Empty())
            mask.CopyToAlpha(bitmap);
        // Unequal DPI is evened out by rescaling the shorter side: a 100x200 bitmap at 200 by 100
        // DPI becomes 50x200 at 100 DPI. The size test divides MaxPixels instead of multiplying w
        // by h, so it cannot overflow.
        if (AutoAdjustDPI && record->DpiX != record->DpiY && record->DpiX > 0 && record->DpiY > 0) {
            int32_t w = bitmap.Width(), h = bitmap.Height();
            if (h < w) {
                h = int32_t(std::trunc(double(h) / record->DpiY * record->DpiX));
                record->DpiY = record->DpiX;
            } else {
                w = int32_t(std::trunc(double(w) / record->DpiX * record->DpiY));
                record->DpiX = record->DpiY;
            }
            if (w > 0 && h > 0 && uint64_t(w) <= MaxPixels / uint64_t(h))
                ResizeBitmap(bitmap, w, h, FilteredAdjustDPI);
        }
        int delay = 100;
        if (formatId == ftGif) {
            AttachedMView->SetFrameBackground(slot, record->GifBackground);
            // GIF delays are in hundredths of a second, so 5 becomes 50 ms. A zero delay repeats
            // the previous frame's delay, which starts at 100 ms. TIFF frames always get 100 ms.
            delay = record->GifDelayTime > 0 ? record->GifDelayTime * 10 : previousDelay;
        }
        previousDelay = delay;
        AttachedMView->SetFrameDelay(slot, delay);
        AttachedMView->SetFrame(slot, std::move(bitmap));
        record->GifImageIndex = record->TiffImageIndex = slot;
        record->FileType = formatId;
        record->FileName.clear();
        if (slot >= static_cast<int>(params_.size()))
            params_.resize(size_t(slot) + 1);
        params_[size_t(slot)] = std::move(record);
        // This reports the percent of frames done, so the first of four frames reports 25.
        if (OnProgress)
            OnProgress(this, int(std::trunc(double(i + 1) * 100.0 / count)));
    }
}

void TMultiImageIO::LoadVideo(const std::string& fileName)
{
    Aborting = false;
    ErrorText.clear();
    // Without a view or a registered opener the load fails at once; when both are missing, the
    // message names the view.
    if (!AttachedMView || !gVideoOpener) {
        Aborting = true;
        ErrorText = AttachedMView ? "video files cannot be read by this program" : "no multi-image view is attached";
        return;
    }
    std::unique_ptr<TVideoFrameSource> video = gVideoOpener(fileName);
    if (!video) {
        Aborting = true;
        ErrorText = "cannot open the video";
        return;
    }
    const int count = video->FrameCount();
    const int bits = video->BitCount();
    for (int i = 0; i < count && !Aborting; ++i) {
        const int slot = AttachedMView->AppendFrame();
        TImageBitmap bitmap;
        if (!video->ReadFrame(i, bitmap)) {
            AttachedMView->RemoveFrame(slot);
            Aborting = true;
            ErrorText = "frame " + std::to_string(i) + " cannot be decoded";
            break;
        }
        auto record = std::make_unique<TImageParams>();
        // The source's bit count maps to per-sample depth. 15-bit frames become three 5-bit
        // samples, and any count not listed, such as 24, becomes three 8-bit samples.
        switch (bits) {
        case 1: record->BitsPerSample = 1; record->SamplesPerPixel = 1; break;
        case 4: record->BitsPerSample = 4; record->SamplesPerPixel = 1; break;
        case 8: record->BitsPerSample = 8; record->SamplesPerPixel = 1; break;
        case 15: record->BitsPerSample = 5; record->SamplesPerPixel = 3; break;
        default: record->BitsPerSample = 8; record->SamplesPerPixel = 3; break;
        }
        record->DpiX = record->DpiY = ScreenDpi();
        record->Width = bitmap.Width();
        record->Height = bitmap.Height();
        record->FileName = fileName;
        record->FileType = 0;
        AttachedMView->SetFrameDelay(slot, video->FrameMilliseconds());
        AttachedMView->SetFrame(slot, std::move(bitmap));
        if (slot >= static_cast<int>(params_.size()))
            params_.resize(size_t(slot) + 1);
        params_[size_t(slot)] = std::move(record);
        if (OnProgress)
            OnProgress(this, int(std::trunc(double(i + 1) * 100.0 / count)));
    }
}

} // namespace vt
