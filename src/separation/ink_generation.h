// Ink generation: black generation steered by the GCR record, the total ink
// limit and the per-ink output curves of the profile.
//
// Amounts are 0..255 with 0 = no ink; the output curves work on plane values
// (255 = no ink). Planes: 0 Black, 1 Cyan, 2 Magenta, 3 Yellow, 4..7 the fifth
// to eighth inks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "records/gcr_record.h"

namespace kr {

class IniFile;

// Presets of the black generation dialog (MaxInk 1020, Mode 1).
inline constexpr GcrRecord GcrStandard{0.4, 0.5, 0.7, 1.0, 1020, 1};
inline constexpr GcrRecord GcrNoBg{1.0, 0.5, 1.0, 0.0, 1020, 1};
inline constexpr GcrRecord GcrLight{0.6, 0.5, 0.8, 0.6, 1020, 1};
inline constexpr GcrRecord GcrHeavy{0.15, 0.7, 0.4, 1.0, 1020, 1};
inline constexpr GcrRecord GcrTotal{0.0, 0.5, 0.0, 1.0, 1020, 1};

// Copies a preset into `working`, keeping its MaxInk.
void ApplyGcrPreset(GcrRecord& working, const GcrRecord& preset);
// Equal X1, Y1, X2, Y2 and Mode; MaxInk is not compared.
bool GcrEqual(const GcrRecord& a, const GcrRecord& b);

using CurveTable = std::array<std::uint8_t, 256>;

// Indices of InkCurves::BlackGeneration, in the order of their profile keys.
enum BlackGenerationTable : int { KrToL = 0, LToKr, CrToL, LToCr, MrToL, LToMr, YrToL, LToYr };

// Profile section and key names of the sixteen tables.
inline constexpr const char* kCurvesSection = "Curves";
inline constexpr const char* kBlackGenerationSection = "Black Generation";
inline constexpr const char* kCurveKeys[8] = {"Black", "Cyan", "Magenta", "Yellow", "Orange", "Green", "Red", "Blue"};
inline constexpr const char* kBlackGenerationKeys[8] = {"KR_TO_L", "L_TO_KR", "CR_TO_L", "L_TO_CR",
                                                        "MR_TO_L", "L_TO_MR", "YR_TO_L", "L_TO_YR"};

CurveTable IdentityCurve();

// The profile's sixteen tables. Until LoadInkCurves runs (and after Free) no
// tables are loaded: the output curves act as the identity and black folding
// changes nothing.
struct InkCurves {
  bool Loaded = false;
  std::array<CurveTable, 8> Output;           // per plane, on plane values
  std::array<CurveTable, 8> BlackGeneration;  // indexed by BlackGenerationTable

  InkCurves() { Free(); }
  void Free();
};

// Fills `curves` from the profile file (a missing file reads as defaults):
// black-generation tables identity, then read; output curves
// Round(255 (i / 255)^g) with g = gamma, or identity for gamma 0, when the
// profile's "Curves" are read instead.
void LoadInkCurves(InkCurves& curves, const std::string& profile, double gamma);
// Reads one 256-entry list: exactly 256 items replace the table (low byte of
// each); a non-integer item makes it the identity; any other count leaves it.
void ReadCurve(const IniFile& profile, const char* section, const char* key, CurveTable& table);

// Fraction 0..1 of black printed as cyan, magenta and yellow at black
// lightness t (0 = solid black, 1 = no black).
double BlackGenerationCurve(const GcrRecord& gcr, double t);
// Black generation on amounts C, M, Y, K (0..255), in place.
void GenerateBlack(const GcrRecord& gcr, const InkCurves& curves, int& c, int& m, int& y, int& k);
// Folds the black amount b into C, M, Y through the black-generation tables;
// b becomes the black left over. Nothing changes while no tables are loaded.
void FoldBlackIntoCmy(const InkCurves& curves, int& c, int& m, int& y, int& b);
// Total ink limit MaxInk of `gcr`: C, M, Y, O, G are scaled down (truncating)
// when they exceed MaxInk - K; K is never reduced. Every amount ends in 0..255,
// also when MaxInk is below K.
void LimitInk(const GcrRecord& gcr, int& c, int& m, int& y, int& k, int& o, int& g);
// Each plane value through its ink's output curve.
void ApplyOutputCurves(const InkCurves& curves, std::uint8_t planes[8]);

// The same chain prepared once for many colours: black generation tabulated
// per black amount (it only depends on K). Keeps references: `gcr` and
// `curves` must outlive it and stay unchanged while it is used.
class InkGenerator {
 public:
  InkGenerator(const GcrRecord& gcr, const InkCurves& curves);

  void GenerateBlack(int& c, int& m, int& y, int& k) const;
  void FoldBlackIntoCmy(int& c, int& m, int& y, int& b) const;
  void LimitInk(int& c, int& m, int& y, int& k, int& o, int& g) const;
  void ApplyOutputCurves(std::uint8_t planes[8]) const;
  // Black generation on (C, M, Y, K) unless `blackGeneration` is false, ink
  // limit on the six, inversion of all eight amounts (seventh and eighth are
  // not limited) and output curves: the plane values in plane order.
  std::array<std::uint8_t, 8> Finish(int k, int c, int m, int y, int o, int g, int seventh = 0, int eighth = 0,
                                     bool blackGeneration = true) const;

 private:
  const InkCurves& Curves_;
  std::int64_t MaxInk_;
  std::array<std::uint8_t, 256> Cmy_;     // b of GenerateBlack per K
  std::array<std::uint8_t, 256> Remain_;  // r of GenerateBlack per K
};

}  // namespace kr
