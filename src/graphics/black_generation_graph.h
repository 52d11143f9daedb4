// The black generation graphs: the small one of the settings dialog and the
// one of the black generation dialog. Both show the curve of the GCR record and
// the cyan, magenta, yellow and black amounts a neutral grey gets from it
// through the profile's black-generation tables.
#pragma once

#include <QImage>

#include "records/gcr_record.h"
#include "separation/ink_generation.h"

namespace kr {

// The settings dialog's graph, width × height (x runs from solid black at the
// left to no black): silver ground, black frame, grid, the curve in grey, the
// two transition points dotted, and the yellow, magenta, cyan and (two pixels
// wide) black amounts. A null image when width or height is 0 or less.
QImage DrawBlackGenerationGraph(const GcrRecord& gcr, const InkCurves& curves, int width, int height);

// Side of the black generation dialog's graph (x, y = 0..255).
inline constexpr int kBlackGenerationGraphSize = 256;
// The black generation dialog's graph: white ground, the light cyan area where
// black stays black, the light yellow area of full black generation, silver
// grid, dotted transition points, the curve in grey and the four ink amounts.
QImage DrawBlackGenerationDialogGraph(const GcrRecord& gcr, const InkCurves& curves);

// The grey ramp under the dialog's graph: column x has grey x × 255 div width.
QImage DrawGreyRamp(int width, int height);

}  // namespace kr
