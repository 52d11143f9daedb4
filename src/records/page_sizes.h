// The standard page sizes the Page Size page offers, and the device's print
// properties that follow from a choice: widths of the models, print modes,
// limits of the numeric boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kr {

// W and H are in the entry's unit: 'i' inches, 'm' millimetres. "Custom" has
// no values (Unit 0).
struct StandardPageSize {
  std::string_view Name;
  double W, H;
  char Unit;
};

inline constexpr StandardPageSize kStandardPageSizes[] = {
    {"ANSI A", 8.5, 11, 'i'},   {"ANSI B", 11, 17, 'i'},     {"ANSI C", 17, 22, 'i'},
    {"ANSI D", 22, 34, 'i'},    {"ANSI E", 34, 44, 'i'},     {"ISO A4", 210, 297, 'm'},
    {"ISO A3", 297, 420, 'm'},  {"ISO A2", 420, 594, 'm'},   {"ISO A1", 594, 840, 'm'},
    {"ISO A0", 841, 1189, 'm'}, {"Arch A", 9, 12, 'i'},      {"Arch B", 12, 18, 'i'},
    {"Arch C", 18, 24, 'i'},    {"Arch D", 24, 36, 'i'},     {"Arch E", 36, 48, 'i'},
    {"DIN A0", 881, 1229, 'm'}, {"DIN A1", 634, 881, 'm'},   {"DIN A2", 460, 634, 'm'},
    {"RA0", 860, 1220, 'm'},    {"RA1", 610, 860, 'm'},      {"COREL", 30, 30, 'i'},
    {"DIN A3", 337, 460, 'm'},  {"DIN A4", 250, 337, 'm'},   {"ISO B3", 353, 500, 'm'},
    {"ISO B2", 500, 707, 'm'},  {"ISO B1", 707, 1000, 'm'},  {"ISO B0", 1000, 1414, 'm'},
    {"E1", 30, 42, 'i'},        {"E2", 27, 39, 'i'},         {"E3", 26, 38, 'i'},
    {"GA 1", 19, 25, 'i'},      {"GA 2", 23, 35, 'i'},       {"GA 3", 24, 29, 'i'},
    {"GA 4", 25, 38, 'i'},      {"GA 5", 35, 45, 'i'},       {"GA 6", 20, 28, 'i'},
    {"GA 7", 22, 26, 'i'},      {"GA 8", 32, 44, 'i'},       {"GA 9", 36, 45, 'i'},
    {"GA 10", 40, 50, 'i'},     {"2A", 1189, 1682, 'm'},     {"Custom", 0, 0, 0},
};
inline constexpr int kStandardPageSizeCount = sizeof(kStandardPageSizes) / sizeof(kStandardPageSizes[0]);
static_assert(kStandardPageSizeCount == 42);

// The list item's text: name, width, height and unit separated by tabs; just
// the name for "Custom".
std::string StandardPageSizeItem(const StandardPageSize& size);

struct PageSizeMm {
  double Width, Height;
};
// The size an item's text stands for, in millimetres, portrait (width first);
// nothing for an item without values ("Custom").
std::optional<PageSizeMm> ParseStandardPageSizeItem(std::string_view item);

// The Properties page's lists: index = InkSet, index = DotStyle.
inline constexpr std::string_view kInkSetListItems[] = {
    "0.   4 Color CMYK", "1.   6 Color CMYK+Or+Gr", "2.   6 Color CMYK+Lc+Lm", "3.   8 Color CMYK+Or+Gr+Lc+Lm",
    "4.   8 Color CMYK+Lc+Lm+Mc+mM"};
inline constexpr std::string_view kDotStyleListItems[] = {"0.  N", "1.  K4", "2.  K5", "3.  V1", "4.  V2", "5.  V3"};

// The inks of each listed ink set as RGB swatches for its picture, left to right.
struct InkSetPicture {
  std::uint32_t Rgb[8];
  int Count;
};
inline constexpr InkSetPicture kInkSetPictures[] = {
    {{0x00AEEF, 0xEC008C, 0xFFF200, 0x000000}, 4},
    {{0x00AEEF, 0xEC008C, 0xFFF200, 0x000000, 0xF7941D, 0x00A651}, 6},
    {{0x00AEEF, 0xEC008C, 0xFFF200, 0x000000, 0x8FD8F8, 0xF49AC1}, 6},
    {{0x00AEEF, 0xEC008C, 0xFFF200, 0x000000, 0xF7941D, 0x00A651, 0x8FD8F8, 0xF49AC1}, 8},
    {{0x00AEEF, 0xEC008C, 0xFFF200, 0x000000, 0x8FD8F8, 0xF49AC1, 0xF06EAA, 0xFBC9DD}, 8},
};

// Page width set by a click on the model buttons, millimetres. The 52-inch
// model takes 1320 mm, the width the printer reports to the host.
inline constexpr float kModel42InchWidthMm = 1066.0f;
inline constexpr float kModel52InchWidthMm = 1320.0f;

// Limits of the integer boxes of the Properties page.
struct IntegerField {
  std::string_view Caption;
  std::int32_t Min, Max;
};
inline constexpr IntegerField kPassesField{"Passes", 1, 64};
inline constexpr IntegerField kXDpiField{"X Dpi", 1, 9600};
inline constexpr IntegerField kYDpiField{"Y Dpi", 1, 9600};

// The box's text as a whole number within the field's limits, or the reason
// why not (in `why`).
std::optional<std::int32_t> ParseIntegerField(const IntegerField& field, std::string_view text, std::string& why);

}  // namespace kr
