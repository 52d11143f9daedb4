// The one plug-in instance: every piece of process-wide state, created when the
// library loads (in dependency order) and destroyed when it unloads. The exports
// reach everything through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "colour/monitor_settings.h"
#include "engine/cj70_engine.h"
#include "engine/halftone.h"
#include "job/host_link.h"
#include "job/row_pipeline.h"
#include "job/status_model.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "preview/preview.h"
#include "records/gcr_record.h"
#include "records/gma_record.h"
#include "records/job_status.h"
#include "records/settings_block.h"
#include "separation/ink_generation.h"
#include "separation/ink_tables.h"
#include "separation/profile_transform.h"
#include "separation/row_separation.h"
#include "separation/table_progress.h"

namespace kr {

// Value name of the settings block in the registry key.
inline constexpr const char* kSettingsValueName = "Roland_CJ70";
// The private profile file written at initialisation.
inline constexpr const char* kLogFileName = "KESTRANERIPLOG.INI";

// The source row that output row `row` shows: (h - 1) × row div (outputHeight - 1);
// row 0 when either height is 1.
std::int32_t SourceRowFor(std::int32_t sourceHeight, std::int32_t outputHeight, std::int32_t row);

class Plugin {
 public:
  Plugin();
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // --- State, in start-up order ---------------------------------------------
  HalftoneContext Halftone;              // with the built-in screen
  EngineRegistry Engines;                // the device engine class
  ColourSpaceState Colour;               // conversions and viewing conditions
  GmaState Gma;                          // CurrentGma, LcMapEnabled
  GamutState Gamut{Colour};              // the three boundaries, CurrentProfilePath
  PreviewState Preview;                  // the soft proof's picture and palette
  SettingsBlock Settings{};              // all zero until Initialize_Plugin
  JobStatus Job{};
  GcrRecord WorkingGcr = StartupWorkingGcr();
  HostLink Host;
  ProfileTransform Transform;
  SeparationFlags Flags;
  InkTables Tables;
  RowBuffers Rows;
  std::unique_ptr<TPrintEngine_Generic> Engine;  // the job engine, or none
  // The monitor in use for the soft proof and the user's "Monitors.ini".
  MonitorSettings CurrentMonitor;
  std::string MonitorsIniPath;
  // Colours of the preview palette that the monitor settings ask for
  // (PaletteLevel limited to 500..2000); the next preview picture uses them.
  std::int32_t MonitorPaletteColours = 1000;
  std::int32_t DebugPrintMode = 0;       // 1: rows ignored; 2: rows separated, nothing printed
  StatusRefresher Status;
  // Where jobs write (empty: a CUPS queue or the output file, as Open decides).
  OutputChannelFactory Channels;
  // Shows table-building progress and the job status (terminal by default).
  std::unique_ptr<TableProgress> TableProgressDisplay;
  std::unique_ptr<StatusDisplay> StatusDisplayImpl;
  // Makes what a transfer of a print file shows (the terminal line when unset).
  std::unique_ptr<SpoolProgress> (*SpoolProgressFactory)() = nullptr;
  // Address of the profile-loading operation, logged at initialisation.
  const void* ProfileLoaderAddress = nullptr;

  // The colour state, with the preview palette refreshed after every change of
  // CurrentGma.
  ColourContext Colours();

  // --- Registry and settings store ------------------------------------------
  // The store is opened afresh for every access, so changes by others are seen.
  RegistryStore Registry() const { return RegistryStore(); }
  // Reads the stored block (at most 2240 bytes); completes a bare profile name;
  // true when exactly 2240 bytes were read.
  bool LoadSettingsBlock();
  // Writes the whole block; throws IoError naming the file on failure.
  void SaveSettingsBlock();

  // --- Settings -------------------------------------------------------------
  void InitializePlugin();
  void FinalizePlugin();
  void ResetSettings();
  // Fills `record` from the current profile's section for `intent`, then refreshes.
  void SelectGmaByIntent(GmaRecord& record, int intent);
  // Copies `size` bytes over the block unless the result is not this driver's.
  void SetPluginData(const std::uint8_t* data, std::int32_t size);
  // One setting as text; false when the text does not convert (nothing changes).
  bool SetPluginDatatype(std::int32_t code, std::string_view value);
  std::string GetPluginDatatype(std::int32_t code) const;
  // ResetJobStatus, then the 944 exchanged bytes.
  void GetPluginSettings(std::uint8_t* out);

  // --- Monitor --------------------------------------------------------------
  // Sets the monitor model and the palette colour count from CurrentMonitor.
  // Throws Error, changing nothing, when the model refuses the settings.
  void ApplyMonitorSettings();

  // --- Profile --------------------------------------------------------------
  void LoadProfile();  // the job profile without its table, then the job GMA
  void FreeProfile();

  // --- Preview ------------------------------------------------------------
  // Set_Plugin_Preview: discards the preview, then makes one of `bitmap` (none
  // and an unusable bitmap throw Error, leaving none).
  void SetPluginPreview(const KRBitmap* bitmap);
  // Get_GMA_Data request 2: with a preview, the job's GMA record made current
  // (the palette follows) and the preview rendered at width x height (0: its
  // own side); none without a preview. Throws Error for a negative or too large size.
  OwnedBitmap PreviewForHost(std::int32_t width, std::int32_t height);

  // --- Spot colours and forced inks in the job's tables ---------------------
  void InsertSpotColor(std::int32_t c1, std::int32_t c2, std::int32_t c3, std::int32_t radius, std::int32_t l,
                       std::int32_t a, std::int32_t b);
  bool ForceInkColor(std::int32_t request, std::int32_t ink, std::int32_t c1, std::int32_t c2, std::int32_t c3,
                     std::int32_t radius);

