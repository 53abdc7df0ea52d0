// Animated GIF files for the animation editor: reading every frame as the
// viewer shows it (positions, delays, disposal and transparency applied) and
// writing a sequence of equal-sized frames as one looping animation. No Qt.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <string>
#include <vector>

namespace vt::editor {

struct TGifAnimationFrames {
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    // Each frame composed on the logical screen, 24 bits per pixel.
    std::vector<TImageBitmap> frames;
    // Per frame in milliseconds; 0 when the file gives no delay.
    std::vector<int> delaysMs;
};

// Reads every image of |path| through the multi-image reader and composes
// them as a viewer would: each image is drawn at its position over what the
// previous one left (its transparent pixels let that show through), then
// its area is kept, cleared to |background| or restored to what was there
// before, as its disposal method says. False with |error| set on failure.
bool ReadGifAnimation(const std::string& path, TRGB background, TGifAnimationFrames& out, std::string& error);

// Writes |frames| (all Rgb24 and of one size) as an animated GIF that loops
// |loopCount| times (0 = for ever); frame k is shown for delaysMs[k]
// milliseconds, stored in hundredths of a second. Each frame has its own
// 256-colour palette. The file is written under a temporary name and
// renamed into place.
bool WriteGifAnimation(const std::string& path, const std::vector<const TImageBitmap*>& frames,
                       const std::vector<int>& delaysMs, int loopCount, std::string& error);

// Animated WebP files, taken in and saved like GIF ones: every frame as
// shown, composed on |background| where the canvas is transparent; and
// equal-sized frames written as one looping animation (the WebP codec's
// default quality), under a temporary name renamed into place.
bool ReadWebpAnimationFile(const std::string& path, TRGB background, TGifAnimationFrames& out, std::string& error);
bool WriteWebpAnimationFile(const std::string& path, const std::vector<const TImageBitmap*>& frames,
                            const std::vector<int>& delaysMs, std::string& error);
// True when |path| names a WebP file (by its extension).
bool IsWebpName(const std::string& path);

} // namespace vt::editor
