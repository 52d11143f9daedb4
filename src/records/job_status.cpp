/*
 * Prepares a job status record for a new job and derives progress from it. The reset takes
 * resolution, ink and dither values from the settings block and zeroes the sizes and row counter.
 * Until OutputHeight is set again, both row functions return 0, so a total must be checked before
 * dividing by it.
 */
#include "records/job_status.h"

#include <cstring>

namespace kr {

// Copies the object's raw bytes, so the field layout is the format; out needs room for 944 bytes.
void JobStatus::CopyTo(std::uint8_t* out) const { std::memcpy(out, this, kJobStatusSize); }

void ResetJobStatus(JobStatus& j, const SettingsBlock& s, std::uint32_t now) {
  j.Status = 0;
  j.StartTime = now;
  j.PageNumber = 0;
  j.BytesSent = 0;
  j.CurrentRow = 0;
  j.StatusText.Assign(kStatusInitializing);
  j.XResolution = s.XResolution;
  j.YResolution = s.YResolution;
  // The host's products; wrap like the 32-bit arithmetic they come from.
  j.XResTimes210 = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.XResolution) * 210u);
  j.YResTimes297 = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.YResolution) * 297u);
  j.SourceWidth = 0;
  j.SourceHeight = 0;
  j.OutputWidth = 0;
  j.OutputHeight = 0;
  j.Reserved564 = 0;
  j.Reserved568 = 1;
  j.Reserved569 = 0;
  j.InkSet = s.InkSet;
  j.ColourMode = 1;
  j.DotStyle = s.DotStyle;
  j.Reserved588 = 4;
  j.ErrorDiffusion = s.DitherType == 0 ? 1 : 0;
  j.NoiseLevel = s.NoiseLevel;
  j.DitherType = s.DitherType;
  std::memcpy(j.ScreenAngles, s.ScreenAngles, sizeof j.ScreenAngles);
  j.Copies = 1;
  j.PrinterIndex = s.PrinterIndex;
  j.OutputFile.Bytes = s.OutputFileName.Bytes;
  // Computed after the others.
  j.PlaneCount = SeparationPlanes(s.InkSet);
  j.BitsPerDot = BitsPerDotOf(s.DotStyle);
}

std::int64_t RowsDone(const JobStatus& j) {
  // PagesStarted includes the page in hand: height 1000, second page, row 250 gives 1000 * 1 + 250
  // = 1250. Widening first keeps the product from overflowing 32 bits.
  return static_cast<std::int64_t>(j.OutputHeight) * (j.PagesStarted - 1) + j.CurrentRow;
}

std::int64_t TotalRows(const JobStatus& j) { return static_cast<std::int64_t>(j.OutputHeight) * j.Copies; }

}  // namespace kr
