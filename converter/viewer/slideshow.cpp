/*
 * Implements the window-free slide show rules: choosing the files of a show, stepping through
 * them, the timer interval, the fitted zoom and the parsing of the interval box.
 * SlideSequencer::Start sorts the entries by list position and remembers the current one; Next
 * then walks forward or backward by list position, or deals shuffled rounds of entry indices for
 * Random, and Peek runs Next on a copy. Remove keeps the round, its position and the last shown
 * index pointing at the same entries after one is erased. SlideOptionsModel edits the caller's
 * SlideRecord through a reference.
 */
#include "slideshow.h"

#include "viewerlist.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vt::converter {

// Example: Auto Slide on with an interval of 0 gives 2000 ms, and 45000 gives 30000.
int SlideTimerInterval(const SlideRecord& options)
{
    if (!options.SlideAuto)
        return 0;
    if (options.SlideInterval <= 0)
        return kSlideDefaultInterval;
    return std::min(options.SlideInterval, kSlideMaxInterval);
}

// A stored byte above 2 is not a known order and falls back to Forward.
SlideSequence SequenceOf(const SlideRecord& options)
{
    return options.SlideSequence <= 2 ? SlideSequence(options.SlideSequence) : SlideSequence::Forward;
}

// List positions run from 1 to Count; each entry keeps its position so Next can find the file
// after or before the current one.
std::vector<SlideEntry> SlideEntriesOf(const ViewerList& list)
{
    std::vector<SlideEntry> ticked, all;
    const int n = list.Count();
    for (int i = 1; i <= n; ++i) {
        SlideEntry e{list.PathAt(i), i};
        if (list.TickedAt(i))
            ticked.push_back(e);
        all.push_back(std::move(e));
    }
    // Both vectors are filled in one pass; when nothing is ticked, the whole list is returned.
    return ticked.empty() ? all : ticked;
}

void SlideSequencer::Start(std::vector<SlideEntry> entries, int currentPosition, SlideSequence sequence, bool circular,
                           uint32_t seed)
{
    entries_ = std::move(entries);
    // The forward and reverse searches in Next rely on this ascending order of list positions.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const SlideEntry& a, const SlideEntry& b) { return a.ListPosition < b.ListPosition; });
    sequence_ = sequence;
    circular_ = circular;
    current_ = currentPosition;
    // lastShown_ stays SIZE_MAX when the current position is not among the entries, so the first
    // round has no picture to avoid.
    lastShown_ = SIZE_MAX;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].ListPosition == currentPosition)
            lastShown_ = i;
    round_.clear();
    roundPos_ = 0;
    roundsDrawn_ = 0;
    random_.seed(seed);
}

std::vector<size_t> SlideSequencer::NewRound(size_t avoidFirst)
{
    std::vector<size_t> round(entries_.size());
    for (size_t i = 0; i < round.size(); ++i)
        round[i] = i;
    std::shuffle(round.begin(), round.end(), random_);
    // A new round does not open with the picture already on screen.
    if (round.size() > 1 && round.front() == avoidFirst) {
        // Swapping the first index with one drawn from 1..size-1 makes the opening picture differ;
        // e.g. round {2,0,1} with avoidFirst 2 and a draw of 2 becomes {1,0,2}.
        std::uniform_int_distribution<size_t> pick(1, round.size() - 1);
        std::swap(round.front(), round[pick(random_)]);
    }
    return round;
}

std::optional<SlideSequencer::Step> SlideSequencer::Next()
{
    if (entries_.empty())
        return std::nullopt;
    Step step;
    if (sequence_ == SlideSequence::Random) {
        // A round is drawn once the last one is used up; when not circular, only the first round
        // is dealt, so the show ends after every entry came once.
        if (roundPos_ >= round_.size()) {
            if (!circular_ && roundsDrawn_ > 0)
                return std::nullopt;
            round_ = NewRound(lastShown_);
            roundPos_ = 0;
            ++roundsDrawn_;
        }
        step.Entry = round_[roundPos_++];
        step.Last = !circular_ && roundPos_ == round_.size();
    } else {
        const bool forward = sequence_ == SlideSequence::Forward;
        // Entries are in list order: forward takes the first one after the
        // current position, reverse the last one before it.
        std::optional<size_t> found;
        if (forward) {
            for (size_t i = 0; i < entries_.size() && !found; ++i)
                if (entries_[i].ListPosition > current_)
                    found = i;
        } else {
            // Counts down from size-1 to 0; the test happens before the decrement, so the loop
            // ends after index 0.
            for (size_t i = entries_.size(); i-- > 0 && !found;)
                if (entries_[i].ListPosition < current_)
                    found = i;
        }
        if (!found) {
            if (!circular_)
                return std::nullopt;
            // Circular shows wrap: forward to the first entry, reverse to the last. Example:
            // entries at positions 2, 5 and 9 with current 9 going forward find none and restart
            // at position 2.
            found = forward ? 0 : entries_.size() - 1;
        }
        step.Entry = *found;
        step.Last = !circular_ && (forward ? *found + 1 == entries_.size() : *found == 0);
    }
    // current_ moves to the shown entry's list position, so the next search starts from it.
    current_ = entries_[step.Entry].ListPosition;
    lastShown_ = step.Entry;
    return step;
}

