#include "effects.h"
