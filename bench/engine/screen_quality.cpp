// Screen quality figures (not a test): for each built-in screen, the binary
// patterns of 15 tones, their power spectra, and the error an observer sees.
//
// HVS-weighted error: RMS of the pattern minus its mean tone, filtered by
// Nasanen's contrast sensitivity model (a L^b exp(-f / (c ln L + d)), L = 11
// cd/m2), normalised to unit gain at 0, for 360 dpi viewed from 300 mm. Lower
// is smoother. Low-frequency share: part of the pattern's AC power below 1/8
// cycle per pixel (blue noise keeps it small; clusters and grids raise it).
// Anisotropy: variance over mean squared of the power within rings of equal
// frequency, in dB, averaged over the rings: about 0 dB for an isotropic
// (noise-like) pattern, far above for a grid whose power sits in a few peaks.
//
// usage: engine_screen_quality [DPI [DISTANCE_MM]]

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/screens.h"

namespace {

using Complex = std::complex<double>;

struct Figures {
  double Hvs = 0, Low = 0, Anisotropy = 0;
};

// Separable 2-D DFT of an n x n real image (n is small: 120 or 128).
std::vector<Complex> Dft2(const std::vector<double>& img, int n) {
  std::vector<Complex> w(n);
  for (int k = 0; k < n; ++k) w[k] = std::polar(1.0, -2 * M_PI * k / n);
  std::vector<Complex> rows(static_cast<std::size_t>(n) * n), out(rows.size());
  for (int y = 0; y < n; ++y)
    for (int u = 0; u < n; ++u) {
      Complex s = 0;
      for (int x = 0; x < n; ++x) s += img[y * n + x] * w[(u * x) % n];
      rows[y * n + u] = s;
    }
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v) {
      Complex s = 0;
      for (int y = 0; y < n; ++y) s += rows[y * n + u] * w[(v * y) % n];
      out[v * n + u] = s;
    }
  return out;
}

Figures Measure(const kr::ScreenRecord& r, double tone, double pixelsPerDegree) {
  const int n = r.S1 >= 100 ? r.S1 : 128;  // whole periods of the screen
  const int threshold = static_cast<int>(std::lround(255 * (1 - tone)));
  std::vector<double> img(static_cast<std::size_t>(n) * n);
  double mean = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) mean += img[y * n + x] = r.Matrix[(y % r.S1) * 256 + x % r.S2] >= threshold;
  mean /= n * n;
  for (double& v : img) v -= mean;
  const auto f = Dft2(img, n);
  const double a = 131.6, b = 0.3188, c = 0.525, d = 3.91, lum = 11;
  const double h0 = a * std::pow(lum, b);
  double weighted = 0, total = 0, low = 0;
  std::vector<double> ringSum(n, 0), ringSq(n, 0), ringCount(n, 0);
  for (int v = 0; v < n; ++v)
    for (int u = 0; u < n; ++u) {
      if (u == 0 && v == 0) continue;
      const double fu = (u <= n / 2 ? u : u - n) / static_cast<double>(n);
      const double fv = (v <= n / 2 ? v : v - n) / static_cast<double>(n);
      const double fpp = std::hypot(fu, fv);
      const double cpd = fpp * pixelsPerDegree;
      const double h = a * std::pow(lum, b) * std::exp(-cpd / (c * std::log(lum) + d)) / h0;
      const double p = std::norm(f[v * n + u]);
      weighted += p * h * h;
      total += p;
      if (fpp < 0.125) low += p;
      const int ring = static_cast<int>(fpp * n);
      ringSum[ring] += p;
      ringSq[ring] += p * p;
      ringCount[ring] += 1;
    }
  double aniso = 0;
  int rings = 0;
  for (int k = 1; k < n / 2; ++k) {
    if (ringCount[k] < 8) continue;
    const double m = ringSum[k] / ringCount[k];
    if (m < 1e-9 * total / (n * n)) continue;
    aniso += (ringSq[k] / ringCount[k] - m * m) / (m * m);
    ++rings;
  }
  const double norm = static_cast<double>(n) * n;
  return {std::sqrt(weighted) / norm, total > 0 ? low / total : 0, rings ? 10 * std::log10(aniso / rings) : 0};
}

}  // namespace

int main(int argc, char** argv) {
  const double dpi = argc > 1 ? std::atof(argv[1]) : 360;
  const double distance = argc > 2 ? std::atof(argv[2]) : 300;
  const double pixelsPerDegree = dpi / 25.4 * distance * M_PI / 180;
  kr::ScreenRecord rule;
  rule.Name = "16 x 16 rule";
  rule.S1 = rule.S2 = 16;
  kr::WriteRuleScreen(rule.Matrix.data());
  struct Entry {
    std::string Label;
    kr::ScreenRecord Screen;
  };
  const std::vector<Entry> screens = {{"rule 16x16 (ordered)", rule},
                                      {"FINEDITHER (dispersed)", *kr::BuiltInScreen("FINEDITHER")},
                                      {"FINEDITHER1 (clustered stoch.)", *kr::BuiltInScreen("FINEDITHER1")},
                                      {"FINEDITHER2 (clustered 8x8)", *kr::BuiltInScreen("FINEDITHER2")}};
  std::printf("%.0f dpi viewed from %.0f mm (%.1f pixels per degree)\n\n", dpi, distance, pixelsPerDegree);
  std::printf("HVS-weighted RMS error per tone (ink coverage), lower is smoother\n%-32s", "screen");
  const double tones[] = {1 / 16.0, 1 / 8.0, 1 / 4.0, 3 / 8.0, 1 / 2.0, 5 / 8.0, 3 / 4.0, 7 / 8.0, 15 / 16.0};
  for (double t : tones) std::printf(" %6.3f", t);
  std::printf("   mean  low-f share  anisotropy dB\n");
  for (const auto& e : screens) {
    std::printf("%-32s", e.Label.c_str());
    double sum = 0, lowSum = 0, anisoSum = 0;
    for (double t : tones) {
      const Figures f = Measure(e.Screen, t, pixelsPerDegree);
      std::printf(" %6.4f", f.Hvs);
      sum += f.Hvs;
      lowSum += f.Low;
      anisoSum += f.Anisotropy;
    }
    const double n = sizeof tones / sizeof tones[0];
    std::printf(" %6.4f %8.3f %12.1f\n", sum / n, lowSum / n, anisoSum / n);
  }
  return 0;
}
