#include "print_command.h"

#include <cups/cups.h>
#include <sys/stat.h>

#include <algorithm>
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
#include <vector>

#include "cut_path.h"
#include "engine/stream_decoder.h"
#include "image_source.h"
#include "json.h"
#include "base/ini_file.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "profiles/profile_file.h"
#include "records/print_modes.h"
#include "records/settings_block.h"

namespace kestrane {

namespace {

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

void SetText(PluginApi& api, int code, const std::string& value) {
  if (!api.Need(api.Set_Plugin_Datatype, "Set_Plugin_Datatype")(code, ShortArg(value).get()))
    throw std::runtime_error("the plug-in refused setting " + std::to_string(code) + " = \"" + value + "\"");
}

int QueueIndex(const std::string& name) {
  const auto names = QueueNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  throw std::runtime_error("no print queue named \"" + name + "\" (see kestrane queues)");
}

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
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Refuses an output file that would destroy one of the run's own inputs or
// that cannot be a file. A new name, a regular file, a device node (a printer
// port) and a FIFO are fine.
void CheckOutputPath(const std::string& out, const std::vector<std::string>& inputs) {
  struct stat st {};
  if (out.empty() || ::stat(out.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) throw std::runtime_error(out + ": is a folder; name a file for the print");
  for (const std::string& in : inputs)
    if (!in.empty() && SameFile(st, in))
      throw std::runtime_error(out + ": is the input " + in + " itself; printing would overwrite it");
}

// Where the job's stream goes, as the summary names it.
std::string DestinationText(PluginApi& api) {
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
  if (o.Profile) SetText(api, 10, std::filesystem::absolute(*o.Profile).string());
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
  if (o.Inputs.size() == 1 && !std::filesystem::is_directory(o.OutputFile)) return o.OutputFile;
  return (std::filesystem::path(o.OutputFile) / std::filesystem::path(input).stem()).string() + ".prn";
}

struct JobResult {
  long long Rows = 0;
  long long Pixels = 0;
  double Seconds = 0;
  bool Failed = false;
  bool Aborted = false;
  std::string Error;
  std::string Output;
  std::string Destination;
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

JobResult PrintOne(PluginApi& api, const PrintOptions& o, const std::string& input,
                   const std::vector<CutCommand>& cut) {
  JobResult res;
  auto img = OpenImage(input);
  const KRSettingsBlock s = GetSettings(api);
  if (s.XResolution <= 0 || s.YResolution <= 0)
    throw std::runtime_error("the settings hold an unusable resolution " + std::to_string(s.XResolution) + " x " +
                             std::to_string(s.YResolution));
  const auto [outW, outH] = OutputSize(img->Width(), img->Height(), img->XDpi(), img->YDpi(), o, s.XResolution,
                                       s.YResolution);
  CheckMedia(api, outW, outH, s.XResolution, s.YResolution);
  const int colourMode = img->Kind() == PixelKind::Lab ? 2 : 1;
  const std::string name = std::filesystem::path(input).filename().string();
  res.Output = OutputFor(o, input);
  if (!o.OutputFile.empty()) SetText(api, 14, std::filesystem::absolute(res.Output).string());
  std::vector<std::string> inputs = {input, o.CutFile};
  if (o.Profile) inputs.push_back(*o.Profile);
  CheckOutputPath(GetText(api, 14), inputs);
  res.Destination = DestinationText(api);

  const auto t0 = std::chrono::steady_clock::now();
  auto fail = [&](const std::string& what) {
    res.Failed = true;
    const std::string detail = api.LastError();
    if (res.Error.empty()) res.Error = detail.empty() ? what : what + ": " + detail;
  };
  if (api.Need(api.Prepare_PrintJob, "Prepare_PrintJob")(img->Width(), img->Height(), outW, outH, colourMode,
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
    const int w = img->Width(), h = img->Height();
    std::vector<std::uint8_t> c1(w), c2(w), c3(w), c4(w, 0);
    int current = -1;
    for (int r = 0; r < outH; ++r) {
      // Output row r shows source row (h - 1) × r div (outH - 1); a one-row output shows row 0.
      const int src = outH > 1 ? static_cast<int>(static_cast<long long>(h - 1) * r / (outH - 1)) : 0;
      if (src != current) {
        while (current < src) {
          img->ReadRow(c1.data(), c2.data(), c3.data());
          ++current;
        }
        if (api.Plugin_PrintRow(c1.data(), c2.data(), c3.data(), c4.data(), w, outW, -1)) {
          fail("separating a row failed");
          break;
        }
      }
      if (api.Plugin_PrintRow(c1.data(), c2.data(), c3.data(), c4.data(), w, outW, r)) {
        fail("writing row " + std::to_string(r) + " failed");
        break;
      }
      ++res.Rows;
      if (api.Plugin_Status() == 1) {
        res.Aborted = true;
        break;
      }
      if (g_interrupted) {
        res.Aborted = true;
        break;
      }
    }
    api.Need(api.Plugin_EndPage, "Plugin_EndPage")();
    if (!cut.empty() && !res.Failed && !res.Aborted) {
      api.Need(api.Plugin_StartCut, "Plugin_StartCut")();
      // The plug-in writes the second coordinate first: (y, x) puts x first.
      for (const CutCommand& c : cut) api.Need(api.Plugin_PrintVector, "Plugin_PrintVector")(c.Move ? 6 : 0, c.Y, c.X);
      api.Need(api.Plugin_EndCut, "Plugin_EndCut")();
    }
  }
  api.Need(api.Plugin_EndDoc, "Plugin_EndDoc")();
  api.Need(api.Plugin_ClosePrinter, "Plugin_ClosePrinter")();
  api.Need(api.Finalize_PrintJob, "Finalize_PrintJob")();
  if (const std::string late = api.LastError(); !late.empty() && !res.Failed) {
    res.Failed = true;
    res.Error = late;
  }
  res.Pixels = res.Rows * outW;
  res.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return res;
}

}  // namespace

std::pair<int, int> OutputSize(int w, int h, double fileXDpi, double fileYDpi, const PrintOptions& o, int xres,
                               int yres) {
  double wIn, hIn;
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
    if (!(dx > 0)) dx = 72;
    if (!(dy > 0)) dy = dx;
    wIn = w / dx;
    hIn = h / dy;
  }
  const double ow = std::round(wIn * xres), oh = std::round(hIn * yres);
  if (!(ow >= 1 && oh >= 1 && ow < 1e7 && oh < 1e8))
    throw std::runtime_error("the output size " + std::to_string(ow) + " x " + std::to_string(oh) + " pixels is not printable");
  return {static_cast<int>(ow), static_cast<int>(oh)};
}

std::vector<std::string> QueueNames() {
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i)
    names.push_back(dests[i].instance ? std::string(dests[i].name) + "/" + dests[i].instance : dests[i].name);
  cupsFreeDests(n, dests);
  return names;
}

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
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + tmp);
  const bool ok = std::fwrite(&s, 1, sizeof s, f) == sizeof s;
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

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

int RunPrint(PluginApi& api, const PrintOptions& o) {
  if (o.Inputs.size() > 1 && !o.OutputFile.empty() && !std::filesystem::is_directory(o.OutputFile))
    throw UsageError("with several inputs, -o must name an existing folder");
  if (!o.OutputFile.empty() && !o.Queue.empty()) throw UsageError("give either -o or --queue, not both");
  if (o.Inputs.size() > 1 && !o.OutputFile.empty()) {
    // Two inputs of the same name would write the same print file.
    std::vector<std::string> outs;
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
  std::vector<CutCommand> cut;
  if (!o.CutFile.empty()) cut = ReadCutPath(o.CutFile);
  const KRSettingsBlock saved = GetSettings(api);
  ApplyJobSettings(api, o);
  WarnProfileMismatch(api, o.Quiet || o.Json);
  g_interrupted = 0;
  std::signal(SIGINT, OnInterrupt);
  int rc = 0;
  Json j;
  j.Begin().BeginArray("jobs");
  for (const std::string& input : o.Inputs) {
    JobResult r;
    try {
      r = PrintOne(api, o, input, cut);
    } catch (const std::exception& e) {
      r.Failed = true;
      r.Error = e.what();
    }
    if (r.Failed) rc = 1;
    if (r.Aborted && rc == 0) rc = 130;
    if (r.Failed && !o.Json) {
      std::cerr << "kestrane: " << Prefixed(input, r.Error) << "\n";
    } else if (!o.Json && !o.Quiet) {
      std::cerr << input << ": " << r.Rows << " rows" << (r.Aborted ? " (aborted)" : "") << " in "
                << std::round(r.Seconds * 100) / 100 << " s"
                << (r.Destination.empty() ? "" : " -> " + r.Destination) << "\n";
    }
    long long bytes = -1;
    struct stat st {};
    if (!r.Output.empty() && ::stat(r.Output.c_str(), &st) == 0) bytes = st.st_size;
    j.BeginItemObject()
        .Field("input", input)
        .Field("output", r.Output)
        .Field("destination", r.Destination)
        .Field("rows", r.Rows)
        .Field("bytes", bytes)
        .Field("seconds", r.Seconds)
        .Field("megapixels_per_second", r.Seconds > 0 ? r.Pixels / r.Seconds / 1e6 : 0.0)
        .Field("aborted", r.Aborted)
        .Field("failed", r.Failed);
    if (r.Failed) j.Field("error", r.Error);
    // Ink coverage per plane, read back from the print file.
    if (o.Json && bytes > 0 && bytes <= (256ll << 20)) {
      try {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
        std::FILE* f = std::fopen(r.Output.c_str(), "rb");
        const bool ok = f && std::fread(data.data(), 1, data.size(), f) == data.size();
        if (f) std::fclose(f);
        if (ok) {
          const kr::DecodedStream d = kr::DecodeStream(data);
          const int bits = d.InferBitsPerDot();
          const auto dots = kr::CountDots(d, bits);
          const double area = static_cast<double>(d.Width()) * static_cast<double>(d.Rows);
          j.BeginArray("coverage_percent");
          for (const auto& levels : dots) {
            long long inked = 0;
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
    if (g_interrupted) break;
  }
  j.EndArray().End();
  std::signal(SIGINT, SIG_DFL);
  if (o.Json) std::cout << j.Text() << "\n";
  if (o.SaveSettings) SaveHostSettings(api);
  else PutSettings(api, saved);
  return rc;
}

int RunSpool(PluginApi& api, const std::string& file, const std::string& queue, bool json) {
  if (!queue.empty()) SetText(api, 15, std::to_string(QueueIndex(queue)));
  const bool sent = api.Need(api.Plugin_SpoolPrintJob, "Plugin_SpoolPrintJob")(file.c_str()) != 0;
  const std::string err = api.LastError();
  if (json) {
    Json j;
    j.Begin().Field("file", file).Field("sent", sent);
    if (!err.empty()) j.Field("error", err);
    j.End();
    std::cout << j.Text() << "\n";
  } else if (!sent) {
    std::cerr << "kestrane: " << file << " was not sent" << (err.empty() ? "" : ": " + err) << "\n";
  }
  return sent ? 0 : 1;
}

int RunQueues(bool json) {
  const auto names = QueueNames();
  if (json) {
    Json j;
    j.Begin().BeginArray("queues");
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
