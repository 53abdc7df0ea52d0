/*
 * Tests the effect table and the code around it. The table must be self-consistent, and
 * RunEffectCode must run every runnable entry, keep the image RGB and leave it unchanged when it
 * refuses or is stopped. Bilevel, palette and one-pixel images must also run. A default effect is
 * checked to survive a round trip through a settings file and to replay the same result as a
 * direct call, including default resizes by percent or by pixel.
 */
#include "converter/adjust/effects.h"
#include "converter/conversion/imagecomponent.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace vt::converter;
using vt::TImageBitmap;
using vt::TPixelFormat;

namespace {

// Channels are computed in int and cast to uint8_t, so they wrap on wide images such as 101 x 51;
// those images only serve as size checks.
TImageBitmap Gradient(int32_t w, int32_t h)
{
    TImageBitmap b;
    b.Allocate(w, h, TPixelFormat::Rgb24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = uint8_t(40 + x * 9);
            p[1] = uint8_t(y * 13);
            p[2] = uint8_t(200 - x * 5 - y);
        }
    return b;
}

// No two entries share a group and menu index, which insert().second detects. One-shot codes
// follow the formula in the comment above, so a Stylize item at menu index 6 must have code 1036.
// Slider and pixel entries have at least one slider and an initial value within their range. Pixel
// entries are exactly those with IsPixelCode, and every slider entry must be a component effect.
TEST(EffectTable, CodesCaptionsAndSliders)
{
    // One-shot codes are 1000 + 10 x group + menu index.
    const std::map<std::string, int> groups{{"Color", 0}, {"Outline", 1}, {"Distort", 2}, {"Stylize", 3}, {"Effects", 4}};
    std::set<std::pair<std::string, int>> items;
    for (const TEffectInfo& e : EffectTable()) {
        EXPECT_TRUE(items.insert({e.group, e.menuIndex}).second) << e.group << " " << e.menuIndex;
        if (e.kind == TEffectKind::OneShot)
            EXPECT_EQ(e.code, 1000 + 10 * groups.at(e.group) + e.menuIndex) << e.caption;
        if (e.kind == TEffectKind::Slider || e.kind == TEffectKind::Pixel) {
            EXPECT_GE(e.sliders, 1);
            EXPECT_LE(e.minimum, e.initial);
            EXPECT_GE(e.maximum, e.initial);
            EXPECT_EQ(e.kind == TEffectKind::Pixel, IsPixelCode(e.code)) << e.caption;
            EXPECT_TRUE(e.kind == TEffectKind::Pixel || IsComponentEffect(e.code)) << e.caption;
        }
    }
    EXPECT_EQ(FindEffect(114)->group, std::string("Effects"));
    EXPECT_EQ(FindEffect(1053)->EffectCaption(), "Reflect [LeftRight]");
    EXPECT_EQ(FindEffect(21)->initial, 75);
    EXPECT_EQ(FindMenuItem("Stylize", 16)->EffectCaption(), "Aqua ");
    // Menu position 0 of Stylize is an entry of kind Nothing, which RunEffectCode tests skip.
    EXPECT_EQ(FindMenuItem("Stylize", 0)->kind, TEffectKind::Nothing);
    EXPECT_EQ(FindEffect(kNoEffect), nullptr);
}

// Each runnable entry runs on a fresh 12 x 9 gradient. One-shot entries get zero parameters and
// the others get their initial value in all three slots. The four listed codes get 20 instead,
// because their defaults leave the picture unchanged and the change check would then fail.
TEST(RunEffectCode, EveryCodeRunsOnTheImageAndLeavesItRgb)
{
    for (const TEffectInfo& e : EffectTable()) {
        if (e.kind != TEffectKind::OneShot && e.kind != TEffectKind::Slider && e.kind != TEffectKind::Pixel)
            continue;
        TImageComponent image(1);
        image.SetBitmap(Gradient(12, 9));
        TEffectValues v;
        v.p1 = v.p2 = v.p3 = e.kind == TEffectKind::OneShot ? 0 : e.initial;
        if (e.code == 1 || e.code == 200 || e.code == 204 || e.code == 107)
            v.p1 = v.p2 = v.p3 = 20; // the defaults of these change nothing
        EXPECT_EQ(RunEffectCode(image, e.code, v), TRunResult::Done) << e.caption;
        // Too gentle at their defaults to move a pixel of this small image.
        const std::set<int> gentle{1015, 215, 216, 218, 219};
        if (!gentle.count(e.code))
            EXPECT_FALSE(image.Bitmap() == Gradient(12, 9)) << e.caption;
        EXPECT_EQ(image.Bitmap().PixelFormat(), TPixelFormat::Rgb24) << e.caption;
    }
}

// Failed is returned with no image and for codes RunEffectCode does not run, and the image stays
// byte-equal in each case. The progress callback returns false on its third call, so the pixel
// effect reports Cancelled and the image must still equal the gradient.
TEST(RunEffectCode, RefusalsLeaveTheImage)
{
    TImageComponent image(1);
    EXPECT_EQ(RunEffectCode(image, 20, {0, 100, 0}), TRunResult::Failed); // no image
    image.SetBitmap(Gradient(12, 9));
    for (int code : {kResizeCode, kNoEffect, 26, 999, 1005}) {
        EXPECT_EQ(RunEffectCode(image, code, {0, 100, 0}), TRunResult::Failed) << code;
        EXPECT_TRUE(image.Bitmap() == Gradient(12, 9)) << code;
    }
    // A stopped pixel effect leaves the image as it was.
    int rows = 0;
    EXPECT_EQ(RunEffectCode(image, 20, {0, 100, 0}, [&](int32_t, int32_t) { return ++rows < 3; }),
              TRunResult::Cancelled);
    EXPECT_TRUE(image.Bitmap() == Gradient(12, 9));
    // Blur with depth 0 changes nothing.
    EXPECT_EQ(RunEffectCode(image, 9, {0, 0, 0}), TRunResult::Done);
    EXPECT_TRUE(image.Bitmap() == Gradient(12, 9));
}

// Runs four codes on a 1-bit and an 8-bit palette image of 9 x 5 and expects Done with the width
// kept. Palette entry 1 is used by one pixel, so the palette image has two colours.
TEST(RunEffectCode, BilevelAndPaletteImagesRunAsColour)
{
    TImageBitmap bw;
    bw.Allocate(9, 5, TPixelFormat::Bilevel1);
    bw.ScanLine(2)[0] = 0xF0;
    TImageBitmap pal;
    pal.Allocate(9, 5, TPixelFormat::Palette8);
    pal.Palette()[1] = {10, 200, 30, 0};
    pal.ScanLine(1)[3] = 1;
    for (const TImageBitmap* source : {&bw, &pal}) {
        for (auto [code, p2] : {std::pair{20, 100}, {114, 100}, {1036, 0}, {9, 1}}) {
            TImageComponent image(1);
            image.SetBitmap(*source);
            EXPECT_EQ(RunEffectCode(image, code, {0, p2, 0}), TRunResult::Done) << code;
            EXPECT_EQ(image.ImageWidth(), 9);
        }
    }
    // One pixel.
    TImageComponent one(1);
    one.SetBitmap(Gradient(1, 1));
    for (const TEffectInfo& e : EffectTable())
        if (e.kind == TEffectKind::Pixel || e.kind == TEffectKind::OneShot || e.kind == TEffectKind::Slider)
            RunEffectCode(one, e.code, {e.initial, e.initial, e.initial});
    EXPECT_GE(one.ImageWidth(), 1);
}

// StoreDefaultEffect writes code 205 with p2 = 20 into a record, which is saved to a new settings
// file and loaded back. The loaded record must keep the flag, code and parameter and give the text
// "Tweak Gamma (20)". Replay divides p2 by 10, so 20 becomes gamma 2.0 and must match
// TweakGamma(2.0) exactly.
TEST(DefaultEffect, StoredValuesReplayThroughTheSettingsFile)
{
    vt::test::TempDir dir;
    SettingsRecord stored;
    StoreDefaultEffect(stored, 205, {0, 20, 0, false});
    SettingsFile file(dir / "vt50.cfg");
    ASSERT_TRUE(file.WriteNew(stored, {}));
    SettingsRecord settings;
    SlideRecord slide;
    ASSERT_EQ(file.Load(settings, slide), SettingsFile::LoadResult::Loaded);
    EXPECT_EQ(settings.HasDefaultEffect, kTrue);
    EXPECT_EQ(settings.UseDefaultEffect, 0); // left as the user set it
    EXPECT_EQ(settings.DefaultEffectCode, 205);
    EXPECT_EQ(settings.DefaultEffectParam2, 20);
    EXPECT_EQ(DefaultEffectText(settings), "Tweak Gamma (20)");

    // Code 205 replays TweakGamma with p2 / 10.
    TImageComponent replayed(1), direct(1);
    replayed.SetBitmap(Gradient(12, 9));
    direct.SetBitmap(Gradient(12, 9));
    ASSERT_TRUE(ApplyDefaultEffect(replayed, settings, -1));
    float gamma = 2.0f;
    ASSERT_TRUE(direct.TweakGamma(gamma));
    EXPECT_TRUE(replayed.Bitmap() == direct.Bitmap());

    // A one-shot default keeps the stored parameters.
    StoreDefaultEffect(settings, 1036, {});
    EXPECT_EQ(settings.DefaultEffectParam2, 20);
    EXPECT_EQ(DefaultEffectText(settings), "Negative");
    // Nothing stored: nothing replays.
    SettingsRecord none;
    EXPECT_FALSE(ApplyDefaultEffect(replayed, none, -1));
    EXPECT_EQ(DefaultEffectText(none), "");
}

// A 45 degree default rotation leaves the corner (0, 0) outside the turned picture. That corner
// takes the transparent colour passed to ApplyDefaultEffect, or white when -1 is passed.
TEST(DefaultEffect, RotationsUseTheTransparentColourAsBackground)
{
    SettingsRecord s;
    StoreDefaultEffect(s, 107, {0, 45, 0, false});
    const uint32_t red = RgbValue(255, 0, 0);
    TImageComponent image(1);
    image.SetBitmap(Gradient(20, 20));
    ASSERT_TRUE(ApplyDefaultEffect(image, s, int32_t(red)));
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(255, 0, 0));
    image.SetBitmap(Gradient(20, 20));
    ASSERT_TRUE(ApplyDefaultEffect(image, s, -1));
    EXPECT_EQ(image.Bitmap().PixelRGB(0, 0), vt::MakeRGB(255, 255, 255));
}

