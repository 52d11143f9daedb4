// The job lifecycle behind the job exports: preparation, output, document,
// pages, rows, cut, closing and finalising, and the library's own job drivers.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/tick_clock.h"
#include "job/plugin_instance.h"
#include "job/queue_names.h"
#include "platform/folders.h"
#include "platform/message_pump.h"
#include "platform/output_channel.h"
#include "platform/prompts.h"
#include "platform/spooler.h"
#include "separation/ink_codes.h"

namespace kr {

namespace {

std::string Describe(const std::exception& e) { return e.what(); }

}  // namespace

// Spreads the output rows evenly over the source so that the first and last rows of both meet.
// With 100 source rows and 300 output rows, row 0 gives 0, row 150 gives 99 * 150 / 299 = 49 and
// row 299 gives 99. The division rounds down, so rows repeat when enlarging and are skipped when
// reducing.
std::int32_t SourceRowFor(std::int32_t sourceHeight, std::int32_t outputHeight, std::int32_t row) {
  // A one-row output shows source row 0.
  if (outputHeight <= 1 || sourceHeight <= 1) return 0;
  // The product is formed in 64 bits because height times row can pass the 32-bit range before the
  // division brings it back.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(sourceHeight - 1) * row / (outputHeight - 1));
}

// The flag is up for the whole of PreparePrintJob, so a call that arrives while the tables are
// being built throws here instead of using a half-prepared job.
void Plugin::RefuseWhilePreparing() const {
  if (Preparing_) throw Error("A print job is being prepared: wait until its lookup tables are built");
}

// The job steps fetch the engine through here, so they need no null check of their own. The
// reference lasts only until Engine is reset, which both PreparePrintJob and FinalizePrintJob do.
TPrintEngine_Generic& Plugin::JobEngine() {
  RefuseWhilePreparing();
  if (!Engine) throw Error("No print job is prepared");
  return *Engine;
}

// The output job is looked at first, so that a job ended by the print server already shows in this
// refresh.
void Plugin::RefreshStatus() {
  WatchOutputJob();
  Status.Refresh(Job, Engine && Engine->ErrorFlag(), TickCount());
}

namespace {
// How often a running queue job is looked at.
constexpr int kJobCheckMs = 1000;
}  // namespace

void Plugin::WatchOutputJob() {
  if (!Engine || !Engine->OutputOpen() || Engine->CheckOutput(kJobCheckMs)) return;
  const std::string why = "The print server ended the job: " + DescribeJobState(Engine->OutputJob());
  // A reason already recorded for a stopped job is kept; the server's message is used only when
  // the job was still running or no reason was given.
  if (Job.Status == 0 || LastError.empty()) Fail(why);
  // Status 1 is what makes RunBitmapJob leave its row and page loops.
  Job.Status = 1;
  Job.StatusText.Assign(why);
  Status.ForceNext();
}

// Returns true on failure, with the reason passed to Fail. The order is: drop the previous job,
// record the new sizes, refuse what cannot be printed, create the engine, then build row buffers
// and ink tables.
bool Plugin::PreparePrintJob(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t outputWidth,
                             std::int32_t outputHeight, std::int32_t colourMode, const std::string& jobName) {
  if (Preparing_) {
    Fail("A print job is being prepared: wait until its lookup tables are built");
    return true;
  }
  // The destructor lowers the flag on every way out, the early returns included; a flag left up
  // would block all later job calls.
  struct PreparingScope {
    bool& Flag;
    explicit PreparingScope(bool& f) : Flag(f) { Flag = true; }
    ~PreparingScope() { Flag = false; }
  } preparing(Preparing_);
  try {
    ResetJobStatus(Job, Settings, TickCount());
  } catch (...) {
  }
  try {
    // The row pipeline holds a reference to the engine, so it has to end before the engine is
    // destroyed.
    StopRows();
    Engine.reset();
    Job.JobName.Assign(jobName);
    Job.ColourMode = colourMode;
    Job.SourceWidth = sourceWidth;
    Job.SourceHeight = sourceHeight;
    Job.OutputWidth = outputWidth;
    Job.OutputHeight = outputHeight;
  } catch (...) {
  }
  try {
    // What the tables and the engine cannot serve is refused before anything is built.
    if (sourceWidth <= 0 || sourceHeight <= 0)
      throw Error("The source size " + std::to_string(sourceWidth) + " x " + std::to_string(sourceHeight) +
                  " is not printable");
    if (outputWidth <= 0 || outputHeight <= 0)
      throw Error("The output size " + std::to_string(outputWidth) + " x " + std::to_string(outputHeight) +
                  " is not printable");
    if (Job.XResolution <= 0 || Job.YResolution <= 0)
      throw Error("The resolution " + std::to_string(Job.XResolution) + " x " + std::to_string(Job.YResolution) +
                  " dpi is not printable");
    if (!(colourMode == 0 || colourMode == 1 || colourMode == 2 || colourMode == 5))
      throw Error("Colour mode " + std::to_string(colourMode) +
                  " cannot be printed (RGB 0 and 1, L*a*b* 2 and ink codes 5 can)");
    if (Job.PlaneCount != 4 && Job.PlaneCount != 6 && Job.PlaneCount != 8)
      throw Error("The ink set " + std::to_string(Job.InkSet) + " has no ink tables");
    // A profile that is there but cannot separate would print no ink at all: refuse it,
    // saying which file and what to do. A missing one keeps the no-profile warning.
    if (colourMode != 5 && !Flags.UseDefaultProfile && Settings.GmaData.Method != 2) {
      const std::string profile = Settings.ProfileName.Str();
      struct stat st {};
      // Only a file that exists is examined; an empty name or a failed stat passes without an
      // error.
      if (!profile.empty() && ::stat(profile.c_str(), &st) == 0) {
        if (const std::string why = ProfileProblem(CompleteProfileName(profile)); !why.empty()) throw Error(why);
      }
    }
  } catch (const std::exception& e) {
    Fail(Describe(e));
    return true;
  }
  try {
    Engine = Engines.CreateEngine(Halftone, Channels);
  } catch (const std::exception& e) {
    Engine.reset();
    Fail(Describe(e));
    return true;
  }
  try {
    RegistryStore reg = Registry();
    PrepareEngine(*Engine, EngineJobSettings::FromJobStatus(Job, SystemFolder(reg, "DataDir")));
    PrepareRowBuffers(Rows, sourceWidth, sourceHeight, Job.PlaneCount);
    ColourContext cc = Colours();
    NullTableProgress silent;
    InkTableBuild build{Settings, WorkingGcr, cc, Transform, Flags,
                        TableProgressDisplay ? *TableProgressDisplay : static_cast<TableProgress&>(silent)};
    BuildInkTables(Tables, build, colourMode, Job.PlaneCount);
    // Made anew for each job because it is built from the GCR and curves in force now; the row
    // functions create one themselves only when none is there.
    RowInks_ = std::make_unique<InkGenerator>(WorkingGcr, Transform.Curves);
    return false;
  } catch (const std::exception& e) {
    Fail(Describe(e));
    return true;
  }
}

// Returns 0 once the output is open and 1 on failure, after the user has seen the message. It can
// be called again after a failure, as RunBitmapJob does until it succeeds or the user gives up.
std::int32_t Plugin::OpenPrinter() {
  TPrintEngine_Generic& e = JobEngine();
  StopRows();  // opened again: the rows in flight belong to the output being replaced
  LastOutputJob = {};
  // A queue chosen in the settings dialog is kept by name beside the saved
  // block: when the job's index is the saved one and the queues have moved
  // since, the job goes to the queue of that name, never to whichever queue
  // now has the index; a queue that is gone is an error.
  if (Job.OutputFile.Str().empty() && Job.PrinterIndex >= 0 && Job.PrinterIndex == SavedPrinterIndex()) {
    if (const std::string saved = SavedQueueName(); !saved.empty()) {
      const std::vector<std::string> queues = PrinterList();
      // An empty queue list gives nothing to compare the saved name with, so the job keeps its
      // index and the attempt to open the output decides.
      const QueueResolution r = queues.empty() ? QueueResolution{Job.PrinterIndex, {}, false}
                                               : ResolveQueue(Job.PrinterIndex, saved, queues);
      if (r.Gone) {
        Fail("Cant Open Printer!\n\n" + r.Warning);
        GetPrompts().Message("Cant Open Printer!\n\n" + r.Warning, MessageKind::Error, Buttons::Ok, Answer::Ok);
        return 1;
      }
      Job.PrinterIndex = r.Index;
    }
  }
  if (e.OpenOutput(Job.PrinterIndex, Job.JobName.Str(), Job.OutputFile.Str())) {
    Status.Open(Job, PreviewGeometry{Rows.PreviewWidth, Rows.PreviewHeight, Rows.InkCount}, TickCount());
    return 0;
  }
  const std::string why = e.OutputErrorText();
  Status.ForceNext();
  RefreshStatus();
  Fail("Cant Open Printer!\n\n" + why);
  GetPrompts().Message("Cant Open Printer!\n\n" + why, MessageKind::Error, Buttons::Ok, Answer::Ok);
  return 1;
}

// Returns the engine's error flag, so true means failure. Setting PagesStarted to zero lets
// ClosePrinter recognise a document that ended before its first page.
bool Plugin::StartDoc(const std::string& documentName) {
  TPrintEngine_Generic& e = JobEngine();
  DrainRows();
  Job.JobName.Assign(documentName);
  Job.StatusText.Assign(kStatusHeader);
  Job.PagesStarted = 0;
  e.StartJob();
  return e.ErrorFlag();
}

std::int32_t Plugin::StartPage(std::int32_t page) {
  TPrintEngine_Generic& e = JobEngine();
  DrainRows();  // the last page's previews are shown before the picture is cleared
  Job.StartTime = TickCount();
  Job.PageNumber = page;
  Job.StatusText.Assign(kStatusPrinting);
  Job.PagesStarted += 1;
  // ClosePrinter compares this count with the output height to find a page that was cut short, so
  // it has to start from zero on each page.
  RowsOnPage_ = 0;
  if (Status.Display()) Status.Display()->ClearPreview();
  e.SetScreenAngles(Job.ScreenAngles);
  e.StartPage();
  return 0;
}

// Used when a row is separated inside the call. The preview has fewer rows to show than the job
// may print, so a row that falls on the preview row shown last is skipped.
void Plugin::PreviewAfterSeparation() {
  const RasterRow* row = Engine ? Engine->Row() : nullptr;
  // The engine's row still carries the number of the last row output, because a new number is set
  // only when the separated row is printed.
  const int current = row ? row->RowNumber : 0;
  const int r = PreviewRowFor(Rows, current, Job.OutputHeight);
  if (r != Rows.LastPreviewRow && UpdatePreviewRow(Rows, Transform.Curves, r) && Status.Display())
    Status.Display()->PreviewRow(Rows, r);
}

// Creates the threaded pipeline on first need and returns null when rows are to be run inside each
// call. The decision is made once per output: PipelineTried_ stops further attempts until StopRows
// clears it. Before the output is open nothing is decided, so a later call can still create the
// pipeline.
RowPipeline* Plugin::RowPipe() {
  if (Pipeline_) return Pipeline_.get();
  if (PipelineTried_ || !Engine || !Engine->OutputOpen() || !Engine->Row()) return nullptr;
  PipelineTried_ = true;
  bool asked = false;
  const int threads = JobThreadCount(&asked);
  // One thread, or a row narrower than PipelineMinWidth, keeps the work inside the call.
  if (threads <= 1 || Engine->Row()->Width < PipelineMinWidth) return nullptr;
  try {
    Pipeline_ = std::make_unique<RowPipeline>(
        *Engine, Rows, threads,
        [this](const std::uint8_t* const* planes, int r) {
          if (UpdatePreviewRowFrom(Rows, planes, Transform.Curves, r) && Status.Display())
            Status.Display()->PreviewRow(Rows, r);
        },
        !asked);
  } catch (const std::exception&) {
    Pipeline_.reset();  // no threads to be had: the rows run inside each call
  }
  return Pipeline_.get();
}

void Plugin::RowsWritten() {
  // The figures follow the rows written: the current row is the last one out,
  // bytes sent what the output accepted up to it.
  if (!Pipeline_ || !Engine || Pipeline_->RowsWritten() == RowsCounted_) return;
  // Remembering the count lets the next call return at once when no further row has been written.
  RowsCounted_ = Pipeline_->RowsWritten();
  Job.CurrentRow = Pipeline_->LastWrittenRow();
  Job.BytesSent = Engine->BytesSent32();
}

// Writes the rows in flight and reports what went wrong with them. Steps that write to the output
// or end the page call it first, so that their data follows the rows already handed over.
void Plugin::DrainRows() {
  if (!Pipeline_ || !Engine) return;
  // Noted before the drain so that only an error raised by these rows is reported; one that was
  // already standing is not announced again.
  const bool before = Engine->ErrorFlag();
  Pipeline_->Drain();
  RowsWritten();
  std::string why = Pipeline_->TakeError();
  if (Engine->ErrorFlag() && !before) {
    Status.ForceNext();
    Job.StatusText.Assign(kStatusPrintError);
    const std::string text = Engine->OutputErrorText();
    // The pipeline's own reason comes first, then the engine's text, then the general print error.
    if (why.empty()) why = text.empty() ? std::string(kStatusPrintError) : text;
  }
  if (!why.empty()) Fail(why);
}

// Ends the pipeline and lets the next RowPipe call decide afresh. Errors thrown by the drain are
// swallowed because the callers are replacing or closing the job and must get through. It has to
// run before the engine, row buffers or tables go away.
void Plugin::StopRows() {
  try {
    DrainRows();
  } catch (...) {
  }
  Pipeline_.reset();
  PipelineTried_ = false;
  RowsCounted_ = 0;
}

// Works in two steps told apart by the row number. A negative row separates the four channels into
// ink planes; a row of 0 or more outputs the planes separated last as that output row and does not
// read the channels. One source row can thus be separated once and output several times. Returns
// true when the host should stop.
bool Plugin::PrintRow(const std::uint8_t* ch1, const std::uint8_t* ch2, const std::uint8_t* ch3,
                      const std::uint8_t* ch4, std::int32_t length, std::int32_t row) {
  if (DebugPrintMode == 1) return false;
  // Counts rows asked for, before they are output: row 499 makes it 500. ClosePrinter takes a page
  // as whole when this reaches the output height.
  if (row >= 0) RowsOnPage_ = row + 1;
  try {
    RefuseWhilePreparing();
    // Debug mode 2 separates inside each call, where the buffers can be seen.
    if (DebugPrintMode == 2) DrainRows();
    RowPipeline* pipe = DebugPrintMode == 2 ? nullptr : RowPipe();
    if (!pipe) return PrintRowHere(ch1, ch2, ch3, ch4, length, row);
    if (row < 0) {
      if (!RowInks_) RowInks_ = std::make_unique<InkGenerator>(WorkingGcr, Transform.Curves);
      const RasterRow* er = Engine->Row();
      // The preview row is worked out here and handed over with the data, since the engine's row
      // may have moved on by the time a thread reaches it.
      const int preview = PreviewRowFor(Rows, er ? er->RowNumber : 0, Job.OutputHeight);
      pipe->Separate(Tables, *RowInks_, Job.ColourMode, ch1, ch2, ch3, ch4, length, preview);
      pipe->Collect();
      RowsWritten();
      return false;
    }
    if (DebugPrintMode == 2) return false;
    TPrintEngine_Generic& e = JobEngine();
    RasterRow* r = e.Row();
    if (!r) throw Error("The print engine has no row");
    // The direction turns over with every output row, so consecutive rows carry opposite signs. It
    // and the number must be set before the row is passed on for output.
    r->Direction = -r->Direction;
    r->RowNumber = row;
    pipe->Output();
    pipe->Collect();
    RowsWritten();
    bool stop = false;
    // The pipeline's error and the engine's error flag are separate sources, so both are checked;
    // either one stops the job.
    if (const std::string why = pipe->TakeError(); !why.empty()) {
      Fail(why);
      stop = true;
    }
    if (ReportOutputError(e)) stop = true;
    RefreshStatusAfterRow();
    return stop;
  } catch (const std::exception& ex) {
    Fail(Describe(ex));
    return true;
  }
}

// An output error of the engine: status text, Plugin_LastError; true when there was one.
bool Plugin::ReportOutputError(TPrintEngine_Generic& e) {
  if (!e.ErrorFlag()) return false;
  Status.ForceNext();
  Job.StatusText.Assign(kStatusPrintError);
  const std::string why = e.OutputErrorText();
  // The host always gets a reason, even when the engine has no text for its error.
  Fail(why.empty() ? std::string(kStatusPrintError) : why);
  return true;
}

// The status refresh after a row never fails the row.
void Plugin::RefreshStatusAfterRow() {
  try {
    RefreshStatus();
  } catch (...) {
  }
}

// The same two steps as PrintRow, carried out entirely inside the call. The row is finished on
// return, so the current row and bytes sent are updated directly instead of through RowsWritten.
bool Plugin::PrintRowHere(const std::uint8_t* ch1, const std::uint8_t* ch2, const std::uint8_t* ch3,
                          const std::uint8_t* ch4, std::int32_t length, std::int32_t row) {
  try {
    if (row < 0) {
      if (!RowInks_) RowInks_ = std::make_unique<InkGenerator>(WorkingGcr, Transform.Curves);
      SeparateRow(Rows, Tables, *RowInks_, Job.ColourMode, ch1, ch2, ch3, ch4, length);
      PreviewAfterSeparation();
      return false;
    }
    // Debug mode 2 ends here: rows are separated and previewed but never sent to the engine.
    if (DebugPrintMode == 2) return false;
    TPrintEngine_Generic& e = JobEngine();
    RasterRow* r = e.Row();
    if (!r) throw Error("The print engine has no row");
    Job.CurrentRow = row;
    // Separation leaves its result in Rows; the engine prints from its own planes, so they are
    // filled before PrintRow.
    HandRowToEngine(Rows, r->Planes, r->PlaneCount, r->Width);
    r->Direction = -r->Direction;
    r->RowNumber = row;
    e.PrintRow(*r);
    Job.BytesSent = e.BytesSent32();
    bool stop = false;
    if (ReportOutputError(e)) stop = true;
    RefreshStatusAfterRow();
    return stop;
  } catch (const std::exception& ex) {
    Fail(Describe(ex));
    return true;
  }
}

// Everything that writes to the output, or ends the page, first writes the
// rows still in flight.
void Plugin::EndPage() {
  // The engine is fetched before the drain, so a call without a prepared job throws before
  // anything else happens.
  TPrintEngine_Generic& e = JobEngine();
  DrainRows();
  e.EndPage();
}
void Plugin::StartCut() {
  TPrintEngine_Generic& e = JobEngine();
  DrainRows();
  e.StartCut();
}
void Plugin::PrintVector(std::int32_t flags, double first, double second) {
  TPrintEngine_Generic& e = JobEngine();
  DrainRows();
  e.PrintVector(flags, static_cast<float>(first), static_cast<float>(second));
}
void Plugin::EndCut() {
  TPrintEngine_Generic& e = JobEngine();
  DrainRows();
  e.EndCut();
}

// Ends the document but leaves the output open; ClosePrinter closes or cancels it.
void Plugin::EndDoc() {
  TPrintEngine_Generic& e = JobEngine();
  DrainRows();
  Job.StatusText.Assign(kStatusFooter);
  e.EndJob();
}

void Plugin::ClosePrinter() {
  RefuseWhilePreparing();
  // The rows still in flight are written and the job's threads end here.
  StopRows();
  // Rows missing from the last page without an abort (the host's source
  // failed, or it stopped on its own): a queue job is cancelled rather than
  // printed cut short as if it were whole. A file keeps its ended stream.
  const bool cutShort = Engine && Engine->OutputOpen() && DebugPrintMode == 0 && Job.Status == 0 &&
                        (Job.PagesStarted == 0 || RowsOnPage_ < Job.OutputHeight);
  // Set only after cutShort has been worked out, because that test needs the status the job ended
  // with.
  Job.Status = 1;
  Job.StatusText.Assign(kStatusFinalizing);
  Status.ForceNext();
  std::exception_ptr failure;
  try {
    RefreshStatus();
  } catch (...) {
    // Held back until the output and the status are closed, then thrown again at the end, so a
    // failing refresh cannot leave the output open.
    failure = std::current_exception();
  }
  if (Engine) {
    // As in DrainRows, only an error that closing itself raises is reported below.
    const bool before = Engine->ErrorFlag();
    const bool toQueue = Engine->OutputJob().State != OutputJobState::Phase::None;
    // With 300 of 400 rows on the last page, a queue job is cancelled here and the message names
    // both figures. Output without a queue job takes the other branch and is closed normally.
    if (cutShort && toQueue) {
      Engine->CancelOutput();
      // RowsOnPage_ is reset only by StartPage, so without a page it may still hold an earlier
      // job's count.
      const int rows = Job.PagesStarted == 0 ? 0 : RowsOnPage_;
      // A reason already given (a row that failed) stays the one reported.
      if (LastError.empty())
        Fail("The print job was cancelled: it ended after " + std::to_string(rows) + " of " +
             std::to_string(Job.OutputHeight) + " rows");
    } else {
      Engine->CloseOutput();
      // Finishing the document can fail too (a full disk at the last flush, a
      // job the print server cancelled or aborted).
      if (Engine->ErrorFlag() && !before) {
        const std::string why = Engine->OutputErrorText();
        Fail(why.empty() ? std::string("The print output could not be finished") : why);
      }
    }
    // Copied out of the engine because FinalizePrintJob destroys it, while the outcome is still
    // wanted afterwards.
    LastOutputJob = Engine->OutputJob();
    // The status line ends with what became of a queue job.
    if (LastOutputJob.JobId > 0) Job.StatusText.Assign(DescribeJobState(LastOutputJob));
  }
  Status.Close();
  if (failure) std::rethrow_exception(failure);
}

// Releases what PreparePrintJob built, after the pipeline that uses it has ended. Each release has
// its own try block, so one that fails does not keep the others from running.
void Plugin::FinalizePrintJob() {
  RefuseWhilePreparing();
  StopRows();
  try {
    FreeInkTables(Tables);
  } catch (...) {
  }
  try {
    FreeRowBuffers(Rows);
  } catch (...) {
  }
  try {
    // The dot count has to be read before the engine that holds it is destroyed.
    if (Engine) LastInkDots = Engine->InkedDots();
    Engine.reset();
  } catch (...) {
  }
}

// Returns true when the job is to be given up, despite the name: any answer other than Retry
// counts as abort.
bool Plugin::AskContinue() {
  return GetPrompts().Message(kAskContinueText, MessageKind::Confirmation, Buttons::AbortRetry, Answer::Abort) !=
         Answer::Retry;
}

// Runs a whole job from preparation to clean-up. feedRow gets the source row, whether it differs
// from the row before, and the output row, and returns true on an error. After an error the user
// chooses between giving up and going on. The result is that of the last step that set it, so an
// error the user passed over is replaced by a later success.
template <typename RowFn>
bool Plugin::RunBitmapJob(std::int32_t w, std::int32_t h, std::int32_t dpiX, std::int32_t dpiY,
                          std::int32_t colourMode, const std::string& jobName, const std::string& documentName,
                          double gamma, RowFn&& feedRow) {
  ResetJobStatus(Job, Settings, TickCount());
  // Both values are divisors below; a zero ends the call before anything is prepared or opened.
  if (dpiX == 0 || dpiY == 0) return false;
  // Keeps the printed size while changing resolution: 1000 pixels at 300 dpi on a 600 dpi setting
  // become 2000. The product is 64-bit so that large pictures do not overflow.
  const std::int32_t outW = static_cast<std::int32_t>(static_cast<std::int64_t>(w) * Settings.XResolution / dpiX);
  const std::int32_t outH = static_cast<std::int32_t>(static_cast<std::int64_t>(h) * Settings.YResolution / dpiY);
  bool error = false;
  std::exception_ptr failure;
  try {
    {
      ColourContext cc = Colours();
      // Loaded before the preparation, which builds the ink tables from this transform.
      LoadProfileTransform(Transform, cc, Settings.ProfileName.Str(), false, gamma);
    }
    if (PreparePrintJob(w, h, outW, outH, colourMode, jobName)) {
      error = true;
      // Giving up here goes past EndDoc, which would throw if no engine could be created.
      if (AskContinue()) goto close;
    }
    while (OpenPrinter() != 0) {
      error = true;
      if (AskContinue()) goto enddoc;
    }
    error = StartDoc(documentName);
    if (error && AskContinue()) goto enddoc;
    // Each copy is a page of its own, with the whole picture fed again.
    for (std::int32_t page = 1; page <= Job.Copies; ++page) {
      error = StartPage(page) != 0;
      if (error && AskContinue()) goto enddoc;
      // No source row is negative, so the first row of each page always counts as new and is
      // separated.
      std::int32_t previous = -1;
      for (std::int32_t r = 0; r < outH; ++r) {
        const std::int32_t s = SourceRowFor(h, outH, r);
        // With 2 source rows and 4 output rows the source rows are 0, 0, 0, 1, so only output rows
        // 0 and 3 bring a new one.
        error = feedRow(s, s != previous, r);
        previous = s;
        if (error && AskContinue()) goto enddoc;
        if (Job.Status == 1) break;
      }
      // A stopped job leaves the page loop as well, without EndPage, and goes on to EndDoc and
      // closing.
      if (Job.Status == 1) break;
      EndPage();
    }
  enddoc:
    EndDoc();
  close:;
  } catch (...) {
    failure = std::current_exception();
  }
  // Closing runs whatever happened above.
  try {
    ClosePrinter();
  } catch (...) {
    // The first failure is the one passed on; a second one from closing does not replace it.
    if (!failure) failure = std::current_exception();
  }
  FinalizePrintJob();
  if (failure) std::rethrow_exception(failure);
  return error;
}

// Expects four interleaved bytes per pixel and a stride in bytes, and splits each new source row
// into the four channel buffers PrintRow takes. The buffers outlive the row, so repeated output
// rows need no second copy.
bool Plugin::PrintBitmapJob(const std::uint8_t* bits, std::int32_t width, std::int32_t height, std::int32_t stride,
                            std::int32_t dpiX, std::int32_t dpiY, std::int32_t colourMode, const std::string& jobName,
                            const std::string& documentName, double gamma) {
  std::vector<std::uint8_t> ch[4];
  // A negative width becomes an empty buffer here and is refused later by PreparePrintJob.
  for (auto& c : ch) c.assign(static_cast<std::size_t>(width > 0 ? width : 0), 0);
  return RunBitmapJob(width, height, dpiX, dpiY, colourMode, jobName, documentName, gamma,
                      [&](std::int32_t s, bool newRow, std::int32_t r) {
                        if (newRow) {
                          const std::uint8_t* p = bits + static_cast<std::ptrdiff_t>(s) * stride;
                          for (std::int32_t x = 0; x < width; ++x, p += 4) {
                            ch[0][x] = p[0];
                            ch[1][x] = p[1];
                            ch[2][x] = p[2];
                            ch[3][x] = p[3];
                          }
                          // An error in separation returns at once, so the row is not output with
                          // planes left from an earlier one.
                          if (PrintRow(ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), width, -1)) return true;
                        }
                        return PrintRow(ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), width, r);
                      });
}

