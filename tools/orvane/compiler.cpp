/*
 * Compiles a profile's measured swatches into a lookup table, a model file and the completed
 * profile. CompileProfile fits a model to the patches, derives output curves, finds the black
 * point, separates a colour for each table node, smooths and rounds the inks, and then chooses the
 * black generation on the rounded table. The order matters: the separator needs the curves, the
 * gamut and the table need the black point, and the presets and the printed blacks are computed
 * from a temporary copy of the profile that already holds the earlier results. The finished files
 * replace the old ones at the very end.
 */
#include "compiler.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/checksum.h"
#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "base/text_list.h"
#include "black_generation_choice.h"
#include "black_point.h"
#include "cie.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_definitions.h"
#include "colour/gma_presets.h"
#include "gamut_presets.h"
#include "ink_continuity.h"
#include "ink_curves.h"
#include "lut_file.h"
#include "parallel.h"
#include "printer_gamut.h"
#include "progress.h"
#include "separation/ink_generation.h"
#include "separation/profile_lut.h"
#include "separator.h"
#include "swatches.h"

namespace fs = std::filesystem;

namespace kr::orvane {
namespace {

constexpr const char* kPrinted = "PrintedSettings";
constexpr const char* kLookup = "Lookup Tables";
constexpr const char* kLutKey = "CIECAM97LUT";
// Written by each compile and also read by the next one, which looks up the black generation
// chosen earlier under kChosenKey.
constexpr const char* kModelSection = "Forward Model";

// The lookup table's file: the profile's value when it names a ".LUT" file in
// the profile's own folder (the compiler writes nowhere else), else the
// profile's name with ".LUT". Returns the full path and the value to record.
std::pair<fs::path, std::string> LutTarget(const IniFile& profile, const fs::path& profilePath) {
  const fs::path folder = profilePath.parent_path();
  const std::string value(Trim(profile.ReadString(kLookup, kLutKey, "")));
  // Without a value the table sits beside the profile under its name: Media.ini gives Media.LUT.
  if (value.empty()) {
    fs::path p = profilePath;
    p.replace_extension(".LUT");
    return {p, p.filename().string()};
  }
  const fs::path named(value);
  // A bare file name is taken relative to the profile's folder, a value with a folder as it
  // stands.
  const fs::path full = named.has_parent_path() ? named : folder / named;
  std::error_code ec;
  // Both folders are brought to canonical form, so that two spellings of one folder compare equal.
  // An empty path means the current folder and is replaced by ".".
  const fs::path want = fs::weakly_canonical(folder.empty() ? fs::path(".") : folder, ec);
  const fs::path got = fs::weakly_canonical(full.parent_path().empty() ? fs::path(".") : full.parent_path(), ec);
  // The last test covers a profile that itself ends in .LUT: the table must not overwrite it.
  if (got != want || !SameText(full.extension().string(), ".LUT") || full.filename() == profilePath.filename())
    throw Error("\"Lookup Tables\" / \"CIECAM97LUT\" names \"" + value +
                "\": the compiled table must be a .LUT file in the profile's own folder.");
  // The value goes back as the profile spelled it, so recompiling leaves the entry unchanged.
  return {full, value};
}

constexpr const char* kChosenKey = "BlackGenerationChosen";

// The recommended black generation as the profile sets it: the values it
// gives (flagged in `given`, kFix*), the ink limit (else the job's default),
// Mode 1. The compiler chooses the values the profile leaves out, and chooses
// again the values an earlier compile chose (recorded in "Forward Model") as
// long as they are unchanged.
struct RecommendedGcr {
  GcrRecord Gcr;
  // One kFix* bit for each value the profile decides; a clear bit leaves that value to the
  // compiler.
  unsigned Given = 0;
};

RecommendedGcr ReadRecommendedGcr(const IniFile& p) {
  RecommendedGcr r;
  GcrRecord& g = r.Gcr;
  // Gives the four curve values a starting point; the ones the profile sets replace it below, and
  // the ink limit and mode are overwritten in any case.
  g = GcrLight;
  double* fields[4] = {&g.X1, &g.Y1, &g.X2, &g.Y2};
  static const char* kKeys[4] = {"UCR_X1", "UCR_Y1", "UCR_X2", "UCR_Y2"};
  static constexpr unsigned kFlags[4] = {kFixX1, kFixY1, kFixX2, kFixY2};
  for (int i = 0; i < 4; ++i) {
    const std::string text = p.ReadString(kPrinted, kKeys[i], "");
    if (Trim(text).empty()) continue;
    const auto v = ParseFloat(text);
    if (!v || *v < 0 || *v > 1)
      throw Error(std::string("\"PrintedSettings\" / \"") + kKeys[i] + "\" is \"" + text + "\"; it must be a number 0..1.");
    *fields[i] = *v;
    // An absent or blank entry skips this, so its bit stays clear.
    r.Given |= kFlags[i];
  }
  // An earlier compile's choice: per value "profile" or the value it chose.
  const std::vector<std::string> chosen = SplitCommaText(p.ReadString(kModelSection, kChosenKey, ""));
  // A record without exactly four entries is ignored, and the values in the profile then count as
  // the profile's own.
  if (chosen.size() == 4)
    for (int i = 0; i < 4; ++i) {
      // With a record of "0.3,profile,0.8,1", a UCR_X1 that is still 0.3 is released to be chosen
      // again; changed to 0.4 it stays fixed. The word "profile" is not a number, so UCR_Y1 keeps
      // its bit.
      const auto v = ParseFloat(chosen[static_cast<std::size_t>(i)]);
      if (v && *v == *fields[i]) r.Given &= ~kFlags[i];
    }
  const std::string maxInk = p.ReadString(kPrinted, "UCR_MaxInk", "");
  if (!Trim(maxInk).empty()) {
    const auto v = ParseInt(maxInk);
    // The range runs from one full ink to all six at 255 each.
    if (!v || *v < 255 || *v > 6 * 255)
      throw Error("\"PrintedSettings\" / \"UCR_MaxInk\" is \"" + maxInk +
                  "\"; it must be a whole number 255..1530 (255 = 100 % ink).");
    g.MaxInk = *v;
  } else {
    g.MaxInk = StartupWorkingGcr().MaxInk;
  }
  g.Mode = 1;
  return r;
}

// The recommended black generation measured on the compiled table: every
// second node along each axis inside the gamut (an even sample of the colours
// a job prints) and the dark neutral axis (FoldJudge), through the driver's
// ink generation with the profile's tables and curves; chosen unless the
// profile sets all four values.
BlackGenerationChoice RecommendBlackGeneration(const RecommendedGcr& given, const ForwardModel& model,
                                               const std::array<Table256, 8>& outputCurves,
                                               const std::array<Table256, 8>& blackGeneration,
                                               const std::vector<NodeInks>& nodes, const std::vector<std::uint8_t>& inside,
                                               const ColourSpaceState& colour, int threads) {
  InkCurves curves;
  curves.Loaded = true;
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t v = 0; v < 256; ++v) {
      curves.Output[i][v] = static_cast<std::uint8_t>(outputCurves[i][v]);
      curves.BlackGeneration[i][v] = static_cast<std::uint8_t>(blackGeneration[i][v]);
    }
  // Pairs the colour a node stands for with the ink bytes stored for it.
  auto node = [&](int ia, int ib, int iJ) {
    return FoldNode{LutNodeTarget(colour, ia, ib, iJ), nodes[LutEntry(ia, ib, iJ)]};
  };
  // The sample takes even indexes, which include 32, so the neutral axis is in it as well; the
  // second list adds that axis at full density.
  std::vector<FoldNode> sample, neutral;
  for (int ia = 0; ia < kLutNodes; ia += 2)
    for (int ib = 0; ib < kLutNodes; ib += 2)
      for (int iJ = 0; iJ < kLutNodes; iJ += 2)
        if (inside[LutEntry(ia, ib, iJ)]) sample.push_back(node(ia, ib, iJ));
  for (int iJ = 0; iJ < kLutNodes; ++iJ)
    if (inside[LutEntry(32, 32, iJ)]) {
      const FoldNode n = node(32, 32, iJ);
      // Only the half of the axis darker than L* 50 is judged as dark neutrals.
      if (n.Target.L < 50) neutral.push_back(n);
    }
  const FoldJudge judge(model, curves, std::move(sample), std::move(neutral), given.Gcr.MaxInk, threads);
  // With all four values fixed there is nothing to choose, but the curve is still judged, so the
  // report and the profile get its figures.
  if (given.Given == kFixAll) return JudgeBlackGeneration(judge, given.Gcr);
  return ChooseBlackGeneration(judge, given.Gcr, given.Given, threads);
}

// " with the profile's UCR_X2, UCR_Y2" for the values the profile sets, else "".
std::string GivenText(unsigned given) {
  static const char* kKeys[4] = {"UCR_X1", "UCR_Y1", "UCR_X2", "UCR_Y2"};
  static constexpr unsigned kFlags[4] = {kFixX1, kFixY1, kFixX2, kFixY2};
  std::string s;
  for (int i = 0; i < 4; ++i)
    if (given & kFlags[i]) s += std::string(s.empty() ? " with the profile's " : ", ") + kKeys[i];
  return s;
}

// The values the compiler chose, "profile" for those the profile set.
std::string ChosenText(const GcrRecord& g, unsigned given) {
  // The order X1, Y1, X2, Y2 is the one ReadRecommendedGcr reads back by position; the two have to
  // change together.
  const double v[4] = {g.X1, g.Y1, g.X2, g.Y2};
  static constexpr unsigned kFlags[4] = {kFixX1, kFixY1, kFixX2, kFixY2};
  std::string s;
  for (int i = 0; i < 4; ++i) s += (i ? "," : "") + (given & kFlags[i] ? std::string("profile") : FormatGeneral(v[i]));
  return s;
}

std::string JoinUnmet(const std::vector<std::string>& unmet) {
  std::string s;
  for (const std::string& u : unmet) s += (s.empty() ? "" : "; ") + u;
  return s;
}

std::string InkList(const std::array<bool, kInkCount>& used) {
  // Indexed by ink number, so the order has to follow that of the ink amounts.
  static const char* kShort[kInkCount] = {"K", "C", "M", "Y", "Or", "Gr"};
  std::string s;
  for (int i = 0; i < kInkCount; ++i)
    if (used[static_cast<std::size_t>(i)]) s += std::string(s.empty() ? "" : " ") + kShort[i];
  return s;
}

// Clamping after rounding keeps the cast in range: an amount of 1.01 gives 258 and is stored as
// 255, a negative one as 0.
std::uint8_t Byte(double amount) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(Round(amount * 255.0), 0, 255)); }

