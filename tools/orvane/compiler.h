// The profile compiler: from the measurements in a profile's "SWATCHES" to the
// compiled lookup table beside it and every section the driver reads.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "black_generation_choice.h"
#include "forward_model.h"
#include "gamut_presets.h"
#include "ink_continuity.h"

namespace kr::orvane {

struct CompileOptions {
  bool Linearise = false;  // output curves that make every ink's ramp even (else identity)
  int Threads = 1;
  bool SmoothInks = true;   // separate swapped neighbouring nodes again (off only to compare)
  bool ShowProgress = false;
  bool Terminal = false;    // progress redrawn in place
  FitOptions Fit;           // Threads is taken from above
};

struct CompileResult {
  int Patches = 0;          // colour patches, paper included
  ErrorStats Fit;           // model (all patches) on every patch, CIEDE2000
  ErrorStats HeldOut;       // model fitted without every tenth patch, on those
  Lab Black;                // the black point (darkest neutral, C* <= 1), paper-relative L*a*b*
  double BlackJ = 0;        // its appearance lightness
  double GamutBlackJ = 0;   // the gamut's lower pole written in "GBD" (the table's step at or below BlackJ)
  bool BlackNeutral = true; // false: no neutral black, Black is the darkest colour (see Warnings)
  Lab Darkest;              // the darkest printable colour, neutral or not
  double Rgb0L = 0, Lab0L = 0;  // L* that RGB 0 and L*a*b* 0 print through the driver (gamut mapping on)
  std::vector<std::string> Warnings;
  int InGamutNodes = 0;     // LUT nodes the printer reproduces within 0.1
  BlackGenerationChoice BlackGeneration;  // written to "PrintedSettings", figures to "Forward Model"
  InkContinuity Continuity; // ink change per colour step, measured patches against LUT nodes
  SmoothingStats Smoothing; // the nodes separated again for it
  std::string LutFile, ModelFile;
  std::vector<PresetFigures> Presets;  // "GMA_0" .. "GMA_3" as written
};

// Compiles `profilePath` in place: writes the lookup table (the file named by
// "Lookup Tables" / "CIECAM97LUT", else the profile's name with ".LUT", which is
// then recorded there), the fitted model beside it (".FWD"), and rewrites the
// profile atomically with "WhitePoint", "BlackPoint", "GBD", "Black Generation",
// "Curves", "PrintedSettings", "GMA_0" .. "GMA_3", "GAM_0" and the fit figures
// ("Forward Model"). Bad input throws Error before anything is written.
CompileResult CompileProfile(const std::string& profilePath, const CompileOptions& options);

// The fit figures and outputs as the tool reports them.
void PrintReport(std::ostream& out, const std::string& profilePath, const CompileResult& r);

}  // namespace kr::orvane
