/*
 * Checks the slide sequencer and the slide helpers only through what they return. Entries builds
 * entries from list positions, and Shown drives a sequencer step by step while checking that Peek
 * agrees with Next. The cases cover forward and reverse order with stopping or wrapping, random
 * rounds that show each file once, files removed during a show, and the choice of ticked files or
 * the whole list. They also cover the timer interval and sequence fallbacks, the fitted zoom
 * percentage, and the options model's seconds label and interval box.
 */
#include "converter/viewer/slideshow.h"
#include "converter/viewer/viewerlist.h"

#include <gtest/gtest.h>

#include <set>

using namespace vt::converter;

namespace {

// Gives each position p an entry with path "f" + p and list position p; gaps between positions
// stand for a list where only some files are ticked.
std::vector<SlideEntry> Entries(std::initializer_list<int> positions)
{
    std::vector<SlideEntry> entries;
    for (int p : positions)
        entries.push_back({"f" + std::to_string(p), p});
    return entries;
}

// Positions shown until the show ends (at most |limit| steps).
std::vector<int> Shown(SlideSequencer& s, size_t limit)
{
    std::vector<int> shown;
    while (shown.size() < limit) {
        // Peek is taken first and must name the same entry that the following Next returns, so
        // Peek must not advance the show.
        const auto peek = s.Peek();
        const auto step = s.Next();
        EXPECT_EQ(peek.has_value(), step.has_value());
        if (!step)
            break;
        EXPECT_EQ(peek->Entry, step->Entry);
        // A step names an index into Entries(), not a list position, so it is translated here; the
        // result then reads like the list the user sees.
        shown.push_back(s.Entries()[step->Entry].ListPosition);
        // The step marked Last is still collected before stopping, so a non-circular show's final
        // picture appears in the result.
        if (step->Last)
            break;
    }
    return shown;
}

} // namespace

TEST(SlideSequencer, ForwardAndReverseFollowTheListAndStopOrWrap)
{
    struct Case {
        std::vector<SlideEntry> entries;
        // A list position, not an entry index: it may fall between or outside the entries, as with
        // 3, 6 and 0 over {2, 5, 7}.
        int start;
        SlideSequence sequence;
        bool circular;
        std::vector<int> shown;
    } cases[] = {
        {Entries({1, 2, 3, 4, 5}), 1, SlideSequence::Forward, false, {2, 3, 4, 5}},
        {Entries({1, 2, 3, 4, 5}), 5, SlideSequence::Reverse, false, {4, 3, 2, 1}},
        {Entries({1, 2, 3, 4, 5}), 1, SlideSequence::Reverse, true, {5, 4, 3, 2, 1, 5}},
        {Entries({1, 2, 3, 4, 5}), 4, SlideSequence::Forward, true, {5, 1, 2}},
        {Entries({1, 2, 3}), 3, SlideSequence::Forward, false, {}},
        // Ticked files only: the show goes on after the shown position even
        // when that file is not part of it.
        {Entries({2, 5, 7}), 3, SlideSequence::Forward, false, {5, 7}},
        {Entries({2, 5, 7}), 6, SlideSequence::Reverse, true, {5, 2, 7}},
        {Entries({2, 5, 7}), 0, SlideSequence::Forward, false, {2, 5, 7}},
        // One file: a circular show keeps showing it, another ends at once.
        {Entries({4}), 4, SlideSequence::Forward, true, {4, 4, 4}},
        {Entries({4}), 4, SlideSequence::Forward, false, {}},
        {{}, 0, SlideSequence::Forward, true, {}},
    };
    for (const Case& c : cases) {
        SlideSequencer s;
        // The last argument is the seed used by random shows; order here is fixed, so 1 does not
        // matter.
        s.Start(c.entries, c.start, c.sequence, c.circular, 1);
        // A circular show never ends by itself, so it is read for exactly the expected count; a
        // non-circular one gets 3 extra steps to prove it stops. For example, start 1 forward over
        // 1..5 must give {2, 3, 4, 5} even though up to 7 steps are allowed.
        EXPECT_EQ(Shown(s, c.shown.size() + (c.circular ? 0 : 3)), c.shown)
            << "start " << c.start << " sequence " << int(c.sequence) << " circular " << c.circular;
    }
}

