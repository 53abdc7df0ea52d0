/*
 * Implements the transparent-colour rules. TrcolLogic copies the export bitmap on Open and turns a
 * click inside it into an RGB value written through the caller's reference. Free functions place
 * the dialog and turn the stored value, where -1 means none, into the colour the GIF and icon
 * writers use.
 */
#include "trcollogic.h"

#include "converter/conversion/imagecomponent.h"

#include <new>

namespace vt::converter {

namespace {
constexpr int kTwipsPerPixel = 15;
// 75 twips at 15 twips per pixel is 5 pixels, and kLeftOfCentre below is 28.
constexpr int kBelowEffectDialog = 75 / kTwipsPerPixel;
constexpr int kLeftOfCentre = 420 / kTwipsPerPixel;
} // namespace

bool TrcolLogic::Open(const TImageComponent& exportImage)
{
    picture_.Clear();
    if (exportImage.ImageWidth() == 0)
        return false;
    try {
        picture_ = exportImage.Bitmap();
    } catch (const std::bad_alloc&) {
        picture_.Clear();
        return false;
    }
    return true;
}

bool TrcolLogic::Pick(int32_t x, int32_t y)
{
    if (picture_.Empty() || x < 0 || y < 0 || x >= picture_.Width() || y >= picture_.Height())
        return false;
    const TRGB c = picture_.PixelRGB(x, y);
    colour_ = int32_t(RgbValue(c.r, c.g, c.b));
    return true;
}

uint32_t TrcolLogic::SwatchColour() const
{
    return colour_ == -1 ? kWhite : uint32_t(colour_) & 0xFFFFFF;
}

std::string TrcolLogic::SwatchText() const
{
    return colour_ == -1 ? kTrcolNotSelected : "";
}

TrcolRect TrcolPlacement(const TrcolRect& screen, const TrcolRect* effectDialog, int width, int height)
{
    TrcolRect r{0, 0, width, height};
    if (effectDialog) {
        r.x = effectDialog->x + (effectDialog->width - width) / 2;
        r.y = effectDialog->y + effectDialog->height + kBelowEffectDialog;
    } else {
        r.x = screen.x + (screen.width - width) / 2 - kLeftOfCentre;
        r.y = screen.y + (screen.height - height) / 2;
    }
    return r;
}

uint32_t GifTransparentColour(int32_t& transparentColour)
{
    // Black (0) is handled like none: both become white, and white is written back to the caller.
    if (transparentColour == -1 || transparentColour == 0)
        transparentColour = int32_t(kWhite);
    return uint32_t(transparentColour) & 0xFFFFFF;
}

bool IcoTransparentColour(int32_t transparentColour, uint32_t& colour)
{
    if (transparentColour == -1)
        return false;
    colour = transparentColour == 0 ? kWhite : uint32_t(transparentColour) & 0xFFFFFF;
    return true;
}

} // namespace vt::converter
