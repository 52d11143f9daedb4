// Small value types shared by the colour modules.
#pragma once

#include <array>
#include <numbers>

namespace kr {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A triple of doubles: XYZ (relative, white Y = 1), LUT coordinates (x, y, z)
// or any other three-component vector.
struct Vec3 {
  double X = 0, Y = 0, Z = 0;
};

// Appearance coordinates: lightness J and the rectangular chroma pair (a, b).
struct Jab {
  double J = 0, A = 0, B = 0;
};

// CIE L*a*b*.
struct Lab {
  double L = 0, A = 0, B = 0;
};

// 8-bit RGB, each component 0..255.
struct Rgb8 {
  int R = 0, G = 0, B = 0;
};

// 3 x 3 matrix, row-major.
using Mat3 = std::array<double, 9>;

inline Vec3 MulMatVec(const Mat3& m, const Vec3& v) {
  return {m[0] * v.X + m[1] * v.Y + m[2] * v.Z, m[3] * v.X + m[4] * v.Y + m[5] * v.Z,
          m[6] * v.X + m[7] * v.Y + m[8] * v.Z};
}

// Cofactor inverse; a zero determinant gives the zero matrix.
Mat3 Invert3x3(const Mat3& m);

}  // namespace kr
