// The colour-accuracy judge: compares what the compiled profile and the driver's
// ink tables print with an independent profile of the same measurements (made by
// ArgyllCMS colprof, evaluated here CMYK -> L*a*b* with lcms2 or, given
// --evaluator xicclu as the first argument, with ArgyllCMS's own xicclu).
//
//   colour_accuracy_judge lut PROFILE JUDGE.icc
//       (a) every lookup-table node the printer reproduces: node colour against
//           the judge's colour of the node's inks.
//   colour_accuracy_judge e2e PROFILE JUDGE.icc CACHE LINK.icc SRGB.icc [COUNT]
//       (b) COUNT (1000) quasi-random RGB colours inside the printer gamut, inks
//           from the job's ink-table cache file, against the colour the driver
//           intends for them; (c) the same colours through the RGB -> CMYK link,
//           against the link's own (relative colorimetric) intent.
//   colour_accuracy_judge patches PROFILE JUDGE.icc
//       the judge's own fit to the measurements, for comparison.
//   colour_accuracy_judge held-out PROFILE JUDGE90.icc
//       a judge made without every tenth patch, on those patches.
//   colour_accuracy_judge mapped JUDGE.icc CACHE INK-LIMIT% [K,C,M,Y]
//       with gamut mapping on (CACHE of a job with the default definition):
//       the sRGB grey axis (printed C*, the share of dark greys that carry
//       black), RGB 0 (and L* 0, printed with the ink percentages K,C,M,Y)
//       against the darkest neutral the judge makes within the ink limit.
//   colour_accuracy_judge primaries JUDGE.icc CACHE NAME
//       the sRGB primaries and secondaries of a preset's job against the
//       printer's own solids and overprints.
//   colour_accuracy_judge intent PROFILE JUDGE.icc CACHE NAME [COUNT]
//       (e) (b)'s colours through a preset's job against the unmapped intent.
//
// With xicclu a command runs twice: the first pass collects every CMYK the
// judge is asked about and prints nothing, one xicclu run evaluates them all,
// and the second pass prints the figures.
//
// Colours are compared paper-relative: L*a*b* with the paper as white (the
// judge's absolute readings scaled by its paper's XYZ).
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/text_list.h"
#include "cie.h"
#include "colour/colour_spaces.h"
#include "forward_model.h"
#include "ink_continuity.h"
#include "lut_file.h"
#include "parallel.h"
#include "printer_gamut.h"
#include "separation/ink_generation.h"
#include "separator.h"
#include "swatches.h"

namespace fs = std::filesystem;
using namespace kr;
using namespace kr::orvane;

namespace {

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::string s;
  if (!ReadWholeFile(path, s)) throw std::runtime_error("cannot read " + path);
  return {s.begin(), s.end()};
}

bool gQuiet = false;  // the xicclu collecting pass prints nothing

