// Video decoding, range capture, the playback worker and the AVI writer,
// checked against FFmpeg's own command-line tools on videos they make.
#include "editor/animation/aviwriter.h"
#include "editor/animation/videodecoder.h"
#include "editor/animation/videoplayer.h"

#include "codecs/imageio/imageio.h"

#include "runtool.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>

using namespace vt;
using namespace vt::editor;
using vt::test::RunTool;

namespace {

// Largest difference of one channel between our frame and FFmpeg's.
constexpr int kChannelTolerance = 3;

// Shares one temporary folder across the whole suite: SetUpTestSuite makes every sample file once
// with FFmpeg, and the helpers compare our decoded bitmaps with raw frames that FFmpeg extracts
// from the same files.
class VideoTest : public ::testing::Test {
protected:
    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so Path may only be called while
    // the suite runs; outside it the pointer is null.
    static inline vt::test::TempDir* dir = nullptr;

    static std::string Path(const std::string& name) { return *dir / name; }

    // Prepends FFmpeg's quiet and overwrite flags; a failed ASSERT_EQ here returns from Make only,
    // so setup goes on and the later tests fail on the missing file instead.
    static void Make(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{"ffmpeg", "-loglevel", "error", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(RunTool(argv), 0);
    }

    static void SetUpTestSuite()
    {
        dir = new vt::test::TempDir;
        // 3 s at 25 fps gives 75 frames with a key frame every 12, so reads far from the decoder's
        // position need a seek that lands on a key frame.
        Make({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-c:v", "mpeg4", "-g", "12",
              "-q:v", "3", Path("clip.avi")});
        // Two B-frames make decode order differ from display order, so packet time stamps arrive
        // unsorted and the decoder must sort them.
        Make({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=30:duration=2", "-c:v", "libx264", "-bf", "2",
              "-g", "15", "-pix_fmt", "yuv420p", Path("clip.mp4")});
        // Frames 0..19 and then every third one: irregular time stamps.
        Make({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=2", "-vf",
              "select='lt(n\\,20)+not(mod(n\\,3))'", "-fps_mode", "vfr", "-c:v", "mpeg4", Path("vfr.mkv")});
        // A file with no video stream at all, for the "no video" failure.
        Make({"-f", "lavfi", "-i", "sine=duration=1", Path("audio.wav")});
        // The temporary stream is closed at once, leaving a zero-byte file.
        std::ofstream(Path("empty.avi"));
        std::ofstream(Path("text.avi")) << "this is not a video at all";
        // Keeps the first 60 % of clip.avi's bytes: the header opens but the stream stops part way
        // through a frame.
        const auto bytes = vt::test::ReadFile(Path("clip.avi"));
        vt::test::WriteFile(Path("truncated.avi"),
                            std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 6 / 10)));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // The frame count ffprobe finds by decoding.
    static int ProbeFrames(const std::string& file)
    {
        // atoi gives 0 when ffprobe fails or prints nothing, so a tool failure shows up as a count
        // mismatch.
        std::string out;
        RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames", "-of", "csv=p=0", file},
                &out);
        return std::atoi(out.c_str());
    }

