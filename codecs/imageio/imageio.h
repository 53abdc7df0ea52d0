// TImageIO: the one component through which images are read from and written
// to files and streams. Picks a codec by extension (file operations) or by
// content (stream operations). TMultiImageIO reads every frame of a
// multi-image file.
#pragma once

#include "bitmap.h"
#include "formats.h"
#include "params.h"
#include "stream.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt {

// What an image view offers the I/O component: its bitmap, its transparency
// mask and a way to learn about a new image. The view widgets implement it.
class TImageIOTarget {
public:
    virtual ~TImageIOTarget() = default;
    virtual TImageBitmap& TargetBitmap() = 0;
    // The view's current transparency mask, or null when it has none.
    virtual TImageMask* TargetMask() { return nullptr; }
    // Called before a read: the view drops its selection mask.
    virtual void ClearTarget() {}
    virtual void SetTargetResolution(int32_t /*dpiX*/, int32_t /*dpiY*/) {}
    virtual void TargetChanged() {}
    virtual int32_t TargetDpi() const { return ScreenDpi(); }
    virtual TRGB TargetBackground() const { return TRGB{}; }
};

using TNotifyEvent = std::function<void(void* sender)>;

class TImageIO {
public:
    TImageIO();
    ~TImageIO();
    TImageIO(const TImageIO&) = delete;
    TImageIO& operator=(const TImageIO&) = delete;

    // Published properties.
    TImageIOTarget* AttachedImageView = nullptr;
    // Paper of a rendered metafile: white, as drawings are made for (on
    // black, dark drawings vanish).
    TRGB Background = MakeRGB(255, 255, 255);
    bool StreamHeaders = false;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    TProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    bool AsyncMode = false;
    // Largest image a reader may allocate.
    uint64_t MaxPixels = kDefaultMaxPixels;

    TImageParams Params;
    bool Aborting = false;
    // Why the last operation failed (empty after a success).
    std::string ErrorText;

    void SetAttachedImageView(TImageIOTarget* view);
    // Works on the caller's bitmap instead of the internal one (not owned).
    void SetAttachedBitmap(TImageBitmap* bitmap);
    // The bitmap operations read into and write from.
    TImageBitmap* Bitmap();
    // Fills the owner-dependent defaults of a parameter record.
    void DefaultGeometry(int32_t& width, int32_t& height, int32_t& dpiX, int32_t& dpiY);

    void LoadImage(const std::string& fileName);
    void SaveImage(const std::string& fileName);
    void LoadImageStream(TStream& stream);
    void LoadImageStream(TStream& stream, int32_t formatId);
    void SaveImageStream(TStream& stream, int32_t formatId);

    void LoadFormatFile(int32_t formatId, const std::string& fileName);
    void LoadFormatStream(int32_t formatId, TStream& stream);
    void SaveFormatFile(int32_t formatId, const std::string& fileName);
    void SaveFormatStream(int32_t formatId, TStream& stream);

#define VT_FORMAT_OPS(Name, Id)                                                         \
    void Load##Name##File(const std::string& fileName) { LoadFormatFile(Id, fileName); } \
    void Load##Name##Stream(TStream& stream) { LoadFormatStream(Id, stream); }
#define VT_FORMAT_SAVE_OPS(Name, Id)                                                    \
    void Save##Name##File(const std::string& fileName) { SaveFormatFile(Id, fileName); } \
    void Save##Name##Stream(TStream& stream) { SaveFormatStream(Id, stream); }
    VT_FORMAT_OPS(Tiff, ftTiff) VT_FORMAT_SAVE_OPS(Tiff, ftTiff)
    VT_FORMAT_OPS(Gif, ftGif) VT_FORMAT_SAVE_OPS(Gif, ftGif)
    VT_FORMAT_OPS(Jpeg, ftJpeg) VT_FORMAT_SAVE_OPS(Jpeg, ftJpeg)
    VT_FORMAT_OPS(Pcx, ftPcx) VT_FORMAT_SAVE_OPS(Pcx, ftPcx)
    VT_FORMAT_OPS(Bmp, ftBmp) VT_FORMAT_SAVE_OPS(Bmp, ftBmp)
    VT_FORMAT_OPS(Ico, ftIco)
    VT_FORMAT_OPS(Cur, ftCur)
    VT_FORMAT_OPS(Png, ftPng) VT_FORMAT_SAVE_OPS(Png, ftPng)
    VT_FORMAT_OPS(Tga, ftTga) VT_FORMAT_SAVE_OPS(Tga, ftTga)
    VT_FORMAT_OPS(Pnm, ftPnm) VT_FORMAT_SAVE_OPS(Pnm, ftPnm)
    VT_FORMAT_OPS(Jp2, ftJp2) VT_FORMAT_SAVE_OPS(Jp2, ftJp2)
    VT_FORMAT_OPS(J2k, ftJ2k) VT_FORMAT_SAVE_OPS(J2k, ftJ2k)
#undef VT_FORMAT_OPS
#undef VT_FORMAT_SAVE_OPS