// For 200 seeds, three rounds of seven steps must each show all seven files, never mark a step
// Last while circular, and never open a round with the picture just shown.
TEST(SlideSequencer, RandomShowsEveryFileOncePerRound)
{
    for (uint32_t seed = 0; seed < 200; ++seed) {
        const auto entries = Entries({1, 3, 4, 6, 8, 9, 12});
        SlideSequencer s;
        s.Start(entries, 4, SlideSequence::Random, true, seed);
        // Starts at the start position 4, so the first round may not open on the picture already
        // on screen either.
        int previous = 4;
        for (int round = 0; round < 3; ++round) {
            std::set<int> seen;
            for (size_t i = 0; i < entries.size(); ++i) {
                const auto step = s.Next();
                ASSERT_TRUE(step);
                EXPECT_FALSE(step->Last);
                const int shown = s.Entries()[step->Entry].ListPosition;
                if (i == 0) {
                    EXPECT_NE(shown, previous) << "a round opened with the picture on screen, seed " << seed;
                }
                seen.insert(shown);
                previous = shown;
            }
            EXPECT_EQ(seen.size(), entries.size()) << "seed " << seed << " round " << round;
        }
    }
}

TEST(SlideSequencer, RandomNotCircularEndsAfterOneRound)
{
    SlideSequencer s;
    // Starts at position 0, before every entry, with seed 7.
    s.Start(Entries({1, 2, 3, 4}), 0, SlideSequence::Random, false, 7);
    const auto shown = Shown(s, 10);
    EXPECT_EQ(std::set<int>(shown.begin(), shown.end()), (std::set<int>{1, 2, 3, 4}));
    // Four distinct positions in four steps means each file appeared once; the limit of 10 leaves
    // room to catch extra steps.
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_FALSE(s.Next());
}

// Removes the entry that Peek says comes next. Of five files, one was shown and one removed, so
// exactly 3 steps must remain and none may be the removed file.
TEST(SlideSequencer, RemovedFilesLeaveTheShowAndTheRound)
{
    SlideSequencer s;
    s.Start(Entries({1, 2, 3, 4, 5}), 0, SlideSequence::Random, false, 3);
    const auto first = s.Next();
    ASSERT_TRUE(first);
    const auto coming = s.Peek();
    ASSERT_TRUE(coming);
    const int gone = s.Entries()[coming->Entry].ListPosition;
    s.Remove(coming->Entry);
    std::vector<int> rest = Shown(s, 10);
    EXPECT_EQ(rest.size(), 3u);
    for (int p : rest)
        EXPECT_NE(p, gone);

    SlideSequencer f;
    // A circular forward show starting on position 1 over {1, 2, 3}.
    f.Start(Entries({1, 2, 3}), 1, SlideSequence::Forward, true, 0);
    // Remove takes an entry index, so index 1 is position 2; the show then wraps as 3, 1, 3.
    f.Remove(1); // file 2 vanished
    EXPECT_EQ(Shown(f, 3), (std::vector<int>{3, 1, 3}));
    f.Remove(0);
    f.Remove(0);
    // Both remaining entries are gone, so even a circular show yields no step.
    EXPECT_FALSE(f.Next());
}

TEST(SlideShow, ShowRunsOverTickedFilesOrTheWholeList)
{
    VectorViewerList list;
    list.Items = {{"a", false}, {"b", true}, {"c", false}, {"d", true}};
    auto entries = SlideEntriesOf(list);
    // Only b and d are ticked; their entries keep the 1-based list positions 2 and 4.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Path, "b");
    EXPECT_EQ(entries[1].ListPosition, 4);
    for (auto& item : list.Items)
        item.Ticked = false;
    // With nothing ticked, the show falls back to every file in the list.
    EXPECT_EQ(SlideEntriesOf(list).size(), 4u);
}

