// Profile files: the info fields, the GMA section, the gamut boundary and the
// curves are read or refused with a message (never another kind of failure);
// texts keep their length limit and the details text has its twelve lines.
#include "base/errors.h"
#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "fuzz_util.h"
#include "profiles/profile_info.h"
#include "records/gcr_record.h"
#include "records/gma_record.h"
#include "separation/ink_generation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  const std::string path = krfuzz::WriteScratch("profile.icc", data, size);
  const kr::GcrRecord gcr{};
  const kr::ProfileInfo info = kr::ReadProfileInfo(path, gcr);
  for (const std::string* t : {&info.ProfileCategory, &info.PrinterCategory, &info.InkSetName, &info.InkCategory,
                               &info.MediaCategory, &info.OutputCategory})
    KR_CHECK(t->size() <= kr::kProfileInfoTextLength);
  KR_CHECK(kr::ProfileMatchScore(info, info) == 5);
  KR_CHECK(kr::ProfileDetails(path).size() == 12);
  try {
    kr::GmaRecord gma{};
    bool lc = false;
    kr::ReadProfileGma(path, gma, lc);
  } catch (const kr::Error& e) {
    KR_CHECK(*e.what() != '\0');
  }
  static kr::ColourSpaceState colour;
  static kr::GamutState gamut(colour);
  try {
    gamut.LoadGbd(path, gamut.PrinterBoundary);
  } catch (const kr::Error& e) {
    KR_CHECK(*e.what() != '\0');
  }
  kr::InkCurves curves;
  kr::LoadInkCurves(curves, path, (data[0] & 3) * 0.5);
  KR_CHECK(curves.Loaded);
  return 0;
}