// Percent case: 50 % of 101 x 51 is 50.5 x 25.5, and rounding halves to even gives 50 x 26. 200 %
// by 100 % of 10 x 7 gives 20 x 7. With ResizeByPixel set, the stored width and height are taken
// as pixels whatever the image size.
TEST(DefaultEffect, ResizeByPercentRoundsHalvesToEven)
{
    struct Case {
        int16_t byPixel;
        int32_t w, h, iw, ih, ew, eh;
    };
    const Case cases[] = {
        {0, 50, 50, 101, 51, 50, 26}, // 50.5 -> 50, 25.5 -> 26
        {0, 200, 100, 10, 7, 20, 7},
        {kTrue, 30, 12, 101, 51, 30, 12},
    };
    for (const Case& c : cases) {
        SettingsRecord s;
        s.HasDefaultEffect = kTrue;
        s.DefaultEffectCode = kResizeCode;
        s.ResizeByPixel = c.byPixel;
        s.ResizeWidth = c.w;
        s.ResizeHeight = c.h;
        TImageComponent image(1);
        image.SetBitmap(Gradient(c.iw, c.ih));
        EXPECT_TRUE(ApplyDefaultEffect(image, s, -1));
        EXPECT_EQ(image.ImageWidth(), c.ew);
        EXPECT_EQ(image.ImageHeight(), c.eh);
    }
    // Zero percent is refused and the image kept.
    SettingsRecord zero;
    zero.HasDefaultEffect = kTrue;
    zero.DefaultEffectCode = kResizeCode;
    TImageComponent image(1);
    image.SetBitmap(Gradient(8, 8));
    EXPECT_FALSE(ApplyDefaultEffect(image, zero, -1));
    EXPECT_EQ(image.ImageWidth(), 8);
}

} // namespace
