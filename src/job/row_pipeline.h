// The row pipeline of a job: the separation of host rows, the hand-off to the
// output rows, the halftoning of every plane, the splits and the packing run
// on worker threads; the caller's thread feeds the rows, draws the random
// numbers in the engine's own order, writes the finished rows in row order
// and shows the preview rows. Every byte written is the byte the engine's own
// PrintRow gives on one thread.
//
// At most kPipelineRows source rows and kPipelineRows output rows are in
// flight; all buffers are allocated when the pipeline starts. Error diffusion
// runs each plane's rows in order (the error of a row feeds the next one),
// different planes and rows in parallel; screened rows are independent.
//
// Every member function is for the caller's thread (the host's); none of them
// is called by a worker.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/print_engine.h"
#include "job/diffusion_chain.h"
#include "separation/row_separation.h"

namespace kr {

struct InkTables;
class InkGenerator;

inline constexpr int kPipelineRows = 64;
inline constexpr int kMaxJobThreads = 64;
// Output rows narrower than this run inside each call: handing a row of a few
// microseconds' work to other threads costs more than it saves.
inline constexpr int kPipelineMinWidth = 4096;
// How long a waiting thread of a job with planes of their own watches for
// work before it sleeps.
inline constexpr int kSpinMicros = 50;

// Threads a job uses: KESTRANE_THREADS when it holds a number 1..64 (then
// `asked` is set), else the online cores this process may run on (at most 64).
// One thread means no pipeline: every row is done inside Plugin_PrintRow, as
// it always was.
int JobThreadCount(bool* asked = nullptr);

class RowPipeline {
 public:
  // Preview row r of the separated row `planes` (Rows.InkCount planes of
  // Rows.Width), called in row order on the caller's thread.
  using PreviewFn = std::function<void(const std::uint8_t* const* planes, int r)>;

  // Starts `workers` threads for the prepared `engine` (row record, level
  // tables, screens and jitter in place) and the job's `rows`; the row the job
  // separated last (rows.InkPlanes) is the current one. With `fitToPlanes` a
  // diffused job uses at most one thread per diffused plane and one more: each
  // plane's rows then run on a thread of their own, the extra thread and the
  // caller's do the rest, which measured fastest. Throws when threads cannot
  // be started.
  RowPipeline(TPrintEngine_Generic& engine, RowBuffers& rows, int workers, PreviewFn preview,
              bool fitToPlanes = false);
  // Stops the workers; rows not yet written are dropped (Drain writes them).
  ~RowPipeline();
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  // A separating call: the host row becomes the current row. `previewRow` is
  // the preview row the call asks for (written once the row is separated,
  // unless it is the last one written). Rows a worker cannot separate exactly
  // (shorter than the job's rows, or that would fail) are separated here after
  // the previous one, and a failure throws here as SeparateRow does.
  void Separate(const InkTables& tables, const InkGenerator& gen, int colourMode, const std::uint8_t* ch1,
                const std::uint8_t* ch2, const std::uint8_t* ch3, const std::uint8_t* ch4, int length,
                int previewRow);
  // A row the caller separates itself: `fill(planes)` writes the new row into
  // the planes it is given, which hold the current row. A throw from `fill`
  // passes on (the row is then current as far as it was written, unpreviewed).
  template <typename Fill>
  void SeparateHere(Fill&& fill, int previewRow) {
    std::uint8_t* const* planes = BeginHostRow();
    try {
      fill(planes);
    } catch (...) {
      EndHostRow(previewRow, false);
      throw;
    }
    EndHostRow(previewRow, true);
  }
  // The output call for the engine row record's RowNumber and Direction (the
  // caller set both): the current row goes to that output row.
  void Output();
  // Writes the rows that are finished, in order, and shows the previews that
  // are ready, without waiting.
  void Collect();
  // Waits for every row in flight and writes it. Afterwards the job's row
  // buffers hold the current row and the engine row the last row written,
  // as after the same rows on one thread.
  void Drain();

  // Output row number of the last row written, -1 before the first.
  int LastWrittenRow() const { return LastWritten_; }
  // Output rows written so far.
  std::uint64_t RowsWritten() const { return WriteSeq_; }
  // A failure a worker met (none expected: rows that can fail are separated
  // by the caller); "" when none. Taking it clears it.
  std::string TakeError();
  int Workers() const { return static_cast<int>(Threads_.size()); }

 private:
  enum class State : std::uint8_t { Free, Queued, Done };
  struct SourceSlot;
  struct OutputSlot;
  struct Task {
    std::uint8_t Kind = 0;  // 1 separate, 2 plane, 3 finish
    std::uint8_t Plane = 0;
    std::uint16_t Slot = 0;
  };