void Out(const char* format, ...) {
  if (gQuiet) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

// A machine-readable figure for run.sh's table: "figure NAME VALUE".
void Figure(const char* name, double value) { Out("figure %s %.4f\n", name, value); }

enum class Evaluator { Lcms2, Xicclu };

class Judge {
 public:
  Judge(const std::string& iccPath, Evaluator evaluator) : Path_(iccPath), Evaluator_(evaluator) {
    if (evaluator == Evaluator::Lcms2) {
      Profile_ = cmsOpenProfileFromFile(iccPath.c_str(), "r");
      if (!Profile_) throw std::runtime_error("lcms2 cannot open " + iccPath);
      Lab_ = cmsCreateLab4Profile(nullptr);
      Transform_ = cmsCreateTransform(Profile_, TYPE_CMYK_DBL, Lab_, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                      cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
      if (!Transform_) throw std::runtime_error("lcms2 cannot make a CMYK -> Lab transform of " + iccPath);
    }
    Paper_ = AbsoluteXyz({0, 0, 0, 0});
  }
  ~Judge() {
    if (Transform_) cmsDeleteTransform(Transform_);
    if (Lab_) cmsCloseProfile(Lab_);
    if (Profile_) cmsCloseProfile(Profile_);
  }
  bool Collecting() const { return Evaluator_ == Evaluator::Xicclu && !Resolved_; }
  // Evaluates every CMYK asked for so far with xicclu (absolute colorimetric).
  void Resolve() {
    if (!Collecting()) return;
    std::vector<std::array<double, 4>> order;
    for (const auto& [k, v] : Cache_) order.push_back(k);
    const std::vector<Vec3> xyz = RunXicclu(order);
    for (std::size_t i = 0; i < order.size(); ++i) Cache_[order[i]] = xyz[i];
    Resolved_ = true;
    Paper_ = AbsoluteXyz({0, 0, 0, 0});
  }
  // D50 XYZ of many amounts (K, C, M, Y in 0..1) at once: one xicclu run, or
  // lcms2 colour by colour. Needs no collecting pass, so a search can ask
  // again from what it learnt.
  std::vector<Vec3> AbsoluteBatch(const std::vector<std::array<double, 4>>& kcmy) const {
    std::vector<Vec3> out;
    out.reserve(kcmy.size());
    if (Evaluator_ == Evaluator::Lcms2) {
      for (const auto& k : kcmy) out.push_back(AbsoluteXyz(k));
      return out;
    }
    std::vector<std::array<double, 4>> cmyk;
    cmyk.reserve(kcmy.size());
    for (const auto& k : kcmy) cmyk.push_back({k[1] * 100, k[2] * 100, k[3] * 100, k[0] * 100});
    return RunXicclu(cmyk);
  }
  // D50 XYZ (Y = 100 for the perfect white) of amounts K, C, M, Y in 0..1.
  Vec3 AbsoluteXyz(const std::array<double, 4>& kcmy) const {
    const double in[4] = {kcmy[1] * 100, kcmy[2] * 100, kcmy[3] * 100, kcmy[0] * 100};
    if (Evaluator_ == Evaluator::Xicclu) {
      const std::array<double, 4> key{in[0], in[1], in[2], in[3]};
      std::lock_guard<std::mutex> lock(Mutex_);
      if (!Resolved_) {
        Cache_.emplace(key, Vec3{});
        return {48, 50, 41};  // any colour: the collecting pass reports nothing
      }
      const auto it = Cache_.find(key);
      if (it == Cache_.end()) throw std::runtime_error("a colour the collecting pass did not ask for");
      return it->second;
    }
    cmsCIELab out;
    cmsDoTransform(Transform_, in, &out, 1);
    return LabToXyz({out.L, out.a, out.b}, kD50White);
  }
  Lab Relative(const Vec3& absXyz) const { return XyzToLab(absXyz, Paper_); }
  Lab Relative(const std::array<double, 4>& kcmy) const { return Relative(AbsoluteXyz(kcmy)); }

 private:
  // xicclu's D50 XYZ of CMYK percentages, in order.
  std::vector<Vec3> RunXicclu(const std::vector<std::array<double, 4>>& cmyk) const {
    const fs::path dir = fs::temp_directory_path();
    const std::string in =
        (dir / ("judge-xicclu-" + std::to_string(::getpid()) + "-" + std::to_string(Runs_++) + ".in")).string();
    const std::string out = in.substr(0, in.size() - 3) + ".out";
    {
      std::ofstream f(in);
      for (const auto& k : cmyk) f << FormatC("%.10g %.10g %.10g %.10g\n", k[0], k[1], k[2], k[3]);
    }
    const std::string cmd = "xicclu -v0 -s100 -ff -ia -pl '" + Path_ + "' < '" + in + "' > '" + out + "'";
    const int status = std::system(cmd.c_str());
    std::vector<Vec3> xyz;
    xyz.reserve(cmyk.size());
    std::ifstream f(out);
    std::string line;
    while (status == 0 && xyz.size() < cmyk.size() && std::getline(f, line)) {
      std::istringstream l(line);
      double L, a, b;
      if (l >> L >> a >> b) xyz.push_back(LabToXyz({L, a, b}, kD50White));
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (status != 0) throw std::runtime_error("xicclu failed: " + cmd);
    if (xyz.size() != cmyk.size())
      throw std::runtime_error("xicclu answered " + std::to_string(xyz.size()) + " of " + std::to_string(cmyk.size()) + " colours");
    return xyz;
  }

  std::string Path_;
  Evaluator Evaluator_;
  mutable int Runs_ = 0;
  bool Resolved_ = false;
  mutable std::mutex Mutex_;
  mutable std::map<std::array<double, 4>, Vec3> Cache_;
  cmsHPROFILE Profile_ = nullptr, Lab_ = nullptr;
  cmsHTRANSFORM Transform_ = nullptr;
  Vec3 Paper_;
};

// Runs a command once with lcms2, or twice with xicclu (collect, then report).
template <class F>
int WithJudge(const std::string& judgePath, Evaluator evaluator, F body) {
  Judge judge(judgePath, evaluator);
  if (judge.Collecting()) {
    gQuiet = true;
    body(judge);
    gQuiet = false;
    judge.Resolve();
  }
  return body(judge);
}

struct Stats {
  std::vector<double> E;
  void Add(double e) { E.push_back(e); }
  std::string Text() const {
    const ErrorStats s = Summarise(E);
    return FormatC("n %6d  mean %5.2f  95%% %5.2f  max %5.2f", s.Count, s.Mean, s.P95, s.Max);
  }
};

struct CompiledProfile {
  IniFile Ini;
  ForwardModel Model;
  std::vector<NodeInks> Lut;
  std::array<std::array<int, 256>, 8> Curves{};  // output curves on plane values

  explicit CompiledProfile(const std::string& path) : Ini(path) {
    const fs::path folder = fs::path(path).parent_path();
    const std::string lut = Ini.ReadString("Lookup Tables", "CIECAM97LUT", "");
    const std::string model = Ini.ReadString("Forward Model", "File", "");
    if (lut.empty() || model.empty()) throw std::runtime_error(path + " is not compiled");
    Lut = ReadLutImage(ReadBytes((folder / lut).string()));
    if (Lut.empty()) throw std::runtime_error("bad lookup table " + lut);
    const std::vector<std::uint8_t> m = ReadBytes((folder / model).string());
    Model = ForwardModel::Deserialise(m);
    static const char* kKeys[8] = {"Black", "Cyan", "Magenta", "Yellow", "Orange", "Green", "Red", "Blue"};
    for (int i = 0; i < 8; ++i) {
      auto& c = Curves[static_cast<std::size_t>(i)];
      for (int v = 0; v < 256; ++v) c[static_cast<std::size_t>(v)] = v;
      const auto items = SplitCommaText(Ini.ReadString("Curves", kKeys[i], ""));
      if (items.size() == 256)
        for (int v = 0; v < 256; ++v) c[static_cast<std::size_t>(v)] = ParseInt(items[static_cast<std::size_t>(v)]).value_or(v) & 255;
    }
  }
  double MaxInk() const { return Ini.ReadInteger("PrintedSettings", "UCR_MaxInk", 1020) / 255.0; }
  // Printed amounts (0..1) of the amounts the driver sends, through the output curves.
  std::array<double, 4> Printed(const NodeInks& n) const {
    std::array<double, 4> out{};
    for (int i = 0; i < 4; ++i)
      out[static_cast<std::size_t>(i)] = (255 - Curves[static_cast<std::size_t>(i)][static_cast<std::size_t>(255 - n[static_cast<std::size_t>(i)])]) / 255.0;
    return out;
  }
};

Inks ToInks(const std::array<double, 4>& kcmy) { return {kcmy[0], kcmy[1], kcmy[2], kcmy[3], 0, 0}; }

int LutCommand(const std::string& profilePath, const Judge& judge) {
  const CompiledProfile p(profilePath);
  const ColourSpaceState colour;
  const PrintModel model(p.Model);  // on printed amounts
  const Separator separator(model, 6.0);
  std::vector<std::vector<std::array<double, 3>>> rows(kLutNodes);  // per slice: node vs judge, model vs judge, node vs model
  // Every node as the continuity count sees it, coloured by the judge.
  std::vector<ContinuityNode> nodes(static_cast<std::size_t>(kLutNodes) * kLutNodes * kLutNodes), modelNodes(nodes.size());
  ParallelFor(kLutNodes, DefaultThreadCount(), [&](int ia) {
    Separation prev;
    bool have = false;
    for (int ib = 0; ib < kLutNodes; ++ib)
      for (int iJ = 0; iJ < kLutNodes; ++iJ) {
        const Jab jab = ColourSpaceState::LutCoordsToJab({LutCoordinate(ia), LutCoordinate(ib), LutCoordinate(iJ)});
        const Lab target = AppearanceToLab(colour, jab);
        if (!std::isfinite(target.L) || target.L < 0 || target.L > 100.5) continue;
        const Separation s = separator.Nearest(target, have ? &prev : nullptr);
        prev = s;
        have = true;
        if (s.Distance >= 0.1) continue;  // outside the printer's gamut
        const std::array<double, 4> printed = p.Printed(p.Lut[LutEntry(ia, ib, iJ)]);
        const Lab j = judge.Relative(printed);
        const Lab m = p.Model.Evaluate(ToInks(printed));
        nodes[LutEntry(ia, ib, iJ)] = {ToInks(printed), j, true};
        modelNodes[LutEntry(ia, ib, iJ)] = {ToInks(printed), m, true};
        rows[static_cast<std::size_t>(ia)].push_back({DeltaE2000(target, j), DeltaE2000(m, j), DeltaE2000(target, m)});
      }
  });
  Stats total, fit, inversion;
  for (const auto& r : rows)
    for (const auto& e : r) {
      total.Add(e[0]);
      fit.Add(e[1]);
      inversion.Add(e[2]);
    }
  Out("(a) LUT nodes inside the gamut, dE2000 node colour vs judge:  %s\n", total.Text().c_str());
  Out("    of which  model vs judge at the node's inks:               %s\n", fit.Text().c_str());
  Out("              node colour vs model (inversion, 8-bit inks):    %s\n", inversion.Text().c_str());
  // Node ink swaps recounted with the judge's colours of the nodes' inks,
  // against the slope of the measured patches (orvane's definitions).
  const MeasurementSet set = ParseMeasurements(ReadSwatchLines(p.Ini));
  std::vector<FitSample> patches;
  for (const Patch& patch : set.Patches) patches.push_back({patch.Inks, XyzToLab(patch.Xyz, set.Paper)});
  const double patchSlope = PatchInkSlope(patches);
  const InkContinuity c = MeasureContinuity(nodes, patchSlope), cm = MeasureContinuity(modelNodes, patchSlope);
  Out("    node ink swaps, judge's colours: %ld of %ld pairs, dark near-greys %ld of %ld (limit %.4f per dE76, "
      "largest %.4f)\n", c.Swaps, c.Pairs, c.DarkSwaps, c.DarkPairs, c.SwapLimit, c.NodeSlopeMax);
  Out("    the same with the model's colours:  %ld of %ld pairs, dark near-greys %ld of %ld (largest %.4f)\n", cm.Swaps,
      cm.Pairs, cm.DarkSwaps, cm.DarkPairs, cm.NodeSlopeMax);
  Figure("judge_node_swaps", static_cast<double>(c.Swaps));
  Figure("judge_dark_node_swaps", static_cast<double>(c.DarkSwaps));
  return 0;
}

// The judge made without every tenth patch (the compiler's held-out rule)
// against those patches, to compare with the compiler's held-out figure.
int HeldOutCommand(const std::string& profilePath, const Judge& judge) {
  const CompiledProfile p(profilePath);
  const MeasurementSet set = ParseMeasurements(ReadSwatchLines(p.Ini));
  Stats j;
  int counter = 0;
  for (const Patch& patch : set.Patches) {
    bool paper = true;
    for (double a : patch.Inks)
      if (a > 0) paper = false;
    if (paper || counter++ % 10 != 9) continue;
    const std::array<double, 4> kcmy{patch.Inks[0], patch.Inks[1], patch.Inks[2], patch.Inks[3]};
    j.Add(DeltaE2000(XyzToLab(patch.Xyz, set.Paper), judge.Relative(kcmy)));
  }
  Out("    judge fitted without them, on the held-out tenth:          %s\n", j.Text().c_str());
  return 0;
}

int PatchesCommand(const std::string& profilePath, const Judge& judge) {
  const CompiledProfile p(profilePath);
  const MeasurementSet set = ParseMeasurements(ReadSwatchLines(p.Ini));
  Stats j, m;
  for (const Patch& patch : set.Patches) {
    const Lab measured = XyzToLab(patch.Xyz, set.Paper);
    const std::array<double, 4> kcmy{patch.Inks[0], patch.Inks[1], patch.Inks[2], patch.Inks[3]};
    j.Add(DeltaE2000(measured, judge.Relative(kcmy)));
    m.Add(DeltaE2000(measured, p.Model.Evaluate(patch.Inks)));
  }
  Out("    judge vs measurements:                                     %s\n", j.Text().c_str());
  Out("    compiled model vs measurements:                            %s\n", m.Text().c_str());
  return 0;
}

// Radical inverse of i in `base` (Halton sequence).
double Halton(int i, int base) {
  double f = 1, r = 0;
  while (i > 0) {
    f /= base;
    r += f * (i % base);
    i /= base;
  }
  return r;
}

// Node sequence of one channel value through the driver's carry along a row.
std::array<int, 12> CarryNodes(int v) {
  std::array<int, 12> out{};
  int c = 0;
  for (int p = 0; p < 12; ++p) {
    const int t = v + c;
    if (t <= 251) {
      out[static_cast<std::size_t>(p)] = t / 4;
      c = t % 4;
    } else if (t <= 254) {
      out[static_cast<std::size_t>(p)] = 63;
      c = t - 252;
    } else {
      out[static_cast<std::size_t>(p)] = 64;
      c = 0;
    }
  }
  return out;
}

// The four ink tables of a job's cache file (K, C, M, Y; 65³ nodes each,
// stored as 255 - amount).
class InkTableCache {
 public:
  explicit InkTableCache(const std::string& path) : Bytes_(ReadBytes(path)) {
    if (Bytes_.size() < 4 * kTable) throw std::runtime_error(path + " holds fewer than four ink tables");
  }
  // Printed amounts K, C, M, Y (0..1) of one node.
  std::array<double, 4> Node(int r, int g, int b) const {
    const std::size_t e = static_cast<std::size_t>(r) * 4225 + static_cast<std::size_t>(g) * 65 + static_cast<std::size_t>(b);
    return {(255 - Bytes_[e]) / 255.0, (255 - Bytes_[kTable + e]) / 255.0, (255 - Bytes_[2 * kTable + e]) / 255.0,
            (255 - Bytes_[3 * kTable + e]) / 255.0};
  }
  // The 12 nodes a patch of one RGB colour prints along a row (the carry).
  std::vector<std::array<double, 4>> Patch(int r, int g, int b) const {
    const auto ri = CarryNodes(r), gi = CarryNodes(g), bi = CarryNodes(b);
    std::vector<std::array<double, 4>> out;
    for (std::size_t px = 0; px < 12; ++px) out.push_back(Node(ri[px], gi[px], bi[px]));
    return out;
  }

 private:
  static constexpr std::size_t kTable = 274625;
  std::vector<std::uint8_t> Bytes_;
};

// Quasi-random sRGB colours (Halton bases 2, 3, 5 from index 20) whose intended
// colour the printer can print, up to `count` of them (200000 tried at most):
// fn(rgb, jab, intent) for each; the e2e and intent commands judge the same ones.
struct InGamutSample {
  int Tried = 0, Taken = 0;
};
template <typename Fn>
InGamutSample ForInGamutColours(ColourSpaceState& colour, const Separator& separator, int count, Fn&& fn) {
  InGamutSample n;
  for (int i = 20; n.Taken < count && n.Tried < 200000; ++i, ++n.Tried) {
    const int rgb[3] = {static_cast<int>(Halton(i, 2) * 256), static_cast<int>(Halton(i, 3) * 256), static_cast<int>(Halton(i, 5) * 256)};
    Jab jab = colour.RgbToJab(rgb[0], rgb[1], rgb[2]);
    colour.RemoveSourceBlackTint(jab);
    const Lab intent = AppearanceToLab(colour, jab);
    if (separator.Nearest(intent).Distance >= 0.1) continue;  // outside the printer's gamut
    ++n.Taken;
    fn(rgb, jab, intent);
  }
  return n;
}

int EndToEndCommand(const std::string& profilePath, const Judge& judge, const std::string& cachePath,
                    const std::string& linkPath, const std::string& srgbPath, int count) {
  const CompiledProfile p(profilePath);
  ColourSpaceState colour;
  const PrintModel model(p.Model);
  const Separator separator(model, p.MaxInk());
  const InkTableCache cache(cachePath);

  cmsHPROFILE link = cmsOpenProfileFromFile(linkPath.c_str(), "r");
  cmsHPROFILE srgb = cmsOpenProfileFromFile(srgbPath.c_str(), "r");
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  if (!link || !srgb) throw std::runtime_error("lcms2 cannot open the link or the sRGB profile");
  cmsHTRANSFORM linkT = cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  cmsHTRANSFORM srgbT = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  if (!linkT || !srgbT) throw std::runtime_error("lcms2 cannot make the link or sRGB transforms");

  // The profile's recommended black generation and ink limit through the
  // driver's own ink generation, applied to the interpolated table below.
  GcrRecord gcr = GcrStandard;
  gcr.X1 = p.Ini.ReadFloat("PrintedSettings", "UCR_X1", gcr.X1);
  gcr.Y1 = p.Ini.ReadFloat("PrintedSettings", "UCR_Y1", gcr.Y1);
  gcr.X2 = p.Ini.ReadFloat("PrintedSettings", "UCR_X2", gcr.X2);
  gcr.Y2 = p.Ini.ReadFloat("PrintedSettings", "UCR_Y2", gcr.Y2);
  gcr.MaxInk = p.Ini.ReadInteger("PrintedSettings", "UCR_MaxInk", gcr.MaxInk);
  InkCurves curves;
  LoadInkCurves(curves, profilePath, 0);
  const InkGenerator generator(gcr, curves);
  // The job's default: the settings' black generation after a reset.
  GcrRecord jobGcr = StartupWorkingGcr();
  ResetGcr(jobGcr);
  const InkGenerator jobGenerator(jobGcr, curves);
  Stats b, bNode, bLut, bLutBg, bLutJob, c;
  // The profile's lookup table interpolated (trilinear) at a colour, in the
  // table's 8-bit amounts: no ink table, no black generation.
  auto interpolate = [&](const Jab& jab) {
    const Vec3 lut = ColourSpaceState::JabToLutCoords(jab);
    const double u[3] = {32 * lut.X + 32, 32 * lut.Y + 32, 32 * lut.Z + 32};
    const int i0[3] = {static_cast<int>(u[0]), static_cast<int>(u[1]), static_cast<int>(u[2])};
    std::array<double, 4> amounts{};
    for (int corner = 0; corner < 8; ++corner) {
      double w = 1;
      int idx[3];
      for (int d = 0; d < 3; ++d) {
        const bool up = corner & (1 << d);
        idx[d] = std::min(i0[d] + (up ? 1 : 0), 64);
        w *= up ? u[d] - i0[d] : 1 - (u[d] - i0[d]);
      }
      const NodeInks& ni = p.Lut[LutEntry(idx[0], idx[1], idx[2])];
      for (int k = 0; k < 4; ++k) amounts[static_cast<std::size_t>(k)] += w * ni[static_cast<std::size_t>(k)];
    }
    NodeInks rounded{};
    for (int k = 0; k < 4; ++k)
      rounded[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(Round(amounts[static_cast<std::size_t>(k)]), 0, 255));
    return rounded;
  };
  const InGamutSample sample = ForInGamutColours(colour, separator, count, [&](const int* rgb, const Jab& jab,
                                                                                const Lab& intent) {
    // (b): a patch of this colour through the ink tables, the carry dithering
    // between nodes along the row; the patch's colour is the mean XYZ.
    Vec3 sum;
    for (const auto& kcmy : cache.Patch(rgb[0], rgb[1], rgb[2])) {
      const Vec3 x = judge.AbsoluteXyz(kcmy);
      sum = {sum.X + x.X, sum.Y + x.Y, sum.Z + x.Z};
    }
    const Lab printed = judge.Relative(Vec3{sum.X / 12, sum.Y / 12, sum.Z / 12});
    b.Add(DeltaE2000(intent, printed));
    // Diagnostics: the colour's own node, and the profile's lookup table
    // interpolated at the colour (no ink table, no black generation).
    {
      const int n[3] = {rgb[0] >= 254 ? 64 : (rgb[0] + 2) / 4, rgb[1] >= 254 ? 64 : (rgb[1] + 2) / 4, rgb[2] >= 254 ? 64 : (rgb[2] + 2) / 4};
      Jab nj = colour.RgbToJab(n[0] == 64 ? 255 : 4 * n[0], n[1] == 64 ? 255 : 4 * n[1], n[2] == 64 ? 255 : 4 * n[2]);
      colour.RemoveSourceBlackTint(nj);
      bNode.Add(DeltaE2000(AppearanceToLab(colour, nj), judge.Relative(cache.Node(n[0], n[1], n[2]))));
      const NodeInks rounded = interpolate(jab);
      bLut.Add(DeltaE2000(intent, judge.Relative(p.Printed(rounded))));
      const auto planes = generator.Finish(rounded[0], rounded[1], rounded[2], rounded[3], 0, 0);
      bLutBg.Add(DeltaE2000(intent, judge.Relative({(255 - planes[0]) / 255.0, (255 - planes[1]) / 255.0,
                                                     (255 - planes[2]) / 255.0, (255 - planes[3]) / 255.0})));
      const auto jobPlanes = jobGenerator.Finish(rounded[0], rounded[1], rounded[2], rounded[3], 0, 0);
      bLutJob.Add(DeltaE2000(intent, judge.Relative({(255 - jobPlanes[0]) / 255.0, (255 - jobPlanes[1]) / 255.0,
                                                      (255 - jobPlanes[2]) / 255.0, (255 - jobPlanes[3]) / 255.0})));
    }
    // (c): the link's CMYK for the same RGB against the sRGB colour.
    const std::uint8_t in[3] = {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]), static_cast<std::uint8_t>(rgb[2])};
    double cmyk[4];
    cmsDoTransform(linkT, in, cmyk, 1);
    cmsCIELab want;
    cmsDoTransform(srgbT, in, &want, 1);
    const Lab got = judge.Relative({cmyk[3] / 100, cmyk[0] / 100, cmyk[1] / 100, cmyk[2] / 100});
    c.Add(DeltaE2000({want.L, want.a, want.b}, got));
  });
  Out("(b) plug-in, ink-table cache, against the driver's intent:     %s\n", b.Text().c_str());
  Out("    diagnostics: the colour's nearest table node alone:         %s\n", bNode.Text().c_str());
  Out("                 profile LUT interpolated, no black generation:  %s\n", bLut.Text().c_str());
  Out("                 the same with the profile's black generation:   %s\n", bLutBg.Text().c_str());
  Out("                 (X1 %.2f Y1 %.2f X2 %.2f Y2 %.2f, ink limit %d)\n", gcr.X1, gcr.Y1, gcr.X2, gcr.Y2, gcr.MaxInk);
  Out("                 the same with the job's default black generation: %s\n", bLutJob.Text().c_str());
  Out("                 (X1 %.2f Y1 %.2f X2 %.2f Y2 %.2f, ink limit %d)\n", jobGcr.X1, jobGcr.Y1, jobGcr.X2, jobGcr.Y2,
      jobGcr.MaxInk);
  Out("(c) ArgyllCMS link, against its own intent:                    %s\n", c.Text().c_str());
  Out("    (%d colours tried for %d inside the gamut)\n", sample.Tried, sample.Taken);
  // The neutral axis under the profile's recommended curve on the same path:
  // sRGB greys 0, 4, ..., 252, 255, the table interpolated, the driver's
  // fold; of those printed below L* 50, the share with K >= 13/255 (5 %).
  int dark = 0, withK = 0;
  for (int n = 0; n <= 64; ++n) {
    const int v = n == 64 ? 255 : 4 * n;
    Jab jab = colour.RgbToJab(v, v, v);
    colour.RemoveSourceBlackTint(jab);
    const NodeInks r = interpolate(jab);
    const auto planes = generator.Finish(r[0], r[1], r[2], r[3], 0, 0);
    const std::array<double, 4> kcmy{(255 - planes[0]) / 255.0, (255 - planes[1]) / 255.0, (255 - planes[2]) / 255.0,
                                     (255 - planes[3]) / 255.0};
    if (judge.Relative(kcmy).L >= 50) continue;
    ++dark;
    if (255 - planes[0] >= 13) ++withK;
  }
  const double kShare = dark ? 100.0 * withK / dark : 0;
  Out("    neutral axis, the profile's black generation: greys printed below L* 50: %d, with K >= 5 %%: %d (%.1f %%)\n",
      dark, withK, kShare);
  const ErrorStats sb = Summarise(b.E), sNone = Summarise(bLut.E), sBg = Summarise(bLutBg.E), sJob = Summarise(bLutJob.E);
  Figure("pipeline_mean", sb.Mean);
  Figure("pipeline_p95", sb.P95);
  Figure("fold_cost_vs_job_default", sBg.Mean - sJob.Mean);
  Figure("fold_cost_vs_none", sBg.Mean - sNone.Mean);
  Figure("neutral_k_percent", kShare);
  cmsDeleteTransform(linkT);
  cmsDeleteTransform(srgbT);
  cmsCloseProfile(link);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return 0;
}



double ChromaOf(const Lab& c) { return std::hypot(c.A, c.B); }
double HueOf(const Lab& c) {
  const double h = std::atan2(c.B, c.A) * 180 / kPi;
  return h < 0 ? h + 360 : h;
}
// Signed hue difference a - b in degrees, -180..180.
double HueDifference(double a, double b) {
  double d = std::fmod(a - b + 540.0, 360.0) - 180.0;
  return d;
}

struct DarkestNeutral {
  std::array<double, 4> Kcmy{};
  Lab Colour;
  bool Neutral = false;  // false: no colour of C* <= 1 within the limit; the darkest colour instead
};

// The darkest colour of C* <= 1 (paper-relative) the judge makes with a total
// ink of at most `limit` (0..4). A grid search (steps of 10 % of each ink),
// refined three times (steps 2.5, 0.625, 0.156 %) around the six best colours
// of the round before, best by L* + 10 (C* - 1) above C* 1 so that the search
// walks along the neutral axis; the answer is the darkest colour of C* <= 1
// seen. When none is that neutral, the darkest colour seen.
DarkestNeutral FindDarkestNeutral(const Judge& judge, const Vec3& paper, double limit) {
  struct Point {
    std::array<double, 4> Kcmy;
    Lab Colour;
    double Score() const { return Colour.L + 10 * std::max(0.0, ChromaOf(Colour) - 1); }
  };
  std::vector<Point> seen;
  auto evaluate = [&](const std::vector<std::array<double, 4>>& pts) {
    const std::vector<Vec3> xyz = judge.AbsoluteBatch(pts);
    std::vector<Point> out;
    for (std::size_t i = 0; i < pts.size(); ++i) out.push_back({pts[i], XyzToLab(xyz[i], paper)});
    seen.insert(seen.end(), out.begin(), out.end());
    return out;
  };
  auto withinLimit = [&](const std::array<double, 4>& k) { return k[0] + k[1] + k[2] + k[3] <= limit + 1e-9; };
  // The best points, each at least `apart` from the others in some ink.
  auto seeds = [&](std::vector<Point> pts, double apart) {
    std::sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.Score() < b.Score(); });
    std::vector<Point> out;
    for (const Point& p : pts) {
      bool far = true;
      for (const Point& q : out) {
        double d = 0;
        for (std::size_t i = 0; i < 4; ++i) d = std::max(d, std::abs(p.Kcmy[i] - q.Kcmy[i]));
        if (d < apart) far = false;
      }
      if (far) out.push_back(p);
      if (out.size() == 6) break;
    }
    return out;
  };
  std::vector<std::array<double, 4>> grid;
  for (int k = 0; k <= 10; ++k)
    for (int c = 0; c <= 10; ++c)
      for (int m = 0; m <= 10; ++m)
        for (int y = 0; y <= 10; ++y) {
          const std::array<double, 4> p{k / 10.0, c / 10.0, m / 10.0, y / 10.0};
          if (withinLimit(p)) grid.push_back(p);
        }
  double step = 0.1;
  std::vector<Point> best = seeds(evaluate(grid), step);
  for (int round = 1; round <= 3; ++round) {
    step /= 4;
    std::vector<std::array<double, 4>> local;
    for (const Point& s : best)
      for (int dk = -4; dk <= 4; ++dk)
        for (int dc = -4; dc <= 4; ++dc)
          for (int dm = -4; dm <= 4; ++dm)
            for (int dy = -4; dy <= 4; ++dy) {
              const std::array<double, 4> p{std::clamp(s.Kcmy[0] + dk * step, 0.0, 1.0), std::clamp(s.Kcmy[1] + dc * step, 0.0, 1.0),
                                            std::clamp(s.Kcmy[2] + dm * step, 0.0, 1.0), std::clamp(s.Kcmy[3] + dy * step, 0.0, 1.0)};
              if (withinLimit(p)) local.push_back(p);
            }
    std::vector<Point> found = evaluate(local);
    found.insert(found.end(), best.begin(), best.end());
    best = seeds(found, step);
  }
  DarkestNeutral r;
  const Point* pick = nullptr;
  for (const Point& p : seen)
    if (ChromaOf(p.Colour) <= 1 && (!pick || p.Colour.L < pick->Colour.L)) pick = &p;
  r.Neutral = pick != nullptr;
  if (!pick)
    for (const Point& p : seen)
      if (!pick || p.Colour.L < pick->Colour.L) pick = &p;
  r.Kcmy = pick->Kcmy;
  r.Colour = pick->Colour;
  return r;
}

