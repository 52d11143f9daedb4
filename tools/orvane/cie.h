// CIE colorimetry for the profile compiler: L*a*b* against any white and the
// CIEDE2000 colour difference. XYZ may be on any scale as long as the white is
// on the same one.
#pragma once

#include "colour/colour_types.h"

namespace kr::orvane {

// D50 on the scale Y = 100 as colour management uses it (0.9642, 1, 0.8249), the
// white of CGATS L*a*b* readings.
inline constexpr Vec3 kD50White{96.42, 100.0, 82.49};

// CIE 1976 L*a*b* of `xyz` relative to `white` (exact CIE constants 216/24389, 24389/27).
Lab XyzToLab(const Vec3& xyz, const Vec3& white);
Vec3 LabToXyz(const Lab& lab, const Vec3& white);

// Euclidean distance in L*a*b*.
double DeltaE76(const Lab& a, const Lab& b);
// CIEDE2000 with kL = kC = kH = 1.
double DeltaE2000(const Lab& a, const Lab& b);

}  // namespace kr::orvane
