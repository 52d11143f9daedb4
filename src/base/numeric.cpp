/*
 * Turns numbers into text and text into numbers without throwing on bad input: the rounding
 * functions saturate, and the parsers return an empty optional. Round32 limits the result of
 * Round, FormatFixed builds on FormatC, and ParseInt and ParseFloat strip blanks with Trim before
 * looking at the sign. Nothing here keeps state between calls.
 */
#include "base/numeric.h"

#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace kr {

std::int64_t Round(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::nearbyint(x);
  // The literal is 2^63, one above the largest int64, which a double cannot hold exactly.
  // Comparing with >= therefore stops 2^63 itself, whose cast would be undefined.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::int32_t Round32(double x) {
  const std::int64_t r = Round(x);
  if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (r < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::string FormatC(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The first vsnprintf uses up ap, so the second pass needs its own copy; without it the
  // arguments would be read from an undefined position.
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The extra byte is the terminating zero, which lands on the string's own terminator.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  va_end(ap2);
  return out;
}

std::string FormatFixed(double v, int decimals) {
  // snprintf uses the C locale's '.' here: the library never calls setlocale.
  std::string s = FormatC("%.*f", decimals, v);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

std::string FormatGeneral(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";
  // 15 significant digits, trailing zeros dropped; fixed notation while the
  // exponent is below 15 and the value is at least 1E-5, else scientific.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string s(buf);
  const bool neg = s[0] == '-';
  if (neg) s.erase(0, 1);
  const auto epos = s.find('e');
  // Joins the digit before the point with those after it: 1258 prints as 1.25800000000000e+03,
  // giving the digits 1258 once the zeros are dropped, and the exponent 3.
  std::string digits = s.substr(0, 1) + s.substr(2, epos - 2);
  const int exp = std::stoi(s.substr(epos + 1));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = neg ? "-" : "";
  if (exp >= 15 || std::fabs(v) < 1e-5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exp);
    return out;
  }
  if (exp < 0) {
    out += "0.";
    // 0.00125 has digits 125 and exponent -3, so two zeros follow the point.
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else if (static_cast<int>(digits.size()) <= exp + 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exp + 1 - static_cast<int>(digits.size())), '0');
  } else {
    // 12.5 has digits 125 and exponent 1, so two digits stand before the point.
    out.append(digits, 0, static_cast<std::size_t>(exp + 1));
    out += '.';
    out.append(digits, static_cast<std::size_t>(exp + 1));
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::optional<std::int32_t> ParseInt(std::string_view text) {
  std::string_view s = Trim(text);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  // Parsed in 64 bits so that the digits 2147483648 survive until the sign is applied: with a
  // minus they are valid, without it they are not.
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (neg) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<double> ParseFloat(std::string_view text) {
  std::string s(Trim(text));
  if (s.empty()) return std::nullopt;
  // A comma counts as the separator only when there is no point: 1,5 gives 1.5, while 1,234.5
  // keeps its comma and fails the end check below.
  if (s.find('.') == std::string::npos)
    for (char& c : s)
      if (c == ',') c = '.';
  std::string_view body = s;
  bool neg = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  // from_chars would accept inf, nan and a second minus sign, so the text must go on with a digit
  // or a point.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.'))
    return std::nullopt;
  double v = 0;
  const auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ec != std::errc() || p != body.data() + body.size() || !std::isfinite(v)) return std::nullopt;
  return neg ? -v : v;
}

}  // namespace kr