// A node as the continuity figures see it: the amounts the stored bytes print
// and their colour.
ContinuityNode ContinuityNodeOf(const PrintModel& print, const NodeInks& n, bool inside) {
  // Starts from the stored bytes rather than the separation's exact amounts, so the effect of
  // rounding is part of the figures.
  Inks sent{};
  for (int i = 0; i < kInkCount; ++i) sent[static_cast<std::size_t>(i)] = n[static_cast<std::size_t>(i)] / 255.0;
  ContinuityNode c;
  c.Amounts = print.Physical(sent);
  c.Colour = print.Evaluate(sent);
  c.Inside = inside;
  return c;
}

void WriteContinuity(IniFile& profile, const InkContinuity& c) {
  profile.WriteString(kModelSection, "PatchInkSlope", FormatFixed(c.PatchSlope, 4));
  profile.WriteString(kModelSection, "NodeInkSwapLimit", FormatFixed(c.SwapLimit, 4));
  profile.WriteString(kModelSection, "NodeInkSlopeMax", FormatFixed(c.NodeSlopeMax, 4));
  profile.WriteString(kModelSection, "NodeInkPairs", std::to_string(c.Pairs));
  profile.WriteString(kModelSection, "NodeInkSwaps", std::to_string(c.Swaps));
  profile.WriteString(kModelSection, "DarkNodeInkPairs", std::to_string(c.DarkPairs));
  profile.WriteString(kModelSection, "DarkNodeInkSwaps", std::to_string(c.DarkSwaps));
}