TEST(SlideShow, TimerIntervalRules)
{
    struct Case {
        uint8_t autoSlide;
        int interval;
        int expected;
    } cases[] = {{1, 2000, 2000}, {1, 0, 2000}, {1, 1, 1}, {1, 30000, 30000}, {1, 99999, 30000}, {1, -5, 2000}, {0, 1500, 0}};
    // The cases give these rules: automatic slides off give 0 whatever the interval, zero or
    // negative intervals fall back to 2000, 1 is kept, and values above 30000 are capped at 30000.
    for (const Case& c : cases) {
        SlideRecord r;
        r.SlideAuto = c.autoSlide;
        r.SlideInterval = c.interval;
        EXPECT_EQ(SlideTimerInterval(r), c.expected) << int(c.autoSlide) << " " << c.interval;
    }
    SlideRecord r;
    r.SlideSequence = 9;
    // An unknown sequence value such as 9 falls back to Forward.
    EXPECT_EQ(SequenceOf(r), SlideSequence::Forward);
    r.SlideSequence = 2;
    EXPECT_EQ(SequenceOf(r), SlideSequence::Random);
}

TEST(SlideShow, FittedZoomLabel)
{
    bool fitted = true;
    // A 100 x 50 picture already fits 800 x 600, so it is shown at 100 % and not marked fitted.
    EXPECT_EQ(FittedZoomPercent(100, 50, 800, 600, fitted), 100);
    EXPECT_FALSE(fitted);
    // Every expectation fits 4 pixels taken off the width with the percentage rounded down: 800 /
    // 1600 gives 50.
    EXPECT_EQ(FittedZoomPercent(1600, 100, 804, 600, fitted), 50);
    EXPECT_TRUE(fitted);
    EXPECT_EQ(FittedZoomPercent(20000, 200, 1000, 700, fitted), 4); // 996 / 20000
    // A picture with no size gives 100 and is not fitted.
    EXPECT_EQ(FittedZoomPercent(0, 0, 100, 100, fitted), 100);
    EXPECT_FALSE(fitted);
}

TEST(SlideOptions, SecondsLabelAndIntervalBox)
{
    // Below one second there is no label; the labels round to the nearest second, so 1499 gives 1
    // and 1500 gives 2, and only 1 takes the singular.
    EXPECT_EQ(SlideOptionsModel::SecondsLabel(999), "");
    EXPECT_EQ(SlideOptionsModel::SecondsLabel(1000), "(1 Second)");
    EXPECT_EQ(SlideOptionsModel::SecondsLabel(1499), "(1 Second)");
    EXPECT_EQ(SlideOptionsModel::SecondsLabel(1500), "(2 Seconds)");
    EXPECT_EQ(SlideOptionsModel::SecondsLabel(30000), "(30 Seconds)");

    struct Case {
        std::string typed;
        std::string shown;
        bool beep;
        int interval;
    } cases[] = {
        {"45000", "30000", true, 30000}, {"2500", "2500", false, 2500},     {"-3", "0", true, 0},
        {"12a", "2000", true, 2000},     {"99999999999999", "30000", true, 30000},
        {"", "", false, 0},              {"0004000", "0004000", false, 4000},
    };
    // The cases give these rules: too-large, negative, non-numeric or overflowing text is replaced
    // and beeps, empty text is kept quietly with interval 0, and leading zeros stay in the box
    // while 4000 is stored.
    for (const Case& c : cases) {
        SlideRecord r;
        // The model writes through to r, so each case reads the stored interval from r afterwards.
        SlideOptionsModel m(r);
        const auto result = m.EditBox(c.typed);
        EXPECT_EQ(result.Text, c.shown) << c.typed;
        EXPECT_EQ(result.Beep, c.beep) << c.typed;
        EXPECT_EQ(r.SlideInterval, c.interval) << c.typed;
    }
    SlideRecord r;
    SlideOptionsModel m(r);
    m.SetInterval(40000);
    // SetInterval caps at 30000 just as the box does.
    EXPECT_EQ(r.SlideInterval, 30000);
    // Changed after the model was built; IntervalEnabled still sees it, so the model reads the
    // record each time rather than keeping a copy.
    r.SlideAuto = 0;
    EXPECT_FALSE(m.IntervalEnabled());
}