// The neutrals and the black as the plug-in prints them with gamut mapping on:
// GMACACHE is the ink-table cache of a job with the default definition.
int MappedCommand(const Judge& judge, const std::string& gmaCachePath, double limitPercent, const std::string& lab0Inks) {
  const InkTableCache gma(gmaCachePath);
  const Vec3 paper = judge.AbsoluteBatch({{0, 0, 0, 0}})[0];

  // The colours asked for, evaluated at once.
  std::vector<std::array<double, 4>> ask;
  auto add = [&](const std::vector<std::array<double, 4>>& pts) {
    const std::size_t first = ask.size();
    ask.insert(ask.end(), pts.begin(), pts.end());
    return first;
  };
  // The sRGB neutral axis in 17 steps (0, 16, ..., 240, 255), as patches.
  std::vector<int> greys;
  for (int v = 0; v < 256; v += 16) greys.push_back(v);
  greys.push_back(255);
  std::vector<std::size_t> greyAt;
  for (int v : greys) greyAt.push_back(add(gma.Patch(v, v, v)));
  // Every grey node (0, 4, ..., 252, 255) for the share that carries black.
  const std::size_t nodesAt = ask.size();
  for (int n = 0; n <= 64; ++n) add({gma.Node(n, n, n)});
  const std::vector<Vec3> xyz = judge.AbsoluteBatch(ask);
  auto patchLab = [&](std::size_t at) {
    Vec3 sum;
    for (std::size_t i = at; i < at + 12; ++i) sum = {sum.X + xyz[i].X, sum.Y + xyz[i].Y, sum.Z + xyz[i].Z};
    return XyzToLab({sum.X / 12, sum.Y / 12, sum.Z / 12}, paper);
  };

  double greyMean = 0, greyMax = 0;
  Out("grey axis, default gamut mapping (RGB: L* C*):");
  for (std::size_t i = 0; i < greys.size(); ++i) {
    const Lab c = patchLab(greyAt[i]);
    greyMean += ChromaOf(c) / static_cast<double>(greys.size());
    greyMax = std::max(greyMax, ChromaOf(c));
    Out(" %d: %.1f %.2f%s", greys[i], c.L, ChromaOf(c), i + 1 < greys.size() ? "," : "\n");
  }
  Out("    printed C* of the %zu greys: mean %.2f, max %.2f\n", greys.size(), greyMean, greyMax);
  // bg's rule: a node keeps black when the driver prints at least 13/255 (5 %) K.
  int dark = 0, withK = 0;
  for (int n = 0; n <= 64; ++n) {
    const Lab c = XyzToLab(xyz[nodesAt + static_cast<std::size_t>(n)], paper);
    if (c.L >= 50) continue;
    ++dark;
    if (gma.Node(n, n, n)[0] >= 13 / 255.0 - 1e-9) ++withK;
  }
  const double kShare = dark ? 100.0 * withK / dark : 0;
  Out("    grey nodes printed below L* 50 (the job's default black generation): %d, with K >= 5 %%: %d (%.1f %%)\n",
      dark, withK, kShare);

  const Lab rgb0 = XyzToLab(xyz[nodesAt], paper);
  const DarkestNeutral black = FindDarkestNeutral(judge, paper, limitPercent / 100.0);
  Out("black: RGB 0 prints L* %.2f a* %.2f b* %.2f (K %.1f C %.1f M %.1f Y %.1f %%)\n", rgb0.L, rgb0.A, rgb0.B,
      gma.Node(0, 0, 0)[0] * 100, gma.Node(0, 0, 0)[1] * 100, gma.Node(0, 0, 0)[2] * 100, gma.Node(0, 0, 0)[3] * 100);
  Out("    the judge's darkest %s within %.0f %%: L* %.2f a* %.2f b* %.2f (K %.1f C %.1f M %.1f Y %.1f %%)\n",
      black.Neutral ? "neutral (C* <= 1)" : "colour (no neutral)", limitPercent, black.Colour.L, black.Colour.A,
      black.Colour.B, black.Kcmy[0] * 100, black.Kcmy[1] * 100, black.Kcmy[2] * 100, black.Kcmy[3] * 100);
  Out("    gap (RGB 0 minus that black): %+.2f L*\n", rgb0.L - black.Colour.L);
  // L* 0 as a CIELab image prints it: the decoded print's ink shares.
  double lab0 = -1;
  if (!lab0Inks.empty()) {
    const auto items = SplitCommaText(lab0Inks);
    std::array<double, 4> kcmy{};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto v = i < items.size() ? ParseFloat(items[i]) : std::nullopt;
      if (!v || *v < 0 || *v > 100) throw std::runtime_error("the L* 0 inks are K,C,M,Y in %, not " + lab0Inks);
      kcmy[i] = *v / 100;
    }
    lab0 = XyzToLab(judge.AbsoluteBatch({kcmy})[0], paper).L;
    Out("    L* 0 (a CIELab image, decoded ink K %.1f C %.1f M %.1f Y %.1f %%) prints L* %.2f: gap %+.2f L*\n",
        kcmy[0] * 100, kcmy[1] * 100, kcmy[2] * 100, kcmy[3] * 100, lab0, lab0 - black.Colour.L);
  }

  Figure("grey_chroma_mean", greyMean);
  Figure("grey_chroma_max", greyMax);
  Figure("neutral_k_percent_job_default", kShare);
  Figure("rgb0_lightness", rgb0.L);
  Figure("judge_black_lightness", black.Colour.L);
  Figure("judge_black_chroma", ChromaOf(black.Colour));
  Figure("judge_black_neutral", black.Neutral ? 1 : 0);
  Figure("black_gap", rgb0.L - black.Colour.L);
  if (lab0 >= 0) Figure("lab0_black_gap", lab0 - black.Colour.L);
  return 0;
}

