// A calibration operation run without an operator (kestrane calibrate): the
// questions are answered from a list of "name=value" answers, never by a
// dialog nobody sees.
//
// Answers:
//   open=FILE       the file of the operation's open dialog (profile, Part 1
//                   result file, saved patch file); none: cancelled
//   bin=FILE        where Custom Profile Part 2 writes its ".BIN"
//                   (default: the proposed name in CacheDir)
//   listing=FILE    where the "CMYKOrGrRdBl" listing goes (default: CacheDir/1.txt)
//   gamma=G         the "Enter Gamma" box (default 0.45)
//   ink=A..F|CODE   the ink combination (default A)
//   entry=N         the primary-combination entry (default 0: all)
//   ink-code=TEXT   the Calc Ink Mixture line "ix iy iz im gamma"
//   mail=yes|no     whether Part 2 hands the ".BIN" to the mail program (no)
//   request.FIELD=TEXT  the profile request (business, contact, street, city,
//                   country, phone, fax, email, printer-model, ink-type,
//                   media-type, ink-maker, ink-brand, ink-code, media-maker,
//                   media-description, media-brand, media-code); business
//                   and email are required where the wizard runs
//   sheet=FILE      also save the printed ink-code sheet as a saved patch file
//   ti2=FILE        print-profile: also write the sheet's patches as a CGATS chart
#pragma once

#include <string>

namespace kr {

class Plugin;

inline constexpr int kCalibrateDone = 0, kCalibrateCancelled = 1, kCalibrateFailed = 2, kCalibrateUnknown = 3;

struct CalibrateReport {
  int Code = kCalibrateFailed;
  std::string Text;  // every message of the run, one per line
};

// Runs the operation named `command` (CalibrationOps' command names).
CalibrateReport RunCalibrationCommand(Plugin& plugin, const std::string& command, const std::string& answers);

// The request field names of the answers, in record order.
const char* const* RequestAnswerNames();

}  // namespace kr
