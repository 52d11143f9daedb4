// Colour-managed input: an image's samples through its ICC profile (embedded,
// given with --source-profile, or for CMYK without one the bundled FOGRA39
// characterisation) into the job's L*a*b* mode, with LittleCMS 2. Images
// without a profile go to the plug-in as they are (RGB mode), as before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_source.h"

namespace kestrane {

struct ColourOptions {
  std::string SourceProfile;  // --source-profile: overrides the embedded profile
  bool IgnoreEmbedded = false;
  std::string CmykFallback;   // the CMYK characterisation for CMYK without a profile; empty: none installed
};

// How one page's samples become the plug-in's planes. Built once per page
// (the transform is made here, never per row).
class ColourInput {
 public:
  // Throws std::runtime_error naming the file when the image cannot be
  // converted (a given profile that cannot be read or does not fit the image,
  // CMYK with no profile at all). A damaged embedded profile is a warning.
  ColourInput(const ImageSource& img, const std::string& imagePath, const ColourOptions& o);
  ~ColourInput();
  ColourInput(const ColourInput&) = delete;
  ColourInput& operator=(const ColourInput&) = delete;

  int ColourMode() const { return Mode_; }  // 1 RGB, 2 L*a*b*
  // Which profile converts the image: "embedded: DESC", a file name, "FOGRA39
  // (bundled): FILE", or "none".
  const std::string& ProfileUsed() const { return Used_; }
  const std::vector<std::string>& Warnings() const { return Warnings_; }
  // One row of samples (as ReadSamples gives them) into the three planes.
  // Several threads may convert rows at once.
  void Convert(const void* samples, std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3);

 private:
  struct Lcms;
  std::unique_ptr<Lcms> L_;
  ColourModel Model_;
  int Bits_, Width_;
  int Mode_ = 1;
  std::string Used_ = "none";
  std::vector<std::string> Warnings_;
};

}  // namespace kestrane