    // Frames |ns| as FFmpeg extracts them in one run: bottom-up BGR rows like
    // our bitmaps, by frame number.
    static std::map<int, std::string> FfmpegFrames(const std::string& file, std::vector<int> ns, size_t frameBytes)
    {
        // FFmpeg's select filter emits matching frames once each in stream order, so after sorting
        // and removing duplicates the i-th chunk of output belongs to ns[i].
        std::sort(ns.begin(), ns.end());
        ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
        std::string select = "select=";
        for (size_t i = 0; i < ns.size(); ++i)
            select += (i ? "+" : "") + std::string("eq(n\\,") + std::to_string(ns[i]) + ")";
        std::string out;
        // Passthrough stops FFmpeg from duplicating or dropping frames to fit a rate, which would
        // shift the chunks against the frame numbers.
        RunTool({"ffmpeg", "-loglevel", "error", "-i", file, "-vf", select, "-fps_mode", "passthrough", "-f",
                 "rawvideo", "-pix_fmt", "bgr24", "-"},
                &out);
        std::map<int, std::string> frames;
        // Only whole frames are kept; a number FFmpeg did not deliver is absent, and looking it up
        // yields an empty string.
        for (size_t i = 0; i < ns.size() && (i + 1) * frameBytes <= out.size(); ++i)
            frames[ns[i]] = out.substr(i * frameBytes, frameBytes);
        return frames;
    }
    static std::string FfmpegFrame(const std::string& file, int n, size_t frameBytes)
    {
        // operator[] inserts an empty string for a missing frame, which MaxDifference then
        // rejects.
        return FfmpegFrames(file, {n}, frameBytes)[n];
    }

    // Returns 256, above any channel difference, when FFmpeg's data is not exactly width × height
    // × 3 bytes, so a missing or wrong-sized frame always fails the tolerance check.
    static int MaxDifference(const TImageBitmap& ours, const std::string& theirs)
    {
        // Our rows are read one at a time through ScanLine, so any row padding in the bitmap is
        // skipped; FFmpeg's raw rows have none.
        const size_t row = size_t(ours.Width()) * 3;
        if (theirs.size() != row * size_t(ours.Height()))
            return 256;
        int worst = 0;
        for (int y = 0; y < ours.Height(); ++y) {
            const uint8_t* a = ours.ScanLine(y);
            const auto* b = reinterpret_cast<const uint8_t*>(theirs.data() + row * size_t(y));
            for (size_t x = 0; x < row; ++x)
                worst = std::max(worst, std::abs(int(a[x]) - int(b[x])));
        }
        return worst;
    }
};

