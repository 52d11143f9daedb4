#include "job/row_pipeline.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "separation/ink_generation.h"
#include "separation/ink_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KR_PAUSE() _mm_pause()
#else
#define KR_PAUSE() ((void)0)
#endif

namespace kr {

int JobThreadCount(bool* asked) {
  if (asked) *asked = false;
  if (const char* env = std::getenv("KESTRANE_THREADS"); env && *env) {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end && *end == '\0' && n >= 1 && n <= kMaxJobThreads) {
      if (asked) *asked = true;
      return static_cast<int>(n);
    }
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 1) online = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) online = std::min<long>(online, CPU_COUNT(&set));
  return static_cast<int>(std::clamp<long>(online, 1, kMaxJobThreads));
}

struct RowPipeline::SourceSlot {
  std::array<std::vector<std::uint8_t>, 4> In;
  std::array<std::vector<std::uint8_t>, kMaxPlanes> Planes;
  std::uint8_t* PlanePtr[kMaxPlanes] = {};
  const InkTables* Tables = nullptr;
  const InkGenerator* Gen = nullptr;
  int Mode = 0;
  int Length = 0;
  int PreviewRow = -1;
  std::uint64_t Seq = 0;
  State St = State::Free;
  int Refs = 0;             // output rows that have not taken their planes yet
  bool PreviewDue = false;  // done, preview not yet shown (or skipped)
  std::string Error;
};

struct RowPipeline::OutputSlot {
  std::array<std::vector<std::uint8_t>, kMaxPlanes> Planes;
  std::uint8_t* PlanePtr[kMaxPlanes] = {};
  std::vector<std::uint8_t> Packing, Encoded;
  std::size_t EncodedSize = 0;
  RowPlan Plan;
  std::uint64_t Seq = 0;
  int Row = 0;
  int Src = 0;
  bool SrcReady = false;
  std::atomic<int> PlanesLeft{0};  // planes not yet halftoned (own planes count down without the lock)
  std::uint32_t QueuedMask = 0;
  State St = State::Free;
};