    void ReadParamsFile(const std::string& fileName);
    void ReadParamsStream(TStream& stream);
    void ReadParamsStream(TStream& stream, int32_t formatId);
    void LoadMetafile(const std::string& fileName, int32_t width, int32_t height);

    int32_t FindFileFormat(const std::string& fileName, bool verifyExtension);
    static int32_t FindStreamFormat(TStream& stream);

    // Blocks until every worker started by AsyncMode has finished.
    void WaitForWorkers();

private:
    friend class TMultiImageIO;
    bool RunAsync(std::function<void()> call);
    bool IsWorkerThread();
    void Begin();
    void Finish();
    void Fail(const std::string& reason);
    ProgressRecord MakeProgress();
    void ClearTargetForRead();
    void AfterRead(int32_t formatId, const std::string& fileName, TImageMask* mask);
    // Decodes |formatId| from |stream| into |bitmap|; |size| is the number of
    // bytes of image data available from the current position.
    void ReadCodec(int32_t formatId, TStream& stream, TImageBitmap* bitmap, bool preview,
                   int64_t size, bool relativeOffsets, TImageMask& mask, ProgressRecord& progress);
    // |fileName| (may be empty) tells the writers that name their variant by
    // extension (".pgm", ".pbm") what was asked for.
    void WriteCodec(int32_t formatId, TStream& stream, ProgressRecord& progress, const std::string& fileName = {});
    void LoadWithHeaders(int32_t formatId, TStream& stream, TImageMask& mask, ProgressRecord& progress);
    void SaveStreamBody(int32_t formatId, TStream& stream);
    void ApplyAutoAdjustDpi();

    TImageBitmap internal_;
    TImageBitmap* attachedBitmap_ = nullptr;
    std::mutex threadsLock_;
    std::vector<std::thread::id> workerIds_;
    std::vector<std::thread> workers_;
};

// Stretches |bitmap| (and its alpha plane) to |width| x |height|: filtered
// into Rgb24 when |filtered|, else by pixel replication in its own format.
bool ResizeBitmap(TImageBitmap& bitmap, int32_t width, int32_t height, bool filtered);

// What a multi-image view offers the multi-image reader.
class TMultiImageTarget {
public:
    virtual ~TMultiImageTarget() = default;
    // Adds an empty slot at the end and returns its index.
    virtual int AppendFrame() = 0;
    virtual void SetFrame(int index, TImageBitmap&& bitmap) = 0;
    virtual void SetFrameBackground(int /*index*/, TRGB /*colour*/) {}
    virtual void SetFrameDelay(int /*index*/, int /*milliseconds*/) {}
    virtual void RemoveFrame(int index) = 0;
    virtual int FrameCount() const = 0;
};

// Reads the frames of a video file one by one (installed by the video
// module; without it video files cannot be read).
class TVideoFrameSource {
public:
    virtual ~TVideoFrameSource() = default;
    virtual int FrameCount() const = 0;
    virtual int FrameMilliseconds() const = 0;
    virtual int BitCount() const = 0;
    virtual bool ReadFrame(int index, TImageBitmap& bitmap) = 0;
};
using TVideoOpenProc = std::unique_ptr<TVideoFrameSource> (*)(const std::string& fileName);
void SetVideoOpener(TVideoOpenProc proc);

class TMultiImageIO {
public:
    TMultiImageIO() = default;

    TMultiImageTarget* AttachedMView = nullptr;
    TProgressEvent OnProgress;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    bool Aborting = false;
    std::string ErrorText;
    uint64_t MaxPixels = kDefaultMaxPixels;

    void LoadMultiImage(const std::string& fileName);
    void InsertFrameParams(int index);
    TImageParams* FrameParams(int index);
    int FrameParamsCount() const { return static_cast<int>(params_.size()); }
    void ClearFrameParams() { params_.clear(); }

private:
    void LoadPages(const std::string& fileName, int32_t formatId);
    void LoadVideo(const std::string& fileName);
    std::vector<std::unique_ptr<TImageParams>> params_;
};

} // namespace vt
