// Rounding, integer division and number text as the system uses them.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kr {

// Nearest whole number, halves to the even neighbour (the default FP rounding mode).
inline double RoundHalfEven(double x) { return std::nearbyint(x); }

// Round to an integer; NaN gives 0, values beyond the int64 range saturate.
std::int64_t Round(double x);
// Round and limit to the int32 range (NaN gives 0).
std::int32_t Round32(double x);

// Integer division truncating toward zero (C++ '/' already does; named for readability).
constexpr std::int64_t Div(std::int64_t a, std::int64_t b) { return a / b; }

// Number text, always with '.' as the decimal separator.
// Fixed notation with `decimals` digits after the point ("%.4f").
std::string FormatFixed(double v, int decimals);
// General notation, shortest round-trip form of up to 15 significant digits
// (1258 -> "1258", 0.5 -> "0.5", 1e20 -> "1E20").
std::string FormatGeneral(double v);
// printf-style formatting in the C locale.
std::string FormatC(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Strict integer conversion: optional blanks around, optional sign, decimal digits,
// or '$'/"0x" hexadecimal; anything else (or overflow of int32) fails.
std::optional<std::int32_t> ParseInt(std::string_view text);
// Strict floating-point conversion with '.' as separator (a ',' is accepted as the
// separator too when the text has no '.'); blanks around allowed; no trailing junk.
// NaN and infinities are refused.
std::optional<double> ParseFloat(std::string_view text);

// Trims ASCII blanks (space, tab, CR, LF) at both ends.
std::string_view Trim(std::string_view s);
// ASCII upper/lower case.
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);

}  // namespace kr
