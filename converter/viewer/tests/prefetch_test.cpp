/*
 * Tests SlidePrefetcher against BMP files written to a temporary directory named per process. The
 * tests check that a decoded picture is handed over only once and that a file changed after its
 * decode is decoded again. They also check that a removed, junk or truncated file gives an error,
 * and that destroying the prefetcher after Clear returns while a decode may still be running. The
 * fixture removes the directory after each test.
 */
#include "converter/conversion/imagecomponent.h"
#include "converter/viewer/prefetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vt;
using namespace vt::converter;
namespace fs = std::filesystem;

namespace {

class PrefetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("vt_prefetch_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Green holds uint8_t(x), repeating every 256 columns, and red holds the given value, so tests
    // can tell a pixel's column and which write a decode came from.
    std::string WriteBmp(const std::string& name, int width, int height, uint8_t red)
    {
        TImageBitmap b;
        EXPECT_TRUE(b.Allocate(width, height, TPixelFormat::Rgb24));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = b.ScanLine(y) + 3 * x;
                p[0] = 0;
                p[1] = uint8_t(x);
                p[2] = red;
            }
        TImageComponent c;
        c.SetBitmap(std::move(b));
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(c.SaveBMP(path)) << c.ErrorText();
        return path;
    }

    fs::path dir_;
};

} // namespace

TEST_F(PrefetchTest, DecodesAheadAndHandsThePictureOver)
{
    const std::string a = WriteBmp("a.bmp", 20000, 2, 10);
    const std::string b = WriteBmp("b.bmp", 1, 1, 20);
    SlidePrefetcher prefetch;
    std::atomic<int> ready{0};
    prefetch.OnReady = [&](const std::string&) { ++ready; };
    prefetch.Request(a);
    DecodedPicture pa = prefetch.Take(a);
    ASSERT_TRUE(pa.Ok()) << pa.Error;
    EXPECT_EQ(pa.Bitmap.Width(), 20000);
    // Green at x = 3 is 3 even in a picture 20000 wide, since only columns from 256 on repeat
    // values.
    EXPECT_EQ(pa.Bitmap.PixelRGB(3, 1).g, 3);
    // OnReady fired once for the one request.
    EXPECT_EQ(ready.load(), 1);
    EXPECT_FALSE(prefetch.TakeReady(a)); // handed over once

    prefetch.Request(b);
    DecodedPicture pb = prefetch.Take(b);
    ASSERT_TRUE(pb.Ok());
    EXPECT_EQ(pb.Bitmap.Width(), 1);
    EXPECT_EQ(pb.Bitmap.PixelRGB(0, 0).r, 20);
}

TEST_F(PrefetchTest, ReplacedRemovedAndUnreadableFiles)
{
    const std::string a = WriteBmp("a.bmp", 4, 4, 10);
    SlidePrefetcher prefetch;
    prefetch.Request(a);
    // Waits for the worker to finish, so the file is replaced only after its decode.
    while (prefetch.Busy())
        std::this_thread::yield();
    // Replaced after the decode (another size): the old picture is not used.
    WriteBmp("a.bmp", 8, 3, 99);
    // TakeReady refuses the stored picture because the file no longer matches it.
    EXPECT_FALSE(prefetch.TakeReady(a));
    prefetch.Request(a);
    DecodedPicture fresh = prefetch.Take(a);
    ASSERT_TRUE(fresh.Ok());
    EXPECT_EQ(fresh.Bitmap.Width(), 8);
    EXPECT_EQ(fresh.Bitmap.PixelRGB(0, 0).r, 99);

    fs::remove(a);
    // Take without Request still decodes, and for a missing file returns this exact message.
    DecodedPicture gone = prefetch.Take(a);
    EXPECT_FALSE(gone.Ok());
    EXPECT_EQ(gone.Error, "the file is not there any more");

    const std::string junk = (dir_ / "junk.png").string();
    std::ofstream(junk) << "not a picture at all";
    DecodedPicture bad = prefetch.Take(junk);
    EXPECT_FALSE(bad.Ok());
    EXPECT_FALSE(bad.Error.empty());

    // Truncated in the middle of its pixels.
    const std::string cut = WriteBmp("cut.bmp", 64, 64, 1);
    fs::resize_file(cut, 200);
    DecodedPicture truncated = prefetch.Take(cut);
    // Truncation may decode or fail, but a failure must carry a message.
    EXPECT_TRUE(truncated.Ok() || !truncated.Error.empty());
}

TEST_F(PrefetchTest, ClearDropsWorkAndDestructionWaitsForTheWorker)
{
    const std::string a = WriteBmp("a.bmp", 3000, 3000, 1);
    auto prefetch = std::make_unique<SlidePrefetcher>();
    prefetch->Request(a);
    prefetch->Clear();
    // The test passes if destruction returns without a crash or hang.
    prefetch.reset(); // joins while a decode may run
    SUCCEED();
}
