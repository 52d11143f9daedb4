// What an IPP job may choose of the driver's settings, and how the choices
// land in the settings block. Vendor attributes carry the driver's own names:
//   roland-cj70-dither    "error-diffusion", "screen-1" .. "screen-5"
//   roland-cj70-ink-set   "cmyk", "cmyk-orgr", "cmyk-lclm", "cmyk-orgr-lclm",
//                         "cmyk-lclm-mcmm", "cmyk-orgrrb"
//   roland-cj70-noise     0 .. 128
//   roland-cj70-profile   a profile file name inside the profile folder
//   roland-cj70-cut-file  a contour file name inside the cut-file folder
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "roland_cj70.h"

namespace kestrane {

inline constexpr const char* kDitherAttr = "roland-cj70-dither";
inline constexpr const char* kInkSetAttr = "roland-cj70-ink-set";
inline constexpr const char* kNoiseAttr = "roland-cj70-noise";
inline constexpr const char* kProfileAttr = "roland-cj70-profile";
inline constexpr const char* kCutFileAttr = "roland-cj70-cut-file";

// Widest roll the printer takes, in hundredths of a millimetre (IPP media units).
inline constexpr int kMaxMediaWidth = 132000;
// Resolutions of the print modes: DRAFT and HIRES.
inline constexpr int kDraftDpi = 180;
inline constexpr int kHiresDpi = 360;

struct NamedValue {
  const char* Keyword;
  int Value;
};
// Dither keywords and DitherType values; ink-set keywords and InkSet values.
const std::vector<NamedValue>& DitherKeywords();
const std::vector<NamedValue>& InkSetKeywords();

std::optional<int> DitherFromKeyword(std::string_view keyword);
std::optional<int> InkSetFromKeyword(std::string_view keyword);
const char* DitherKeyword(int ditherType);  // "" for a value without a keyword
const char* InkSetKeyword(int inkSet);      // "" likewise
// An integer 0..128 in decimal text.
std::optional<int> NoiseFromText(std::string_view text);

// The file `name` names inside `folder`: a plain name or a path below the
// folder, existing, a regular file, and after resolving links still inside the
// folder. Empty with `error` set otherwise.
std::string FileInsideFolder(const std::string& folder, const std::string& name, std::string& error);

// Regular files directly inside `folder` whose names end in one of `suffixes`
// (case-insensitive), sorted; empty when the folder cannot be read.
std::vector<std::string> FilesInFolder(const std::string& folder, const std::vector<std::string>& suffixes);

// The driver's choices for one job. Unset fields keep the settings block's value.
struct JobChoices {
  std::optional<int> Dither, InkSet, Noise;
  std::optional<std::pair<int, int>> Resolution;
  std::string ProfilePath;  // absolute; empty = keep
  std::string CutPath;      // absolute; empty = no contour
};

// Checks one vendor attribute value (as text); "" when it is acceptable, else
// the reason. `profileFolder` and `cutFolder` bound the file names.
std::string CheckVendorValue(const std::string& name, const std::string& value, const std::string& profileFolder,
                             const std::string& cutFolder);

// Applies one vendor value to `choices`; false with `error` when it is refused.
bool ApplyVendorValue(JobChoices& choices, const std::string& name, const std::string& value,
                      const std::string& profileFolder, const std::string& cutFolder, std::string& error);

// Writes the choices into a settings block (the profile goes through code 10,
// so it is applied by the caller).
void ApplyToBlock(KRSettingsBlock& block, const JobChoices& choices);

}  // namespace kestrane
