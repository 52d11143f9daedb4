/*
 * Writes the printer description at fixed byte offsets, with page width and length taken from the
 * settings.
 */
#include "records/printer_info.h"

#include "base/le_io.h"
#include "base/short_string.h"

namespace kr {

void FillPrinterInfo(std::uint8_t* out, const SettingsBlock& s) {
  le::PutI32(out + 0, 100);
  WriteShortString(out + 4, "Roland_CJ70", 255);
  WriteShortString(out + 260, "Roland CJ70 Series Driver", 255);
  WriteShortString(out + 516, "Roland_CJ70", 15);
  WriteShortString(out + 532, "ROLAND_CJ70", 15);
  le::PutI16(out + 548, 5);
  le::PutI16(out + 550, 215);
  // Roll media reports the model's width and length 0; otherwise both come from the page size,
  // whatever the model.
  double width = s.Model42Inch ? 1066.0 : 1320.0;
  double length = 0.0;
  if (!s.RollMedia) {
    width = s.PageWidth;
    length = s.PageHeight;
  }
  le::PutF64(out + 552, width);
  le::PutF64(out + 560, length);
  le::PutI32(out + 568, 360);
  le::PutI32(out + 572, 360);
  le::PutI32(out + 576, kSettingsBlockSize);
}

}  // namespace kr
