// The component operations behind the effect codes of the "Effects" and
// "Filters" menus: which call an effect code makes and how the three slider
// values (p1, p2, p3) and the tick become its arguments. The effect dialog
// and the conversion run's default effect both go through here. The colour
// effects the program computes pixel by pixel, and resize (1060), are not
// component operations.
#pragma once

#include "imagecomponent.h"

namespace vt::converter {

struct TEffectValues {
    int p1 = 0;
    int p2 = 0;
    int p3 = 0;
    bool tick = false;
    // Background of the rotations: the transparent colour when one is set,
    // else white.
    uint32_t background = kWhite;
};

// True for the codes that CallComponentEffect runs.
bool IsComponentEffect(int code);

// Runs the component operation of |code| on |image|; step filters run p2
// times (0 changes nothing). False for other codes and for a failing call,
// which leaves the image as it was.
bool CallComponentEffect(TImageComponent& image, int code, const TEffectValues& values);

} // namespace vt::converter
