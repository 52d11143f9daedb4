/*
 * Lists the profiles found in the profile folder, as JSON or as tab-separated text. RunProfiles
 * gathers and sorts the matching paths, Describe reads each one into a ProfileRow, and both output
 * forms print from those same rows. A profile that cannot be used still gets its row, with the
 * reason kept in Problem.
 */
#include "profiles_command.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "json.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "profiles/profile_file.h"
#include "records/settings_block.h"
#include "separation/profile_transform.h"

namespace kestrane {

namespace {

struct ProfileRow {
  std::string Name, Description, Printer, Media, InkSet;
  // -1 means the file gives no ink set number, and a Resolution of 0 or less is printed as
  // unknown.
  int InkSetNumber = -1, Resolution = 0;
  bool Compiled = false, Gbd = false;
  std::string Problem;
};

ProfileRow Describe(const std::string& path) {
  ProfileRow r;
  r.Name = std::filesystem::path(path).filename().string();
  const kr::IniFile ini(path);
  auto text = [&](const kr::ProfileTextKey& k) { return ini.ReadString(k.Section, k.Key, ""); };
  r.Description = text(kr::kProfileDesc);
  r.Printer = text(kr::kPrinterCategoryKey);
  r.Media = text(kr::kMediaTypeDesc);
  // A missing or empty media description falls back to the media category.
  if (r.Media.empty()) r.Media = text(kr::kMediaCategoryKey);
  r.InkSet = text(kr::kInkSetKey);
  // The key is tested first so that a missing number stays -1; the read's default of 0 would be
  // printed as a real ink set "(0)".
  if (ini.ValueExists(kr::kPrintedSettingsSection, kr::kInksetNumberKey))
    r.InkSetNumber = ini.ReadInteger(kr::kPrintedSettingsSection, kr::kInksetNumberKey, 0);
  r.Resolution = ini.ReadInteger(kr::kPrintedSettingsSection, kr::kXResolutionKey, 0);
  r.Gbd = ini.SectionExists("GBD");
  r.Problem = kr::ProfileProblem(path);
  r.Compiled = r.Problem.empty();
  return r;
}

}  // namespace

int RunProfiles(bool json) {
  kr::RegistryStore reg;
  const std::string folder = kr::SystemFolder(reg, "ProfileDir");
  std::vector<std::string> files;
  std::error_code ec;
  // With ec passed in, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file(ec) && e.path().extension() == kr::kProfileExtension) files.push_back(e.path().string());
  // Directory iteration has no defined order, so sorting keeps the listing the same from run to
  // run.
  std::sort(files.begin(), files.end());
  std::vector<ProfileRow> rows;
  for (const std::string& f : files) rows.push_back(Describe(f));
  if (json) {
    Json j;
    j.Begin().Field("folder", folder).BeginArray("profiles");
    for (const ProfileRow& r : rows) {
      j.BeginItemObject()
          .Field("name", r.Name)
          .Field("description", r.Description)
          .Field("printer", r.Printer)
          .Field("media", r.Media)
          .Field("ink_set", r.InkSet)
          .Field("ink_set_number", r.InkSetNumber)
          .Field("resolution", r.Resolution)
          .Field("compiled", r.Compiled)
          .Field("gbd", r.Gbd);
      if (!r.Compiled) j.Field("problem", r.Problem);
      j.End();
    }
    j.EndArray().End();
    std::cout << j.Text() << "\n";
    return 0;
  }
  // An error ends the text listing only when no row was found; an empty folder read without error
  // prints "(none)" and returns 0.
  if (ec && rows.empty()) {
    std::cerr << "kestrane: " << folder << ": " << ec.message() << "\n";
    return 1;
  }
  std::cout << "Profiles in " << folder << "\n";
  if (rows.empty()) std::cout << "(none)\n";
  for (const ProfileRow& r : rows) {
    std::cout << r.Name << "\t" << (r.Printer.empty() ? "?" : r.Printer) << "\t" << (r.Media.empty() ? "?" : r.Media)
              << "\t" << (r.InkSet.empty() ? "?" : r.InkSet);
    if (r.InkSetNumber >= 0) std::cout << " (" << r.InkSetNumber << ")";
    std::cout << "\t" << (r.Resolution > 0 ? std::to_string(r.Resolution) + " dpi" : std::string("? dpi")) << "\t"
              << (r.Compiled ? "compiled" : "not compiled") << "\t" << (r.Gbd ? "GBD" : "no GBD") << "\n";
  }
  return 0;
}

}  // namespace kestrane
