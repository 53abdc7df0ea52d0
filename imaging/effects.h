// Filters and effects (filled in below).
#pragma once

#include "common.h"

namespace vt::imaging {
} // namespace vt::imaging