// Owns a temporary file until Path is cleared. If an exception leaves CompileProfile, the
// destructor removes the file; it uses the error-code form of remove, so a failed removal does not
// throw out of the destructor.
struct TempFile {
  fs::path Path;
  ~TempFile() {
    if (!Path.empty()) {
      std::error_code ec;
      fs::remove(Path, ec);
    }
  }
};

}  // namespace

// Everything up to the last three commits works on memory and temporary files, so an error in any
// stage before them leaves the existing table, model and profile as they were.
CompileResult CompileProfile(const std::string& profileName, const CompileOptions& options) {
  const fs::path profilePath(profileName);
  std::string original;
  if (!fs::is_regular_file(profilePath) || !ReadWholeFile(profileName, original))
    throw IoError("Cannot read the profile \"" + profileName + "\".");
  // Temporary files of a compile that was killed part-way.
  RemoveStaleTemporaryFiles(profilePath.parent_path().empty() ? "." : profilePath.parent_path().string());
  IniFile profile = IniFile::FromText(original, profileName);
  // The measurements, the black-generation values and the table's name are all checked here,
  // before the long stages begin.
  const MeasurementSet set = ParseMeasurements(ReadSwatchLines(profile));
  const RecommendedGcr given = ReadRecommendedGcr(profile);
  const GcrRecord& givenGcr = given.Gcr;
  const auto [lutPath, lutValue] = LutTarget(profile, profilePath);
  fs::path modelPath = profilePath;
  modelPath.replace_extension(".FWD");
  const int threads = std::max(1, options.Threads);
  Progress progress(options.ShowProgress, options.Terminal);

  CompileResult result;
  result.Patches = static_cast<int>(set.Patches.size());

  // Fit: all patches, and without every tenth non-paper patch for the held-out figure.
  progress.Stage("fitting the printer model");
  // `all` feeds the model that is used; `train` and `test` serve only to estimate how well such a
  // model predicts patches it has not seen.
  std::vector<FitSample> all, train, test;
  int counter = 0;
  for (const Patch& p : set.Patches) {
    // Colours are taken relative to the paper, so bare paper is L* 100 with a* and b* 0.
    const FitSample s{p.Inks, XyzToLab(p.Xyz, set.Paper)};
    all.push_back(s);
    bool paper = true;
    for (double a : p.Inks)
      if (a > 0) paper = false;
    // The counter moves on non-paper patches only: 35 of them put the 10th, 20th and 30th into the
    // test set. Paper patches are always fitted. With fewer than ten inked patches the test set is
    // empty.
    if (!paper && counter++ % 10 == 9) test.push_back(s);
    else train.push_back(s);
  }
  FitOptions fit = options.Fit;
  // Two fits run side by side, so each gets half of the threads: 4 each out of 8, and at least 1.
  fit.Threads = std::max(1, threads / 2);
  ForwardModel model, heldOutModel;
  // Each work item assigns its own model and only reads the samples, so no lock is needed.
  ParallelFor(2, std::min(2, threads), [&](int which) {
    if (which == 0) model = ForwardModel::Fit(all, fit);
    else heldOutModel = ForwardModel::Fit(train, fit);
  });
  std::vector<double> errors, heldOut;
  for (const FitSample& s : all) errors.push_back(DeltaE2000(model.Evaluate(s.Amounts), s.Colour));
  // Has to use the model fitted without these patches; the full model has seen them and would look
  // better than it is.
  for (const FitSample& s : test) heldOut.push_back(DeltaE2000(heldOutModel.Evaluate(s.Amounts), s.Colour));
  result.Fit = Summarise(errors);
  result.HeldOut = Summarise(heldOut);
  progress.Done();

  // Output curves, and the model as the driver's amounts print it.
  PrintModel printModel(model);
  std::array<Table256, 8> outputCurves;
  // Tables that get no curve below stay at identity: those of inks the printer does not have,
  // those beyond the six inks, and all of them when linearising is off.
  outputCurves.fill(IdentityTable());
  if (options.Linearise)
    for (int i = 0; i < kInkCount; ++i)
      if (model.InkUsed()[static_cast<std::size_t>(i)]) {
        const UnitCurve c = LinearisationCurve(model, i);
        // The same curve goes into the print model and into the driver's output table. With just
        // one of them set, the separator would search amounts that the driver prints differently.
        printModel.SetCurve(i, c);
        outputCurves[static_cast<std::size_t>(i)] = OutputCurve(c);
      }

  const ColourSpaceState colour;
  // Built after the curves are set, because it searches with the print model. The limit is in
  // units of one full ink: 765 gives 3.0.
  const Separator separator(printModel, givenGcr.MaxInk / 255.0);
  // The gamut's lower pole, the dark neutral nodes and the lifted dark colours below all depend on
  // this result, so it comes before them.
  const BlackPoint blackPoint = FindBlackPoint(separator, colour);
  const Separation& black = blackPoint.Black;
  result.Black = black.Colour;
  result.BlackJ = blackPoint.J;
  result.GamutBlackJ = blackPoint.GamutBlackJ;
  result.BlackNeutral = blackPoint.Neutral;
  result.Darkest = blackPoint.Darkest.Colour;
  if (!blackPoint.Warning.empty()) result.Warnings.push_back(blackPoint.Warning);

  progress.Stage("sampling the printer gamut");
  PrinterGamut gamut = BuildPrinterGamut(separator, printModel, colour, blackPoint.GamutBlackJ, threads);
  PutPrimariesOnBoundary(gamut.Boundary, PrinterPrimaries(separator, colour));
  progress.Done();

  // Lookup table: every node's colour separated; each (a) slice is one work
  // item whose nodes start from their neighbour's solution.
  progress.Stage("separating the lookup table", kLutNodes);
  // All three lists are indexed by LutEntry, and each entry is written by the one slice it belongs
  // to.
  std::vector<Separation> separations(kLutEntries);
  std::vector<Lab> targets(kLutEntries);
  // Bytes rather than vector<bool>, whose packed bits would make neighbouring entries written by
  // different threads share memory.
  std::vector<std::uint8_t> blackPointNodes(kLutEntries, 0);
  ParallelFor(kLutNodes, threads, [&](int ia) {
    // The starting points belong to one slice, so the result does not depend on which thread runs
    // which slice or when.
    Separation prev, rowStart;
    for (int ib = 0; ib < kLutNodes; ++ib)
      for (int iJ = 0; iJ < kLutNodes; ++iJ) {
        const Lab target = LutNodeTarget(colour, ia, ib, iJ);
        // A node starts from the one a lightness step below. The first of a row has none and takes
        // the first node of the previous row; the first of a slice starts cold.
        const Separation* warm = iJ > 0 ? &prev : (ib > 0 ? &rowStart : nullptr);
        Separation s;
        if (TakesBlackPoint(blackPoint, ia, ib, iJ)) {
          s = black;  // the neutral nodes at and below the black point print it
          // The copy carries the distance of the black point's own separation. Measured against
          // this node's colour instead, a node well below the black point counts as outside the
          // gamut.
          s.Distance = DeltaE76(s.Colour, target);
          // The flag is handed to SmoothInkSwaps together with the separations.
          blackPointNodes[LutEntry(ia, ib, iJ)] = 1;
        } else {
          s = separator.Separate(target, warm);
          if (s.Distance >= 0.1 && BelowBlackPoint(blackPoint, iJ)) {  // not inside the gamut
            // The first result is the starting point for the second search, towards the lifted
            // colour.
            const Separation nearest = s;
            s = separator.Separate(LiftedToBlack(blackPoint, target), &nearest);
            // The distance goes back to the node's own colour, not the lifted one, because
            // `inside` is decided from it later.
            s.Distance = DeltaE76(s.Colour, target);
          }
        }
        separations[LutEntry(ia, ib, iJ)] = s;
        targets[LutEntry(ia, ib, iJ)] = target;
        // Also set after a black-point node, so the neutral node just above the black point starts
        // from the black point's inks.
        prev = s;
        if (iJ == 0) rowStart = s;
      }
    progress.Step();
  });
  // Neighbouring nodes whose inks differ more per colour step than neighbouring
  // patches do are separated again from their neighbours. A swap is counted
  // above three times that: the margin takes up measurement noise.
  const double patchSlope = PatchInkSlope(all);
  // Works on the exact amounts and has to run before they are rounded to bytes in the next pass.
  if (options.SmoothInks) result.Smoothing = SmoothInkSwaps(separator, targets, separations, patchSlope, threads, blackPointNodes);
  std::vector<NodeInks> nodes(kLutEntries);
  // Kept as bytes for the same reason as blackPointNodes: the slices write it in parallel.
  std::vector<std::uint8_t> inside(kLutEntries, 0);
  std::vector<ContinuityNode> continuity(kLutEntries);
  ParallelFor(kLutNodes, threads, [&](int ia) {
    for (int ib = 0; ib < kLutNodes; ++ib)
      for (int iJ = 0; iJ < kLutNodes; ++iJ) {
        const std::size_t e = LutEntry(ia, ib, iJ);
        NodeInks& n = nodes[e];
        for (int i = 0; i < kInkCount; ++i) n[static_cast<std::size_t>(i)] = Byte(separations[e].Amounts[static_cast<std::size_t>(i)]);
        // The same 0.1 bound that decided above whether a dark node was separated again.
        inside[e] = separations[e].Distance < 0.1;
        continuity[e] = ContinuityNodeOf(printModel, n, inside[e] != 0);
      }
  });
  // The entries are 0 or 1, so their sum is the number of nodes inside.
  for (std::uint8_t v : inside) result.InGamutNodes += v;
  result.Continuity = MeasureContinuity(continuity, patchSlope);
  // Only the bytes go on: the separations' memory is given back for the stages after.
  std::vector<Separation>().swap(separations);
  std::vector<Lab>().swap(targets);
  std::vector<ContinuityNode>().swap(continuity);
  // Remaining swaps are reported but do not stop the compile.
  if (result.Continuity.Swaps > 0)
    result.Warnings.push_back(std::to_string(result.Continuity.Swaps) + " neighbouring lookup-table node pairs change one ink by more than " +
                              FormatFixed(kSwapFactor, 0) + " x what neighbouring patches show per colour step (" +
                              FormatFixed(result.Continuity.NodeSlopeMax, 3) + " against " + FormatFixed(result.Continuity.SwapLimit, 3) +
                              "): no mix that prints their colours lies nearer.");
  progress.Done();

  const std::array<Table256, 8> blackGeneration = BlackGenerationTables(separator);

  progress.Stage("choosing the black generation");
  const BlackGenerationChoice bg =
      RecommendBlackGeneration(given, model, outputCurves, blackGeneration, nodes, inside, colour, threads);
  const GcrRecord& gcr = bg.Gcr;
  result.BlackGeneration = bg;
  // For a curve fixed by the profile the unmet bounds are not made warnings; PrintReport lists
  // them on their own.
  if (!bg.FromProfile)
    for (const std::string& u : bg.Unmet)
      result.Warnings.push_back("no black generation curve" + GivenText(given.Given) +
                                " meets every bound; the recommended one is the closest, but " + u + ".");
  progress.Done();

  // Everything is computed: the table, the model and the profile are written
  // under temporary names first and put in place only when all three are
  // complete, the profile last. It records the table's checksum, so a table
  // that is not the one compiled with the profile is refused by the driver.
  progress.Stage("writing");
  // This one image is written to disk, summed for the checksum and used for the presets, so all
  // three refer to the same bytes.
  const std::vector<std::uint8_t> lutImage = LutFileImage(nodes);
  // Declared before anything is written, so a later failure, even in writing the second file,
  // still removes the first.
  TempFile lutTemp, modelTemp;
  lutTemp.Path = WriteTemporaryFile(lutPath.string(), std::string_view(reinterpret_cast<const char*>(lutImage.data()), kLutFileSize));
  {
    const std::vector<std::uint8_t> m = model.Serialise();
    modelTemp.Path = WriteTemporaryFile(modelPath.string(), std::string_view(reinterpret_cast<const char*>(m.data()), m.size()));
  }
  result.LutFile = lutPath.string();
  result.ModelFile = modelPath.string();

  // The paper's white scaled to Y = 1: a paper of 85, 88, 70 is recorded as 0.966, 1, 0.795.
  const Vec3 paper{set.Paper.X / set.Paper.Y, 1.0, set.Paper.Z / set.Paper.Y};
  // The black point is relative to the paper, so its XYZ is taken against the colour state's white
  // and not against the measured paper.
  const Vec3 blackXyz = LabToXyz(black.Colour, colour.LabWhite);
  profile.WriteFloat("WhitePoint", "Xn", paper.X);
  profile.WriteFloat("WhitePoint", "Yn", paper.Y);
  profile.WriteFloat("WhitePoint", "Zn", paper.Z);
  profile.WriteFloat("BlackPoint", "Xn", blackXyz.X);
  profile.WriteFloat("BlackPoint", "Yn", blackXyz.Y);
  profile.WriteFloat("BlackPoint", "Zn", blackXyz.Z);
  profile.WriteFloat(kPrinted, "UCR_X1", gcr.X1);
  profile.WriteFloat(kPrinted, "UCR_Y1", gcr.Y1);
  profile.WriteFloat(kPrinted, "UCR_X2", gcr.X2);
  profile.WriteFloat(kPrinted, "UCR_Y2", gcr.Y2);
  profile.WriteInteger(kPrinted, "UCR_MaxInk", gcr.MaxInk);
  profile.WriteInteger(kPrinted, "UCR_MODE", gcr.Mode);
  profile.WriteString(kLookup, kLutKey, lutValue);
  // Taken over the whole file image, so any change to the table file shows.
  profile.WriteString(kLookup, kLutChecksumKey, ContentChecksum(lutImage));
  // The generated sections are emptied before they are written, so that no key from an earlier
  // compile survives beside the new ones.
  profile.EraseSection(kCurvesSection);
  for (int i = 0; i < 8; ++i) profile.WriteString(kCurvesSection, kCurveKeys[i], TableText(outputCurves[static_cast<std::size_t>(i)]));
  profile.EraseSection(kBlackGenerationSection);
  for (int i = 0; i < 8; ++i)
    profile.WriteString(kBlackGenerationSection, kBlackGenerationKeys[i], TableText(blackGeneration[static_cast<std::size_t>(i)]));
  // Safe to erase only because ReadRecommendedGcr took the earlier choice from this section at the
  // start.
  profile.EraseSection(kModelSection);
  profile.WriteString(kModelSection, "File", modelPath.filename().string());
  profile.WriteString(kModelSection, "Inks", InkList(model.InkUsed()));
  profile.WriteInteger(kModelSection, "Patches", result.Patches);
  profile.WriteString(kModelSection, "FitMeanDE2000", FormatFixed(result.Fit.Mean, 3));
  profile.WriteString(kModelSection, "FitMaxDE2000", FormatFixed(result.Fit.Max, 3));
  profile.WriteInteger(kModelSection, "HeldOutPatches", result.HeldOut.Count);
  profile.WriteString(kModelSection, "HeldOutMeanDE2000", FormatFixed(result.HeldOut.Mean, 3));
  profile.WriteString(kModelSection, "HeldOutMaxDE2000", FormatFixed(result.HeldOut.Max, 3));
  profile.WriteString(kModelSection, "BlackGeneration", bg.FromProfile ? "profile" : "chosen");
  // Without this record the next compile would take the values written above for the profile's own
  // and no longer choose them.
  if (!bg.FromProfile)
    profile.WriteString(kModelSection, kChosenKey, ChosenText(gcr, given.Given));
  profile.WriteString(kModelSection, "BlackGenerationFoldCostDE2000", FormatFixed(bg.Figures.FoldCost, 3));
  profile.WriteString(kModelSection, "NeutralAxisWithBlackPercent", FormatFixed(100 * bg.Figures.NeutralWithBlack, 1));
  profile.WriteString(kModelSection, "LightTonesBlackAsCmyPercent", FormatFixed(100 * LightToneShare(gcr), 1));
  if (!bg.Unmet.empty()) profile.WriteString(kModelSection, "BlackGenerationUnmet", JoinUnmet(bg.Unmet));
  WriteContinuity(profile, result.Continuity);
  // The old boundary and the mappings made for it go together, as they do not fit the new table.
  profile.EraseSection("GBD");
  for (int k = 0; k < 4; ++k) profile.EraseSection("GMA_" + std::to_string(k));
  profile.EraseSection("GAM_0");

  TempFile temp;
  // The profile has to exist as a file first: SaveGbd and LoadGbd work on a path, not on the INI
  // object in memory.
  temp.Path = WriteTemporaryFile(profilePath.string(), profile.Text());
  SaveGbd(temp.Path.string(), gamut.Boundary, gamut.BlackJ);

  // The presets are computed from the boundary as it reads back from the
  // profile, which is what the plug-in and the gamut editor work on.
  ColourSpaceState scratch;
  // Loading goes through a separate colour state, so the one the rest of the compile uses is not
  // handed to it.
  GamutState state(scratch);
  GamutBoundary loaded{};
  const double loadedBlackJ = state.LoadGbd(temp.Path.string(), loaded);
  progress.Done();
  progress.Stage("fitting the gamut-mapping presets");
  {
    // Opened after SaveGbd, so it holds the boundary, and saved before PrintedBlacks opens the
    // same path. The older `profile` object has neither the boundary nor the presets and must not
    // be written again from here on.
    IniFile written(temp.Path.string());
    result.Presets = WritePresets(written, loaded, loadedBlackJ, separator, colour, lutImage, threads);
    written.Save(true);
  }
  for (std::string& w : PresetWarnings(result.Presets)) result.Warnings.push_back(std::move(w));
  progress.Done();
  progress.Stage("writing");
  // What black prints through the driver, from the profile as written.
  {
    // Needs the presets, since the driver's mapping is read from GMA_0 of this file. The table is
    // passed as `nodes` because its file is not in place yet.
    const PrintedBlack printed = PrintedBlacks(temp.Path.string(), nodes, gcr, model);
    result.Rgb0L = printed.Rgb0L;
    result.Lab0L = printed.Lab0L;
    // Read again from disk, so that saving keeps the sections added since the first write.
    IniFile written(temp.Path.string());
    const auto fixed = [&](const char* key, double v) { written.WriteString(kModelSection, key, FormatFixed(v, 3)); };
    fixed("BlackPointL", result.Black.L);
    fixed("BlackPointChroma", std::hypot(result.Black.A, result.Black.B));
    written.WriteInteger(kModelSection, "BlackPointNeutral", result.BlackNeutral ? 1 : 0);
    fixed("DarkestL", result.Darkest.L);
    fixed("DarkestChroma", std::hypot(result.Darkest.A, result.Darkest.B));
    fixed("RGB0Lightness", result.Rgb0L);
    // A gap is the printed L* less that of the black point: 0 means black prints as the black
    // point, a positive value that it prints lighter.
    fixed("RGB0LightnessGap", result.Rgb0L - result.Black.L);
    fixed("Lab0LightnessGap", result.Lab0L - result.Black.L);
    written.Save(true);
  }
  CommitTemporaryFile(lutTemp.Path.string(), lutPath.string());
  // Clearing the path after each commit ends the TempFile's ownership, so its destructor has
  // nothing left to remove.
  lutTemp.Path.clear();
  CommitTemporaryFile(modelTemp.Path.string(), modelPath.string());
  modelTemp.Path.clear();
  // The profile goes last because it holds the checksum: until this step the old profile does not
  // match a changed table.
  CommitTemporaryFile(temp.Path.string(), profilePath.string());
  temp.Path.clear();
  progress.Done();
  return result;
}

