// The transparent colour: the rules of the "Select transparent color"
// dialog (DialogTrcol), where a click on the export picture picks the
// colour, and the rules the writers apply to it for GIF and icon files.
#pragma once

#include "codecs/imageio/bitmap.h"

#include <cstdint>
#include <string>

namespace vt::converter {

class TImageComponent;

inline constexpr char kTrcolTitle[] = "Select transparent color";
inline constexpr char kTrcolPrompt[] = "Click the picture below to select the Transparent Color";
inline constexpr char kTrcolNote[] =
    "Note: The Transparent Color is used for creating GIF files and any color you select to be \"Transparent\" will "
    "be ignored by subsequent Effect or Filter functions.";
inline constexpr char kTrcolSwatchCaption[] = "Transparent Color";
inline constexpr char kTrcolNotSelected[] = " Not Yet Selected";
inline constexpr char kTrcolHelpTopic[] = "2-1.htm#abouttr";
inline constexpr char kTrcolNoColour[] = "No transparent colour";

class TrcolLogic {
public:
    // |transparentColour|: RGB with red in the low byte, -1 for none.
    explicit TrcolLogic(int32_t& transparentColour) : colour_(transparentColour) {}

    // Takes the work picture the colours are read from; false when the
    // export image is empty or cannot be copied.
    bool Open(const TImageComponent& exportImage);
    // A click at (x, y) of the picture: its colour becomes the transparent
    // colour. Clicks outside the picture change nothing (false).
    bool Pick(int32_t x, int32_t y);
    // The swatch: white with " Not Yet Selected" while none is set, else the
    // colour and no text.
    uint32_t SwatchColour() const;
    std::string SwatchText() const;
    void Close() { picture_.Clear(); }
    const TImageBitmap& Picture() const { return picture_; }

private:
    int32_t& colour_;
    TImageBitmap picture_;
};

// Where the dialog goes (logical pixels, 15 twips each): centred 75 twips
// under the effect dialog when that is visible, else centred vertically and
// 420 twips left of the screen's centre.
struct TrcolRect {
    int x = 0, y = 0, width = 0, height = 0;
};
TrcolRect TrcolPlacement(const TrcolRect& screen, const TrcolRect* effectDialog, int width, int height);

// GIF files: with no transparent colour, or black, white becomes the
// transparent colour (and stays so); returns the colour to write.
uint32_t GifTransparentColour(int32_t& transparentColour);
// Icon files: the colour to write when one is set (black written as white);
// false when none is set (transparency off).
bool IcoTransparentColour(int32_t transparentColour, uint32_t& colour);

} // namespace vt::converter