std::optional<SlideSequencer::Step> SlideSequencer::Peek() const
{
    // The copy includes the generator, so a round drawn in the copy is drawn the same again by the
    // real Next.
    SlideSequencer copy = *this;
    return copy.Next();
}

void SlideSequencer::Remove(size_t entry)
{
    if (entry >= entries_.size())
        return;
    entries_.erase(entries_.begin() + std::ptrdiff_t(entry));
    std::vector<size_t> round;
    size_t pos = 0;
    // The removed index is dropped and later indices shift down by one; pos counts the kept
    // entries before roundPos_, so the round resumes at the same file. Example: round {3,1,0,2} at
    // position 2 with entry 1 removed becomes {2,0,1} at position 1.
    for (size_t i = 0; i < round_.size(); ++i) {
        if (round_[i] == entry)
            continue;
        if (i < roundPos_)
            ++pos;
        round.push_back(round_[i] > entry ? round_[i] - 1 : round_[i]);
    }
    round_ = std::move(round);
    roundPos_ = pos;
    // lastShown_ follows the same shift; if the shown entry itself was removed, the next round
    // avoids no picture.
    if (lastShown_ == entry)
        lastShown_ = SIZE_MAX;
    else if (lastShown_ != SIZE_MAX && lastShown_ > entry)
        --lastShown_;
}

int FittedZoomPercent(int imageWidth, int imageHeight, int viewWidth, int viewHeight, bool& fitted)
{
    fitted = false;
    // A picture with no size is shown at 100 and not fitted.
    if (imageWidth <= 0 || imageHeight <= 0)
        return 100;
    if (imageWidth <= viewWidth && imageHeight <= viewHeight)
        return 100;
    // The box is the view less 4 pixels. Example: 2000x1000 in a 1004x804 view gives
    // min(1000/2000, 800/1000) = 0.5, so 50.
    const double box = std::min(double(viewWidth - 4) / imageWidth, double(viewHeight - 4) / imageHeight);
    fitted = true;
    // Clamped at 0 for views of 4 pixels or less, where the ratio turns negative.
    return std::max(0, int(std::floor(100.0 * box)));
}

std::string SlideOptionsModel::SecondsLabel(int milliseconds)
{
    if (milliseconds < 1000)
        return {};
    // Rounded half up: 1499 gives 1 and 1500 gives 2.
    const int seconds = int(milliseconds / 1000.0 + 0.5);
    return seconds == 1 ? "(1 Second)" : "(" + std::to_string(seconds) + " Seconds)";
}

void SlideOptionsModel::SetInterval(int milliseconds)
{
    options_.SlideInterval = std::clamp(milliseconds, 0, kSlideMaxInterval);
}

SlideOptionsModel::BoxResult SlideOptionsModel::EditBox(const std::string& text)
{
    BoxResult result;
    // An empty box stores 0 and returns empty text without a beep, so the box stays empty.
    if (text.empty()) {
        options_.SlideInterval = 0;
        return result;
    }
    // Only a leading minus is allowed; "-" alone leaves no digits and puts back the current
    // interval.
    const bool negative = text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (!allDigits) {
        result.Text = std::to_string(options_.SlideInterval);
        result.Beep = true;
        return result;
    }
    if (negative) {
        options_.SlideInterval = 0;
        result.Text = "0";
        result.Beep = true;
        return result;
    }
    // Long digit strings are over the limit without being converted.
    const size_t first = digits.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "0" : digits.substr(first);
    // Leading zeros are stripped first, so 0000500 reads as 500; more than six significant digits
    // is over 30000 by length alone, so stol never sees a number that could overflow.
    const long value = significant.size() > 6 ? kSlideMaxInterval + 1L : std::stol(significant);
    if (value > kSlideMaxInterval) {
        options_.SlideInterval = kSlideMaxInterval;
        result.Text = std::to_string(kSlideMaxInterval);
        result.Beep = true;
        return result;
    }
    options_.SlideInterval = int(value);
    // An accepted value keeps the user's text, leading zeros included, so the dialog leaves the
    // box alone.
    result.Text = text;
    return result;
}

} // namespace vt::converter
