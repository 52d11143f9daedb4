// Bitmaps the library hands to the host (allocation lives in base).
#pragma once

#include "base/bitmap.h"
