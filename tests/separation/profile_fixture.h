// Small printer profiles made by the tests themselves: an INI profile, a LUT
// from a simple analytic ink model and a gamut boundary sampled from a
// simple gamut solid. Also a scratch folder that redirects the host program
// folder, the temporary folder and the registry.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "separation/profile_lut.h"

namespace kr::fixture {

// Ink amounts (LUT byte order: sixth, fifth, Y, M, C, K) of the analytic model at
// appearance coordinates (J, a, b).
std::array<std::uint8_t, 6> ModelInks(double j, double a, double b);
// The model sampled at every LUT node; tag 567.
ProfileLut ModelLut();

struct ProfileOptions {
  std::string Name = "Fixture.icc";
  bool WriteLut = true;
  bool NameLutInProfile = true;  // "CIECAM97LUT" = bare LUT name; else the ".LUT" beside the profile
  bool WriteGbd = true;
  bool Curves = false;           // non-identity output curves
  bool BlackGeneration = false;  // non-identity black-generation tables
  int GmaMethod = 0;             // "M#" of "GMA_0"
};

// Writes the profile (and its LUT) into `folder`; returns the profile path.
std::string WriteProfile(const std::string& folder, const ProfileOptions& o = {});

// A fresh folder for one test with "host/", "host/Profiles/", "tmp/" and a
// registry file; sets KESTRANE_HOST_DIR, TMPDIR and KESTRANE_REGISTRY for
// its lifetime and removes everything afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Root;      // ends with '/'
  std::string Host;      // Root + "host/"
  std::string Profiles;  // Host + "Profiles/"
  std::string Temp;      // Root + "tmp/"
};

}  // namespace kr::fixture