// The sRGB primaries and secondaries through a preset's ink tables (CACHE)
// against the printer's own solids and overprints; figures named after NAME.
int PrimariesCommand(const Judge& judge, const std::string& cachePath, const std::string& name) {
  const InkTableCache cache(cachePath);
  const Vec3 paper = judge.AbsoluteBatch({{0, 0, 0, 0}})[0];
  struct Primary {
    const char* Name;
    int R, G, B;
    std::array<double, 4> Solid;  // K, C, M, Y
  };
  static constexpr Primary kPrimaries[6] = {{"R", 64, 0, 0, {0, 0, 1, 1}}, {"G", 0, 64, 0, {0, 1, 0, 1}},
                                            {"B", 0, 0, 64, {0, 1, 1, 0}}, {"C", 0, 64, 64, {0, 1, 0, 0}},
                                            {"M", 64, 0, 64, {0, 0, 1, 0}}, {"Y", 64, 64, 0, {0, 0, 0, 1}}};
  std::vector<std::array<double, 4>> ask;
  for (const Primary& q : kPrimaries) {
    ask.push_back(cache.Node(q.R, q.G, q.B));
    ask.push_back(q.Solid);
  }
  const std::vector<Vec3> xyz = judge.AbsoluteBatch(ask);
  double worstHue = 0, leastChroma = 1e9;
  Out("primaries, %s preset (printed vs the printer's own, hue difference, chroma %% of it):\n", name.c_str());
  for (std::size_t i = 0; i < 6; ++i) {
    const Primary& q = kPrimaries[i];
    const Lab printed = XyzToLab(xyz[2 * i], paper), own = XyzToLab(xyz[2 * i + 1], paper);
    const double dh = HueDifference(HueOf(printed), HueOf(own)), share = 100 * ChromaOf(printed) / ChromaOf(own);
    worstHue = std::max(worstHue, std::abs(dh));
    leastChroma = std::min(leastChroma, share);
    const auto inks = cache.Node(q.R, q.G, q.B);
    Out("    %s: h %5.1f C* %5.1f vs h %5.1f C* %5.1f: %+5.1f deg, %5.1f %%  (K %.0f C %.0f M %.0f Y %.0f %%)\n", q.Name,
        HueOf(printed), ChromaOf(printed), HueOf(own), ChromaOf(own), dh, share, inks[0] * 100, inks[1] * 100,
        inks[2] * 100, inks[3] * 100);
  }
  Figure(("primary_hue_worst_" + name).c_str(), worstHue);
  Figure(("primary_chroma_least_" + name).c_str(), leastChroma);
  Figure(("cyan_node_cyan_percent_" + name).c_str(), cache.Node(0, 64, 64)[1] * 100);
  Figure(("magenta_node_magenta_percent_" + name).c_str(), cache.Node(64, 0, 64)[2] * 100);
  return 0;
}

