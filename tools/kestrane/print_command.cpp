/*
 * Turns image files into print jobs and sends them through the plug-in's exports; it also spools
 * finished print files and lists the queues. RunPrint checks the options, applies them to the
 * plug-in's settings block, plans the jobs with JobsFor and hands them one by one to PrintOne,
 * which pulls rows from PageRows and feeds them to Plugin_PrintRow. The settings block inside the
 * plug-in is the shared state: it is changed before the first job and, unless it is to be saved,
 * put back after the last. A job that has been prepared must be finalised, even when it fails
 * part-way.
 */
#include "print_command.h"

#include <cups/cups.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "colour_input.h"
#include "cut_path.h"
#include "engine/stream_decoder.h"
#include "image_source.h"
#include "json.h"
#include "row_prefetch.h"
#include "base/ini_file.h"
#include "platform/folders.h"
#include "platform/output_channel.h"
#include "platform/registry.h"
#include "profiles/profile_file.h"
#include "records/print_modes.h"
#include "records/settings_block.h"

namespace kestrane {

namespace {

// Written by the signal handler and polled by PrintOne after each row and by RunPrint after each
// job. A handler may do little more than write an object of this type, so the stopping itself is
// left to the polling code.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  g_interrupted = 1;
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program at once
}

// Beside the driver's store, wherever that is configured to live.
std::string HostSettingsPath() {
  return (std::filesystem::path(kr::RegistryStore::DefaultPath()).parent_path() / "kestrane-host-settings.bin")
      .string();
}

KRSettingsBlock GetSettings(PluginApi& api) {
  KRSettingsBlock s{};
  api.Need(api.Get_Plugin_Data, "Get_Plugin_Data")(&s);
  return s;
}

void PutSettings(PluginApi& api, const KRSettingsBlock& s) {
  api.Need(api.Set_Plugin_Data, "Set_Plugin_Data")(&s, sizeof s);
}

// A zero result counts as a refusal and throws. The value travels as a short string of at most 255
// bytes.
void SetText(PluginApi& api, int code, const std::string& value) {
  if (!api.Need(api.Set_Plugin_Datatype, "Set_Plugin_Datatype")(code, ShortArg(value).get()))
    throw std::runtime_error("the plug-in refused setting " + std::to_string(code) + " = \"" + value + "\"");
}

// Translates a queue name into its position in QueueNames, the number that setting 15 takes. The
// match is exact and an unknown name throws, so a typo cannot select another queue.
int QueueIndex(const std::string& name) {
  const auto names = QueueNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  throw std::runtime_error("no print queue named \"" + name + "\" (see kestrane queues)");
}

constexpr const char* kSampleProfile = "FOGRA39.icc";

std::string GetText(PluginApi& api, int code) {
  uint8_t out[256] = {};
  api.Need(api.Get_Plugin_Datatype, "Get_Plugin_Datatype")(code, out);
  return FromShort(out);
}

// "file: message", naming the file once even when the message already starts with it.
std::string Prefixed(const std::string& file, const std::string& message) {
  if (message.rfind(file + ": ", 0) == 0 || message.rfind(file + " ", 0) == 0) return message;
  return file + ": " + message;
}

bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  // Device and inode numbers identify the file itself, so another spelling of the path, a symbolic
  // link or a hard link to an input is recognised too.
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Refuses an output file that would destroy one of the run's own inputs or
// that cannot be a file. A new name, a regular file, a device node (a printer
// port) and a FIFO are fine.
void CheckOutputPath(const std::string& out, const std::vector<std::string>& inputs) {
  struct stat st {};
  // A path that stat cannot find passes as a new name: a file that does not exist yet cannot be
  // one of the inputs.
  if (out.empty() || ::stat(out.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) throw std::runtime_error(out + ": is a folder; name a file for the print");
  for (const std::string& in : inputs)
    if (!in.empty() && SameFile(st, in))
      throw std::runtime_error(out + ": is the input " + in + " itself; printing would overwrite it");
}

// Where the job's stream goes, as the summary names it.
std::string DestinationText(PluginApi& api) {
  // The order matters: a file name in the block outranks the printer index, which is why
  // ApplyJobSettings empties setting 14 for --queue. An index outside the current list is shown as
  // a bare number.
  const KRSettingsBlock s = GetSettings(api);
  const std::string file = FromShort(s.OutputFileName);
  if (!file.empty()) return file;
  if (s.PrinterIndex == -1) return "the default queue";
  const auto names = QueueNames();
  if (s.PrinterIndex >= 0 && s.PrinterIndex < static_cast<int>(names.size())) return "queue " + names[s.PrinterIndex];
  return "queue #" + std::to_string(s.PrinterIndex);
}

// Applies the run's job settings to the plug-in's block.
void ApplyJobSettings(PluginApi& api, const PrintOptions& o) {
  // Options that were not given leave the stored values alone. The block goes back before the text
  // settings are made, because putting this older copy back afterwards would undo a queue or
  // output file set through SetText.
  KRSettingsBlock s = GetSettings(api);
  if (o.InkSet) s.InkSet = *o.InkSet;
  if (o.DotStyle) s.DotStyle = *o.DotStyle;
  if (o.Dither) s.DitherType = *o.Dither;
  if (o.Noise) s.NoiseLevel = *o.Noise;
  if (o.Resolution) {
    s.XResolution = o.Resolution->first;
    s.YResolution = o.Resolution->second;
  }
  if (o.NoGma) s.GmaData.Disabled = 1;
  PutSettings(api, s);
  if (o.Profile) {
    SetText(api, 10, std::filesystem::absolute(*o.Profile).string());
  } else if (GetText(api, 10).empty()) {
    // No profile in the settings: the bundled sample profile, said once per run.
    const std::string sample = kr::CompleteProfileName(kSampleProfile);
    std::error_code ec;
    if (std::filesystem::is_regular_file(sample, ec)) {
      SetText(api, 10, sample);
      if (!o.Quiet) std::cerr << "kestrane: the settings name no profile; printing with the sample profile " << sample << "\n";
    }
  }
  // The command line's destination wins over the stored one: a queue clears a stored output file.
  if (!o.Queue.empty()) {
    SetText(api, 15, std::to_string(QueueIndex(o.Queue)));
    SetText(api, 14, "");
  }
}

// Warns when the job's profile was made for another resolution or ink set.
void WarnProfileMismatch(PluginApi& api, bool quiet) {
  const std::string name = GetText(api, 10);
  if (name.empty() || quiet) return;
  const std::string path = kr::CompleteProfileName(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const kr::IniFile ini(path);
  const KRSettingsBlock s = GetSettings(api);
  // A missing or non-positive resolution counts as unknown and gives no warning. The ink set is
  // tested with ValueExists instead, because 0 is a real ink set and cannot stand for a missing
  // entry.
  const int res = ini.ReadInteger(kr::kPrintedSettingsSection, kr::kXResolutionKey, 0);
  if (res > 0 && res != s.XResolution)
    std::cerr << "kestrane: warning: " << path << ": the profile is made for " << res << " dpi, the job prints at "
              << s.XResolution << " x " << s.YResolution << " dpi\n";
  if (ini.ValueExists(kr::kPrintedSettingsSection, kr::kInksetNumberKey)) {
    const int inks = ini.ReadInteger(kr::kPrintedSettingsSection, kr::kInksetNumberKey, 0);
    if (inks != s.InkSet)
      std::cerr << "kestrane: warning: " << path << ": the profile is made for ink set " << inks << " ("
                << kr::InkSetName(inks) << "), the job prints with ink set " << s.InkSet << " ("
                << kr::InkSetName(s.InkSet) << ")\n";
  }
}

std::string OutputFor(const PrintOptions& o, const std::string& input) {
  if (o.OutputFile.empty()) return {};
  // A single input keeps the name given with -o. In a folder the file is named after the input's
  // stem: photos/cat.tif into out gives out/cat.prn. Inputs that differ only in folder or
  // extension would therefore collide, which RunPrint checks beforehand.
  if (o.Inputs.size() == 1 && !std::filesystem::is_directory(o.OutputFile)) return o.OutputFile;
  return (std::filesystem::path(o.OutputFile) / std::filesystem::path(input).stem()).string() + ".prn";
}

// A job's fate at the print queue, as the plug-in (Plugin_OutputJob) and, with
// --wait, the scheduler report it.
struct QueueJob {
  std::string Queue;
  int JobId = 0;
  kr::OutputJobState::Phase State = kr::OutputJobState::Phase::None;
  std::vector<std::string> Reasons;
  std::string Message, PrinterMessage;
  bool PrinterStopped = false;
  long long BytesSent = -1;
  bool WaitTimedOut = false;

  bool Failed() const { return ToState().Failed(); }
  bool Queued() const { return JobId > 0 && !ToState().Final(); }
  // Copies the fields into the library's own state type, so that what counts as failed or final,
  // and how it is worded, is decided in one place for the plug-in's report and the scheduler's
  // answers.
  kr::OutputJobState ToState() const {
    kr::OutputJobState s;
    s.Queue = Queue;
    s.JobId = JobId;
    s.State = State;
    s.Reasons = Reasons;
    s.JobMessage = Message;
    s.PrinterStopped = PrinterStopped;
    s.PrinterMessage = PrinterMessage;
    return s;
  }
  std::string Describe() const { return kr::DescribeJobState(ToState()); }
};

QueueJob ReadQueueJob(PluginApi& api) {
  QueueJob q;
  // Without this export the default record is returned. Its JobId is 0, so WaitForJob returns at
  // once.
  if (!api.Plugin_OutputJob) return q;
  KROutputJob j{};
  api.Plugin_OutputJob(&j);
  q.JobId = j.JobId;
  q.State = static_cast<kr::OutputJobState::Phase>(j.State);
  q.BytesSent = j.BytesSent;
  q.PrinterStopped = j.PrinterStopped != 0;
  q.Queue = FromShort(j.Queue);
  q.Message = FromShort(j.Message);
  q.PrinterMessage = FromShort(j.PrinterMessage);
  const std::string reasons = FromShort(j.Reasons);
  // Splits at commas and drops empty pieces. In "a,,b" the first comma gives a, the second has
  // nothing before it and is passed over, and the missing third is taken as the end of the text,
  // which gives b.
  for (std::size_t at = 0; at < reasons.size();) {
    const std::size_t comma = std::min(reasons.find(',', at), reasons.size());
    if (comma > at) q.Reasons.push_back(reasons.substr(at, comma - at));
    at = comma + 1;
  }
  return q;
}

// --wait: asks the scheduler about the job twice a second until it completes,
// fails or `seconds` have passed (then WaitTimedOut).
void WaitForJob(QueueJob& q, double seconds) {
  if (!q.Queued()) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    std::string error;
    // An Unknown answer leaves the last known state in place and the loop tries again, so one
    // failed inquiry does not end the wait.
    const kr::OutputJobState s = kr::QueryJob(q.Queue, q.JobId, error);
    if (s.State != kr::OutputJobState::Phase::Unknown) {
      q.State = s.State;
      q.Reasons = s.Reasons;
      q.Message = s.JobMessage;
      q.PrinterStopped = s.PrinterStopped;
      q.PrinterMessage = s.PrinterMessage;
      if (s.Final()) return;
    }
    // Tested after the query, so the scheduler is asked at least once and an answer that comes at
    // the last moment still counts. The pause and the query can carry the wait slightly past the
    // limit.
    if (std::chrono::steady_clock::now() >= until) {
      q.WaitTimedOut = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

void AddQueueFields(Json& j, const QueueJob& q) {
  j.Field("queue", q.Queue).Field("job_id", q.JobId).Field("job_state", kr::JobPhaseName(q.State));
  j.BeginArray("job_state_reasons");
  for (const std::string& r : q.Reasons) j.Item(r);
  j.EndArray();
  j.Field("job_message", q.Message).Field("printer_stopped", q.PrinterStopped).Field("printer_message", q.PrinterMessage);
  if (q.WaitTimedOut) j.Field("wait_timed_out", true);
}

// What PrintOne reports. For a job that threw, RunPrint sets Failed and Error itself and the other
// fields keep these defaults. Failed and Aborted are separate outcomes: an error, and a stop asked
// for while the rows were printing.
struct JobResult {
  long long Rows = 0;
  long long Pixels = 0;
  double Seconds = 0;
  bool Failed = false;
  bool Aborted = false;
  std::string Error;
  std::string Output;
  std::string Destination;
  std::string SourceProfile;
  std::vector<std::string> Warnings;
  int ColourMode = 0;
  int BitsPerDot = 0;
  int Page = 0, Tile = 0;
  int Width = 0;  // printer pixels per row
  QueueJob Job;
  int Planes = 0;
  std::optional<std::array<std::int64_t, 8>> InkDots;  // counted by the plug-in as the rows were packed
};

std::string Mm(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// Refuses a print wider (or, on sheets, longer) than the media Query_Printer reports.
void CheckMedia(PluginApi& api, int outW, int outH, int xres, int yres) {
  KRPrinterInfo info{};
  api.Need(api.Query_Printer, "Query_Printer")(&info);
  // Pixels back to millimetres, at 25.4 to the inch. A width of 500 mm at 360 dpi was rounded to
  // 7087 pixels, which is 500.027 mm; the slack of 12.7 / 360 = 0.035 mm lets it through on 500 mm
  // media.
  const double wMm = outW * 25.4 / xres, hMm = outH * 25.4 / yres;
  // Half a pixel of slack: a width given as exactly the media's must fit.
  if (info.MediaWidth > 0 && wMm > info.MediaWidth + 12.7 / xres)
    throw std::runtime_error("the print is " + Mm(wMm) + " mm wide (" + std::to_string(outW) + " pixels at " +
                             std::to_string(xres) + " dpi), but the media is " + Mm(info.MediaWidth) +
                             " mm wide; give a smaller --width-mm or a larger --dpi");
  if (info.MediaLength > 0 && hMm > info.MediaLength + 12.7 / yres)
    throw std::runtime_error("the print is " + Mm(hMm) + " mm long, but the sheet is " + Mm(info.MediaLength) +
                             " mm long; give a smaller --height-mm or a larger --dpi");
}

// The CMYK characterisation shipped with the tools (KESTRANE_CMYK_PROFILE
// overrides it), or empty when it is not installed.
std::string DefaultCmykProfile() {
  if (const char* env = std::getenv("KESTRANE_CMYK_PROFILE"); env && *env) return env;
  const std::string file = kr::HostProgramFolder() + "ColourSpaces/FOGRA39L.icc";
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) ? file : std::string();
}

// The rows of one image page after colour conversion (and rotation), as the
// plug-in's three planes, top to bottom. Rotated pages are held in memory;
// the others stream from the file and are read again for another copy.
class PageRows {
 public:
  // Opens the file at once, so that size, resolution and colour mode are known before a job is
  // prepared. For 90 and 270 degrees only the two sizes are exchanged here. The options are kept
  // by reference and must outlive this object.
  PageRows(const std::string& path, int page, const PrintOptions& o) : Path_(path), Page_(page), O_(o) {
    Open();
    if (o.Rotate != 0 && static_cast<std::size_t>(W_) * static_cast<std::size_t>(H_) * 3 > kMaxHeldBytes)
      throw std::runtime_error(Path_ + ": the image is too large to rotate (" + std::to_string(W_) + " x " +
                               std::to_string(H_) + " pixels); rotate it beforehand");
    if (o.Rotate == 0) StartAhead();
    else if (Rotated()) std::swap(W_, H_);  // the page is read (and turned) at the first row, after the checks
  }
  int Width() const { return W_; }
  int Height() const { return H_; }
  // A quarter turn exchanges the axes, so the file's vertical resolution becomes the horizontal
  // one, in step with the exchanged width and height.
  double XDpi() const { return Rotated() ? Img_->YDpi() : Img_->XDpi(); }
  double YDpi() const { return Rotated() ? Img_->XDpi() : Img_->YDpi(); }
  int ColourMode() const { return Colour_->ColourMode(); }
  const ColourInput& Colour() const { return *Colour_; }
  // The next source row.
  void Next(std::uint8_t* c1, std::uint8_t* c2, std::uint8_t* c3) {
    // A row comes from the page held in memory when rotating, from the prefetcher, or is decoded
    // right here when there is none. Row_ is not checked against the height, so the caller may ask
    // for at most Height() rows before Restart, and its three buffers must hold Width() bytes
    // each.
    if (O_.Rotate != 0 && Held_.empty()) Hold();
    if (!Held_.empty()) {
      const std::size_t n = static_cast<std::size_t>(W_), plane = n * H_;
      const std::size_t at = static_cast<std::size_t>(Row_++) * n;
      std::memcpy(c1, Held_.data() + at, n);
      std::memcpy(c2, Held_.data() + plane + at, n);
      std::memcpy(c3, Held_.data() + 2 * plane + at, n);
      return;
    }
    if (Ahead_) {
      const std::uint8_t* p = Ahead_->Next();
      const std::size_t n = static_cast<std::size_t>(W_);
      std::memcpy(c1, p, n);
      std::memcpy(c2, p + n, n);
      std::memcpy(c3, p + 2 * n, n);
    } else {
      Colour_->Convert(Img_->ReadSamples(), c1, c2, c3);
    }
    ++Row_;
  }
  // Back to the top row (for the next copy).
  void Restart() {
    // A source can only be read forwards, so a streamed page is opened again. The prefetcher has
    // to go first, because its callbacks use Img_ and Colour_, which Open replaces. A held page
    // needs no more than its row counter reset.
    if (O_.Rotate == 0) {
      Ahead_.reset();
      Open();
      StartAhead();
    }
    Row_ = 0;
  }

 private:
  bool Rotated() const { return O_.Rotate == 90 || O_.Rotate == 270; }
  // The file is decoded and converted on its own thread, ahead of the job's
  // rows (not with KESTRANE_THREADS=1, which keeps everything on one thread).
  void StartAhead() {
    const char* threads = std::getenv("KESTRANE_THREADS");
    if (threads && std::string(threads) == "1") return;
    const std::size_t n = static_cast<std::size_t>(W_);
    // Bytes in one decoded row: 1000 CMYK pixels at 16 bits take 1000 x 4 x 2 = 8000. The
    // converted row takes three bytes per pixel whatever the source.
    const std::size_t samples = n * Img_->Channels() * (Img_->Bits() / 8);
    // A quarter of the hardware threads, held to 1..4: 8 threads give 2, 32 give 4, and an unknown
    // count, reported as 0, gives 1.
    const int converters = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 4, 1, 4);
    // The pointer from ReadSamples lasts only until its next call, so the first callback copies
    // the row into the prefetcher's buffer. Both callbacks capture this, so the object must not be
    // moved while Ahead_ exists.
    Ahead_ = std::make_unique<RowPrefetch>(
        samples, 3 * n, H_,
        [this, samples](std::uint8_t* decoded) { std::memcpy(decoded, Img_->ReadSamples(), samples); },
        [this, n](const std::uint8_t* decoded, std::uint8_t* row) {
          Colour_->Convert(decoded, row, row + n, row + 2 * n);
        },
        converters);
  }
  void Open() {
    Img_ = OpenImage(Path_);
    // Pages are reached in order only, so the third page (index 2) takes two NextPage calls. The
    // colour converter is built after that, because model and embedded profile may differ between
    // pages.
    for (int k = 0; k < Page_; ++k)
      if (!Img_->NextPage()) throw std::runtime_error(Path_ + ": has no page " + std::to_string(Page_ + 1));
    Colour_ = std::make_unique<ColourInput>(*Img_, Path_, ColourOptions{O_.SourceProfile, O_.IgnoreEmbedded,
                                                                        DefaultCmykProfile()});
    W_ = Img_->Width();
    H_ = Img_->Height();
    Row_ = 0;
  }
  // Reads the whole page into memory, turned clockwise by O_.Rotate degrees.
  void Hold() {
    const std::size_t w = static_cast<std::size_t>(Img_->Width()), h = static_cast<std::size_t>(Img_->Height());
    if (w * h * 3 > kMaxHeldBytes)
      throw std::runtime_error(Path_ + ": the image is too large to rotate (" + std::to_string(w) + " x " +
                               std::to_string(h) + " pixels); rotate it beforehand");
    std::vector<std::uint8_t> c1(w), c2(w), c3(w);
    Held_.assign(w * h * 3, 0);
    const bool turned = Rotated();
    const std::size_t nw = turned ? h : w, nh = turned ? w : h, plane = w * h;
    for (std::size_t y = 0; y < h; ++y) {
      Colour_->Convert(Img_->ReadSamples(), c1.data(), c2.data(), c3.data());
      for (std::size_t x = 0; x < w; ++x) {
        std::size_t nx, ny;
        // In a page 3 wide and 2 high, the top left pixel (0, 0) goes at 90 degrees to (1, 0), the
        // top right of a result 2 wide and 3 high; at 180 degrees to (2, 1), the bottom right; at
        // 270 degrees to (0, 2), the bottom left.
        switch (O_.Rotate) {
          case 90: nx = h - 1 - y, ny = x; break;
          case 180: nx = w - 1 - x, ny = h - 1 - y; break;
          default: nx = y, ny = w - 1 - x; break;  // 270
        }
        const std::size_t at = ny * nw + nx;
        Held_[at] = c1[x];
        Held_[plane + at] = c2[x];
        Held_[2 * plane + at] = c3[x];
      }
    }
    W_ = static_cast<int>(nw);
    H_ = static_cast<int>(nh);
  }

  // 1 GiB at three bytes per pixel, so a page of up to nearly 358 million pixels can be rotated.
  static constexpr std::size_t kMaxHeldBytes = 1ull << 30;
  std::string Path_;
  int Page_;
  const PrintOptions& O_;
  std::unique_ptr<ImageSource> Img_;
  std::unique_ptr<ColourInput> Colour_;
  std::unique_ptr<RowPrefetch> Ahead_;  // after the reader and converter: stopped before them
  std::vector<std::uint8_t> Held_;
  int W_ = 0, H_ = 0, Row_ = 0;
};

// One job: a page of an image, one panel of it when tiled.
struct JobPlan {
  std::string Input;
  int Page = 0, Pages = 1;
  int Tile = 0, Tiles = 1;
  std::string Output;  // -o's file for this job; empty: the settings' destination
};

// Output columns of a panel, in the placed row (offset, then the image across
// its output width): -1 is white, otherwise the source column, chosen as the
// plug-in chooses it for a whole row, x (w - 1) div (outW - 1).
std::vector<int> PanelColumns(int srcW, int outW, int offsetPx, int from, int to) {
  // The range is in placed-row positions, with to excluded. For a source of 100 pixels, outW 200
  // and an offset of 10, positions 0 to 9 stay -1, position 10 shows column 0, position 110 column
  // 49 and position 209 column 99. The product is formed in long long because it can exceed int,
  // and an outW of 1 is treated apart because it would divide by zero.
  std::vector<int> map(static_cast<std::size_t>(to - from), -1);
  for (int X = from; X < to; ++X) {
    const int x = X - offsetPx;
    if (x < 0 || x >= outW) continue;
    map[static_cast<std::size_t>(X - from)] =
        outW > 1 ? static_cast<int>(static_cast<long long>(srcW - 1) * x / (outW - 1)) : 0;
  }
  return map;
}

// Works in three stages. First come the sizes and checks, which throw while nothing has been sent
// yet. Then follows the plug-in's job sequence, where a failing export is recorded in the result
// instead, so that the closing calls still run. Last, the outcome is gathered from the ink counts,
// the plug-in's late error message and the print queue.
JobResult PrintOne(PluginApi& api, const PrintOptions& o, const JobPlan& job, const std::vector<CutCommand>& cut) {
  JobResult res;
  res.Page = job.Page;
  res.Tile = job.Tile;
  PageRows rows(job.Input, job.Page, o);
  res.SourceProfile = rows.Colour().ProfileUsed();
  for (const std::string& w : rows.Colour().Warnings())
    if (!o.Quiet && !o.Json) std::cerr << "kestrane: warning: " << w << "\n";
  res.Warnings = rows.Colour().Warnings();
  const KRSettingsBlock s = GetSettings(api);
  if (s.XResolution <= 0 || s.YResolution <= 0)
    throw std::runtime_error("the settings hold an unusable resolution " + std::to_string(s.XResolution) + " x " +
                             std::to_string(s.YResolution));
  KRPrinterInfo info{};
  api.Need(api.Query_Printer, "Query_Printer")(&info);
  // 10 mm at 360 dpi is 141.7, so 142 pixels. JobsFor rounds offset, panel and overlap in the same
  // way; if the two differed, the number of panels would no longer match their positions.
  const int offsetPx = static_cast<int>(std::lround(o.OffsetMm / 25.4 * s.XResolution));
  PrintOptions sized = o;
  // Set on a copy, so the caller's options stay as given. The height then follows from the image's
  // proportions in OutputSize, unless --height-mm fixes it. CheckLayoutOptions has already refused
  // --width-mm together with this option.
  if (o.FitWidth) sized.WidthMm = info.MediaWidth - o.OffsetMm;
  const auto [outW, outH] = OutputSize(rows.Width(), rows.Height(), rows.XDpi(), rows.YDpi(), sized, s.XResolution,
                                       s.YResolution);
  // The placed row: offset, then the image. A tiled job prints one panel of it.
  const int placedW = offsetPx + outW;
  int from = 0, to = placedW;
  if (o.TileWidthMm) {
    const int tile = static_cast<int>(std::lround(*o.TileWidthMm / 25.4 * s.XResolution));
    const int step = tile - static_cast<int>(std::lround(o.OverlapMm / 25.4 * s.XResolution));
    // With panels of 1000 pixels, an overlap of 100 and a placed row of 2500, the step is 900 and
    // the panels cover 0 to 1000, 900 to 1900 and 1800 to 2500, the last one cut off at the row's
    // end.
    from = job.Tile * step;
    to = std::min(placedW, from + tile);
  }
  // A placed job gets its margin, its horizontal scaling and its panel cut here, and the plug-in
  // receives rows already jobW wide. Otherwise the plug-in receives the source row as it is and
  // scales it across itself.
  const bool placed = offsetPx > 0 || o.TileWidthMm.has_value();
  const int jobW = to - from;
  res.Width = jobW;
  const int copies = std::max(1, o.Copies);
  const long long totalH = static_cast<long long>(outH) * copies;
  if (totalH > 100000000) throw std::runtime_error("the copies together are too long to print");
  CheckMedia(api, jobW, static_cast<int>(totalH), s.XResolution, s.YResolution);
  const int colourMode = rows.ColourMode();
  res.ColourMode = colourMode;
  if (colourMode == 2) {
    // The plug-in separates CIELab only through a printer profile; without one
    // the print would come out blank (after its warning) and look successful.
    const std::string profile = GetText(api, 10);
    std::error_code ec;
    if (profile.empty() || !std::filesystem::is_regular_file(kr::CompleteProfileName(profile), ec))
      throw std::runtime_error("a CIELab image needs a printer profile, and " +
                               (profile.empty() ? std::string("none is set") : "the profile " + profile + " is missing") +
                               ": give --profile");
  }
  std::string name = std::filesystem::path(job.Input).filename().string();
  if (job.Pages > 1) name += " page " + std::to_string(job.Page + 1);
  if (job.Tiles > 1) name += " panel " + std::to_string(job.Tile + 1);
  res.Output = job.Output;
  if (!job.Output.empty()) SetText(api, 14, std::filesystem::absolute(job.Output).string());
  // The output is compared with the image, the contour and the profiles named on the command line.
  // The path is read back from setting 14 rather than taken from the job, so that an output file
  // stored in the settings is checked as well.
  std::vector<std::string> inputs = {job.Input, o.CutFile};
  if (o.Profile) inputs.push_back(*o.Profile);
  if (!o.SourceProfile.empty()) inputs.push_back(o.SourceProfile);
  CheckOutputPath(GetText(api, 14), inputs);
  res.Destination = DestinationText(api);

  const auto t0 = std::chrono::steady_clock::now();
  // Keeps the first message, since later errors in a broken job may be mere consequences, and adds
  // the plug-in's own text when it has one.
  auto fail = [&](const std::string& what) {
    res.Failed = true;
    const std::string detail = api.LastError();
    if (res.Error.empty()) res.Error = detail.empty() ? what : what + ": " + detail;
  };
  {
    // The job values the settings give, bits per dot among them (asked before
    // preparing: this call resets the job status record).
    KRJobStatus js{};
    api.Need(api.Get_Plugin_Settings, "Get_Plugin_Settings")(&js);
    res.BitsPerDot = js.BitsPerDot;
    res.Planes = js.PlaneCount;
  }
  const int srcW = placed ? jobW : rows.Width();
  const long long srcH = static_cast<long long>(rows.Height()) * copies;
  // A non-zero result means failure. The two early returns below still finalise the job, and the
  // second closes the printer as well, so that no half-open job is left for the next one in the
  // list.
  if (api.Need(api.Prepare_PrintJob, "Prepare_PrintJob")(srcW, static_cast<int>(std::min<long long>(srcH, INT32_MAX)),
                                                           jobW, static_cast<int>(totalH), colourMode,
                                                           ShortArg(name).get())) {
    fail("the job could not be prepared");
    api.Need(api.Finalize_PrintJob, "Finalize_PrintJob")();
    return res;
  }
  if (api.Need(api.Plugin_OpenPrinter, "Plugin_OpenPrinter")() != 0) {
    fail("the printer could not be opened");
    api.Need(api.Plugin_ClosePrinter, "Plugin_ClosePrinter")();
    api.Finalize_PrintJob();
    return res;
  }
  if (api.Need(api.Plugin_StartDoc, "Plugin_StartDoc")(ShortArg(name).get())) {
    fail("writing the job header failed");
  } else {
    api.Need(api.Plugin_StartPage, "Plugin_StartPage")(1);
    const int w = rows.Width(), h = rows.Height();
    std::vector<std::uint8_t> c1(w), c2(w), c3(w);
    // p1 to p3 take a placed row, while c1 to c3 take a source row. c4 is the fourth plane that
    // Plugin_PrintRow expects; image rows have only three, so it stays zero, and it is long enough
    // for either width.
    std::vector<std::uint8_t> p1(srcW), p2(srcW), p3(srcW), c4(std::max(w, srcW), 0);
    const std::vector<int> columns = placed ? PanelColumns(w, outW, offsetPx, from, to) : std::vector<int>();
    // Paper white in the job's colour mode.
    const std::uint8_t white[3] = {255, static_cast<std::uint8_t>(colourMode == 2 ? 128 : 255),
                                   static_cast<std::uint8_t>(colourMode == 2 ? 128 : 255)};
    int current = -1;
    try {
      for (long long r = 0; r < totalH; ++r) {
        // r counts through all copies and rr within one. At the top of each further copy the
        // source is rewound and current goes back to -1, meaning that no source row has been read
        // yet.
        const int rr = static_cast<int>(r % outH);
        if (r > 0 && rr == 0) {
          rows.Restart();
          current = -1;
        }
        // Output row r shows source row (h - 1) × r div (outH - 1); a one-row output shows row 0.
        const int src = outH > 1 ? static_cast<int>(static_cast<long long>(h - 1) * rr / (outH - 1)) : 0;
        // With 100 source rows for 200 output rows, output rows 0 to 2 show source row 0 and row 3
        // shows row 1. A repeated row is not separated again, only written again. When the image
        // is reduced, rows are skipped, but the loop still reads them because the source delivers
        // them strictly in order.
        if (src != current) {
          while (current < src) {
            rows.Next(c1.data(), c2.data(), c3.data());
            ++current;
          }
          const std::uint8_t *s1 = c1.data(), *s2 = c2.data(), *s3 = c3.data();
          if (placed) {
            for (int x = 0; x < srcW; ++x) {
              const int c = columns[static_cast<std::size_t>(x)];
              p1[x] = c < 0 ? white[0] : c1[c];
              p2[x] = c < 0 ? white[1] : c2[c];
              p3[x] = c < 0 ? white[2] : c3[c];
            }
            s1 = p1.data(), s2 = p2.data(), s3 = p3.data();
          }
          // The last argument tells the two calls apart: -1 hands over a new source row for
          // separation, and a row number writes an output row. The planes are w or jobW wide, as
          // srcW says.
          if (api.Plugin_PrintRow(s1, s2, s3, c4.data(), srcW, jobW, -1)) {
            fail("separating a row failed");
            break;
          }
        }
        if (api.Plugin_PrintRow(p1.data(), p2.data(), p3.data(), c4.data(), srcW, jobW, static_cast<int>(r))) {
          fail("writing row " + std::to_string(r) + " failed");
          break;
        }
        ++res.Rows;
        // Polled after the row has been written and counted, so Rows includes the last row before
        // the stop. The closing calls below run for a stopped job too.
        if (api.Plugin_Status() == 1 || g_interrupted) {
          res.Aborted = true;
          break;
        }
      }
    } catch (const std::exception& e) {
      // A source that fails part-way still ends the page, the document and the job.
      res.Failed = true;
      res.Error = e.what();
    }
    api.Need(api.Plugin_EndPage, "Plugin_EndPage")();
    // Left out after a failure or a stop, when the knife would follow a contour around an
    // incomplete image.
    if (!cut.empty() && !res.Failed && !res.Aborted) {
      api.Need(api.Plugin_StartCut, "Plugin_StartCut")();
      // The plug-in writes the second coordinate first: (y, x) puts x first. The offset moves the contour too.
      for (const CutCommand& c : cut)
        api.Need(api.Plugin_PrintVector, "Plugin_PrintVector")(c.Move ? 6 : 0, c.Y, c.X + o.OffsetMm);
      api.Need(api.Plugin_EndCut, "Plugin_EndCut")();
    }
  }
  api.Need(api.Plugin_EndDoc, "Plugin_EndDoc")();
  api.Need(api.Plugin_ClosePrinter, "Plugin_ClosePrinter")();
  api.Need(api.Finalize_PrintJob, "Finalize_PrintJob")();
  if (api.Plugin_InkDots) {
    std::array<std::int64_t, 8> dots{};
    api.Plugin_InkDots(dots.data());
    res.InkDots = dots;
  }
  // Read after everything is closed, because trouble with delivering the stream may show only
  // then. A message found here turns an otherwise good job into a failed one.
  const std::string late = api.LastError();
  res.Job = ReadQueueJob(api);
  // After Ctrl-C a job that the server reports as cancelled remains an abort; without Ctrl-C the
  // same report is a failure. An error recorded during printing is kept in preference to this one.
  if (res.Job.Failed() && !g_interrupted) {
    // Cancelled or aborted at the print server: a failure, not the user's abort.
    res.Aborted = false;
    if (!res.Failed) res.Error = late.empty() ? "the print server ended the job: " + res.Job.Describe() : late;
    res.Failed = true;
  }
  if (!late.empty() && !res.Failed && !res.Aborted) {
    res.Failed = true;
    res.Error = late;
  }
  // The wait falls inside the measured time, so with --wait the seconds and the rate derived from
  // them include the time at the queue.
  if (o.Wait && !res.Failed && !res.Aborted) {
    WaitForJob(res.Job, o.WaitSeconds);
    if (res.Job.Failed()) {
      res.Failed = true;
      res.Error = "the print server ended the job: " + res.Job.Describe();
    }
  }
  res.Pixels = res.Rows * jobW;
  res.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return res;
}

}  // namespace

std::pair<int, int> OutputSize(int w, int h, double fileXDpi, double fileYDpi, const PrintOptions& o, int xres,
                               int yres) {
  double wIn, hIn;
  // One given measure keeps the pixel proportions: 1000 x 500 pixels at 254 mm wide become 10 x 5
  // inches. Two given measures are taken as they are and may distort the image. With neither, the
  // resolution decides: 720 x 360 pixels at 72 dpi are 10 x 5 inches, which is 3600 x 1800 pixels
  // on a 360 dpi printer.
  if (o.WidthMm || o.HeightMm) {
    if (o.WidthMm && o.HeightMm) {
      wIn = *o.WidthMm / 25.4;
      hIn = *o.HeightMm / 25.4;
    } else if (o.WidthMm) {
      wIn = *o.WidthMm / 25.4;
      hIn = wIn * h / w;
    } else {
      hIn = *o.HeightMm / 25.4;
      wIn = hIn * w / h;
    }
  } else {
    double dx = o.Dpi ? *o.Dpi : fileXDpi, dy = o.Dpi ? *o.Dpi : fileYDpi;
    // A missing horizontal resolution becomes 72, and a missing vertical one takes the horizontal
    // value, which gives square pixels. The negated comparison catches NaN as well as 0.
    if (!(dx > 0)) dx = 72;
    if (!(dy > 0)) dy = dx;
    wIn = w / dx;
    hIn = h / dy;
  }
  const double ow = std::round(wIn * xres), oh = std::round(hIn * yres);
  // Negated so that NaN, which fails every comparison, is refused too. The upper bounds keep the
  // casts to int in range.
  if (!(ow >= 1 && oh >= 1 && ow < 1e7 && oh < 1e8))
    throw std::runtime_error("the output size " + std::to_string(ow) + " x " + std::to_string(oh) + " pixels is not printable");
  return {static_cast<int>(ow), static_cast<int>(oh)};
}

std::vector<std::string> QueueNames() {
  // The plug-in's own list, bounded in time like its jobs.
  kr::PrinterListResult r = kr::QueryPrinters();
  // An error text matters only when no names came with it. An empty list without one simply means
  // that there are no queues.
  if (r.Names.empty() && !r.ErrorText.empty()) throw std::runtime_error(r.ErrorText);
  return std::move(r.Names);
}

// Without a stored file the plug-in keeps its own settings. A file shorter than the block is
// ignored as a whole, so the plug-in never receives a partly filled one. The file is the raw
// memory of KRSettingsBlock and so depends on the layout of that struct.
void LoadHostSettings(PluginApi& api) {
  std::FILE* f = std::fopen(HostSettingsPath().c_str(), "rb");
  if (!f) return;
  KRSettingsBlock s{};
  const std::size_t n = std::fread(&s, 1, sizeof s, f);
  std::fclose(f);
  if (n == sizeof s) PutSettings(api, s);
}

void SaveHostSettings(PluginApi& api) {
  const KRSettingsBlock s = GetSettings(api);
  const std::string path = HostSettingsPath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // A temporary name of this process, synced and renamed; private like the registry.
  kr::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(&s), sizeof s), 0600);
}

// Joins the print mode table with the resolution that Query_Printer reports, without duplicates,
// sorted by X and then Y. RunPrint uses the list both to check --resolution and to name the
// choices in its message.
std::vector<std::pair<int, int>> PrinterResolutions(PluginApi& api) {
  std::vector<std::pair<int, int>> all;
  auto add = [&](int x, int y) {
    if (std::find(all.begin(), all.end(), std::make_pair(x, y)) == all.end()) all.emplace_back(x, y);
  };
  for (const kr::PrintMode& m : kr::kPrintModes) add(m.XResolution, m.YResolution);
  KRPrinterInfo info{};
  api.Need(api.Query_Printer, "Query_Printer")(&info);
  add(info.XResolution, info.YResolution);
  std::sort(all.begin(), all.end());
  return all;
}

namespace {

void CheckLayoutOptions(const PrintOptions& o) {
  if (o.Rotate != 0 && o.Rotate != 90 && o.Rotate != 180 && o.Rotate != 270)
    throw UsageError("--rotate takes 90, 180 or 270 (degrees clockwise), not " + std::to_string(o.Rotate));
  if (o.Copies < 1) throw UsageError("--copies must be at least 1, not " + std::to_string(o.Copies));
  if (o.OffsetMm < 0) throw UsageError("--offset-mm cannot be negative");
  if (o.TileWidthMm && !(*o.TileWidthMm > 0)) throw UsageError("--tile-width-mm must be more than 0");
  if (o.OverlapMm < 0) throw UsageError("--overlap-mm cannot be negative");
  if (o.OverlapMm > 0 && !o.TileWidthMm) throw UsageError("--overlap-mm needs --tile-width-mm");
  if (o.TileWidthMm && o.OverlapMm >= *o.TileWidthMm)
    throw UsageError("--overlap-mm (" + Mm(o.OverlapMm) + ") must be less than --tile-width-mm (" +
                     Mm(*o.TileWidthMm) + "), or the panels would not advance");
  if (o.FitWidth && o.WidthMm) throw UsageError("give either --fit-width or --width-mm, not both");
  if (o.FitWidth && o.TileWidthMm) throw UsageError("--fit-width and --tile-width-mm do not go together");
  // PrintOne sends the contour once and shifts it only by the offset, so it would not follow an
  // image that is turned, repeated or divided into panels.
  if (!o.CutFile.empty() && (o.Rotate != 0 || o.Copies > 1 || o.TileWidthMm))
    throw UsageError("--cut cannot be combined with --rotate, --copies or --tile-width-mm");
}

// The path for job `k` of `n` of one input: the input's own output when it has
// one job; numbered "-1", "-2", ... otherwise, except for a device or FIFO,
// which receives every job in turn.
std::string NumberedOutput(const std::string& out, int k, int n) {
  if (out.empty() || n <= 1) return out;
  struct stat st {};
  if (::stat(out.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))) return out;
  // k counts from 0, so three jobs for poster.prn go to poster-1.prn, poster-2.prn and
  // poster-3.prn.
  const std::filesystem::path p(out);
  return (p.parent_path() / (p.stem().string() + "-" + std::to_string(k + 1) + p.extension().string())).string();
}

// Every job of one input: each page of the image, and each panel of a page when tiled.
std::vector<JobPlan> JobsFor(PluginApi& api, const PrintOptions& o, const std::string& input) {
  std::vector<JobPlan> jobs;
  // Opened here only for the page count and sizes; PrintOne opens the file afresh for its rows.
  auto img = OpenImage(input);
  const int pages = img->PageCount();
  const KRSettingsBlock s = GetSettings(api);
  for (int page = 0; page < pages; ++page) {
    if (page > 0 && !img->NextPage()) break;
    int tiles = 1;
    if (o.TileWidthMm && s.XResolution > 0) {
      const bool turned = o.Rotate == 90 || o.Rotate == 270;
      // Exchanged for a quarter turn just as PageRows does it, so that the output width found here
      // is the one PrintOne will use.
      const int w = turned ? img->Height() : img->Width(), h = turned ? img->Width() : img->Height();
      const double dx = turned ? img->YDpi() : img->XDpi(), dy = turned ? img->XDpi() : img->YDpi();
      const int outW = OutputSize(w, h, dx, dy, o, s.XResolution, s.YResolution).first;
      const int placedW = static_cast<int>(std::lround(o.OffsetMm / 25.4 * s.XResolution)) + outW;
      const int tile = static_cast<int>(std::lround(*o.TileWidthMm / 25.4 * s.XResolution));
      const int step = tile - static_cast<int>(std::lround(o.OverlapMm / 25.4 * s.XResolution));
      if (tile < 1 || step < 1) throw UsageError("--tile-width-mm is less than one printer pixel");
      // Rounds up: a placed row of 2500 with panels of 1000 and a step of 900 gives 1 + (1500 +
      // 899) / 900 = 3 panels. The check above keeps the divisor from being 0.
      tiles = placedW <= tile ? 1 : 1 + (placedW - tile + step - 1) / step;
    }
    for (int t = 0; t < tiles; ++t) {
      JobPlan j;
      j.Input = input;
      j.Page = page;
      j.Pages = pages;
      j.Tile = t;
      j.Tiles = tiles;
      jobs.push_back(j);
    }
  }
  const std::string out = OutputFor(o, input);
  for (std::size_t k = 0; k < jobs.size(); ++k)
    jobs[k].Output = NumberedOutput(out, static_cast<int>(k), static_cast<int>(jobs.size()));
  return jobs;
}

// A --profile that exists as given, or names a folder, is taken as it is.
// A bare name is looked up in the profile folder (ProfileDir) and where the
// plug-in completes a bare profile name, with ".icc" added when it has no
// extension. Throws naming every path tried when none is a file.
std::string ResolveProfile(const std::string& given) {
  std::error_code ec;
  // A name returned here may still not exist; RunPrint tests it with stat afterwards and reports
  // the reason.
  if (given.empty() || given.find('/') != std::string::npos || std::filesystem::exists(given, ec)) return given;
  std::vector<std::string> names{given};
  if (std::filesystem::path(given).extension().empty()) names.push_back(given + kr::kProfileExtension);
  kr::RegistryStore reg;
  const std::string folder = kr::SystemFolder(reg, "ProfileDir");
  std::vector<std::string> tried{std::filesystem::absolute(given).string()};
  // For the name matt the order is matt and then matt.icc, each first in the profile folder and
  // then where CompleteProfileName puts it. A path already tried is skipped, so the message lists
  // it once.
  for (const std::string& name : names)
    for (const std::string& path : {folder + name, kr::CompleteProfileName(name)}) {
      if (std::find(tried.begin(), tried.end(), path) != tried.end()) continue;
      tried.push_back(path);
      if (std::filesystem::is_regular_file(path, ec)) return path;
    }
  std::string list;
  for (const std::string& t : tried) list += (list.empty() ? "" : ", ") + t;
  throw std::runtime_error(given + ": no such profile; tried " + list);
}

}  // namespace