  void Work();
  // A worker of its own for the rows of one diffused plane, in order.
  void WorkPlane(int plane);
  // Waits (watching, then asleep) until row `seq` may run on plane p's own
  // worker; false when the pipeline stops.
  bool WaitForPlaneRow(int p, std::uint64_t seq);
  // Under the lock: publishes the rows own planes may run (admitted, source
  // separated, in order) and wakes their workers.
  void AdvancePlaneRows();
  // Under the lock: every plane of the output row in `slot` is halftoned;
  // its finish is queued (or kept in `keep` to run next).
  void PlanesDone(int slot, Task* keep);
  void Run(const Task& t);
  // Under the lock: what finishing `t` makes ready; one task may be handed
  // back to run next on the same thread.
  bool Complete(const Task& t, Task& next);
  bool PlaneReady(const OutputSlot& o, int p) const;
  void Push(const Task& t);
  void QueueReadyPlanes(int outputSlot, Task* keep);
  void MaybeFree(int sourceSlot);
  // Under the lock: previews and writes that are ready (the lock is let go
  // while they run).
  void Service(std::unique_lock<std::mutex>& lock);
  void WaitHost(std::unique_lock<std::mutex>& lock);
  // Under the lock: something another thread may be waiting for has changed.
  void Changed() { Epoch_.fetch_add(1, std::memory_order_release); }
  // Under the lock: lets it go and watches for a change for a little while
  // before the caller sleeps (a wake-up through the kernel costs more than
  // most waits); true when something changed. The lock is held again after.
  bool SpinForChange(std::unique_lock<std::mutex>& lock);
  int AllocateSource(std::unique_lock<std::mutex>& lock);
  void MakeCurrent(int slot, int previewRow, bool separated);
  // SeparateHere's two halves: a new slot holding the current row, and the
  // slot made current.
  std::uint8_t* const* BeginHostRow();
  void EndHostRow(int previewRow, bool separated);
  int HostSlot_ = -1;
  const std::uint8_t* ScreenCopy(const std::uint8_t* screen, std::int32_t s1, std::int32_t s2);

  TPrintEngine_Generic& Engine_;
  RowBuffers& Rows_;
  PreviewFn Preview_;
  RasterRow Layout_;                 // the engine row's layout (no buffers)
  std::int32_t* Errors_[kMaxPlanes] = {};
  LevelSet Sets_[2];
  DiffusionChain Chains_[2];         // the diffusion of Sets_[i], jitter folded in
  std::array<std::int32_t, 256> Jitter_{};
  std::vector<std::pair<const std::uint8_t*, std::unique_ptr<std::array<std::uint8_t, 65536>>>> Screens_;
  std::array<std::unique_ptr<std::array<std::uint8_t, 65536>>, 257> Mods_;
  std::uint32_t ChainMask_ = 0;      // planes whose rows follow one another (diffusion)
  std::uint32_t OwnMask_ = 0;        // of those, planes with a worker of their own
  std::atomic<std::uint64_t> PlaneRowsReady_{0};  // output rows own planes may run
  std::atomic<bool> Halt_{false};    // Stop_ for the own planes' watching
  std::condition_variable PlaneCv_[kMaxPlanes];
  bool PlaneWaiting_[kMaxPlanes] = {};
  bool HandsPlanes_ = false;

  std::vector<std::unique_ptr<SourceSlot>> Sources_;
  std::vector<std::unique_ptr<OutputSlot>> Outputs_;
  std::vector<Task> Ready_;          // ring of ready tasks
  std::size_t ReadyHead_ = 0, ReadyCount_ = 0;

  mutable std::mutex Mutex_;
  std::atomic<std::uint64_t> Epoch_{0};  // counts the changes of Changed()
  int SpinMicros_ = 0;
  std::condition_variable WorkCv_, HostCv_;
  bool Stop_ = false;
  bool HostWaiting_ = false;
  int IdleWorkers_ = 0;
  int GeneralWorkers_ = 0;  // threads running Work()

  // Source rows: sequence numbers; slot of seq s is s % kPipelineRows.
  std::uint64_t SourceSeq_ = 0;      // next to allocate
  std::uint64_t PreviewSeq_ = 0;     // next whose preview is due
  int Current_ = 0;                  // slot of the current row
  int PredictedLastPreview_ = -1;
  // Output rows.
  std::uint64_t OutputSeq_ = 0;      // next to allocate
  std::uint64_t WriteSeq_ = 0;       // next to write
  std::uint64_t ChainSeq_[kMaxPlanes] = {};
  int LastWritten_ = -1;
  int LastWrittenSlot_ = -1;
  std::string Error_;

  std::vector<std::thread> Threads_;
};

}  // namespace kr
