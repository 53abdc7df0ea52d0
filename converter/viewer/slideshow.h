// The slide show's rules without a window: which file comes next (forward,
// reverse, or random rounds in which every file of the show comes once),
// when the show ends, the timer interval, the zoom label of a fitted slide,
// and the rules of the "Slide Options" dialog's controls.
#pragma once

#include "converter/shell/settings.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vt::converter {

enum class SlideSequence : uint8_t { Forward = 0, Reverse = 1, Random = 2 };

inline constexpr int kSlideMaxInterval = 30000;
inline constexpr int kSlideDefaultInterval = 2000;
inline constexpr int kSlideSmallStep = 1000;
inline constexpr int kSlideLargeStep = 2000;

// Milliseconds between automatic steps; 0 when the show advances only on
// keys and clicks ("Auto Slide" off). An interval of 0 means the default.
int SlideTimerInterval(const SlideRecord& options);
SlideSequence SequenceOf(const SlideRecord& options);

// One file of a show: its path and its position in the main list when the
// show started.
struct SlideEntry {
    std::string Path;
    int ListPosition = 0;
};

// The files a show runs over: the ticked files of the list, or every file
// when none is ticked.
std::vector<SlideEntry> SlideEntriesOf(const class ViewerList& list);

class SlideSequencer {
public:
    struct Step {
        size_t Entry = 0;  // index into Entries()
        bool Last = false; // the show ends once this file is shown
    };

    // |currentPosition| is the list position of the picture on screen when
    // the show starts (0 for none); forward goes on after it, reverse before
    // it. Random rounds are drawn from |seed|.
    void Start(std::vector<SlideEntry> entries, int currentPosition, SlideSequence sequence, bool circular,
               uint32_t seed);
    // The next file to show, or nullopt when the show has nothing more to
    // show (not circular and past the end, or no file at all).
    std::optional<Step> Next();
    // What Next() will return, without moving (the decoder works on it
    // ahead of time).
    std::optional<Step> Peek() const;
    // Takes a file out of the show (it vanished or cannot be read any more).
    void Remove(size_t entry);

    const std::vector<SlideEntry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }
    SlideSequence Sequence() const { return sequence_; }
    // Files the current random round has still to show.
    size_t LeftInRound() const { return round_.size() - roundPos_; }

private:
    std::vector<size_t> NewRound(size_t avoidFirst);

    std::vector<SlideEntry> entries_;
    SlideSequence sequence_ = SlideSequence::Forward;
    bool circular_ = true;
    int current_ = 0; // list position of the last shown file
    size_t lastShown_ = SIZE_MAX;
    std::vector<size_t> round_;
    size_t roundPos_ = 0;
    int roundsDrawn_ = 0;
    std::mt19937 random_;
};

// The zoom label of a slide shown fitted into a box of |boxWidth| x
// |boxHeight| (the view less a 4-pixel margin): 100 when it fits, else the
// integer part of 100 x the smaller ratio. |fitted| says whether the view
// must shrink the picture.
int FittedZoomPercent(int imageWidth, int imageHeight, int viewWidth, int viewHeight, bool& fitted);

// The controls of the "Slide Options" dialog over the in-memory options.
class SlideOptionsModel {
public:
    explicit SlideOptionsModel(SlideRecord& options) : options_(options) {}

    SlideRecord& Options() { return options_; }
    bool IntervalEnabled() const { return options_.SlideAuto != 0; }
    // "(1 Second)", "(n Seconds)" from the rounded seconds; empty below 1000.
    static std::string SecondsLabel(int milliseconds);
    std::string SecondsLabel() const { return SecondsLabel(options_.SlideInterval); }
    void SetInterval(int milliseconds); // the scroll bar, clamped to 0..30000

    // The interval box after an edit: what it shows, and whether to beep.
    struct BoxResult {
        std::string Text;
        bool Beep = false;
    };
    // Only digits are taken; anything else puts back the current interval.
    // Above 30000 becomes 30000, a negative number 0, both with a beep.
    BoxResult EditBox(const std::string& text);

private:
    SlideRecord& options_;
};

} // namespace vt::converter