// COUNT (1000) quasi-random sRGB colours inside the printer gamut (the
// e2e command's), printed through a job's ink tables (CACHE), against the
// colour the driver intends for them without gamut mapping: how far a
// definition moves the colours the printer can print; figures named after NAME.
int IntentCommand(const std::string& profilePath, const Judge& judge, const std::string& cachePath,
                  const std::string& name, int count) {
  const CompiledProfile p(profilePath);
  ColourSpaceState colour;
  const PrintModel model(p.Model);
  const Separator separator(model, p.MaxInk());
  const InkTableCache cache(cachePath);
  Stats e;
  ForInGamutColours(colour, separator, count, [&](const int* rgb, const Jab&, const Lab& intent) {
    Vec3 sum;
    for (const auto& kcmy : cache.Patch(rgb[0], rgb[1], rgb[2])) {
      const Vec3 x = judge.AbsoluteXyz(kcmy);
      sum = {sum.X + x.X, sum.Y + x.Y, sum.Z + x.Z};
    }
    e.Add(DeltaE2000(intent, judge.Relative(Vec3{sum.X / 12, sum.Y / 12, sum.Z / 12})));
  });
  Out("(e) %s preset, in-gamut colours against the unmapped intent:%*s%s\n", name.c_str(),
      static_cast<int>(std::max<std::size_t>(1, 24 - name.size())), "", e.Text().c_str());
  const ErrorStats st = Summarise(e.E);
  Figure(("in_gamut_mean_" + name).c_str(), st.Mean);
  Figure(("in_gamut_p95_" + name).c_str(), st.P95);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> a(argv + 1, argv + argc);
    Evaluator evaluator = Evaluator::Lcms2;
    if (a.size() >= 2 && a[0] == "--evaluator") {
      if (a[1] == "xicclu") evaluator = Evaluator::Xicclu;
      else if (a[1] != "lcms2") throw std::runtime_error("--evaluator is lcms2 or xicclu, not " + a[1]);
      a.erase(a.begin(), a.begin() + 2);
    }
    if (a.size() == 3 && a[0] == "lut") return WithJudge(a[2], evaluator, [&](const Judge& j) { return LutCommand(a[1], j); });
    if (a.size() == 3 && a[0] == "patches") return WithJudge(a[2], evaluator, [&](const Judge& j) { return PatchesCommand(a[1], j); });
    if (a.size() == 3 && a[0] == "held-out") return WithJudge(a[2], evaluator, [&](const Judge& j) { return HeldOutCommand(a[1], j); });
    if ((a.size() == 6 || a.size() == 7) && a[0] == "e2e") {
      const int count = a.size() == 7 ? std::stoi(a[6]) : 1000;
      return WithJudge(a[2], evaluator, [&](const Judge& j) { return EndToEndCommand(a[1], j, a[3], a[4], a[5], count); });
    }
    if ((a.size() == 4 || a.size() == 5) && a[0] == "mapped") {
      const double limit = std::stod(a[3]);
      const Judge j(a[1], evaluator);
      return MappedCommand(j, a[2], limit, a.size() == 5 ? a[4] : "");
    }
    if (a.size() == 4 && a[0] == "primaries") {
      const Judge j(a[1], evaluator);
      return PrimariesCommand(j, a[2], a[3]);
    }
    if ((a.size() == 5 || a.size() == 6) && a[0] == "intent") {
      const int count = a.size() == 6 ? std::stoi(a[5]) : 1000;
      return WithJudge(a[2], evaluator, [&](const Judge& j) { return IntentCommand(a[1], j, a[3], a[4], count); });
    }
    std::fprintf(stderr,
                 "usage: colour_accuracy_judge [--evaluator lcms2|xicclu] COMMAND ...\n"
                 "       colour_accuracy_judge lut PROFILE JUDGE.icc\n"
                 "       colour_accuracy_judge patches PROFILE JUDGE.icc\n"
                 "       colour_accuracy_judge held-out PROFILE JUDGE90.icc\n"
                 "       colour_accuracy_judge e2e PROFILE JUDGE.icc CACHE LINK.icc SRGB.icc [COUNT]\n"
                 "       colour_accuracy_judge mapped JUDGE.icc CACHE INK-LIMIT%% [K,C,M,Y]\n"
                 "       colour_accuracy_judge primaries JUDGE.icc CACHE NAME\n"
                 "       colour_accuracy_judge intent PROFILE JUDGE.icc CACHE NAME [COUNT]\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "colour_accuracy_judge: %s\n", e.what());
    return 1;
  }
}