void Plugin::SeparateSwatchRow(const std::uint8_t* rowA, const std::uint8_t* rowB, std::int32_t length) {
  std::uint8_t* planes[8] = {};
  for (int p = 0; p < Rows.InkCount && p < 8; ++p) planes[p] = Rows.InkPlanes[p].data();
  SeparateSwatchRowInto(planes, rowA, rowB, length);
}

// Computes the inks straight from two rows of three bytes per pixel, giving six input values for
// each pixel. Pixels beyond the prepared row width are ignored.
void Plugin::SeparateSwatchRowInto(std::uint8_t* const* out, const std::uint8_t* rowA, const std::uint8_t* rowB,
                                   std::int32_t length) {
  if (!RowInks_) RowInks_ = std::make_unique<InkGenerator>(WorkingGcr, Transform.Curves);
  const int n = std::min(length, static_cast<std::int32_t>(Rows.Width));
  const int planes = Rows.InkCount;
  for (int x = 0; x < n; ++x) {
    const std::uint8_t* a = rowA + 3 * x;
    const std::uint8_t* b = rowB + 3 * x;
    const auto v = RowInks_->Finish(a[0], a[1], a[2], b[0], b[1], b[2]);
    const int used = planes == 4 || planes == 6 || planes == 8 ? planes : 0;
    // A plane count without an ink layout, anything but 4, 6 or 8, fills its planes with 255
    // instead of reading values.
    for (int p = 0; p < planes; ++p) out[p][x] = p < used ? v[p] : 255;
  }
}