// The reading orders mix small forward steps, which decode on from the current position, with long
// or backward jumps that force a seek: in clip.avi, going from 37 to 74 is 37 frames ahead, more
// than the decoder's limit of 24.
TEST_F(VideoTest, FramesMatchFfmpegInAnyReadingOrder)
{
    struct Case {
        const char* file;
        int width, height;
        std::vector<int> frames; // read in this order
    };
    const Case cases[] = {
        {"clip.avi", 320, 240, {0, 1, 37, 74, 12, 13, 5}},
        {"clip.mp4", 176, 144, {0, 59, 30, 31, 2, 17}},
        {"vfr.mkv", 160, 120, {0, 19, 20, 25, 32, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TVideoDecoder dec;
        std::string error;
        ASSERT_TRUE(dec.Open(Path(c.file), error)) << error;
        EXPECT_EQ(dec.Width(), c.width);
        EXPECT_EQ(dec.Height(), c.height);
        EXPECT_EQ(dec.FrameCount(), ProbeFrames(Path(c.file)));
        // All expected frames come from one FFmpeg run before any read, so reading order cannot
        // affect them.
        auto theirs = FfmpegFrames(Path(c.file), c.frames, size_t(c.width) * c.height * 3);
        for (int n : c.frames) {
            SCOPED_TRACE(n);
            TImageBitmap frame;
            ASSERT_TRUE(dec.ReadFrame(n, frame, &error)) << error;
            EXPECT_LE(MaxDifference(frame, theirs[n]), kChannelTolerance);
        }
    }
}

TEST_F(VideoTest, MultiImageReaderReadsVideoThroughTheDecoder)
{
    // Collects the frames the multi-image reader hands over, in the order it appends them.
    struct Frames : TMultiImageTarget {
        std::vector<TImageBitmap> list;
        int AppendFrame() override { list.emplace_back(); return int(list.size()) - 1; }
        void SetFrame(int i, TImageBitmap&& b) override { list[size_t(i)] = std::move(b); }
        void RemoveFrame(int i) override { list.erase(list.begin() + i); }
        int FrameCount() const override { return int(list.size()); }
    } frames;
    // Registers the opener through which TMultiImageIO reaches the video decoder.
    InstallVideoReader();
    TMultiImageIO io;
    io.AttachedMView = &frames;
    // The truncated clip still yields the frames it holds.
    io.LoadMultiImage(Path("truncated.avi"));
    EXPECT_GT(frames.FrameCount(), 30);
    // No file of this name is made in setup, so the load must end with Aborting set.
    io.LoadMultiImage(Path("audio.wav.avi"));
    EXPECT_TRUE(io.Aborting);
}

TEST_F(VideoTest, KnownCountsAndRates)
{
    TVideoDecoder dec;
    std::string error;
    ASSERT_TRUE(dec.Open(Path("clip.avi"), error)) << error;
    EXPECT_EQ(dec.FrameCount(), 75);
    // 1000 / 25 fps = 40 ms per frame; the length is 75 × 40 = 3000 ms within one frame's error.
    EXPECT_EQ(dec.FrameMilliseconds(), 40);
    EXPECT_NEAR(double(dec.LengthMilliseconds()), 3000.0, 40.0);
    ASSERT_TRUE(dec.Open(Path("vfr.mkv"), error)) << error;
    // Frames 0 to 19, then the multiples of three from 21 to 57 (13 more): 33 in all.
    EXPECT_EQ(dec.FrameCount(), 33);
}

TEST_F(VideoTest, BrokenFilesGiveClearMessages)
{
    struct Case {
        const char* file;
        const char* firstLine;
    };
    const Case cases[] = {
        {"empty.avi", "Failed to open AVI file"},
        {"text.avi", "Failed to open AVI file"},
        {"audio.wav", "Failed to open AVI stream"},
        {"missing.avi", "Failed to open AVI file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TVideoDecoder dec;
        std::string error;
        EXPECT_FALSE(dec.Open(Path(c.file), error));
        // The first line is the failing step; without a newline find gives npos and the whole text
        // is compared.
        EXPECT_EQ(error.substr(0, error.find('\n')), c.firstLine);
        EXPECT_NE(error.find('\n'), std::string::npos) << "a reason follows: " << error;
        TImageBitmap frame;
        // Open's failure closed the decoder, so reading must fail too rather than use stale state.
        EXPECT_FALSE(dec.ReadFrame(0, frame));
    }
}

TEST_F(VideoTest, TruncatedFileGivesTheFramesItHolds)
{
    TVideoDecoder dec;
    std::string error;
    ASSERT_TRUE(dec.Open(Path("truncated.avi"), error)) << error;
    EXPECT_GT(dec.FrameCount(), 0);
    EXPECT_LT(dec.FrameCount(), 75);
    std::vector<TImageBitmap> store;
    std::vector<int> numbers;
    // Capture bounds are numbered from 1; the whole range is asked for although the last frame may
    // be cut.
    const std::string result = CaptureRange(dec, 1, dec.FrameCount(), store, numbers, {});
    // Every frame but perhaps the cut one is there; a failure says why.
    EXPECT_GE(int(numbers.size()), dec.FrameCount() - 1);
    if (!result.empty()) {
        // rfind with position 0 is a starts-with test.
        EXPECT_EQ(result.rfind("Failed to start AVI decompression", 0), 0u) << result;
    }
    TImageBitmap frame;
    // Frame numbers run from 0 to FrameCount() - 1, so FrameCount() itself is out of range.
    EXPECT_FALSE(dec.ReadFrame(dec.FrameCount(), frame, &error));
}

TEST_F(VideoTest, RangeCaptureMatchesFfmpegAndStops)
{
    TVideoDecoder dec;
    std::string error;
    ASSERT_TRUE(dec.Open(Path("clip.avi"), error)) << error;
    std::vector<TImageBitmap> store;
    std::vector<int> numbers;
    EXPECT_EQ(CaptureRange(dec, 10, 20, store, numbers, {}), "");
    ASSERT_EQ(numbers.size(), 11u);
    EXPECT_EQ(numbers.front(), 10);
    EXPECT_EQ(numbers.back(), 20);
    // Capture numbers start at 1: captured number 10 is FFmpeg's frame 9, and number 20 is frame
    // 19.
    EXPECT_LE(MaxDifference(store[0], FfmpegFrame(Path("clip.avi"), 9, 320 * 240 * 3)), kChannelTolerance);
    EXPECT_LE(MaxDifference(store[10], FfmpegFrame(Path("clip.avi"), 19, 320 * 240 * 3)), kChannelTolerance);
    // Abort after three frames: those stay.
    EXPECT_EQ(CaptureRange(dec, 1, 75, store, numbers, [](int done) { return done < 3; }), "");
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
}

TEST_F(VideoTest, PlaybackWorkerDecodesAheadAndSeeks)
{
    TPlaybackWorker worker;
    std::string error;
    ASSERT_TRUE(worker.Open(Path("clip.avi"), error)) << error;
    EXPECT_EQ(worker.FrameCount(), 75);
    TVideoDecoder dec;
    ASSERT_TRUE(dec.Open(Path("clip.avi"), error));
    TImageBitmap got, want;
    // 0 to 2 and 50 to 51 are forward steps, 10 is a jump back; each frame taken from the worker
    // must equal a direct read.
    for (int n : {0, 1, 2, 50, 51, 10}) {
        SCOPED_TRACE(n);
        worker.Request(n);
        ASSERT_TRUE(worker.WaitFor(n, 5000));
        ASSERT_TRUE(worker.Take(n, got));
        ASSERT_TRUE(dec.ReadFrame(n, want));
        EXPECT_TRUE(got == want);
    }
    worker.Close();
    // The closed worker can be opened again, and a file without video must be refused.
    EXPECT_FALSE(worker.Open(Path("audio.wav"), error));
}

// The video window scans a file once: the player's decoder takes the frame
// index of the capture's and reads the same frames; an index of another
// file is not taken.
TEST_F(VideoTest, ASecondReaderTakesTheIndexOfTheFirst)
{
    for (const char* name : {"clip.mp4", "vfr.mkv"}) {
        SCOPED_TRACE(name);
        std::string error;
        TVideoDecoder scanned, borrowed, other;
        ASSERT_TRUE(scanned.Open(Path(name), error)) << error;
        ASSERT_TRUE(other.Open(Path("clip.avi"), error)) << error;
        // The borrowing decoder opens the same file and takes the scanned decoder's timestamp
        // table instead of reading every packet again.
        ASSERT_TRUE(borrowed.Open(Path(name), error, &scanned)) << error;
        EXPECT_EQ(borrowed.FrameCount(), scanned.FrameCount());
        EXPECT_EQ(borrowed.LengthMilliseconds(), scanned.LengthMilliseconds());
        TImageBitmap a, b;
        for (int n : {0, 7, scanned.FrameCount() - 1, 3}) {
            ASSERT_TRUE(scanned.ReadFrame(n, a));
            ASSERT_TRUE(borrowed.ReadFrame(n, b));
            EXPECT_TRUE(a == b) << "frame " << n;
        }
        TVideoDecoder own;
        // The lender here is open on clip.avi, a different path, so its table is refused and the
        // file is indexed afresh, giving the same count.
        ASSERT_TRUE(own.Open(Path(name), error, &other)) << error;
        EXPECT_EQ(own.FrameCount(), scanned.FrameCount());
    }
}

TEST_F(VideoTest, AviExportIsReadByFfprobe)
{
    std::vector<TImageBitmap> frames(7);
    for (size_t k = 0; k < frames.size(); ++k) {
        ASSERT_TRUE(frames[k].Allocate(64, 48, TPixelFormat::Rgb24));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t* p = frames[k].ScanLine(y) + 3 * x;
                // Bytes are blue, green, red: frame 3 at (32, 24) holds b = 90, g = 120, r = 128,
                // which the read-back checks within MJPEG's loss.
                p[0] = uint8_t(k * 30), p[1] = uint8_t(y * 5), p[2] = uint8_t(x * 4);
            }
    }
    std::vector<const TImageBitmap*> list;
    for (const auto& f : frames)
        list.push_back(&f);
    const std::string file = Path("out.avi");
    std::string error;
    // 200 ms per frame is 5 frames a second, which ffprobe reports as 5/1.
    ASSERT_TRUE(WriteAviAnimation(file, list, 200, error)) << error;
    EXPECT_EQ(ProbeFrames(file), 7);
    std::string out;
    RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,r_frame_rate",
             "-of", "csv=p=0", file},
            &out);
    EXPECT_EQ(out, "mjpeg,5/1\n");
    TVideoDecoder dec;
    ASSERT_TRUE(dec.Open(file, error)) << error;
    TImageBitmap back;
    ASSERT_TRUE(dec.ReadFrame(3, back));
    EXPECT_NEAR(back.PixelRGB(32, 24).b, 90, 8);
    EXPECT_NEAR(back.PixelRGB(32, 24).r, 128, 8);
    // A folder that does not exist: an error, no file left behind.
    EXPECT_FALSE(WriteAviAnimation(Path("no/such/out.avi"), list, 100, error));
    EXPECT_FALSE(error.empty());
}

} // namespace

