// Print engines: the row record, the output channel, the choice of halftone
// routine (TPrintEngine), and the ink-set logic that halftones and splits the
// planes of a row (TPrintEngine_Generic). The device engine builds on these.
//
// Lifecycle of one job (the order job preparation follows):
//   RegisterDeviceEngine(registry);                      // once, at load (cj70_engine.h)
//   auto e = registry.CreateEngine(halftone);            // the registered device class
//   PrepareEngine(*e, EngineJobSettings::FromJobStatus(job, ScreenDataFolder(reg)));
//                                                        // throws kr::Error on bad settings
//   e->OpenOutput(printerIndex, name, file);             // false: e->OutputErrorText()
//   e->StartJob();
//   per page: e->SetScreenAngles(job.ScreenAngles); e->StartPage(); ... e->EndPage();
//   per output row: e->ClearRow(); fill e->Row()->Planes[i][0 .. width-1] (255 = no ink);
//     negate Row()->Direction, set RowNumber; e->PrintRow(*e->Row());
//     then read e->ErrorFlag() and e->BytesSent32() (for the status record)
//   e->EndJob(); e->CloseOutput();                       // a failed close sets the error flag
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/halftone.h"
#include "engine/screens.h"
#include "platform/output_channel.h"

namespace kr {

struct JobStatus;

inline constexpr int kMaxPlanes = 8;
// Plane flags (the low bits carry the bits per dot).
inline constexpr std::int32_t kPlaneLevelSet1 = 8;
inline constexpr std::int32_t kPlaneLevelSet2 = 16;
inline constexpr std::int32_t kPlaneSplit = 32;

// Per-plane screen state: origin and steps in 16.16 fixed point. The origin
// wraps (it is advanced as unsigned 32-bit).
struct PlaneScreen {
  std::int32_t XOrigin = 0;
  std::int32_t YOrigin = 0;
  std::int32_t StepA = 0;
  std::int32_t StepB = 0;
};

// The engine's record of one output row. Buffers are owned by the record and
// allocated once per job.
struct RasterRow {
  std::int32_t Width = 0;
  std::int32_t Direction = 1;  // +1 / -1; the job code negates it before every row
  std::int32_t RowNumber = 0;
  std::int32_t PlaneCount = 0;
  std::int32_t PlaneOrder[kMaxPlanes] = {};
  std::int32_t PlaneFlags[kMaxPlanes] = {};
  std::uint8_t* Planes[kMaxPlanes] = {};   // width + 8 bytes each
  std::int32_t* Errors[kMaxPlanes] = {};   // width + 8 entries each, or none
  std::uint8_t* Packing = nullptr;         // PackBits output, PackingSize bytes
  std::int32_t PackingSize = 0;
  PlaneScreen Screens[kMaxPlanes];

  RasterRow() = default;
  RasterRow(const RasterRow&) = delete;
  RasterRow& operator=(const RasterRow&) = delete;

 private:
  friend class TPrintEngine;
  std::unique_ptr<std::uint8_t[]> PlaneStore_[kMaxPlanes];
  std::unique_ptr<std::int32_t[]> ErrorStore_[kMaxPlanes];
  std::unique_ptr<std::uint8_t[]> PackingStore_;
};

// One halftone call of a row, planned ahead so that it can run elsewhere: the
// plane, the level set (0 or 1), the random start index already drawn and,
// for screens, the screen, its sizes and the plane's origin (y already
// advanced by width x stepB).
struct PlaneStep {
  std::int32_t Plane = 0;
  std::int32_t Set = 0;
  std::uint32_t Start = 0;
  const std::uint8_t* Screen = nullptr;
  std::int32_t S1 = 0, S2 = 0;
  std::uint32_t X0 = 0, Y0 = 0;
  std::int32_t StepA = 0, StepB = 0;
};

// The halftone calls of one output row in the engine's order.
struct RowPlan {
  bool Diffusion = true;  // DiffusePlane, else ScreenPlane
  std::int32_t Direction = 1;
  std::int32_t Count = 0;
  PlaneStep Steps[2 * kMaxPlanes];
};

// Makes the channel an engine writes through; empty = CreateOutputChannel().
using OutputChannelFactory = std::function<std::unique_ptr<OutputChannel>()>;

class TPrintEngine {
 public:
  explicit TPrintEngine(HalftoneContext& halftone, OutputChannelFactory channels = {});
  virtual ~TPrintEngine();
  TPrintEngine(const TPrintEngine&) = delete;
  TPrintEngine& operator=(const TPrintEngine&) = delete;