// Follows PrintRow's two steps, but separates from the row pair instead of four channels. Output
// rows go through PrintRow itself.
bool Plugin::SwatchRow(const std::uint8_t* rowA, const std::uint8_t* rowB, std::int32_t length, std::int32_t row) {
  if (DebugPrintMode == 1) return false;
  if (row >= 0) {
    // Placeholder channels: PrintRow does not read them when the row number is 0 or more.
    static const std::uint8_t kNone[1] = {0};
    return PrintRow(kNone, kNone, kNone, kNone, 0, row);
  }
  try {
    if (RowPipeline* pipe = RowPipe()) {
      const RasterRow* er = Engine->Row();
      const int preview = PreviewRowFor(Rows, er ? er->RowNumber : 0, Job.OutputHeight);
      pipe->SeparateHere([&](std::uint8_t* const* planes) { SeparateSwatchRowInto(planes, rowA, rowB, length); },
                         preview);
      return false;
    }
    SeparateSwatchRow(rowA, rowB, length);
    PreviewAfterSeparation();
    return false;
  } catch (const std::exception& e) {
    Fail(Describe(e));
    return true;
  }
}

// Both pictures share one size and stride and are read in step. Colour mode 5 passes them as ink
// codes, so the preparation skips the profile check.
bool Plugin::PrintSwatchJob(const std::uint8_t* a, const std::uint8_t* b, std::int32_t width, std::int32_t height,
                            std::int32_t stride, std::int32_t dpiX, std::int32_t dpiY, const std::string& jobName,
                            const std::string& documentName) {
  return RunBitmapJob(width, height, dpiX, dpiY, 5, jobName, documentName, 0,
                      [&](std::int32_t s, bool newRow, std::int32_t r) {
                        const std::uint8_t* ra = a + static_cast<std::ptrdiff_t>(s) * stride;
                        const std::uint8_t* rb = b + static_cast<std::ptrdiff_t>(s) * stride;
                        if (newRow && SwatchRow(ra, rb, width, -1)) return true;
                        return SwatchRow(ra, rb, width, r);
                      });
}