RowPipeline::RowPipeline(TPrintEngine_Generic& engine, RowBuffers& rows, int workers, PreviewFn preview,
                         bool fitToPlanes)
    : Engine_(engine), Rows_(rows), Preview_(std::move(preview)) {
  const RasterRow* r = engine.Row();
  if (!r) throw std::runtime_error("The print engine has no row");
  Layout_.Width = r->Width;
  Layout_.PlaneCount = std::min(r->PlaneCount, kMaxPlanes);
  Layout_.PackingSize = r->PackingSize;
  for (int i = 0; i < kMaxPlanes; ++i) {
    Layout_.PlaneOrder[i] = r->PlaneOrder[i];
    Layout_.PlaneFlags[i] = r->PlaneFlags[i];
    Errors_[i] = r->Errors[i];
  }
  HalftoneContext& ctx = engine.Halftone();
  Sets_[0] = ctx.Sets[0];
  Sets_[1] = ctx.Sets[1];
  Jitter_ = ctx.Jitter;
  const bool diffusion = engine.Routine() == &DiffuseRow;
  for (int i = 0; i < Layout_.PlaneCount; ++i)
    if (diffusion && (r->PlaneFlags[i] & (kPlaneLevelSet1 | kPlaneLevelSet2)) && r->Planes[i] && r->Errors[i])
      ChainMask_ |= 1u << i;
  if (ChainMask_)
    for (int i = 0; i < 2; ++i) Chains_[i].Build(Sets_[i], Jitter_.data());
  HandsPlanes_ = HandsPlanesToEngine(rows.InkCount, rows.Width, Layout_.PlaneCount);
  // The screens a row can use: the current one and the per-plane ones.
  Screens_.reserve(2 * kMaxPlanes + 2);
  if (!diffusion) {
    if (ctx.Screen) ScreenCopy(ctx.Screen, ctx.S1, ctx.S2);
    for (const ScreenSlot& s : ctx.Slots)
      if (s.Matrix) ScreenCopy(s.Matrix->data(), s.S1, s.S2);
  }

  const std::size_t w = static_cast<std::size_t>(std::max(rows.Width, 0));
  const std::size_t wo = static_cast<std::size_t>(Layout_.Width);
  const std::size_t encoded = engine.EncodedRowCapacity(Layout_);
  for (int k = 0; k < kPipelineRows; ++k) {
    auto s = std::make_unique<SourceSlot>();
    for (auto& in : s->In) in.assign(w, 0);
    for (int p = 0; p < rows.InkCount; ++p) {
      s->Planes[p].assign(w + 8, 255);
      s->PlanePtr[p] = s->Planes[p].data();
    }
    Sources_.push_back(std::move(s));
    auto o = std::make_unique<OutputSlot>();
    for (int p = 0; p < Layout_.PlaneCount; ++p) {
      o->Planes[p].assign(wo + 8, 0);  // zero like the engine row: packing reads past the width
      o->PlanePtr[p] = o->Planes[p].data();
    }
    o->Packing.assign(static_cast<std::size_t>(std::max(Layout_.PackingSize, 1)), 0);
    o->Encoded.assign(std::max<std::size_t>(encoded, 1), 0);
    Outputs_.push_back(std::move(o));
  }
  Ready_.resize(static_cast<std::size_t>(kPipelineRows) * (kMaxPlanes + 2) + 16);

  // The row the job separated last is the current one.
  SourceSlot& first = *Sources_[0];
  for (int p = 0; p < rows.InkCount; ++p)
    std::copy(rows.InkPlanes[p].begin(), rows.InkPlanes[p].end(), first.Planes[p].begin());
  first.St = State::Done;
  first.Seq = 0;
  Current_ = 0;
  SourceSeq_ = 1;
  PreviewSeq_ = 1;
  PredictedLastPreview_ = rows.LastPreviewRow;

  workers = std::clamp(workers, 1, kMaxJobThreads);
  // With threads to spare, each diffused plane gets one of its own: its rows
  // stay on one core (with the plane's error buffer) and never wait for a
  // shared queue.
  const int chains = __builtin_popcount(ChainMask_);
  // A diffused job's own count: one owner per diffused plane and one thread
  // for the separation and packing. Measured at 4, 6 and split inks (chains,
  // chains + 1, chains + 2 threads): chains + 1 was fastest for every set.
  if (fitToPlanes && chains > 0) workers = std::min(workers, chains + 1);
  if (chains > 0 && workers > chains) OwnMask_ = ChainMask_;
  // Planes of their own run in step with each other and with the caller's
  // rows, and each waits a row's time or less: watching for the change first
  // saves a wake-up through the kernel for nearly every row (measured: a
  // quarter of the context switches at 5 and a fifth at 8 threads). Other
  // jobs wait as before, so that a screened job on every core spins nowhere.
  SpinMicros_ = OwnMask_ ? kSpinMicros : 0;
  try {
    for (int p = 0; p < kMaxPlanes; ++p)
      if (OwnMask_ & (1u << p)) {
        Threads_.emplace_back([this, p] { WorkPlane(p); });
        --workers;
      }
    GeneralWorkers_ = workers;
    for (int i = 0; i < workers; ++i) Threads_.emplace_back([this] { Work(); });
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Stop_ = true;
      Halt_.store(true, std::memory_order_release);
      Changed();
    }
    WorkCv_.notify_all();
    for (auto& cv : PlaneCv_) cv.notify_all();
    for (auto& t : Threads_) t.join();
    throw;
  }
}

RowPipeline::~RowPipeline() {
  {
    std::lock_guard<std::mutex> lock(Mutex_);
    Stop_ = true;
    Halt_.store(true, std::memory_order_release);
    Changed();
  }
  WorkCv_.notify_all();
  for (auto& cv : PlaneCv_) cv.notify_all();
  for (auto& t : Threads_) t.join();
}

const std::uint8_t* RowPipeline::ScreenCopy(const std::uint8_t* screen, std::int32_t s1, std::int32_t s2) {
  for (auto& [from, copy] : Screens_)
    if (from == screen) {
      if (!Mods_[s1]) {
        Mods_[s1] = std::make_unique<std::array<std::uint8_t, 65536>>();
        BuildModTable(*Mods_[s1], s1);
      }
      if (!Mods_[s2]) {
        Mods_[s2] = std::make_unique<std::array<std::uint8_t, 65536>>();
        BuildModTable(*Mods_[s2], s2);
      }
      return copy->data();
    }
  auto copy = std::make_unique<std::array<std::uint8_t, 65536>>();
  std::memcpy(copy->data(), screen, copy->size());
  Screens_.emplace_back(screen, std::move(copy));
  return ScreenCopy(screen, s1, s2);
}

std::string RowPipeline::TakeError() {
  std::lock_guard<std::mutex> lock(Mutex_);
  std::string e;
  e.swap(Error_);
  return e;
}

// ---------------------------------------------------------------------------
// Workers

