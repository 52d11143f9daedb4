// The printer's forward model: ink amounts -> paper-relative CIE L*a*b*.
//
// Each ink in use is first shaped by a monotone curve taken from its
// single-ink ramp (so that equal steps of the shaped amount give roughly equal
// colour steps), then a regular grid over the shaped amounts is interpolated
// multilinearly. The grid is fitted to the measurements by regularised least
// squares: the mean squared L*a*b* residual plus a penalty on the grid's
// curvature along every ink, solved coarse to fine by conjugate gradients.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "colour/colour_types.h"
#include "swatches.h"

namespace kr::orvane {

using Inks = std::array<double, kInkCount>;  // K, C, M, Y, Orange, Green, each 0..1

// A non-decreasing piecewise-linear map of 0..1 onto 0..1, tabulated at 256 steps.
class UnitCurve {
 public:
  UnitCurve();  // the identity
  // Through `points` (x in 0..1 ascending, y non-decreasing), scaled so that the
  // curve runs from (0, 0) to (1, 1); beyond the last point the mean slope continues.
  static UnitCurve Through(std::vector<std::pair<double, double>> points);
  static UnitCurve FromTable(const std::array<double, 257>& table);

  double operator()(double x) const;
  double Slope(double x) const;
  const std::array<double, 257>& Table() const { return T_; }

 private:
  std::array<double, 257> T_{};
};

struct FitSample {
  Inks Amounts{};
  Lab Colour;  // paper-relative L*a*b*
};

struct FitOptions {
  double Smoothness = 1e-5;  // weight of the curvature penalty against the mean squared residual
  int MaxNodes = 120000;     // grid nodes at most; the resolution per ink follows from it
  int MaxResolution = 13;
  int Threads = 1;
};

class ForwardModel {
 public:
  ForwardModel() = default;

  // Fits a model to `samples`. Inks that no sample carries are left out (their
  // amounts are ignored by Evaluate). Throws Error when there is nothing to fit.
  static ForwardModel Fit(const std::vector<FitSample>& samples, const FitOptions& options);

  const std::array<bool, kInkCount>& InkUsed() const { return Used_; }
  int Dimensions() const { return static_cast<int>(Dims_.size()); }
  int Resolution() const { return R_; }

  // Amounts outside 0..1 are limited to it.
  Lab Evaluate(const Inks& inks) const;
  // Also the partial derivatives by each ink's amount (zero for inks not in use).
  Lab Evaluate(const Inks& inks, std::array<Lab, kInkCount>& derivative) const;

  std::vector<std::uint8_t> Serialise() const;
  // Throws Error for data that Serialise did not write.
  static ForwardModel Deserialise(std::span<const std::uint8_t> bytes);

 private:
  void Layout();

  std::array<bool, kInkCount> Used_{};
  std::vector<int> Dims_;  // ink index of each grid dimension
  std::vector<UnitCurve> Shapers_;
  int R_ = 0;
  std::vector<std::int64_t> Strides_;
  std::vector<std::int64_t> CornerOffsets_;
  std::vector<double> Grid_;  // L, a, b per node
};

struct ErrorStats {
  int Count = 0;
  double Mean = 0, P95 = 0, Max = 0;
};
ErrorStats Summarise(std::vector<double> errors);

}  // namespace kr::orvane