  // --- Job (the export semantics; "guarded" ones never throw) ----------------
  bool PreparePrintJob(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t outputWidth,
                       std::int32_t outputHeight, std::int32_t colourMode, const std::string& jobName);  // guarded
  std::int32_t OpenPrinter();
  bool StartDoc(const std::string& documentName);
  std::int32_t StartPage(std::int32_t page);
  bool PrintRow(const std::uint8_t* ch1, const std::uint8_t* ch2, const std::uint8_t* ch3, const std::uint8_t* ch4,
                std::int32_t length, std::int32_t row);  // guarded
  void EndPage();
  void StartCut();
  void PrintVector(std::int32_t flags, double first, double second);
  void EndCut();
  void EndDoc();
  void ClosePrinter();
  void FinalizePrintJob();  // each step guarded; refused (throws) while a job is prepared
  // True when the user chooses to stop (Abort); false for Retry.
  bool AskContinue();
  // Prints a 32-bit bitmap (B, G, R, A rows, top down) through the job steps.
  // True when the job ended with an error.
  bool PrintBitmapJob(const std::uint8_t* bits, std::int32_t width, std::int32_t height, std::int32_t stride,
                      std::int32_t dpiX, std::int32_t dpiY, std::int32_t colourMode, const std::string& jobName,
                      const std::string& documentName, double gamma);
  // The two-image swatch sheet (24-bit rows) in ink-code mode.
  bool PrintSwatchJob(const std::uint8_t* a, const std::uint8_t* b, std::int32_t width, std::int32_t height,
                      std::int32_t stride, std::int32_t dpiX, std::int32_t dpiY, const std::string& jobName,
                      const std::string& documentName);
  bool SwatchRow(const std::uint8_t* rowA, const std::uint8_t* rowB, std::int32_t length, std::int32_t row);
  void SeparateSwatchRow(const std::uint8_t* rowA, const std::uint8_t* rowB, std::int32_t length);
  // Writes every row still in the row pipeline (a write failure is reported
  // as a failed row would be); nothing when there is none.
  void DrainRows();
  // Worker threads of the current job's row pipeline (0 when rows run inside
  // each call).
  int RowThreads() const { return Pipeline_ ? Pipeline_->Workers() : 0; }
  // Output rows at least this wide go through the row pipeline.
  std::int32_t PipelineMinWidth = kPipelineMinWidth;
  // The host's bitmap through the pipeline; true when the job ended with an error.
  bool RipBitmap(const KRBitmap* bitmap, std::int32_t colourMode, const std::int32_t* resolution, std::int32_t applyGma,
                 const std::string& jobName, const std::string& documentName);

  // Writes "@GMA_LOAD_PROFILE" in section "ADDRESS" of the log file: the address
  // in 16 upper-case hexadecimal digits.
  static void LogLoaderAddress(const void* address);

  // --- The last job sent to a print queue (for Plugin_OutputJob) ------------
  // Reset when the printer opens; read after ClosePrinter and SpoolPrintJob.
  OutputJobState LastOutputJob;
  // Dots per plane of the current job, or of the last one once it is finalised (Plugin_InkDots).
  std::array<std::int64_t, kMaxPlanes> LastInkDots{};
  // Plugin_SpoolPrintJob: the file to the settings' queue; true when sent.
  bool SpoolPrintJob(const std::string& file);

  // True while Prepare_PrintJob builds the tables (messages run meanwhile).
  bool PreparingJob() const { return Preparing_; }

  // --- Last failure for Plugin_LastError ----------------------------------
  std::string LastError;
  void Fail(const std::string& what) { LastError = what; }

 private:
  // The job entry points refuse to run while a job is being prepared: a window
  // that stays usable while the tables build must not free them or start another.
  void RefuseWhilePreparing() const;
  bool Preparing_ = false;
  TPrintEngine_Generic& JobEngine();
  void RefreshStatus();
  bool ReportOutputError(TPrintEngine_Generic& e);
  void RefreshStatusAfterRow();
  // Looks at the queue job (at most once a second): one the print server has
  // cancelled or aborted ends as an abort does, with the server's reason.
  void WatchOutputJob();
  std::int32_t RowsOnPage_ = 0;  // output rows the host has handed over on this page
  void PreviewAfterSeparation();
  template <typename RowFn>
  bool RunBitmapJob(std::int32_t width, std::int32_t height, std::int32_t dpiX, std::int32_t dpiY,
                    std::int32_t colourMode, const std::string& jobName, const std::string& documentName,
                    double gamma, RowFn&& feedRow);
  bool PrintRowHere(const std::uint8_t* ch1, const std::uint8_t* ch2, const std::uint8_t* ch3,
                    const std::uint8_t* ch4, std::int32_t length, std::int32_t row);
  // The job's row pipeline, started on the first row of an open job when more
  // than one thread is to be used; none otherwise.
  RowPipeline* RowPipe();
  void StopRows();
  void RowsWritten();
  void SeparateSwatchRowInto(std::uint8_t* const* planes, const std::uint8_t* rowA, const std::uint8_t* rowB,
                             std::int32_t length);
  std::unique_ptr<InkGenerator> RowInks_;  // black generation and curves for ink-code rows
  // Last: it refers to the engine, the row buffers and the tables above, and
  // its threads stop before any of them goes.
  std::unique_ptr<RowPipeline> Pipeline_;
  bool PipelineTried_ = false;  // started (or found unwanted) for this job
  std::uint64_t RowsCounted_ = 0;  // rows written that the status record shows
};

}  // namespace kr