// Arguments that cannot be printed throw, while an exception from the job itself is recorded
// through Fail and returned as true.
bool Plugin::RipBitmap(const KRBitmap* bitmap, std::int32_t colourMode, const std::int32_t* resolution,
                       std::int32_t applyGma, const std::string& jobName, const std::string& documentName) {
  if (!bitmap || !bitmap->Bits || bitmap->Width <= 0 || bitmap->Height <= 0 || !resolution)
    throw Error("No bitmap to print");
  if (bitmap->BitsPerPixel != 24 && bitmap->BitsPerPixel != 32)
    throw Error("Bitmaps of " + std::to_string(bitmap->BitsPerPixel) + " bits per pixel cannot be printed");
  // A 32-bit copy; the host keeps its own bitmap.
  const std::int32_t w = bitmap->Width, h = bitmap->Height, bpp = bitmap->BitsPerPixel / 8;
  // A 24-bit row of 100 pixels needs a stride of at least 300 bytes. Negative strides are refused
  // by the same test.
  if (bitmap->Stride < w * bpp) throw Error("The bitmap's rows are shorter than its width");
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(w) * h * 4);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = bitmap->Bits + static_cast<std::ptrdiff_t>(y) * bitmap->Stride;
    std::uint8_t* dst = copy.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::int32_t x = 0; x < w; ++x) {
      dst[4 * x] = src[bpp * x];
      dst[4 * x + 1] = src[bpp * x + 1];
      dst[4 * x + 2] = src[bpp * x + 2];
      // Three-byte pixels have no fourth value, so that channel is set to 0.
      dst[4 * x + 3] = bpp == 4 ? src[bpp * x + 3] : 0;
    }
  }
  const std::uint8_t kept = Settings.GmaData.Disabled;
  // Only the lowest bit of applyGma counts, and it is inverted: 1 gives Disabled 0, while 0 and 2
  // give 1. The previous setting is put back after the job.
  Settings.GmaData.Disabled = static_cast<std::uint8_t>((applyGma & 1) ^ 1);
  bool result;
  try {
    result = PrintBitmapJob(copy.data(), w, h, w * 4, resolution[0], resolution[1], colourMode, jobName,
                            documentName, 0);
  } catch (const std::exception& e) {
    // The job ended with an error.
    Fail(Describe(e));
    result = true;
  }
  Settings.GmaData.Disabled = kept;
  return result;
}

bool Plugin::SpoolPrintJob(const std::string& file) {
  LastOutputJob = {};
  // The spool-file window where the host has one, else the terminal line.
  std::unique_ptr<SpoolProgress> progress =
      SpoolProgressFactory ? SpoolProgressFactory() : std::make_unique<TerminalSpoolProgress>();
  SpoolOutcome outcome;
  const bool sent = SpoolFile(file, Settings.PrinterIndex, *progress, &outcome);
  // The job state is taken over whether or not the file was sent, so the host can ask what became
  // of a failed one.
  LastOutputJob = outcome.Job;
  if (!outcome.Error.empty()) Fail(outcome.Error);
  return sent;
}

}  // namespace kr
