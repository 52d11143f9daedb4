// The profile request record and the profile wizard's remembered answers.
//
// The record describes a profile order (customer, printer, ink, media): 861
// bytes, 21 short-string slots of 41 bytes (a length byte 0..40, then 40 text
// bytes). It is printed on the profile sheet and written unchanged into the
// sheet's ".tmp" and ".BIN" files. Texts are stored as UTF-8 and cut on a
// character boundary within the 40 bytes of a slot.
//
// Use from the calibration work and the wizard form:
//   ProfileRequest r = ProfileRequest::FromBytes(bytes);  // or a zeroed record
//   r.Set(RequestField::BusinessName, text);   // cut to 40 bytes, UTF-8 safe
//   std::string s = r.Get(RequestField::Email);
//   auto summary = RequestSummary(r);          // nullopt: required fields missing
//   ProfileWizardAnswers a = LoadProfileWizardAnswers();  // "profilewiz.ini"
//   SaveProfileWizardAnswers(a);               // 0600, atomic; throws IoError
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

inline constexpr std::size_t kRequestSlotCount = 21;
inline constexpr std::size_t kRequestSlotSize = 41;
inline constexpr std::size_t kRequestTextBytes = 40;
inline constexpr std::size_t kRequestRecordSize = kRequestSlotCount * kRequestSlotSize;  // 861

// The slots in record order (slot i starts at byte 41 * i).
enum class RequestField : std::uint8_t {
  BusinessName, Contact, StreetAddress, CityState, CountryZip, Phone, Fax, Email,
  PrinterModel, PrinterType, Resolution, InkType, InkSetName, MediaType,
  InkMaker, InkBrand, InkCode, MediaMaker, MediaDescription, MediaBrand, MediaCode,
};

// Cuts UTF-8 text to at most `maxBytes` bytes without splitting a character.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

struct ProfileRequest {
  std::array<std::uint8_t, kRequestRecordSize> Bytes{};

  // Exactly 861 bytes, else Error ("The profile request record is damaged.").
  static ProfileRequest FromBytes(std::span<const std::uint8_t> bytes);

  // The slot's text. A length byte over 40 reads as 40. Text that is not
  // UTF-8 (a record written by an older driver) is read as Latin-1.
  std::string Get(RequestField f) const;
  // Stores the text cut within 40 bytes on a character boundary. The rest of
  // the slot keeps its bytes, so a record read and written again is unchanged.
  void Set(RequestField f, std::string_view text);
};

// The wizard's summary of a record: one line per summary label ("Name          "
// and a tab, then the field; each line cut to 55 characters), lines joined
// with "\n". Nothing when the business name or the e-mail is empty (the wizard
// then shows kRequestIncompleteText and keeps "OK" disabled).
inline constexpr const char* kRequestIncompleteText = "Not all the required fields have been completed.";
std::optional<std::string> RequestSummary(const ProfileRequest& r);

// The fixed and initial lists of the wizard.
const std::vector<std::string>& RequestInkTypes();           // "Custom", "Pigment", ...
const std::vector<std::string>& RequestMediaTypes();         // "GLOSS", "SEMIGLOSS", "MATTE"
const std::vector<std::string>& DefaultMediaDescriptions();  // "Acrylic", "Banner", ...
const std::vector<std::string>& DefaultPrinterModels();      // sample models; any name may be typed

// Adds `text` to `list` when no entry equals it ignoring case, then sorts the
// list (case-insensitively). Returns the index of the matching entry.
std::size_t AddToSortedList(std::vector<std::string>& list, const std::string& text);

// The remembered answers of "profilewiz.ini", section "InkSets".
struct ProfileWizardAnswers {
  std::array<std::string, 8> Details;  // BusinessName .. Email, in record order
  std::vector<std::string> PrinterModels, InkMakers, InkTypes, MediaDescriptions, MediaMakers, MediaTypes;
};

// "profilewiz.ini" beside the registry file.
std::string ProfileWizardFile();
// Missing file or lists: the initial lists and empty details.
ProfileWizardAnswers LoadProfileWizardAnswers(const std::string& path = ProfileWizardFile());
// Written atomically (temporary file, fsync, rename) with mode 0600.
// Line breaks in texts become spaces. Throws IoError naming the file.
void SaveProfileWizardAnswers(const ProfileWizardAnswers& a, const std::string& path = ProfileWizardFile());

}  // namespace kr
