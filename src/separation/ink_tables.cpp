#include "separation/ink_tables.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/checksum.h"
#include "base/errors.h"
#include "base/ini_file.h"
#include "base/numeric.h"
#include "colour/colour_spaces.h"
#include "colour/gma_state.h"
#include "platform/folders.h"
#include "platform/message_pump.h"
#include "platform/prompts.h"
#include "platform/registry.h"
#include "separation/cache_flush.h"
#include "separation/ink_codes.h"
#include "separation/profile_transform.h"
#include "separation/table_progress.h"

namespace kr {

namespace {

constexpr int kTileNodes = 4291;  // a progress tile every 4291 nodes

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// --- Cache validation ------------------------------------------------------
// Beside each cache file "~KR#<key>.chk" records what the key does not cover:
// the size and modification time of the profile and table files, whether the
// RGB nodes were made without the profile, the Lab viewing condition, and a
// checksum of the tables, so a file from another state is never used.

std::string ValidationFile(const std::string& cacheFile) {
  return cacheFile.substr(0, cacheFile.size() - 4) + ".chk";  // ".tmp" -> ".chk"
}

// The file's size and a checksum of its bytes: a profile edited to the same
// size with its modification time put back is still seen as changed.
std::string FileStamp(const std::string& path) {
  if (path.empty()) return "none";
  std::string bytes;
  if (!ReadRegularFile(path, bytes)) return path + "|missing";
  return path + "|" + std::to_string(bytes.size()) + "|" +
         ContentChecksum({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string Exact(double v) { return FormatC("%.17g", v); }
std::string Exact(const Vec3& v) { return Exact(v.X) + " " + Exact(v.Y) + " " + Exact(v.Z); }

std::string BuildState(const InkTableBuild& job, int colourMode, int inkCount, bool noProfile) {
  std::string s = "KestraneRip ink tables 2\n";
  s += "tables=" + std::to_string(inkCount) + "\n";
  s += "mode=" + std::to_string(colourMode) + "\n";
  s += "no-profile=" + std::string(noProfile ? "1" : "0") + "\n";
  s += "profile=" + FileStamp(job.Transform.ProfilePath) + "\n";
  s += "lut=" + FileStamp(job.Transform.LutPath) + "\n";
  if (colourMode == 2) {
    const ColourSpaceState& c = job.Colour.Colour;
    const ViewingConditions& v = c.ProfileViewing;
    s += "viewing=" + std::to_string(v.Surround) + " " + Exact(v.White) + " " + Exact(v.Background) + " " +
         Exact(v.AdaptingLuminance) + " " + Exact(v.Flare) + "\n";
    s += "lab-white=" + Exact(c.LabWhite) + "\n";
    s += "white-j100=" + Exact(c.ProfileWhiteJ100) + "\n";
  }
  return s;
}

std::string Checksum(const std::vector<std::uint8_t>& data) { return ContentChecksum(data); }

// Reads the tables from a cache file when its size, state and checksum fit.
bool ReadCache(const std::string& file, const std::string& state, InkTables& tables) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != tables.Data.size()) return false;
  std::string recorded;
  if (!ReadWholeFile(ValidationFile(file), recorded)) return false;
  if (recorded.size() < state.size() || recorded.compare(0, state.size(), state) != 0) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.read(reinterpret_cast<char*>(tables.Data.data()), static_cast<std::streamsize>(tables.Data.size()));
  if (in.gcount() != static_cast<std::streamsize>(tables.Data.size()) || in.peek() != EOF) {
    std::fill(tables.Data.begin(), tables.Data.end(), std::uint8_t{0});
    return false;
  }
  if (recorded.substr(state.size()) != "checksum=" + Checksum(tables.Data) + "\n") {
    std::fill(tables.Data.begin(), tables.Data.end(), std::uint8_t{0});
    return false;
  }
  return true;
}

// Writes the tables and then their validation file, each under a temporary
// name renamed into place: an interrupted write leaves no short file and no
// validation for a file it does not describe.
// A failure removes both files again (no table file without its validation)
// and is returned as a message; the job goes on with the tables in memory.
std::string WriteCache(const std::string& file, const std::string& state, const InkTables& tables) {
  ::unlink(ValidationFile(file).c_str());
  try {
    WriteFileAtomically(file,
                        std::string_view(reinterpret_cast<const char*>(tables.Data.data()), tables.Data.size()), 0600);
    WriteFileAtomically(ValidationFile(file), state + "checksum=" + Checksum(tables.Data) + "\n", 0600);
    return {};
  } catch (const std::exception& e) {
    ::unlink(file.c_str());
    ::unlink(ValidationFile(file).c_str());
    return std::string(e.what()) + "; the ink tables are not cached, the job prints from the tables in memory";
  }
}

// Temporary files of cache writes whose process was killed.
void CleanCacheFolder(const std::string& cacheFile) {
  const auto slash = cacheFile.rfind('/');
  if (slash != std::string::npos) RemoveStaleTemporaryFiles(cacheFile.substr(0, slash));
}

// --- Node loop ------------------------------------------------------------

enum class NodeKind { Lab, Simple, Profile };

void BuildSlab(InkTables& tables, const NodeInkConverter& conv, NodeKind kind, int i) {
  const InkGenerator& gen = conv.Generator();
  for (int j = 0; j < kInkTableGrid; ++j)
    for (int k = 0; k < kInkTableGrid; ++k) {
      std::array<std::uint8_t, 8> node;
      switch (kind) {
        case NodeKind::Lab:
          node = conv.NodeInks(LabNodeLightness(i), LabNodeChroma(j), LabNodeChroma(k), true);
          break;
        case NodeKind::Simple:
          node = SimpleNodeInks(gen, RgbNodeValue(i), RgbNodeValue(j), RgbNodeValue(k));
          break;
        case NodeKind::Profile:
          node = conv.NodeInks(RgbNodeValue(i), RgbNodeValue(j), RgbNodeValue(k), false);
          break;
      }
      StoreNode(tables, NodeOffset(i, j, k), node);
    }
}

// Progress of slab i as a sequential build reports it: the bar at the start
// of the slab, then the tiles of the nodes e = 4291 t that lie in it.
void ReportSlab(TableProgress& progress, int i) {
  progress.Position(i * 100 / 64);
  const int first = i * 4225, last = first + 4224;
  for (int t = (first + kTileNodes - 1) / kTileNodes; t * kTileNodes <= last; ++t) progress.Tile(t);
}

void BuildAllNodes(InkTables& tables, const NodeInkConverter& conv, NodeKind kind, TableProgress& progress,
                   int threads) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::min(threads, kInkTableGrid);
  if (threads == 1) {
    for (int i = 0; i < kInkTableGrid; ++i) {
      ReportSlab(progress, i);
      BuildSlab(tables, conv, kind, i);
      PumpMessages();
    }
    return;
  }

  // Workers take whole i-slabs; this thread reports progress in slab order
  // and keeps the messages running.
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::array<bool, kInkTableGrid> done{};
  int running = threads;
  std::exception_ptr failure;

  auto work = [&] {
    for (;;) {
      const int i = next.fetch_add(1);
      if (i >= kInkTableGrid || stop.load()) break;
      try {
        BuildSlab(tables, conv, kind, i);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
      std::lock_guard lock(mutex);
      done[static_cast<std::size_t>(i)] = true;
      changed.notify_all();
    }
    std::lock_guard lock(mutex);
    --running;
    changed.notify_all();
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);

  int reported = 0;
  for (;;) {
    bool finished;
    int ready;
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::milliseconds(15));
      ready = reported;
      while (ready < kInkTableGrid && done[static_cast<std::size_t>(ready)]) ++ready;
      finished = running == 0;
    }
    for (; reported < ready; ++reported) ReportSlab(progress, reported);
    PumpMessages();
    if (finished) break;
  }
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void FreeInkTables(InkTables& tables) {
  tables.InkCount = 0;
  tables.ColourMode = -1;
  tables.LabMode = false;
  tables.Data.clear();
  tables.Data.shrink_to_fit();
}

std::uint32_t InkTableCacheKey(const std::uint8_t* bytes, std::size_t length, std::uint32_t seed) {
  std::uint32_t h = seed;
  for (std::size_t i = 0; i < length; ++i) h = bytes[i] + h * 131u;  // modulo 2^32
  return h;
}

std::uint32_t JobCacheKey(const SettingsBlock& settings, int colourMode, int inkCount) {
  const bool lab = colourMode == 2;
  std::uint32_t h = static_cast<std::uint32_t>(10 * inkCount + colourMode + (lab ? 1 : 0));
  const std::string name = settings.ProfileName.Str();
  h = InkTableCacheKey(reinterpret_cast<const std::uint8_t*>(name.data()), name.size(), h);
  std::uint8_t gma[sizeof(GmaRecord)];
  std::memcpy(gma, &settings.GmaData, sizeof gma);
  h = InkTableCacheKey(gma, sizeof gma, h);
  std::uint8_t gcr[sizeof(GcrRecord)];
  std::memcpy(gcr, &settings.GcrSettings, sizeof gcr);
  return InkTableCacheKey(gcr, sizeof gcr, h);
}

std::string InkTableCacheFile(std::uint32_t key, const std::string& tempFolder) {
  const std::string folder = EnsurePrivateFolder(InkTableCacheFolder(tempFolder));
  return folder + FormatC("~KR#%08X.tmp", key);
}

bool CacheHasRoom(const std::string& folder) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return false;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize > kCacheRoomBytes;
}


std::array<std::uint8_t, 8> SimpleNodeInks(const InkGenerator& gen, int r, int g, int b) {
  const int mx = std::max({r, g, b});
  if (mx == 0) return gen.Finish(255, 0, 0, 0, 0, 0, 0, 0, false);
  return gen.Finish(255 - mx, (mx - r) * 255 / mx, (mx - g) * 255 / mx, (mx - b) * 255 / mx, 0, 0);
}

std::array<std::uint8_t, 8> SimpleNodeInks(const GcrRecord& gcr, const InkCurves& curves, int r, int g, int b) {
  return SimpleNodeInks(InkGenerator(gcr, curves), r, g, b);
}

void StoreNode(InkTables& tables, std::size_t node, const std::array<std::uint8_t, 8>& planes) {
  const int n = tables.InkCount;
  if (n <= 0) return;
  const int last = n >= 8 ? 8 : (n >= 6 ? 6 : 4);
  for (int p = 0; p < last && p < n; ++p) tables.Table(p)[node] = planes[static_cast<std::size_t>(p)];
}

void ForceNodeInks(InkTables& tables, const InkGenerator& gen, int i, int j, int k, int w1, int w2, int w3,
                   int code) {
  if (tables.Empty()) return;
  StoreNode(tables, NodeOffset(i, j, k), DecodeInkCode(gen, w1, w2, w3, code));
}

InkTableBuildResult BuildInkTables(InkTables& tables, const InkTableBuild& job, int colourMode, int inkCount) {
  InkTableBuildResult result;
  SettingsBlock& s = job.Settings;
  const std::string profileName = s.ProfileName.Str();
  result.NoProfile = job.Flags.UseDefaultProfile || !FileExists(profileName) || s.GmaData.Method == 2;

  FreeInkTables(tables);
  job.WorkingGcr = s.GcrSettings;
  if (colourMode < 0 || colourMode > 2) return result;  // ink codes and other modes need no tables
  if (inkCount != 4 && inkCount != 6 && inkCount != 8)
    throw Error("Cannot build ink tables for " + std::to_string(inkCount) + " inks (4, 6 or 8 are supported)");

  if (result.NoProfile && s.GmaData.Method != 2)
    GetPrompts().Message(kNoProfileWarning, MessageKind::Warning, Buttons::Ok, Answer::Ok);

  bool progressOpen = false;
  try {
    LoadProfileTransform(job.Transform, job.Colour, profileName, true, 0);
    if (job.Flags.DisableGMA) s.GmaData.Disabled = 1;
    ApplyJobGma(job.Colour, s.GmaData);
    job.WorkingGcr = s.GcrSettings;

    tables.InkCount = inkCount;
    tables.ColourMode = colourMode;
    tables.LabMode = colourMode == 2;
    tables.Data.assign(static_cast<std::size_t>(inkCount) * kInkTableSize, 0);

    if (!job.Flags.DisableCachedLUT)
      result.CacheFile = InkTableCacheFile(JobCacheKey(s, colourMode, inkCount), job.TempFolder);
    const std::string state = BuildState(job, colourMode, inkCount, result.NoProfile);

    const NodeInkConverter conv(job.Transform, job.Colour, job.WorkingGcr);
    if (!result.CacheFile.empty()) result.FromCache = ReadCache(result.CacheFile, state, tables);
    if (!result.FromCache) {
      const NodeKind kind = tables.LabMode ? NodeKind::Lab : (result.NoProfile ? NodeKind::Simple : NodeKind::Profile);
      job.Progress.Begin();
      progressOpen = true;
      BuildAllNodes(tables, conv, kind, job.Progress, job.Threads);
      progressOpen = false;
      job.Progress.End();
    }

    // Paper white: process colour without ink at the white nodes.
    const InkGenerator& gen = conv.Generator();
    if (tables.LabMode) {
      ForceNodeInks(tables, gen, 64, 32, 32, 0, 0, 0, 0);
    } else {
      static constexpr int kWhite[8][3] = {{64, 64, 64}, {64, 64, 63}, {64, 63, 64}, {64, 63, 63},
                                           {63, 64, 64}, {63, 64, 63}, {63, 63, 64}, {63, 63, 63}};
      for (const auto& n : kWhite) ForceNodeInks(tables, gen, n[0], n[1], n[2], 0, 0, 0, 0);
    }

    // A verified cache file already holds exactly these tables.
    if (!result.CacheFile.empty() && !result.FromCache) {
      bool room;
      if (job.HasRoom) {
        room = job.HasRoom();
      } else {
        room = CacheHasRoom(InkTableCacheFolder(job.TempFolder));
      }
      if (room) {
        CleanCacheFolder(result.CacheFile);
        result.Warning = WriteCache(result.CacheFile, state, tables);
        result.Saved = result.Warning.empty();
        if (!result.Saved) {
          // A log line, not a dialog: the job itself is not affected.
          const char* quiet = std::getenv("KESTRANE_QUIET");
          if (!(quiet && *quiet && *quiet != '0')) std::fprintf(stderr, "Warning: %s\n", result.Warning.c_str());
        }
      }
    }

    FreeProfileTransform(job.Transform);
    LoadProfileTransform(job.Transform, job.Colour, profileName, false, 0);
    PumpMessages();
  } catch (...) {
    if (progressOpen) job.Progress.End();
    FreeInkTables(tables);
    FreeProfileTransform(job.Transform);
    try {
      LoadProfileTransform(job.Transform, job.Colour, profileName, false, 0);
    } catch (...) {
      // The first error is the one to report.
    }
    PumpMessages();
    throw;
  }
  result.Tables = true;
  return result;
}

}  // namespace kr