  virtual void SetInkSet(std::int32_t mode) = 0;
  // Replaces the row record: `planes` (1..8) zero-filled plane buffers of
  // width + 8 bytes, error buffers when asked, plane order i, identity steps,
  // and the packing buffer for `bits` per dot. Throws kr::Error on a width <= 0
  // or a plane count outside 1..8.
  virtual void AllocateRow(std::int32_t planes, std::int32_t bits, bool withErrorBuffers, std::int32_t width);
  virtual void SetupLevels() = 0;
  // Error flag 1 and bytes sent 0, then opens a channel; true (and error flag 0)
  // when it opened. A channel still open is closed first.
  virtual bool OpenOutput(std::int32_t printerIndex, const std::string& documentName, const std::string& outputFile);
  // Closes the channel; a failure to finish the document sets the error flag.
  virtual void CloseOutput();
  // Abandons the output instead: a queue job is cancelled so nothing of it
  // prints, a file is closed as it stands. Sets the error flag.
  void CancelOutput();
  // While the output is open: looks at the job at the destination when the last
  // look is older than `minIntervalMs`; false once the destination has ended it
  // (cancelled or aborted there).
  bool CheckOutput(int minIntervalMs);
  // The destination's view of the job (Phase::None for a file), with the bytes sent.
  OutputJobState OutputJob() const;
  // Adds what the channel accepted to bytes sent; a failure (or no open
  // output) sets the error flag. Later writes still go out.
  virtual bool WriteBytes(const std::uint8_t* data, std::size_t count);
  virtual void StartJob() = 0;
  virtual void PrintRow(RasterRow& row) = 0;
  virtual void EndJob() = 0;
  virtual void StartPage() {}
  virtual void EndPage() {}
  virtual void StartCut() {}
  virtual void EndCut() {}
  // Coordinates in millimetres, single precision as the host hands them over.
  virtual void PrintVector(std::int32_t /*flags*/, float /*first*/, float /*second*/) {}

  // One angle in degrees per plane slot (limited to 0..90, NaN as 0): origin 0
  // and steps (cos, sin) x 65536. Restarts every screen; needs a row record.
  void SetScreenAngles(const double angles[kMaxPlanes]);
  void ReleaseRow();
  // 255 (no ink) in the first width bytes of every plane.
  void ClearRow();
  // Type 0 error diffusion, any other a threshold screen; builds the level
  // tables for 1 or 3 levels (and twice that) by the bits per dot.
  void SelectHalftone(std::int32_t type);

  // Pixels with a dot (any level above 0) per plane slot in the rows packed
  // since the output was opened: the host's ink coverage without reading the
  // stream back. Rows packed but not written (an abort in flight) count too.
  std::array<std::int64_t, kMaxPlanes> InkedDots() const;

  bool OutputOpen() const { return OutputOpen_; }
  bool ErrorFlag() const { return ErrorFlag_; }
  // Total bytes the channel accepted in this job (64-bit; the status record
  // holds it saturated to int32).
  std::int64_t BytesSent() const { return BytesSent_; }
  std::int32_t BytesSent32() const;
  // The channel's reason for the last failure ("" when none).
  std::string OutputErrorText() const;
  RasterRow* Row() { return Row_.get(); }
  const RasterRow* Row() const { return Row_.get(); }
  HalftoneRoutine Routine() const { return Routine_; }
  std::int32_t HalftoneType() const { return HalftoneType_; }
  HalftoneContext& Halftone() { return Ctx_; }

 protected:
  // Bits per dot the level tables are built for (1 in the root class).
  virtual std::int32_t DotBits() const { return 1; }
  // Adds the dots of one plane row of levels (before packing) to InkedDots; any thread.
  void CountInk(std::int32_t plane, const std::uint8_t* levels, std::int32_t width) const;

  HalftoneContext& Ctx_;
  std::unique_ptr<RasterRow> Row_;
  HalftoneRoutine Routine_ = &ScreenRow;
  std::int32_t HalftoneType_ = 1;

 private:
  OutputChannelFactory Channels_;
  std::unique_ptr<OutputChannel> Channel_;
  bool OutputOpen_ = false;
  bool ErrorFlag_ = false;
  std::int64_t BytesSent_ = 0;
  mutable std::array<std::atomic<std::int64_t>, kMaxPlanes> InkedDots_{};
};

class TPrintEngine_Generic : public TPrintEngine {
 public:
  explicit TPrintEngine_Generic(HalftoneContext& halftone, OutputChannelFactory channels = {});

  // Plane count 4 for mode 0, 6 for 1 and 2, 8 for 3..5; others keep it.
  void SetInkSet(std::int32_t mode) override;
  // Level tables (a, a x c) and the plane flags of the ink set.
  void SetupLevels() override;
  void StartJob() override {}
  // Halftones the planes flagged 8 with level set 1, then those flagged 16
  // with level set 2, then splits Cyan/Magenta into their light inks.
  void PrintRow(RasterRow& row) override;
  void EndJob() override {}

