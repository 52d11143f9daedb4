// The profile file: an INI text file (extension ".icc") describing how the
// printer reproduces colour with one ink set, medium and resolution. Section
// and key names, with the defaults that a missing key reads as. The sections
// the transform reads ("Lookup Tables", "Curves", "Black Generation",
// "WhitePoint", "BlackPoint", "GBD", "GMA_n", "GAM_0") are named where they
// are read: separation/profile_transform.h, separation/ink_generation.h and
// the colour modules.
#pragma once

namespace kr {

inline constexpr const char* kProfileExtension = ".icc";

inline constexpr const char* kProfileInfoSection = "Profile Info";
inline constexpr const char* kSearchInfoSection = "Search Info";
inline constexpr const char* kPrintedSettingsSection = "PrintedSettings";
inline constexpr const char* kProfileGmaSection = "GAM_0";
inline constexpr const char* kWhitePointSection = "WhitePoint";
inline constexpr const char* kBlackPointSection = "BlackPoint";

// One text key of the description sections with its default.
struct ProfileTextKey {
  const char* Section;
  const char* Key;
  const char* Default;
};

// "Profile Info": the description lines.
inline constexpr ProfileTextKey kProfileDesc{kProfileInfoSection, "Profile_Desc", "Generic"};
inline constexpr ProfileTextKey kInkSetDesc{kProfileInfoSection, "Ink_Set", "CMYK ???"};
inline constexpr ProfileTextKey kInkTypeDesc{kProfileInfoSection, "Ink_Type", "Unknown"};
inline constexpr ProfileTextKey kInkCodeDesc{kProfileInfoSection, "Ink_Code", "?"};
inline constexpr ProfileTextKey kInkNameDesc{kProfileInfoSection, "Ink_Name", "?"};
inline constexpr ProfileTextKey kMediaTypeDesc{kProfileInfoSection, "Media_Type", "Unknown"};
inline constexpr ProfileTextKey kMediaDescDesc{kProfileInfoSection, "Media_Desc", "?"};
inline constexpr ProfileTextKey kMediaNameDesc{kProfileInfoSection, "Media_Name", "?"};
inline constexpr ProfileTextKey kResDesc{kProfileInfoSection, "Res", "Normal"};
inline constexpr ProfileTextKey kDpiDesc{kProfileInfoSection, "DPI", "?"};

// "Search Info": what profile matching compares.
inline constexpr ProfileTextKey kProfileCategoryKey{kSearchInfoSection, "Profile_Catagory", ""};
inline constexpr const char* kGenericProfileKey = "Generic_Profile";  // boolean, default true
inline constexpr ProfileTextKey kPrinterCategoryKey{kSearchInfoSection, "PRN_Catagory", ""};
inline constexpr ProfileTextKey kInkSetKey{kSearchInfoSection, "INK_Set", ""};
inline constexpr ProfileTextKey kInkCategoryKey{kSearchInfoSection, "INK_Catagory", ""};
inline constexpr ProfileTextKey kMediaCategoryKey{kSearchInfoSection, "MEDIA_Catagory", ""};
inline constexpr ProfileTextKey kOutputCategoryKey{kSearchInfoSection, "Output_Catagory", "CUSTOM"};

// "PrintedSettings": resolution (also the vertical one), the recommended
// black generation (defaults: the working GCR record) and the ink-set number.
inline constexpr const char* kXResolutionKey = "XResolution";  // int, default 1
inline constexpr const char* kUcrX1Key = "UCR_X1";
inline constexpr const char* kUcrY1Key = "UCR_Y1";
inline constexpr const char* kUcrX2Key = "UCR_X2";
inline constexpr const char* kUcrY2Key = "UCR_Y2";
inline constexpr const char* kUcrMaxInkKey = "UCR_MaxInk";
inline constexpr const char* kUcrModeKey = "UCR_MODE";
inline constexpr const char* kInksetNumberKey = "Inkset";  // int, default 0

// The printer type of this driver in "PRN_Catagory", and the colour profile kind.
inline constexpr const char* kPrinterType = "ROLAND_CJ70";
inline constexpr const char* kColourProfileCategory = "CLR";

}  // namespace kr