bool RowPipeline::SpinForChange(std::unique_lock<std::mutex>& lock) {
  if (SpinMicros_ <= 0) return false;
  const std::uint64_t seen = Epoch_.load(std::memory_order_relaxed);
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(SpinMicros_);
  for (unsigned i = 1; Epoch_.load(std::memory_order_acquire) == seen; ++i) {
    KR_PAUSE();
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  lock.lock();
  // Read again under the lock: a change made while this thread waited for
  // the lock counts, or its wake-up would be lost.
  return Epoch_.load(std::memory_order_relaxed) != seen;
}

void RowPipeline::Push(const Task& t) {
  Ready_[(ReadyHead_ + ReadyCount_) % Ready_.size()] = t;
  ++ReadyCount_;
  Changed();
  // A worker that is awake takes the next ready task when it finishes its
  // own, and the caller's thread takes tasks while it waits: a sleeping worker
  // is woken only for tasks beyond those. Waking one per task cost more than
  // the tasks (each is tens of microseconds) once there were more workers
  // than planes.
  if (IdleWorkers_ > 0 && ReadyCount_ > static_cast<std::size_t>(GeneralWorkers_ - IdleWorkers_))
    WorkCv_.notify_one();
}

void RowPipeline::Work() {
  std::unique_lock<std::mutex> lock(Mutex_);
  Task t;
  bool have = false;
  while (!Stop_) {
    if (!have) {
      if (ReadyCount_ == 0) {
        if (SpinForChange(lock)) continue;
        if (Stop_ || ReadyCount_ > 0) continue;
        ++IdleWorkers_;
        WorkCv_.wait(lock);
        --IdleWorkers_;
        continue;
      }
      t = Ready_[ReadyHead_];
      ReadyHead_ = (ReadyHead_ + 1) % Ready_.size();
      --ReadyCount_;
        }
    lock.unlock();
    Run(t);
    lock.lock();
    Task next;
    have = Complete(t, next);
    if (have) t = next;
  }
}

bool RowPipeline::WaitForPlaneRow(int p, std::uint64_t seq) {
  // Watch without the lock first: the next row usually comes within a row's time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(SpinMicros_);
  for (unsigned i = 1; SpinMicros_ > 0; ++i) {
    if (Halt_.load(std::memory_order_acquire)) return false;
    if (PlaneRowsReady_.load(std::memory_order_acquire) > seq) return true;
    KR_PAUSE();
    if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  std::unique_lock<std::mutex> lock(Mutex_);
  for (;;) {
    if (Stop_) return false;
    if (PlaneRowsReady_.load(std::memory_order_acquire) > seq) return true;
    PlaneWaiting_[p] = true;
    PlaneCv_[p].wait(lock);
    PlaneWaiting_[p] = false;
  }
}

void RowPipeline::WorkPlane(int p) {
  // Rows 0, 1, 2, ... of plane p, back to back; the lock only when a row has
  // no plane left (its finish is queued) or when there is nothing to do.
  for (std::uint64_t seq = 0; WaitForPlaneRow(p, seq); ++seq) {
    const int k = static_cast<int>(seq % kPipelineRows);
    Run(Task{2, static_cast<std::uint8_t>(p), static_cast<std::uint16_t>(k)});
    if (Outputs_[k]->PlanesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(Mutex_);
      PlanesDone(k, nullptr);
    }
  }
}

void RowPipeline::AdvancePlaneRows() {
  if (!OwnMask_) return;
  std::uint64_t seq = PlaneRowsReady_.load(std::memory_order_relaxed);
  const std::uint64_t from = seq;
  // A row stays in its slot until its own planes have run, so the slot of
  // every row from `from` on still holds that row.
  while (seq < OutputSeq_) {
    const OutputSlot& o = *Outputs_[seq % kPipelineRows];
    if (o.Seq != seq || !o.SrcReady) break;
    ++seq;
  }
  if (seq == from) return;
  PlaneRowsReady_.store(seq, std::memory_order_release);
  for (int p = 0; p < kMaxPlanes; ++p)
    if ((OwnMask_ & (1u << p)) && PlaneWaiting_[p]) PlaneCv_[p].notify_one();
}

void RowPipeline::PlanesDone(int slot, Task* keep) {
  OutputSlot& o = *Outputs_[slot];
  SourceSlot& s = *Sources_[o.Src];
  --s.Refs;
  MaybeFree(o.Src);
  const Task f{3, 0, static_cast<std::uint16_t>(slot)};
  if (keep && keep->Kind == 0)
    *keep = f;
  else
    Push(f);
}

void RowPipeline::Run(const Task& t) {
  if (t.Kind == 1) {
    SourceSlot& s = *Sources_[t.Slot];
    try {
      SeparateRowInto(s.PlanePtr, Rows_.Width, Rows_.InkCount, *s.Tables, *s.Gen, s.Mode, s.In[0].data(),
                      s.In[1].data(), s.In[2].data(), s.In[3].data(), s.Length);
    } catch (const std::exception& e) {
      s.Error = e.what();
    }
    return;
  }
  OutputSlot& o = *Outputs_[t.Slot];
  const int width = Layout_.Width;
  if (t.Kind == 2) {
    const int p = t.Plane;
    const SourceSlot& src = *Sources_[o.Src];
    std::uint8_t* dst = o.PlanePtr[p];
    if (HandsPlanes_ && p < Rows_.InkCount)
      HandPlaneToEngine(src.PlanePtr[p], Rows_.Width, dst, width);
    else
      std::memset(dst, 255, static_cast<std::size_t>(width));
    for (int k = 0; k < o.Plan.Count; ++k) {
      const PlaneStep& st = o.Plan.Steps[k];
      if (st.Plane != p) continue;
      if (o.Plan.Diffusion) {
        Chains_[st.Set].Diffuse(dst, Errors_[p], o.Plan.Direction, width, st.Start);
      } else {
        ScreenPlaneArgs a;
        a.Set = &Sets_[st.Set];
        a.Jitter = Jitter_.data();
        a.Screen = st.Screen;
        a.S1 = st.S1;
        a.S2 = st.S2;
        a.Mod1 = Mods_[st.S1]->data();
        a.Mod2 = Mods_[st.S2]->data();
        a.X0 = st.X0;
        a.Y0 = st.Y0;
        a.StepA = st.StepA;
        a.StepB = st.StepB;
        a.Start = st.Start;
        ScreenPlane(a, dst, width);
      }
    }
    return;
  }
  Engine_.SplitPlanes(o.PlanePtr, Layout_.PlaneCount, width);
  o.EncodedSize = Engine_.EncodeRow(Layout_, o.PlanePtr, o.Packing.data(), o.Encoded.data());
}

bool RowPipeline::PlaneReady(const OutputSlot& o, int p) const {
  if (o.St != State::Queued || !o.SrcReady || (o.QueuedMask & (1u << p))) return false;
  return !(ChainMask_ & (1u << p)) || ChainSeq_[p] == o.Seq;
}

void RowPipeline::QueueReadyPlanes(int slot, Task* keep) {
  OutputSlot& o = *Outputs_[slot];
  for (int p = 0; p < Layout_.PlaneCount; ++p) {
    if ((OwnMask_ & (1u << p)) || !PlaneReady(o, p)) continue;  // own planes: AdvancePlaneRows
    o.QueuedMask |= 1u << p;
    const Task t{2, static_cast<std::uint8_t>(p), static_cast<std::uint16_t>(slot)};
    if (keep && keep->Kind == 0)
      *keep = t;
    else
      Push(t);
  }
}

void RowPipeline::MaybeFree(int slot) {
  SourceSlot& s = *Sources_[slot];
  if (s.St == State::Done && !s.PreviewDue && s.Refs == 0 && slot != Current_ && s.Seq < PreviewSeq_) {
    s.St = State::Free;
    Changed();
    if (HostWaiting_) HostCv_.notify_one();
  }
}

bool RowPipeline::Complete(const Task& t, Task& next) {
  next = Task{};
  if (t.Kind == 1) {
    SourceSlot& s = *Sources_[t.Slot];
    s.St = State::Done;
    for (int k = 0; k < kPipelineRows; ++k) {
      OutputSlot& o = *Outputs_[k];
      if (o.St == State::Queued && !o.SrcReady && o.Src == t.Slot) {
        o.SrcReady = true;
        QueueReadyPlanes(k, &next);
      }
    }
    AdvancePlaneRows();
    Changed();
    if (HostWaiting_) HostCv_.notify_one();
    return next.Kind != 0;
  }
  OutputSlot& o = *Outputs_[t.Slot];
  if (t.Kind == 2) {
    const int p = t.Plane;
    if (ChainMask_ & (1u << p)) {
      ChainSeq_[p] = o.Seq + 1;
      // The same plane of the next row runs next on this thread: its error
      // buffer is still in this core's cache.
      OutputSlot& n = *Outputs_[(t.Slot + 1) % kPipelineRows];
      if (n.Seq == o.Seq + 1 && PlaneReady(n, p)) {
        n.QueuedMask |= 1u << p;
        next = Task{2, static_cast<std::uint8_t>(p), static_cast<std::uint16_t>((t.Slot + 1) % kPipelineRows)};
      }
    }
    if (o.PlanesLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) PlanesDone(t.Slot, &next);
    return next.Kind != 0;
  }
  o.St = State::Done;
  Changed();
  if (HostWaiting_) HostCv_.notify_one();
  return false;
}

// ---------------------------------------------------------------------------
// The caller's side

void RowPipeline::WaitHost(std::unique_lock<std::mutex>& lock) {
  // Rather than sleep, the caller's thread takes a task itself (and what it
  // makes ready next): no wake-up to wait for, one more core at work.
  if (ReadyCount_ > 0) {
    Task t = Ready_[ReadyHead_];
    ReadyHead_ = (ReadyHead_ + 1) % Ready_.size();
    --ReadyCount_;
    for (;;) {
      lock.unlock();
      Run(t);
      lock.lock();
      Task next;
      if (!Complete(t, next)) return;
      t = next;
    }
  }
  if (SpinForChange(lock)) return;
  if (ReadyCount_ > 0) return;
  HostWaiting_ = true;
  HostCv_.wait(lock);
  HostWaiting_ = false;
}

void RowPipeline::Service(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    bool progressed = false;
    while (PreviewSeq_ < SourceSeq_) {
      const int k = static_cast<int>(PreviewSeq_ % kPipelineRows);
      SourceSlot& s = *Sources_[k];
      if (s.St != State::Done) break;
      if (!s.Error.empty()) {
        if (Error_.empty()) Error_ = s.Error;
        s.Error.clear();
      }
      if (s.PreviewDue) {
        lock.unlock();
        if (Preview_) Preview_(s.PlanePtr, s.PreviewRow);
        lock.lock();
        s.PreviewDue = false;
      }
      ++PreviewSeq_;
      MaybeFree(k);
      progressed = true;
    }
    while (WriteSeq_ < OutputSeq_) {
      const int k = static_cast<int>(WriteSeq_ % kPipelineRows);
      OutputSlot& o = *Outputs_[k];
      if (o.St != State::Done) break;
      lock.unlock();
      if (o.EncodedSize > 0) Engine_.WriteBytes(o.Encoded.data(), o.EncodedSize);
      lock.lock();
      LastWritten_ = o.Row;
      LastWrittenSlot_ = k;
      o.St = State::Free;
      ++WriteSeq_;
      progressed = true;
    }
    if (!progressed) return;
  }
}

int RowPipeline::AllocateSource(std::unique_lock<std::mutex>& lock) {
  const int k = static_cast<int>(SourceSeq_ % kPipelineRows);
  for (;;) {
    Service(lock);
    if (Sources_[k]->St == State::Free) break;
    WaitHost(lock);
  }
  SourceSlot& s = *Sources_[k];
  s.Seq = SourceSeq_++;
  s.St = State::Queued;
  s.Refs = 0;
  s.PreviewDue = false;
  s.Error.clear();
  return k;
}

void RowPipeline::MakeCurrent(int slot, int previewRow, bool separated) {
  // Under the lock.
  SourceSlot& s = *Sources_[slot];
  const int old = Current_;
  Current_ = slot;
  MaybeFree(old);
  s.PreviewRow = -1;
  if (separated && PreviewRowWanted(Rows_, PredictedLastPreview_, previewRow)) {
    s.PreviewRow = previewRow;
    s.PreviewDue = true;
    PredictedLastPreview_ = previewRow;
  }
}

void RowPipeline::Separate(const InkTables& tables, const InkGenerator& gen, int colourMode,
                           const std::uint8_t* ch1, const std::uint8_t* ch2, const std::uint8_t* ch3,
                           const std::uint8_t* ch4, int length, int previewRow) {
  const int n = std::clamp(length, 0, Rows_.Width);
  if (n < Rows_.Width || Rows_.InkCount == 0 ||
      SeparationWouldFail(tables, Rows_.Width, Rows_.InkCount, colourMode, ch4, length)) {
    SeparateHere(
        [&](std::uint8_t* const* planes) {
          SeparateRowInto(planes, Rows_.Width, Rows_.InkCount, tables, gen, colourMode, ch1, ch2, ch3, ch4,
                          length);
        },
        previewRow);
    return;
  }
  std::unique_lock<std::mutex> lock(Mutex_);
  const int k = AllocateSource(lock);
  SourceSlot& s = *Sources_[k];
  lock.unlock();
  const std::uint8_t* ch[4] = {ch1, ch2, ch3, ch4};
  for (int c = 0; c < (colourMode == 5 ? 4 : 3); ++c) std::memcpy(s.In[c].data(), ch[c], static_cast<std::size_t>(n));
  s.Tables = &tables;
  s.Gen = &gen;
  s.Mode = colourMode;
  s.Length = n;
  lock.lock();
  MakeCurrent(k, previewRow, true);
  Push(Task{1, 0, static_cast<std::uint16_t>(k)});
}

std::uint8_t* const* RowPipeline::BeginHostRow() {
  std::unique_lock<std::mutex> lock(Mutex_);
  const int k = AllocateSource(lock);
  // The new row starts as the current one, so the previous one must be done.
  while (Sources_[Current_]->St != State::Done) {
    Service(lock);
    if (Sources_[Current_]->St == State::Done) break;
    WaitHost(lock);
  }
  SourceSlot& s = *Sources_[k];
  const SourceSlot& prev = *Sources_[Current_];
  lock.unlock();
  for (int p = 0; p < Rows_.InkCount; ++p) std::copy(prev.Planes[p].begin(), prev.Planes[p].end(), s.Planes[p].begin());
  HostSlot_ = k;
  return s.PlanePtr;
}

void RowPipeline::EndHostRow(int previewRow, bool separated) {
  std::lock_guard<std::mutex> lock(Mutex_);
  Sources_[HostSlot_]->St = State::Done;
  MakeCurrent(HostSlot_, previewRow, separated);
  HostSlot_ = -1;
}

void RowPipeline::Output() {
  const RasterRow* r = Engine_.Row();
  std::unique_lock<std::mutex> lock(Mutex_);
  const int k = static_cast<int>(OutputSeq_ % kPipelineRows);
  for (;;) {
    Service(lock);
    if (Outputs_[k]->St == State::Free) break;
    WaitHost(lock);
  }
  OutputSlot& o = *Outputs_[k];
  lock.unlock();
  // The plan draws the row's random numbers here, in the engine's order.
  Engine_.PlanRow(*Engine_.Row(), o.Plan);
  if (!o.Plan.Diffusion)
    for (int i = 0; i < o.Plan.Count; ++i) {
      PlaneStep& st = o.Plan.Steps[i];
      st.Screen = ScreenCopy(st.Screen, st.S1, st.S2);
    }
  o.Row = r->RowNumber;
  lock.lock();
  o.Seq = OutputSeq_++;
  o.Src = Current_;
  o.SrcReady = Sources_[Current_]->St == State::Done;
  o.PlanesLeft.store(Layout_.PlaneCount, std::memory_order_relaxed);
  o.QueuedMask = 0;
  o.EncodedSize = 0;
  o.St = State::Queued;
  ++Sources_[Current_]->Refs;
  if (Layout_.PlaneCount == 0) {
    --Sources_[Current_]->Refs;
    Push(Task{3, 0, static_cast<std::uint16_t>(k)});
    return;
  }
  QueueReadyPlanes(k, nullptr);
  AdvancePlaneRows();
}

void RowPipeline::Collect() {
  std::unique_lock<std::mutex> lock(Mutex_);
  Service(lock);
}

void RowPipeline::Drain() {
  std::unique_lock<std::mutex> lock(Mutex_);
  for (;;) {
    Service(lock);
    if (WriteSeq_ == OutputSeq_ && PreviewSeq_ == SourceSeq_) break;
    WaitHost(lock);
  }
  // Everything is written: no worker holds a slot.
  const SourceSlot& cur = *Sources_[Current_];
  for (int p = 0; p < Rows_.InkCount; ++p) std::copy(cur.Planes[p].begin(), cur.Planes[p].end(), Rows_.InkPlanes[p].begin());
  Rows_.LastPreviewRow = PredictedLastPreview_;
  if (LastWrittenSlot_ >= 0) {
    RasterRow* r = Engine_.Row();
    const OutputSlot& o = *Outputs_[LastWrittenSlot_];
    for (int p = 0; p < Layout_.PlaneCount; ++p)
      if (r->Planes[p]) std::copy(o.Planes[p].begin(), o.Planes[p].end(), r->Planes[p]);
    LastWrittenSlot_ = -1;
  }
}

}  // namespace kr
