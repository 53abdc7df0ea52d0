// Placing an image on a paper of another size (the paper-size command).
#pragma once

#include "common.h"

namespace vt::imaging {

// In the order of the placement list.
enum class TPlacement : int {
    TopLeft = 0, TopCenter, TopRight,
    CenterLeft, Centered, CenterRight,
    BottomLeft, BottomCenter, BottomRight,
};

// Where the image's top-left corner lands on a paper of paperWidth x
// paperHeight: 0, (paper - image) / 2 truncated toward zero, or paper - image
// per axis. Negative when the paper is smaller (the image is cropped).
void PaperOrigin(int32_t paperWidth, int32_t paperHeight, int32_t imageWidth, int32_t imageHeight,
                 TPlacement placement, int32_t& x, int32_t& y);

// A paperWidth x paperHeight image filled with |paper| with |src| drawn at its
// placement. Rgb24 and 1-bit sources keep their format (on 1 bit the paper is
// white when its luminance is at least 128); other formats become Rgb24.
bool ComposePaper(const TImageBitmap& src, int32_t paperWidth, int32_t paperHeight, TRGB paper,
                  TPlacement placement, TImageBitmap& result);

// The dialog's preview: a black Rgb24 image of the result scaled by
// min(maxWidth / W, maxHeight / H) (sizes truncated), with the result
// stretched into it inside a one-pixel black border.
bool PaperPreview(const TImageBitmap& result, int32_t maxWidth, int32_t maxHeight, TImageBitmap& preview);
inline constexpr int32_t kPaperPreviewWidth = 318;
inline constexpr int32_t kPaperPreviewHeight = 175;
inline constexpr int32_t kPaperSizeMin = 1;
inline constexpr int32_t kPaperSizeMax = 9999;

} // namespace vt::imaging
