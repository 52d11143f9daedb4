// The job status record: job values derived from the settings and the progress
// of the job in hand. Its 944 bytes are the exchanged format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/short_string.h"
#include "records/settings_block.h"

namespace kr {

constexpr std::size_t kJobStatusSize = 944;

// Status texts.
inline constexpr const char* kStatusInitializing = "Initializing Printjob...";
inline constexpr const char* kStatusHeader = "Printing Header...";
inline constexpr const char* kStatusPrinting = "Printing...";
inline constexpr const char* kStatusPrintError = "Print Error Detected!";
inline constexpr const char* kStatusFooter = "Printing Footer...";
inline constexpr const char* kStatusFinalizing = "Finalizing Printjob...";

struct JobStatus {
  std::int32_t Status = 0;  // 0 running, 1 stopped
  ShortString<255> JobName;
  std::uint32_t StartTime = 0;  // tick count, ms
  std::int32_t PageNumber = 0;
  std::int32_t BytesSent = 0;
  std::int32_t CurrentRow = 0;
  ShortString<255> StatusText;
  std::int32_t XResolution = 0;
  std::int32_t YResolution = 0;
  std::int32_t XResTimes210 = 0;
  std::int32_t YResTimes297 = 0;
  std::int32_t SourceWidth = 0;
  std::int32_t SourceHeight = 0;
  std::int32_t OutputWidth = 0;
  std::int32_t OutputHeight = 0;
  std::int32_t Reserved564 = 0;
  std::uint8_t Reserved568 = 0;
  std::uint8_t Reserved569 = 0;
  std::uint8_t Unused570[2] = {};
  std::int32_t InkSet = 0;
  std::int32_t PlaneCount = 0;
  std::int32_t ColourMode = 0;  // 0/1 RGB, 2 Lab, 5 ink codes
  std::int32_t DotStyle = 0;
  std::int32_t Reserved588 = 0;
  std::int32_t BitsPerDot = 0;
  std::uint8_t ErrorDiffusion = 0;
  std::uint8_t Unused597[3] = {};
  std::int32_t NoiseLevel = 0;
  std::int32_t DitherType = 0;
  double ScreenAngles[8] = {};
  std::int32_t PagesStarted = 0;
  std::int32_t Copies = 0;
  std::int32_t PrinterIndex = 0;
  ShortString<255> OutputFile;
  std::uint8_t Unused940[4] = {};

  void CopyTo(std::uint8_t* out) const;  // the 944 exchanged bytes
};
static_assert(sizeof(JobStatus) == kJobStatusSize);
static_assert(offsetof(JobStatus, JobName) == 4 && offsetof(JobStatus, StartTime) == 260 &&
              offsetof(JobStatus, PageNumber) == 264 && offsetof(JobStatus, BytesSent) == 268 &&
              offsetof(JobStatus, CurrentRow) == 272 && offsetof(JobStatus, StatusText) == 276 &&
              offsetof(JobStatus, XResolution) == 532 && offsetof(JobStatus, XResTimes210) == 540 &&
              offsetof(JobStatus, SourceWidth) == 548 && offsetof(JobStatus, OutputHeight) == 560 &&
              offsetof(JobStatus, Reserved564) == 564 && offsetof(JobStatus, Reserved568) == 568 &&
              offsetof(JobStatus, InkSet) == 572 && offsetof(JobStatus, PlaneCount) == 576 &&
              offsetof(JobStatus, ColourMode) == 580 && offsetof(JobStatus, DotStyle) == 584 &&
              offsetof(JobStatus, Reserved588) == 588 && offsetof(JobStatus, BitsPerDot) == 592 &&
              offsetof(JobStatus, ErrorDiffusion) == 596 && offsetof(JobStatus, NoiseLevel) == 600 &&
              offsetof(JobStatus, DitherType) == 604 && offsetof(JobStatus, ScreenAngles) == 608 &&
              offsetof(JobStatus, PagesStarted) == 672 && offsetof(JobStatus, Copies) == 676 &&
              offsetof(JobStatus, PrinterIndex) == 680 && offsetof(JobStatus, OutputFile) == 684);

// Separation planes of an ink set: 6 for ink sets 1 and 3, else 4.
constexpr std::int32_t SeparationPlanes(std::int32_t inkSet) { return inkSet == 1 || inkSet == 3 ? 6 : 4; }
// Bits per dot of a dot style: 2 for the variable-dot styles 3..5, else 1.
constexpr std::int32_t BitsPerDotOf(std::int32_t dotStyle) { return dotStyle >= 3 && dotStyle <= 5 ? 2 : 1; }

// Fills every field the reset sets, from the settings; job name, page counter
// and the unused bytes are left unchanged.
void ResetJobStatus(JobStatus& j, const SettingsBlock& s, std::uint32_t now);

// Rows done and total rows for progress displays.
std::int64_t RowsDone(const JobStatus& j);
std::int64_t TotalRows(const JobStatus& j);

}  // namespace kr
