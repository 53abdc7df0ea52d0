// Pixel operations on TImageBitmap shared by both programs: one header per
// area, all in namespace vt::imaging.
#pragma once

#include "imaging/channels.h"
#include "imaging/color.h"
#include "imaging/common.h"
#include "imaging/effects.h"
#include "imaging/geometry.h"
#include "imaging/paper.h"
#include "imaging/pixeleffects.h"
#include "imaging/reduce.h"
#include "imaging/resample.h"