  // What PrintRow's halftoning does to the engine's state for row `row`
  // (screen origins, current screen and level set, the generator's draws),
  // without touching the planes: the calls are recorded in `plan` instead.
  // Running the plan's steps on the planes (any order across planes, in order
  // within a plane) then SplitPlanes gives PrintRow's levels exactly.
  void PlanRow(RasterRow& row, RowPlan& plan);
  // The light-ink splits of PrintRow on `planes` (row.PlaneCount of them).
  // Reads only the engine's settings: safe from any thread.
  void SplitPlanes(std::uint8_t* const* planes, std::int32_t planeCount, std::int32_t width) const;
  // The bytes the device engine writes for a halftoned row, packed from
  // `planes` (packed in place) into `out`, using `packing` (row.PackingSize
  // bytes) as scratch; returns the count. The generic engine writes nothing.
  // Reads only the engine's settings: safe from any thread.
  virtual std::size_t EncodeRow(const RasterRow& layout, std::uint8_t* const* planes, std::uint8_t* packing,
                                std::uint8_t* out) const {
    (void)layout, (void)planes, (void)packing, (void)out;
    return 0;
  }
  // The most EncodeRow can write for a row of the engine's layout.
  virtual std::size_t EncodedRowCapacity(const RasterRow& layout) const {
    (void)layout;
    return 0;
  }

  std::int32_t InkSetMode() const { return InkSetMode_; }
  std::int32_t DotStyle() const { return DotStyle_; }
  void SetDotStyle(std::int32_t style) { DotStyle_ = style; }
  std::int32_t PlaneCount() const { return PlaneCount_; }
  std::int32_t BitsPerDot() const { return BitsPerDot_; }
  void SetBitsPerDot(std::int32_t bits) { BitsPerDot_ = bits == 2 ? 2 : 1; }
  std::int32_t XResolution() const { return XResolution_; }
  std::int32_t YResolution() const { return YResolution_; }
  // Throws kr::Error unless both are > 0.
  void SetResolution(std::int32_t x, std::int32_t y);
  std::int32_t OutputWidth() const { return OutputWidth_; }
  std::int32_t OutputHeight() const { return OutputHeight_; }
  // Throws kr::Error on a width <= 0 or a negative height.
  void SetOutputSize(std::int32_t width, std::int32_t height);

 protected:
  std::int32_t DotBits() const override { return BitsPerDot_; }
  void HalftonePass(RasterRow& row, std::int32_t flag, bool switchScreens);

  std::int32_t InkSetMode_ = 0;
  std::int32_t DotStyle_ = 0;
  std::int32_t PlaneCount_ = 4;
  std::int32_t BitsPerDot_ = 1;
  std::int32_t XResolution_ = 720;
  std::int32_t YResolution_ = 720;
  std::int32_t OutputWidth_ = 0;
  std::int32_t OutputHeight_ = 0;
};

// The class reference job preparation creates its engine from.
struct EngineClass {
  const char* Name = nullptr;
  std::unique_ptr<TPrintEngine_Generic> (*Create)(HalftoneContext&, OutputChannelFactory) = nullptr;
};

// Holds the engine class the device unit registers at start-up.
class EngineRegistry {
 public:
  void Register(const EngineClass& engineClass) { Class_ = engineClass; }
  bool HasClass() const { return Class_.Create != nullptr; }
  const char* ClassName() const { return Class_.Name ? Class_.Name : ""; }
  // Throws kr::Error when no class is registered.
  std::unique_ptr<TPrintEngine_Generic> CreateEngine(HalftoneContext& halftone,
                                                     OutputChannelFactory channels = {}) const;

 private:
  EngineClass Class_;
};

// What job preparation hands the engine.
struct EngineJobSettings {
  std::int32_t XResolution = 360;
  std::int32_t YResolution = 360;
  std::int32_t DotStyle = 0;
  std::int32_t InkSet = 0;
  std::int32_t DitherType = 0;  // 0 = error diffusion
  std::int32_t NoiseLevel = 0;  // limited to 0..128
  double ScreenAngles[kMaxPlanes] = {};
  std::int32_t OutputWidth = 0;
  std::int32_t OutputHeight = 0;
  std::string DataDir;  // where ".dmx" screen files are looked for, ending with '/'
  std::uint64_t JitterSeed = kJobJitterSeed;

  // The job values of the status record (resolution, dot style, ink set,
  // halftone, noise, angles, output size).
  static EngineJobSettings FromJobStatus(const JobStatus& job, std::string dataDir);
};

// Sets the engine up for a job, in order: resolution, dot style, ink set;
// screen; halftone; jitter table; output size; row record; level tables and
// plane flags; screen angles. Throws kr::Error with a clear message on a
// resolution or width <= 0, a negative height, or an ink set the engine has
// no plane layout for (outside 0..5).
void PrepareEngine(TPrintEngine_Generic& engine, const EngineJobSettings& settings);

}  // namespace kr
