// Flips and rotations. All of them work on every pixel format of
// TImageBitmap (1-bit images included) and carry an alpha plane along.
#pragma once

#include "common.h"

namespace vt::imaging {

// Mirrors the image left to right / top to bottom. False for an empty image.
bool FlipHorizontal(TImageBitmap& bitmap);
bool FlipVertical(TImageBitmap& bitmap);

// Exact quarter turns counter-clockwise (the width and height swap for 90 and
// 270). No pixel is interpolated.
bool Rotate90(TImageBitmap& bitmap);
bool Rotate180(TImageBitmap& bitmap);
bool Rotate270(TImageBitmap& bitmap);

// Rotation by any angle in degrees, counter-clockwise for positive angles
// (-90 turns right, +90 turns left). The result is the bounding box of the
// turned image; the corners it does not cover take |background|. Multiples of
// 90 degrees take the exact quarter-turn path. With |antialias| every pixel is
// interpolated bilinearly from its four source neighbours and the edges blend
// into the background; without it the nearest source pixel is taken.
// Rgb24 and Gray8 images keep their format. 1-bit images are always turned
// without interpolation and stay 1-bit (the background becomes white when its
// luminance is at least 128, else black); Palette8 and Gray16 images are
// expanded to Rgb24 first.
bool Rotate(TImageBitmap& bitmap, double degrees, bool antialias, TRGB background);

// Size of the box that holds a width x height image turned by |degrees|.
void RotatedSize(int32_t width, int32_t height, double degrees, int32_t& outWidth, int32_t& outHeight);

// Dialog limits of the custom rotation.
inline constexpr int kRotateAngleMin = -359;
inline constexpr int kRotateAngleMax = 359;

} // namespace vt::imaging
