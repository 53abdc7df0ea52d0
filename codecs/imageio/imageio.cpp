/*
 * TImageIO loads and saves pictures by format id, by file extension or by sniffing the stream's
 * content. It dispatches to a built-in row's reader or writer, or, for ids without a row, to a
 * registered record's routines. Each public operation runs Begin, then work through a
 * ProgressRecord tied to Aborting and ErrorText, then Finish. After a load, AfterRead applies the
 * mask and DPI correction and notifies an attached view. The target is an attached view, an
 * attached bitmap or the internal bitmap. In AsyncMode with an external target, load and save
 * entry points run again on worker threads, which the destructor joins.
 */
#include "imageio.h"
#include "colour.h"
#include "metadata.h"
#include "bytes.h"

#include "metafile/mfrecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>

namespace vt {

namespace {

// Layout of the optional stream header: a 4-byte tag, four bytes written as zero and never read,
// then the body length as a 32-bit little-endian value at offset 8.
constexpr size_t kStreamHeaderSize = 12;

// The parameter record of a metafile: its natural size at the screen
// resolution, as it is drawn when loaded without a size.
void ReadMetafileParams(TStream& stream, TImageParams& params, ProgressRecord& progress)
{
    std::vector<uint8_t> data;
    // ReadRest is given a limit of 256 << 20 bytes; a stream it cannot read fails the progress and
    // is never parsed.
    if (!ReadRest(stream, data, int64_t(256) << 20)) {
        progress.Fail("the metafile cannot be read");
        return;
    }
    TMetaDocument doc;
    std::string error;
    if (!ParseMetafile(data.data(), data.size(), doc, &error)) {
        progress.Fail(error.empty() ? std::string("not a Windows metafile") : error);
        return;
    }
    // Loaded without a size, the picture is drawn into its natural size on
    // a raster one pixel smaller each way.
    if (doc.naturalWidth <= 1 || doc.naturalHeight <= 1) {
        progress.Fail("the metafile has no size");
        return;
    }
    // A natural size of 800 × 600 gives 799 × 599. Sizes of 1 or less are rejected above, because
    // the subtraction would leave zero.
    params.Width = doc.naturalWidth - 1;
    params.Height = doc.naturalHeight - 1;
    params.DpiX = params.DpiY = ScreenDpi();
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
}

// Returns everything from the last dot on, with the dot, in lower case: "x.tar.GZ" gives ".gz". A
// dot that appears only in a directory name, as in "a.b/file", gives an empty string.
std::string LowerExtension(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of("/\\");
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = fileName.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Extension dispatch of file loads and saves; 0 when the extension is not
// built in.
int32_t LoadFormatForExtension(const std::string& ext)
{
    const FormatRow* row = FormatRowForExtension(ext);
    return row ? row->id : ftNone;
}

bool IsWritableBuiltIn(int32_t id)
{
    const FormatRow* row = FindFormatRow(id);
    return row && row->write;
}

bool HasMask(int32_t id)
{
    const FormatRow* row = FindFormatRow(id);
    return row && row->mask;
}

// A metafile: drawn by LoadMetafile, never decoded by a stream load.
bool IsRendered(int32_t id)
{
    const FormatRow* row = FindFormatRow(id);
    return row && row->rendered;
}

const char* HeaderTag(int32_t id)
{
    const FormatRow* row = FindFormatRow(id);
    return row ? row->streamTag : nullptr;
}

// Any mask byte other than 255 counts as transparency, and the scan stops at the first one.
bool MaskHasTransparency(const TImageMask& mask)
{
    for (int32_t y = 0; y < mask.Height(); ++y) {
        const uint8_t* row = mask.ScanLine(y);
        for (int32_t x = 0; x < mask.Width(); ++x)
            if (row[x] != 255)
                return true;
    }
    return false;
}

std::string Describe(int32_t id)
{
    const FileFormatInfo* info = GetFileFormatInfo(id);
    // Ids without a table record are named by number, for example "format 42".
    return info ? info->FullName : "format " + std::to_string(id);
}

} // namespace

TImageIO::TImageIO() : Params(nullptr)
{
    // Params is constructed without an owner and pointed at this object afterwards, then given its
    // defaults.
    Params.Owner = this;
    Params.SetDefaultParams();
}

TImageIO::~TImageIO()
{
    // Workers capture this, so they are joined before any member is destroyed.
    WaitForWorkers();
}

void TImageIO::SetAttachedImageView(TImageIOTarget* view)
{
    // Only one external target is kept: attaching a view drops an attached bitmap, while passing
    // null leaves the other target as it is.
    AttachedImageView = view;
    if (view)
        attachedBitmap_ = nullptr;
}

void TImageIO::SetAttachedBitmap(TImageBitmap* bitmap)
{
    attachedBitmap_ = bitmap;
    if (bitmap)
        AttachedImageView = nullptr;
}

TImageBitmap* TImageIO::Bitmap()
{
    // Precedence is attached view, then attached bitmap, then the internal bitmap.
    if (AttachedImageView)
        return &AttachedImageView->TargetBitmap();
    if (attachedBitmap_)
        return attachedBitmap_;
    return &internal_;
}

void TImageIO::DefaultGeometry(int32_t& width, int32_t& height, int32_t& dpiX, int32_t& dpiY)
{
    TImageBitmap* bmp = Bitmap();
    width = bmp ? bmp->Width() : 0;
    height = bmp ? bmp->Height() : 0;
    // A resolution is known only through a view; without one it is reported as 0.
    dpiX = dpiY = AttachedImageView ? AttachedImageView->TargetDpi() : 0;
}

// ---------------------------------------------------------------------------
// Worker threads

bool TImageIO::IsWorkerThread()
{
    // Locked because worker threads add and remove their ids concurrently.
    std::lock_guard<std::mutex> lock(threadsLock_);
    return std::find(workerIds_.begin(), workerIds_.end(), std::this_thread::get_id()) != workerIds_.end();
}

bool TImageIO::RunAsync(std::function<void()> call)
{
    // Runs asynchronously only in AsyncMode, with an external target, and from a thread that is
    // not already a worker. The worker's call re-enters the same entry point, finds itself on a
    // worker thread, and runs synchronously there instead of spawning again.
    const bool external = AttachedImageView != nullptr || attachedBitmap_ != nullptr;
    if (!AsyncMode || !external || IsWorkerThread())
        return false;
    std::lock_guard<std::mutex> lock(threadsLock_);
    // The thread is created while threadsLock_ is held, and its first step takes the same lock, so
    // it registers its id only after emplace_back has returned.
    workers_.emplace_back([this, call = std::move(call)] {
        {
            std::lock_guard<std::mutex> inner(threadsLock_);
            workerIds_.push_back(std::this_thread::get_id());
        }
        try {
            call();
        } catch (...) {
            // An exception leaving a thread function would call std::terminate, so it is caught
            // here and only marks the operation as aborted.
            Aborting = true;
        }
        std::lock_guard<std::mutex> inner(threadsLock_);
        workerIds_.erase(std::remove(workerIds_.begin(), workerIds_.end(), std::this_thread::get_id()), workerIds_.end());
    });
    return true;
}

void TImageIO::WaitForWorkers()
{
    for (;;) {
        std::vector<std::thread> pending;
        {
            std::lock_guard<std::mutex> lock(threadsLock_);
            // Threads are taken out under the lock and joined outside it, because finishing
            // workers lock threadsLock_ to remove their ids. The loop repeats until a swap finds
            // none, so workers started during a join are joined too.
            pending.swap(workers_);
        }
        if (pending.empty())
            return;
        for (std::thread& t : pending)
            if (t.joinable())
                t.join();
    }
}

// ---------------------------------------------------------------------------
// Shared pieces of every operation

void TImageIO::Begin()
{
    // Clearing ErrorText here lets Fail keep the first reason of the new operation rather than one
    // left over from an earlier call.
    Aborting = false;
    ErrorText.clear();
}

void TImageIO::Finish()
{
    if (OnFinishWork)
        OnFinishWork(this);
}

void TImageIO::Fail(const std::string& reason)
{
    // Only the first reason is kept; later failures just keep Aborting set.
    if (ErrorText.empty())
        ErrorText = reason;
    Aborting = true;
}

ProgressRecord TImageIO::MakeProgress()
{
    ProgressRecord p;
    p.OnProgress = OnProgress;
    p.Sender = this;
    // The record points at this object's Aborting and ErrorText, so codec failures reported
    // through it land here, and the record must not outlive this object.
    p.Aborting = &Aborting;
    p.MaxPixels = MaxPixels;
    p.ErrorText = &ErrorText;
    return p;
}

void TImageIO::ClearTargetForRead()
{
    if (AttachedImageView)
        AttachedImageView->ClearTarget();
    else if (TImageBitmap* bmp = Bitmap())
        bmp->Clear();
}

void TImageIO::AfterRead(int32_t formatId, const std::string& fileName, TImageMask* mask)
{
    TImageBitmap* bmp = Bitmap();
    // The mask is applied only after a successful read that left both the mask and the picture
    // non-empty.
    if (!Aborting && mask && !mask->Empty() && bmp && !bmp->Empty()) {
        // Opaque masks carry nothing; an image keeps an alpha plane only
        // when some pixel is transparent.
        if (MaskHasTransparency(*mask))
            mask->CopyToAlpha(*bmp);
    }
    if (!Aborting && AutoAdjustDPI)
        ApplyAutoAdjustDpi();
    // The name and id are recorded only on success.
    if (!Aborting) {
        Params.FileName = fileName;
        Params.FileType = formatId;
    }
    // The view is told even after a failure, because its target was cleared before the read.
    if (AttachedImageView) {
        AttachedImageView->SetTargetResolution(Params.DpiX, Params.DpiY);
        AttachedImageView->TargetChanged();
    }
}

// Makes pixels square by rescaling one side to the other axis's resolution. With 1000 × 500 at 200
// × 100 dpi, h < w, so h becomes 500 / 100 × 200 = 1000 and DpiY becomes 200. With 500 × 1000 at
// 100 × 200, w becomes 1000 and DpiX becomes 200.
void TImageIO::ApplyAutoAdjustDpi()
{
    TImageBitmap* bmp = Bitmap();
    if (!bmp || bmp->Empty() || Params.DpiX == Params.DpiY || Params.DpiX <= 0 || Params.DpiY <= 0)
        return;
    int32_t w = bmp->Width();
    int32_t h = bmp->Height();
    if (h < w) {
        h = static_cast<int32_t>(std::trunc(double(h) / Params.DpiY * Params.DpiX));
        Params.DpiY = Params.DpiX;
    } else {
        w = static_cast<int32_t>(std::trunc(double(w) / Params.DpiX * Params.DpiY));
        Params.DpiX = Params.DpiY;
    }
    // Dividing MaxPixels by h avoids the overflow of w * h; a side truncated to 0 is rejected as
    // well.
    if (w <= 0 || h <= 0 || uint64_t(w) > MaxPixels / uint64_t(h)) {
        Fail("the resolution correction would give an image of an invalid size");
        return;
    }
    if (!ResizeBitmap(*bmp, w, h, FilteredAdjustDPI)) {
        Fail("out of memory while correcting the resolution");
        return;
    }
    Params.Width = w;
    Params.Height = h;
}

// ---------------------------------------------------------------------------
// Codec calls

void TImageIO::ReadCodec(int32_t formatId, TStream& stream, TImageBitmap* bitmap, bool preview,
                         int64_t size, bool relativeOffsets, TImageMask& mask, ProgressRecord& progress)
{
    TImageBitmap scratch;
    // Previews and header-only reads (a null bitmap) decode into a throwaway bitmap, so the
    // caller's picture stays as it is while Params still receives the header values.
    TImageBitmap& target = (bitmap && !preview) ? *bitmap : scratch;
    try {
        const FormatRow* row = FindFormatRow(formatId);
        // A built-in row's reader comes first. A table routine is used only for ids without a row
        // and only if it is not a built-in placeholder, which would do nothing and report no
        // failure.
        if (row && row->read) {
            row->read(TRowReadCall{stream, target, Params, mask, preview, size, relativeOffsets, progress});
        } else {
            const FileFormatInfo* info = GetFileFormatInfo(formatId);
            if (!row && info && info->ReadFunction && !IsBuiltInFormatRecord(*info))
                info->ReadFunction(stream, target, Params, preview, progress);
            else
                progress.Fail("no reader for " + Describe(formatId));
        }
    } catch (const std::exception& e) {
        progress.Fail(e.what());
    } catch (...) {
        progress.Fail("unexpected failure in the " + Describe(formatId) + " reader");
    }
    // Runs whether or not the read succeeded.
    CheckMetadata(Params);
}

void TImageIO::WriteCodec(int32_t formatId, TStream& stream, ProgressRecord& progress, const std::string& fileName)
{
    TImageBitmap* bmp = Bitmap();
    if (!bmp || bmp->Empty()) {
        progress.Fail("there is no image to save");
        return;
    }
    // Writers receive only 1-bit or 24-bit RGB pixels; other formats are converted on the target
    // bitmap itself, which keeps the new format after the save.
    if (bmp->PixelFormat() != TPixelFormat::Bilevel1 && bmp->PixelFormat() != TPixelFormat::Rgb24) {
        if (!bmp->ConvertToRgb24()) {
            progress.Fail("out of memory");
            return;
        }
    }
    // Transparency to store: the view's mask, else the bitmap's alpha plane.
    TImageMask alphaMask;
    const TImageMask* mask = AttachedImageView ? AttachedImageView->TargetMask() : nullptr;
    // The alpha plane is copied row by row into a temporary mask; if that mask cannot be
    // allocated, the picture is saved without transparency.
    if (!mask && bmp->HasAlpha() && alphaMask.Allocate(bmp->Width(), bmp->Height())) {
        for (int32_t y = 0; y < bmp->Height(); ++y)
            std::memcpy(alphaMask.ScanLine(y), bmp->AlphaLine(y), size_t(bmp->Width()));
        mask = &alphaMask;
    }
    FitMetadataToPicture(Params, bmp->Width(), bmp->Height());
    // A format without a place for the profile gets sRGB pixels, the colours
    // every program assumes for an untagged file; the caller's picture and
    // record keep theirs.
    TImageBitmap inSrgb;
    if (!Params.IccProfile.empty() && !FormatHoldsProfile(formatId)) {
        inSrgb = *bmp;
        std::string why;
        // If the conversion fails, the unconverted pixels are written.
        if (ConvertBitmapToSrgb(inSrgb, Params.IccProfile, &why))
            bmp = &inSrgb;
    }
    try {
        const FormatRow* row = FindFormatRow(formatId);
        if (row && row->write) {
            row->write(TRowWriteCall{stream, *bmp, Params, mask, fileName, progress});
        } else {
            const FileFormatInfo* info = GetFileFormatInfo(formatId);
            if (!row && info && info->WriteFunction && !IsBuiltInFormatRecord(*info))
                info->WriteFunction(stream, *bmp, Params, progress);
            else
                progress.Fail("no writer for " + Describe(formatId));
        }
    } catch (const std::exception& e) {
        progress.Fail(e.what());
    } catch (...) {
        progress.Fail("unexpected failure in the " + Describe(formatId) + " writer");
    }
    // Checked even when the writer reported no failure, so short writes are not missed.
    if (stream.Failed())
        progress.Fail("write error");
}

// ---------------------------------------------------------------------------
// Loads

void TImageIO::LoadImage(const std::string& fileName)
{
    if (fileName.empty() || !Bitmap())
        return;
    const std::string ext = LowerExtension(fileName);
    // Built-in extensions go straight to their loader; metafiles are drawn at their natural size
    // (-1, -1). Those paths reset Params themselves.
    if (const FormatRow* row = FormatRowForExtension(ext)) {
        if (row->rendered)
            LoadMetafile(fileName, -1, -1);
        else
            LoadFormatFile(row->id, fileName);
        return;
    }
    Params.FileName.clear();
    Params.FileType = 0;
    Params.ResetInfo();
    // The size check skips a bare "." and substr(1) drops the dot before the table lookup.
    const FileFormatInfo* info = ext.size() > 1 ? FindFormatByExtension(ext.substr(1)) : nullptr;
    if (info && info->ReadFunction) {
        LoadFormatFile(info->FileType, fileName);
        return;
    }
    Begin();
    Fail("unknown file type \"" + ext + "\"");
    Finish();
}

void TImageIO::LoadFormatFile(int32_t formatId, const std::string& fileName)
{
    // The lambda copies the id and the name. An asynchronous call returns at once, and its outcome
    // is reported through OnFinishWork.
    if (RunAsync([this, formatId, fileName] { LoadFormatFile(formatId, fileName); }))
        return;
    Begin();
    TImageBitmap* bmp = Bitmap();
    if (!bmp) {
        Finish();
        return;
    }
    Params.ResetInfo();
    std::string error;
    auto file = TFileStream::Open(fileName, TFileStream::Mode::Read, &error);
    if (!file) {
        Fail("cannot open the file: " + error);
        Finish();
        return;
    }
    ProgressRecord progress = MakeProgress();
    ClearTargetForRead();
    TImageMask localMask;
    TImageMask* mask = nullptr;
    // A mask is used only for formats whose reader can fill one, preferring the view's own mask.
    // Otherwise localMask is handed to the reader as a sink, and AfterRead gets null.
    if (HasMask(formatId))
        mask = (AttachedImageView && AttachedImageView->TargetMask()) ? AttachedImageView->TargetMask() : &localMask;
    // The whole file is the image data, with offsets counted from its start.
    ReadCodec(formatId, *file, bmp, false, file->Size(), true, mask ? *mask : localMask, progress);
    AfterRead(formatId, fileName, mask);
    Finish();
}

void TImageIO::LoadWithHeaders(int32_t formatId, TStream& stream, TImageMask& mask, ProgressRecord& progress)
{
    TImageBitmap* bmp = Bitmap();
    const int64_t start = stream.Position();
    // With StreamHeaders off, or for a format without a tag, the stream is read raw to its end.
    const char* tag = StreamHeaders ? HeaderTag(formatId) : nullptr;
    if (!tag) {
        ReadCodec(formatId, stream, bmp, false, stream.Remaining(), true, mask, progress);
        return;
    }
    uint8_t header[kStreamHeaderSize] = {};
    const bool haveHeader = stream.ReadExact(header, kStreamHeaderSize);
    // If the header could not be read, the zeroed buffer gives a length of 0. The end position is
    // the byte just after this image's data.
    const uint32_t length = LoadU32LE(header + 8);
    const int64_t end = start + int64_t(kStreamHeaderSize) + int64_t(length);
    switch (formatId) {
    case ftTiff:
        if (!haveHeader || std::memcmp(header, "TIFF", 4) != 0) {
            progress.Fail("the stream header is not a TIFF header");
            return;
        }
        // Offsets of a TIFF count from its own first byte, after the header.
        ReadCodec(formatId, stream, bmp, false, length, true, mask, progress);
        // Seeking to the recorded end leaves the stream just past this image, however much the
        // codec consumed, so images stored one after another can be read in turn.
        stream.Seek(end);
        return;
    case ftPcx:
        if (!haveHeader && stream.Size() - start < 4) {
            progress.Fail("the stream header is not a PCX header");
            return;
        }
        // The first three bytes must be "PCX"; a fourth byte of '2' marks the 12-byte form, which
        // carries a length.
        if (std::memcmp(header, "PCX", 3) != 0) {
            progress.Fail("the stream header is not a PCX header");
            return;
        }
        if (header[3] != '2') {
            // Older 4-byte header without a length: the rest is image data.
            stream.Seek(start + 4);
            ReadCodec(formatId, stream, bmp, false, stream.Remaining(), true, mask, progress);
            return;
        }
        ReadCodec(formatId, stream, bmp, false, length, true, mask, progress);
        stream.Seek(end);
        return;
    case ftJpeg:
        if (!haveHeader || std::memcmp(header, "JFIF", 4) != 0) {
            // The JPEG header is optional: without "JFIF", the stream is rewound and read as plain
            // JPEG data.
            stream.Seek(start);
            ReadCodec(formatId, stream, bmp, false, stream.Remaining(), true, mask, progress);
            return;
        }
        ReadCodec(formatId, stream, bmp, false, length, true, mask, progress);
        stream.Seek(end);
        return;
    default:
        break;
    }
}

void TImageIO::LoadFormatStream(int32_t formatId, TStream& stream)
{
    // The stream is captured by reference, so the caller must keep it alive until an asynchronous
    // load finishes.
    if (RunAsync([this, formatId, &stream] { LoadFormatStream(formatId, stream); }))
        return;
    Begin();
    if (!Bitmap()) {
        Finish();
        return;
    }
    Params.ResetInfo();
    ProgressRecord progress = MakeProgress();
    ClearTargetForRead();
    TImageMask localMask;
    TImageMask* mask = nullptr;
    if (HasMask(formatId))
        mask = (AttachedImageView && AttachedImageView->TargetMask()) ? AttachedImageView->TargetMask() : &localMask;
    LoadWithHeaders(formatId, stream, mask ? *mask : localMask, progress);
    AfterRead(formatId, std::string(), mask);
    Finish();
}

void TImageIO::LoadImageStream(TStream& stream)
{
    const int64_t start = stream.Position();
    const int32_t id = FindStreamFormat(stream);
    stream.Seek(start);
    // Metafiles are refused here because only LoadMetafile draws them, and it takes a file name.
    if (id == ftNone || IsRendered(id)) {
        Begin();
        Fail("the stream holds no image format that can be read");
        Finish();
        return;
    }
    LoadImageStream(stream, id);
}

void TImageIO::LoadImageStream(TStream& stream, int32_t formatId)
{
    const FileFormatInfo* info = GetFileFormatInfo(formatId);
    // Needs a table record with a read routine; the built-in GIF record has none when no default
    // LZW decoder is installed.
    if (formatId == ftNone || IsRendered(formatId) || !info || !info->ReadFunction) {
        Begin();
        Fail("no reader for " + Describe(formatId));
        Finish();
        return;
    }
    LoadFormatStream(formatId, stream);
}

// ---------------------------------------------------------------------------
// Saves

void TImageIO::SaveImage(const std::string& fileName)
{
    if (fileName.empty() || !Bitmap())
        return;
    const std::string ext = LowerExtension(fileName);
    int32_t id = LoadFormatForExtension(ext);
    // A built-in writable row wins. A read-only built-in extension leaves id set, so the table is
    // skipped below and the save fails with "cannot be written".
    if (id != ftNone && IsWritableBuiltIn(id)) {
        SaveFormatFile(id, fileName);
        return;
    }
    const FileFormatInfo* info = id == ftNone && ext.size() > 1 ? FindFormatByExtension(ext.substr(1)) : nullptr;
    if (info && info->WriteFunction) {
        if (IsBuiltInFormatRecord(*info)) {
            SaveFormatFile(info->FileType, fileName);
            return;
        }
        // A registered format: its save names the file and the format.
        id = info->FileType;
        SaveFormatFile(id, fileName);
        if (!Aborting) {
            Params.FileName = fileName;
            Params.FileType = id;
        }
        return;
    }
    Begin();
    Fail(ext.empty() ? "the file name has no extension" : "\"" + ext + "\" files cannot be written");
    Finish();
}

void TImageIO::SaveFormatFile(int32_t formatId, const std::string& fileName)
{
    if (RunAsync([this, formatId, fileName] { SaveFormatFile(formatId, fileName); }))
        return;
    Begin();
    if (!Bitmap()) {
        Finish();
        return;
    }
    // Written beside the target and renamed into place, so a failed save
    // leaves the old file as it was.
    TSafeFileWriter writer(fileName);
    std::string error;
    if (!writer.Begin(&error)) {
        Fail("cannot create the file: " + error);
        Finish();
        return;
    }
    ProgressRecord progress = MakeProgress();
    WriteCodec(formatId, *writer.Stream(), progress, fileName);
    // An aborted write is discarded so the old file remains; a failed rename is reported
    // separately.
    if (Aborting)
        writer.Discard();
    else if (!writer.Commit(&error))
        Fail("cannot write the file: " + error);
    Finish();
}

void TImageIO::SaveStreamBody(int32_t formatId, TStream& stream)
{
    ProgressRecord progress = MakeProgress();
    const char* tag = StreamHeaders ? HeaderTag(formatId) : nullptr;
    if (!tag) {
        WriteCodec(formatId, stream, progress);
        return;
    }
    // The header is written first with a zero length, then patched after the body. A header at 100
    // and a body ending at 1112 give a length of 1000, written at offset 108, after which the
    // stream returns to 1112.
    const int64_t headerPos = stream.Position();
    uint8_t header[kStreamHeaderSize] = {};
    std::memcpy(header, tag, 4);
    stream.WriteAll(header, kStreamHeaderSize);
    WriteCodec(formatId, stream, progress);
    const int64_t end = stream.Position();
    const int64_t length = end - headerPos - int64_t(kStreamHeaderSize);
    // The length must fit the header's 32-bit field.
    if (length < 0 || length > int64_t(UINT32_MAX)) {
        progress.Fail("the image is too large for a stream header");
        return;
    }
    stream.Seek(headerPos + 8);
    stream.WriteU32LE(static_cast<uint32_t>(length));
    stream.Seek(end);
    if (stream.Failed())
        progress.Fail("write error");
}

void TImageIO::SaveFormatStream(int32_t formatId, TStream& stream)
{
    if (RunAsync([this, formatId, &stream] { SaveFormatStream(formatId, stream); }))
        return;
    Begin();
    if (!Bitmap()) {
        Finish();
        return;
    }
    SaveStreamBody(formatId, stream);
    Finish();
}

void TImageIO::SaveImageStream(TStream& stream, int32_t formatId)
{
    const FileFormatInfo* info = GetFileFormatInfo(formatId);
    // Writable means a built-in row with a writer, or a registered record whose write routine is
    // not a placeholder.
    const bool writable = IsWritableBuiltIn(formatId) || (info && info->WriteFunction && !IsBuiltInFormatRecord(*info));
    if (!writable) {
        Begin();
        Fail("no writer for " + Describe(formatId));
        Finish();
        return;
    }
    SaveFormatStream(formatId, stream);
}

// ---------------------------------------------------------------------------
// Detection and header reads

int32_t TImageIO::FindStreamFormat(TStream& stream)
{
    // Registered tests run first, in table order, each from the start position, with built-in
    // records skipped; built-in content detection follows. Any exception gives ftNone, and the
    // position is restored on every path.
    const int64_t start = stream.Position();
    int32_t result = ftNone;
    try {
        for (int i = 0; i < GetFileFormatCount(); ++i) {
            const FileFormatInfo* info = GetFileFormatByIndex(i);
            if (!info->TestFunction || IsBuiltInFormatRecord(*info))
                continue;
            stream.Seek(start);
            if (info->TestFunction(stream)) {
                stream.Seek(start);
                return info->FileType;
            }
        }
        stream.Seek(start);
        result = DetectBuiltInFormat(stream);
    } catch (...) {
        result = ftNone;
    }
    stream.Seek(start);
    return result;
}

int32_t TImageIO::FindFileFormat(const std::string& fileName, bool verifyExtension)
{
    std::string error;
    auto file = TFileStream::Open(fileName, TFileStream::Mode::Read, &error);
    if (!file) {
        // Set directly, without Fail, so Aborting is left unchanged.
        ErrorText = "cannot open the file: " + error;
        return ftNone;
    }
    const int32_t content = FindStreamFormat(*file);
    if (!verifyExtension)
        return content;
    const std::string ext = LowerExtension(fileName);
    // With verification on, the extension is resolved through the built-in rows and then the
    // table, and the name must agree with the content.
    int32_t named = LoadFormatForExtension(ext);
    if (named == ftNone) {
        const FileFormatInfo* info = ext.size() > 1 ? FindFormatByExtension(ext.substr(1)) : nullptr;
        if (!info)
            return ftNone;
        named = info->FileType;
    }
    // Icon and cursor headers differ in one field; the name settles it.
    if (content == ftIco || content == ftCur)
        return (named == ftIco || named == ftCur) ? named : ftNone;
    return content == named ? content : ftNone;
}

void TImageIO::ReadParamsStream(TStream& stream, int32_t formatId)
{
    Params.FileType = formatId;
    Params.ResetInfo();
    Begin();
    ProgressRecord progress = MakeProgress();
    // No progress callbacks fire during a header-only read.
    progress.OnProgress = nullptr;
    TImageMask mask;
    const int64_t start = stream.Position();
    const char* tag = HeaderTag(formatId);
    uint8_t header[kStreamHeaderSize] = {};
    int64_t size = stream.Remaining();
    // A stream header in front of the image is stepped over.
    if (tag && stream.ReadExact(header, kStreamHeaderSize) && std::memcmp(header, tag, 4) == 0)
        size = int64_t(LoadU32LE(header + 8));
    else
        stream.Seek(start);
    if (IsRendered(formatId))
        ReadMetafileParams(stream, Params, progress);
    else if (formatId == ftNone)
        Fail("the stream holds no image format that can be read");
    else
        ReadCodec(formatId, stream, nullptr, true, size, true, mask, progress);
    // A failed read leaves no format id behind.
    if (Aborting)
        Params.FileType = 0;
    Finish();
}

void TImageIO::ReadParamsStream(TStream& stream)
{
    const int64_t start = stream.Position();
    const int32_t id = FindStreamFormat(stream);
    stream.Seek(start);
    ReadParamsStream(stream, id);
}

void TImageIO::ReadParamsFile(const std::string& fileName)
{
    std::string error;
    auto file = TFileStream::Open(fileName, TFileStream::Mode::Read, &error);
    if (!file) {
        Begin();
        Params.FileType = 0;
        Fail("cannot open the file: " + error);
        Finish();
        return;
    }
    ReadParamsStream(*file);
    if (!Aborting)
        Params.FileName = fileName;
}

void TImageIO::LoadMetafile(const std::string& fileName, int32_t width, int32_t height)
{
    if (RunAsync([this, fileName, width, height] { LoadMetafile(fileName, width, height); }))
        return;
    Begin();
    TImageBitmap* bmp = Bitmap();
    // A zero width or height does nothing and reports no error; negative values select natural or
    // proportional size in the loader.
    if (width == 0 || height == 0 || !bmp) {
        Finish();
        return;
    }
    Params.ResetInfo();
    std::string error;
    auto file = TFileStream::Open(fileName, TFileStream::Mode::Read, &error);
    if (!file) {
        Fail("cannot open the file: " + error);
        Finish();
        return;
    }
    ProgressRecord progress = MakeProgress();
    ClearTargetForRead();
    // The view's background is preferred over the object's own Background.
    const TRGB background = AttachedImageView ? AttachedImageView->TargetBackground() : Background;
    if (TMetafileLoadProc loader = MetafileLoader()) {
        try {
            loader(*file, width, height, background, *bmp, Params, progress);
        } catch (...) {
            Fail("the metafile could not be rendered");
        }
    } else {
        Fail("metafiles cannot be read by this program");
    }
    if (!Aborting)
        Params.FileName = fileName;
    if (AttachedImageView) {
        AttachedImageView->SetTargetResolution(Params.DpiX, Params.DpiY);
        AttachedImageView->TargetChanged();
    }
    Finish();
}

// ---------------------------------------------------------------------------

bool ResizeBitmap(TImageBitmap& bitmap, int32_t width, int32_t height, bool filtered)
{
    if (bitmap.Empty() || width <= 0 || height <= 0)
        return false;
    const int32_t sw = bitmap.Width();
    const int32_t sh = bitmap.Height();
    TImageBitmap out;
    if (filtered) {
        if (!bitmap.ConvertToRgb24())
            return false;
        if (bitmap.PixelFormat() == TPixelFormat::Bilevel1) {
            // Expand to 24 bits first so the filter has levels to work with.
            TImageBitmap rgb;
            if (!rgb.Allocate(sw, sh, TPixelFormat::Rgb24))
                return false;
            for (int32_t y = 0; y < sh; ++y) {
                const uint8_t* s = bitmap.ScanLine(y);
                uint8_t* d = rgb.ScanLine(y);
                for (int32_t x = 0; x < sw; ++x) {
                    // Bit 7 of each byte is the leftmost pixel: x = 10 reads byte 1, shifted right
                    // by 5.
                    const uint8_t v = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
                }
            }
            if (bitmap.HasAlpha()) {
                rgb.CreateAlpha();
                for (int32_t y = 0; y < sh; ++y)
                    std::memcpy(rgb.AlphaLine(y), bitmap.AlphaLine(y), size_t(sw));
            }
            bitmap = std::move(rgb);
        }
        if (!out.Allocate(width, height, TPixelFormat::Rgb24))
            return false;
        // Bilinear sampling with pixel centres aligned.
        const double fx = double(sw) / width;
        const double fy = double(sh) / height;
        std::vector<int32_t> x0(static_cast<size_t>(width)), x1(static_cast<size_t>(width));
        std::vector<int32_t> wx(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x) {
            // Centre alignment: shrinking 4 to 2 gives fx = 2, so output x = 0 samples 0.5
            // (between 0 and 1, wx = 128) and x = 1 samples 2.5. When enlarging, edge samples
            // below 0 are clamped.
            double sx = (x + 0.5) * fx - 0.5;
            sx = std::clamp(sx, 0.0, double(sw - 1));
            x0[size_t(x)] = int32_t(sx);
            x1[size_t(x)] = std::min(x0[size_t(x)] + 1, sw - 1);
            // Weights are in steps of 1/256, so wx = 128 is an even blend.
            wx[size_t(x)] = int32_t((sx - x0[size_t(x)]) * 256.0);
        }
        const bool alpha = bitmap.HasAlpha();
        if (alpha)
            out.CreateAlpha();
        for (int32_t y = 0; y < height; ++y) {
            double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, double(sh - 1));
            const int32_t y0 = int32_t(sy);
            const int32_t y1 = std::min(y0 + 1, sh - 1);
            const int32_t wy = int32_t((sy - y0) * 256.0);
            const uint8_t* r0 = bitmap.ScanLine(y0);
            const uint8_t* r1 = bitmap.ScanLine(y1);
            uint8_t* d = out.ScanLine(y);
            for (int32_t x = 0; x < width; ++x) {
                const int32_t a = x0[size_t(x)], b = x1[size_t(x)], w = wx[size_t(x)];
                for (int c = 0; c < 3; ++c) {
                    const int32_t top = r0[3 * a + c] * (256 - w) + r0[3 * b + c] * w;
                    const int32_t bot = r1[3 * a + c] * (256 - w) + r1[3 * b + c] * w;
                    // The two 8-bit weights scale by 65536, so adding 32768 rounds and shifting by
                    // 16 returns to 0–255; the largest sum, 255 × 65536, fits in 32 bits.
                    d[3 * x + c] = uint8_t((top * (256 - wy) + bot * wy + 32768) >> 16);
                }
            }
            if (alpha) {
                const uint8_t* a0 = bitmap.AlphaLine(y0);
                const uint8_t* a1 = bitmap.AlphaLine(y1);
                uint8_t* da = out.AlphaLine(y);
                for (int32_t x = 0; x < width; ++x) {
                    const int32_t a = x0[size_t(x)], b = x1[size_t(x)], w = wx[size_t(x)];
                    const int32_t top = a0[a] * (256 - w) + a0[b] * w;
                    const int32_t bot = a1[a] * (256 - w) + a1[b] * w;
                    da[x] = uint8_t((top * (256 - wy) + bot * wy + 32768) >> 16);
                }
            }
        }
    } else {
        const TPixelFormat fmt = bitmap.PixelFormat();
        if (!out.Allocate(width, height, fmt))
            return false;
        if (fmt == TPixelFormat::Palette8)
            std::memcpy(out.Palette(), bitmap.Palette(), 256 * sizeof(TPaletteEntry));
        const int bpp = BitsPerPixel(fmt);
        std::vector<int32_t> map(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x)
            map[size_t(x)] = int32_t(int64_t(x) * sw / width);
        if (bitmap.HasAlpha())
            out.CreateAlpha();
        for (int32_t y = 0; y < height; ++y) {
            const int32_t sy = int32_t(int64_t(y) * sh / height);
            const uint8_t* s = bitmap.ScanLine(sy);
            uint8_t* d = out.ScanLine(y);
            if (bpp == 1) {
                for (int32_t x = 0; x < width; ++x) {
                    const int32_t sx = map[size_t(x)];
                    // Only set source bits are ORed in; other destination bits stay as the
                    // allocation left them.
                    if ((s[sx >> 3] >> (7 - (sx & 7))) & 1)
                        d[x >> 3] |= uint8_t(0x80 >> (x & 7));
                }
            } else {
                // Bytes per pixel, copied whole for each mapped column.
                const int bytes = bpp / 8;
                for (int32_t x = 0; x < width; ++x)
                    std::memcpy(d + size_t(x) * bytes, s + size_t(map[size_t(x)]) * bytes, size_t(bytes));
            }
            if (bitmap.HasAlpha()) {
                const uint8_t* sa = bitmap.AlphaLine(sy);
                uint8_t* da = out.AlphaLine(y);
                for (int32_t x = 0; x < width; ++x)
                    da[x] = sa[map[size_t(x)]];
            }
        }
    }
    bitmap = std::move(out);
    return true;
}

} // namespace vt
