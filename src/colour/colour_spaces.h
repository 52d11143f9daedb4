// Conversions between the RGB working space, XYZ, L*a*b*, the appearance
// coordinates (three fixed viewing conditions), the profile's LUT coordinates
// and the monitor's RGB; and the process-wide conversion state.
//
// RGB components are integers 0..255. LUT coordinates: x = a / 180, y = b / 180,
// z = (J - 50) / 50, each limited to -1..+1 when formed from appearance coordinates.
#pragma once

#include <cstdint>

#include "colour/cam97.h"
#include "colour/colour_types.h"

namespace kr {

// The monitor model used for the soft proof.
struct MonitorState {
  Mat3 RgbToXyzMatrix{};   // primaries as columns
  Mat3 XyzToRgbMatrix{};
  Vec3 RgbGamma;
  Vec3 RgbWhite;           // matrix x (1, 1, 1)
  Vec3 WhiteJ100;          // XYZ rendered as J = 100, a = b = 0
  Vec3 LabWhite;
  Vec3 AdoptedWhite;
  Vec3 FlareWhite;
  double AdaptingLuminance = 0;
  double Flare = 0;
  ViewingConditions Viewing;  // the monitor viewing condition
};

// Parameters of SetMonitorModel.
struct MonitorModel {
  Vec3 Red, Green, Blue;   // XYZ of the primaries at full drive
  Vec3 Gamma;              // per channel, > 0
  Vec3 White;              // adopted white
  Vec3 FlareWhite;         // colour of the flare
  double AdaptingLuminance = 80.0;  // La, > 0
  double Flare = 0.01;
};

// The monitor set up at load, before any monitor settings are applied: the
// working RGB space's primaries, gamma 2.2, white and flare white
// (0.95, 1.0, 1.089), La 80, flare 0.01.
MonitorModel DefaultMonitorModel();

// Process-wide colour conversion state. Constructing it runs InitColourSpaces.
class ColourSpaceState {
 public:
  ColourSpaceState();

  // --- State, in the record's order -------------------------------------
  Mat3 RgbToXyzMatrix{};
  Mat3 XyzToRgbMatrix{};
  Vec3 RgbGamma;
  Vec3 RgbWhite;
  Vec3 SourceWhiteJ100;
  Vec3 ProfileWhiteJ100;
  Vec3 LabWhite;
  Vec3 SourceAdoptedWhite;
  double SourceAdaptingLuminance = 0;
  double SourceFlare = 0;
  Vec3 ProfileWhitePoint;   // normalised to Y = 1 by DeriveViewingConditions
  Vec3 ProfileBlackPoint;
  Jab SourceBlackJab;       // RGB (0, 0, 0) in appearance coordinates

  ViewingConditions SourceViewing;   // RGB data
  ViewingConditions ProfileViewing;  // L*a*b* data and the profile side
  MonitorState Monitor;

  // Set by the conversions to RGB when a channel was clipped by more than
  // 0.0001; never cleared here.
  bool OutOfGamutFlag = false;

  // --- Set-up --------------------------------------------------------------
  void InitColourSpaces();
  // Rebuilds SourceViewing, ProfileViewing, the two J = 100 whites and SourceBlackJab.
  void DeriveViewingConditions();
  // Sets the monitor model. Throws Error (and keeps the previous model) when a
  // gamma or La is not a positive number.
  void SetMonitorModel(const MonitorModel& model);

  // --- Conversions -----------------------------------------------------
  Vec3 RgbToXyz(int r, int g, int b) const;
  Rgb8 XyzToRgb(const Vec3& xyz);  // clips and flags
  Lab XyzToLab(const Vec3& xyz) const;
  Vec3 LabToXyz(const Lab& lab) const;
  Lab RgbToLab(int r, int g, int b) const { return XyzToLab(RgbToXyz(r, g, b)); }
  Rgb8 LabToRgb(const Lab& lab) { return XyzToRgb(LabToXyz(lab)); }

  Jab RgbToJab(int r, int g, int b) const;  // through SourceViewing
  Rgb8 JabToRgb(Jab jab);
  Jab LabToJab(const Lab& lab) const;       // through ProfileViewing
  Lab JabToLab(const Jab& jab) const;

  Vec3 XyzToLutCoords(const Vec3& xyz) const;
  Vec3 LutCoordsToXyz(const Vec3& lut) const;
  static Vec3 JabToLutCoords(const Jab& jab);  // limited to -1..+1
  static Jab LutCoordsToJab(const Vec3& lut);  // not limited

  Vec3 ApplyProfileBlack(const Vec3& lut) const;
  Vec3 LutCoordsToXyzWithBlack(const Vec3& lut) const { return LutCoordsToXyz(ApplyProfileBlack(lut)); }
  // Removes the tint of the source black: fully at its J, not at all at J = 100.
  void RemoveSourceBlackTint(Jab& jab) const;

  Rgb8 JabToMonitorRgb(const Jab& jab);
  // The same, setting `clipped` instead of OutOfGamutFlag: several threads may
  // convert at once while nothing changes the state.
  Rgb8 JabToMonitorRgb(const Jab& jab, bool& clipped) const;
};

// Windows colour value 0x00BBGGRR to its components.
Rgb8 SplitColour(std::uint32_t value);

}  // namespace kr