int RunPrint(PluginApi& api, const PrintOptions& given) {
  // A copy, because the profile name is replaced by the path found for it. The checks that follow
  // come before ApplyJobSettings, so an option refused here leaves the plug-in's settings
  // untouched.
  PrintOptions o = given;
  if (o.Profile) o.Profile = ResolveProfile(*o.Profile);
  if (o.Inputs.size() > 1 && !o.OutputFile.empty() && !std::filesystem::is_directory(o.OutputFile))
    throw UsageError("with several inputs, -o must name an existing folder");
  if (!o.OutputFile.empty() && !o.Queue.empty()) throw UsageError("give either -o or --queue, not both");
  if (o.Inputs.size() > 1 && !o.OutputFile.empty()) {
    // Two inputs of the same name would write the same print file.
    std::vector<std::string> outs;
    // weakly_canonical resolves links and dots even where the file does not exist yet, so two
    // spellings of one path compare equal. Sorting then puts equal paths side by side for
    // adjacent_find.
    for (const std::string& in : o.Inputs) outs.push_back(std::filesystem::weakly_canonical(OutputFor(o, in)).string());
    std::sort(outs.begin(), outs.end());
    if (const auto d = std::adjacent_find(outs.begin(), outs.end()); d != outs.end())
      throw UsageError("two inputs would both be printed to " + *d + "; print them into different folders");
  }
  if (o.Resolution) {
    const auto all = PrinterResolutions(api);
    if (std::find(all.begin(), all.end(), *o.Resolution) == all.end()) {
      std::string list;
      for (const auto& [x, y] : all) list += (list.empty() ? "" : ", ") + std::to_string(x) + "x" + std::to_string(y);
      throw UsageError("the printer has no resolution " + std::to_string(o.Resolution->first) + "x" +
                       std::to_string(o.Resolution->second) + " dpi; it prints at " + list);
    }
  }
  if (o.Profile) {
    struct stat st {};
    if (::stat(o.Profile->c_str(), &st) != 0)
      throw std::runtime_error(*o.Profile + ": cannot use this profile: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(*o.Profile + ": is not a profile file");
  }
  CheckLayoutOptions(o);
  if (!o.SourceProfile.empty()) {
    struct stat st {};
    if (::stat(o.SourceProfile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw std::runtime_error(o.SourceProfile + ": cannot use this source profile: " +
                               (errno ? std::strerror(errno) : "not a file"));
  }
  std::vector<CutCommand> cut;
  if (!o.CutFile.empty()) cut = ReadCutPath(o.CutFile);
  // Taken before ApplyJobSettings changes the block, so that the run's options can be undone at
  // the end.
  const KRSettingsBlock saved = GetSettings(api);
  ApplyJobSettings(api, o);
  WarnProfileMismatch(api, o.Quiet || o.Json);
  // A flag left set by an earlier run would stop this one after its first row.
  g_interrupted = 0;
  std::signal(SIGINT, OnInterrupt);
  int rc = 0;
  Json j;
  j.Begin().BeginArray("jobs");
  std::vector<JobPlan> jobs;
  // The jobs are planned before the first one prints. An input that cannot be planned takes its
  // place in the list as a failed job, so the other inputs still print and the JSON still mentions
  // it.
  for (const std::string& input : o.Inputs) {
    try {
      for (JobPlan& item : JobsFor(api, o, input)) jobs.push_back(std::move(item));
    } catch (const std::exception& e) {
      JobPlan bad;
      bad.Input = input;
      bad.Pages = -1;  // refused before any page: reported as one failed job
      bad.Output = e.what();
      jobs.push_back(bad);
    }
  }
  for (const JobPlan& item : jobs) {
    const std::string& input = item.Input;
    JobResult r;
    try {
      if (item.Pages < 0) throw std::runtime_error(item.Output);
      r = PrintOne(api, o, item, cut);
    } catch (const std::exception& e) {
      r.Failed = true;
      r.Error = e.what();
    }
    // A failure sets the status even over an earlier abort or timeout. Those two set it only while
    // it is still 0, so the first of them is kept.
    if (r.Failed) rc = kExitJobFailed;
    if (r.Aborted && rc == 0) rc = kExitInterrupted;
    if (r.Job.WaitTimedOut && rc == 0) rc = kExitWaitTimedOut;
    // What the queue made of the job: "queued as job 12", "job 12 has completed".
    const std::string queued = r.Job.JobId > 0 ? ": " + r.Job.Describe() +
                                                     (r.Job.WaitTimedOut ? " (still not done after --wait-timeout)" : "")
                                               : std::string();
    if (r.Failed && !o.Json) {
      std::cerr << "kestrane: " << Prefixed(input, r.Error) << "\n";
    } else if (!o.Json && !o.Quiet) {
      std::cerr << input << (item.Pages > 1 ? " page " + std::to_string(item.Page + 1) : std::string())
                << (item.Tiles > 1 ? " panel " + std::to_string(item.Tile + 1) : std::string()) << ": " << r.Rows
                << " rows" << (r.Aborted ? " (aborted)" : "") << " in "
                << std::round(r.Seconds * 100) / 100 << " s"
                << (r.Destination.empty() ? "" : " -> " + r.Destination) << queued << "\n";
    } else if (r.Job.WaitTimedOut && !o.Json) {
      std::cerr << "kestrane: " << input << " -> " << r.Job.Queue << queued << "\n";
    }
    long long bytes = r.Job.BytesSent;
    struct stat st {};
    // For a job with its own file the size on disk counts, otherwise the number of bytes the
    // plug-in reports as sent; -1 means unknown.
    if (!r.Output.empty()) bytes = ::stat(r.Output.c_str(), &st) == 0 ? st.st_size : -1;
    j.BeginItemObject()
        .Field("input", input)
        .Field("page", item.Page + 1)
        .Field("panel", item.Tile + 1)
        .Field("output", r.Output)
        .Field("destination", r.Destination)
        .Field("source_profile", r.SourceProfile)
        .Field("colour_mode", r.ColourMode)
        .Field("width", r.Width)
        .Field("rows", r.Rows)
        .Field("bytes", bytes)
        .Field("seconds", r.Seconds)
        .Field("megapixels_per_second", r.Seconds > 0 ? r.Pixels / r.Seconds / 1e6 : 0.0)
        .Field("aborted", r.Aborted)
        .Field("failed", r.Failed);
    if (r.Failed) j.Field("error", r.Error);
    if (!r.Warnings.empty()) {
      j.BeginArray("warnings");
      for (const std::string& w : r.Warnings) j.Item(w);
      j.EndArray();
    }
    AddQueueFields(j, r.Job);
    // Ink coverage per plane: counted by the plug-in as it packed the rows;
    // a plug-in without that count has the print file read back.
    if (o.Json && r.InkDots && r.Planes > 0 && r.Planes <= 8 && r.Rows > 0) {
      // The share of printed positions that received ink: 50000 dots on 200 rows of 1000 pixels
      // are 25 percent. Rows counts what was written, so a stopped job is measured over its
      // printed part.
      const double area = static_cast<double>(r.Width) * static_cast<double>(r.Rows);
      j.BeginArray("coverage_percent");
      for (int p = 0; p < r.Planes; ++p) j.Item(100.0 * static_cast<double>((*r.InkDots)[static_cast<std::size_t>(p)]) / area);
      j.EndArray();
    } else if (o.Json && bytes > 0 && bytes <= (256ll << 20)) {
      try {
        // The whole file is read into memory, hence the limit of 256 MiB above. If it cannot be
        // read completely, coverage_percent is left out.
        std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
        std::FILE* f = std::fopen(r.Output.c_str(), "rb");
        const bool ok = f && std::fread(data.data(), 1, data.size(), f) == data.size();
        if (f) std::fclose(f);
        if (ok) {
          const kr::DecodedStream d = kr::DecodeStream(data);
          // The bit depth the job printed with, not a guess from the stream.
          const int bits = r.BitsPerDot > 0 ? r.BitsPerDot : d.InferBitsPerDot();
          const auto dots = kr::CountDots(d, bits);
          const double area = static_cast<double>(d.Width()) * static_cast<double>(d.Rows);
          j.BeginArray("coverage_percent");
          for (const auto& levels : dots) {
            long long inked = 0;
            // Level 0 is a position without ink, so only the levels 1 to 3 are added up.
            for (int l = 1; l < 4; ++l) inked += levels[l];
            j.Item(area > 0 ? 100.0 * inked / area : 0.0);
          }
          j.EndArray();
        }
      } catch (const std::exception& e) {
        j.Field("coverage_error", e.what());
      }
    }
    j.End();
    // Tested after the job's JSON object is closed, so the output stays well formed. Jobs not yet
    // begun do not appear in it.
    if (g_interrupted) break;
  }
  j.EndArray().End();
  std::signal(SIGINT, SIG_DFL);
  if (o.Json) std::cout << j.Text() << "\n";
  if (o.SaveSettings) SaveHostSettings(api);
  else PutSettings(api, saved);
  return rc;
}

int RunSpool(PluginApi& api, const std::string& file, const std::string& queue, bool json, bool wait,
             double waitSeconds) {
  if (!queue.empty()) SetText(api, 15, std::to_string(QueueIndex(queue)));
  bool sent = api.Need(api.Plugin_SpoolPrintJob, "Plugin_SpoolPrintJob")(file.c_str()) != 0;
  std::string err = api.LastError();
  QueueJob q = ReadQueueJob(api);
  // The plug-in can report success for a job that then fails at the queue, so the queue's state
  // has the last word.
  if (sent && q.Failed()) sent = false;
  if (sent && wait) {
    WaitForJob(q, waitSeconds);
    if (q.Failed()) {
      sent = false;
      err = "the print server ended the job: " + q.Describe();
    }
  }
  if (!sent && err.empty() && q.Failed()) err = "the print server ended the job: " + q.Describe();
  if (json) {
    Json j;
    j.Begin().Field("file", file).Field("sent", sent);
    if (!err.empty()) j.Field("error", err);
    AddQueueFields(j, q);
    j.Field("bytes", q.BytesSent);
    j.End();
    std::cout << j.Text() << "\n";
  } else if (!sent) {
    std::cerr << "kestrane: " << file << " was not sent" << (err.empty() ? "" : ": " + err) << "\n";
  } else if (q.JobId > 0) {
    std::cerr << file << " -> " << q.Queue << ": " << q.Describe()
              << (q.WaitTimedOut ? " (still not done after --wait-timeout)" : "") << "\n";
  }
  if (!sent) return kExitJobFailed;
  return q.WaitTimedOut ? kExitWaitTimedOut : 0;
}

int RunQueues(bool json) {
  const auto names = QueueNames();
  if (json) {
    Json j;
    j.Begin().BeginArray("queues");
    // The index is the position in QueueNames, the same number that QueueIndex finds for --queue,
    // so it can shift when queues are added or removed.
    for (std::size_t i = 0; i < names.size(); ++i)
      j.BeginItemObject().Field("index", static_cast<int>(i)).Field("name", names[i]).End();
    j.EndArray().End();
    std::cout << j.Text() << "\n";
  } else {
    for (std::size_t i = 0; i < names.size(); ++i) std::cout << i << "\t" << names[i] << "\n";
  }
  return 0;
}

}  // namespace kestrane