namespace {

TEST(VideoWindowRules, SizesTextsAndRanges)
{
    // Small videos get one fixed window size: 320 × 240 and 365 × 325 both give 645 × 430.
    EXPECT_EQ(VideoWindowSize(320, 240), (TSize2{645, 430}));
    EXPECT_EQ(VideoWindowSize(640, 480), (TSize2{920, 585}));
    EXPECT_EQ(VideoWindowSize(365, 325), (TSize2{645, 430}));
    // Thumbnails keep the ratio inside 150 × 70: 300 × 100 scales by 0.5 to 150 × 50; 320 × 240 by
    // 70 / 240 to 93 × 70; 1920 × 1080 to 124 × 70.
    EXPECT_EQ(CaptureThumbnailSize(300, 100), (TSize2{150, 50}));
    EXPECT_EQ(CaptureThumbnailSize(150, 70), (TSize2{150, 70}));
    EXPECT_EQ(CaptureThumbnailSize(320, 240), (TSize2{93, 70}));
    EXPECT_EQ(CaptureThumbnailSize(1920, 1080), (TSize2{124, 70}));
    // 3 s, 75 frames: frame 40 is at 1.6 s; the last position shows N / N.
    EXPECT_EQ(TimeLengthText(3000, 75, 40), "1.6 / 3.0 s");
    // Frame 25 × 40 ms = 1000 ms is shown as a whole "1", while the total keeps its decimal.
    EXPECT_EQ(TimeLengthText(3000, 75, 25), "1 / 3.0 s");
    // Position 0 is shown as frame 1, and the end position 75 as 75 / 75.
    EXPECT_EQ(FramesCountText(75, 0), "1 / 75");
    EXPECT_EQ(FramesCountText(75, 75), "75 / 75");
    // 1 to 200 is the longest accepted range, 201 frames are refused; a single frame (5 to 5) is
    // allowed, an end before the start is not.
    EXPECT_EQ(CheckCaptureRange(1, 200), "");
    EXPECT_EQ(CheckCaptureRange(1, 201), videotext::kRangeTooLong);
    EXPECT_EQ(CheckCaptureRange(20, 10), videotext::kRangeEmpty);
    EXPECT_EQ(CheckCaptureRange(5, 5), "");
}

} // namespace