// Only formats what CompileProfile has gathered; nothing is computed anew except the gaps and the
// chromas.
void PrintReport(std::ostream& out, const std::string& profilePath, const CompileResult& r) {
  out << fs::path(profilePath).filename().string() << ": " << r.Patches << " patches\n"
      << "  model fit, all patches:   dE2000 mean " << FormatFixed(r.Fit.Mean, 2) << ", 95% " << FormatFixed(r.Fit.P95, 2)
      << ", max " << FormatFixed(r.Fit.Max, 2) << "\n"
      << "  held-out tenth (" << r.HeldOut.Count << "):     dE2000 mean " << FormatFixed(r.HeldOut.Mean, 2) << ", 95% "
      << FormatFixed(r.HeldOut.P95, 2) << ", max " << FormatFixed(r.HeldOut.Max, 2) << "\n"
      << "  black point: L* " << FormatFixed(r.Black.L, 2) << " a* " << FormatFixed(r.Black.A, 2) << " b* "
      << FormatFixed(r.Black.B, 2) << " C* " << FormatFixed(std::hypot(r.Black.A, r.Black.B), 2) << " (J "
      << FormatFixed(r.BlackJ, 2) << "), " << (r.BlackNeutral ? "the darkest neutral" : "the darkest colour: no neutral black")
      << "\n"
      << "  darkest colour: L* " << FormatFixed(r.Darkest.L, 2) << " C* " << FormatFixed(std::hypot(r.Darkest.A, r.Darkest.B), 2)
      << "\n"
      << "  black through the driver, gamut mapping on: RGB 0 prints L* " << FormatFixed(r.Rgb0L, 2) << " (gap " << FormatFixed(r.Rgb0L - r.Black.L, 2)
      << "), L* 0 prints L* " << FormatFixed(r.Lab0L, 2) << " (gap " << FormatFixed(r.Lab0L - r.Black.L, 2) << ")\n"
      << "  black generation (" << (r.BlackGeneration.FromProfile ? "the profile's" : "chosen")
      << (r.BlackGeneration.NoBlackInk ? "; the printer has no black ink, so it has nothing to do" : "") << "): X1 "
      << FormatFixed(r.BlackGeneration.Gcr.X1, 2) << " Y1 " << FormatFixed(r.BlackGeneration.Gcr.Y1, 2) << " X2 "
      << FormatFixed(r.BlackGeneration.Gcr.X2, 2) << " Y2 " << FormatFixed(r.BlackGeneration.Gcr.Y2, 2) << "; the fold costs "
      << FormatFixed(r.BlackGeneration.Figures.FoldCost, 2) << " dE2000 mean over the job's default, black on "
      << FormatFixed(100 * r.BlackGeneration.Figures.NeutralWithBlack, 0) << " % of the neutral axis below L* 50\n";
  // A chosen curve's unmet bounds are among the warnings.
  if (r.BlackGeneration.FromProfile)
    for (const std::string& u : r.BlackGeneration.Unmet) out << "    bound not met: " << u << "\n";
  // The swap limit is printed beside the steepest node slope, so the two can be compared directly.
  out << "  lookup table: " << r.InGamutNodes << " of " << kLutEntries << " nodes inside the gamut\n"
      << "  ink continuity: " << r.Continuity.Swaps << " of " << r.Continuity.Pairs << " neighbouring node pairs swap ink ("
      << r.Continuity.DarkSwaps << " of " << r.Continuity.DarkPairs << " in dark near-greys); patches show "
      << FormatFixed(r.Continuity.PatchSlope, 3) << " ink per dE76, nodes up to " << FormatFixed(r.Continuity.NodeSlopeMax, 3)
      << " (swap above " << FormatFixed(r.Continuity.SwapLimit, 3) << "); " << r.Smoothing.Changed
      << " nodes took a smoother mix\n";
  PrintPresetReport(out, r.Presets);
  // Comes after the figures, so that each warning can be read against the numbers it refers to.
  for (const std::string& w : r.Warnings) out << "  warning: " << w << "\n";
  out << "  wrote " << r.LutFile << ", " << r.ModelFile << ", " << profilePath << "\n";
}

}  // namespace kr::orvane
