// The state a separation job works on, wired as the plug-in wires it, in a
// scratch folder, with scripted prompts.
#pragma once

#include <memory>
#include <string>

#include "colour/colour_spaces.h"
#include "colour/gamut_boundary.h"
#include "colour/gma_state.h"
#include "platform/prompts.h"
#include "profile_fixture.h"
#include "records/settings_block.h"
#include "separation/ink_tables.h"
#include "separation/profile_transform.h"
#include "separation/table_progress.h"

namespace kr::fixture {

// Keeps calls, positions and tiles in separate lists, so a test can compare each sequence but not
// how they interleave. Calls reads "BE" after one complete build.
class RecordingProgress final : public TableProgress {
 public:
  void Begin() override { Calls += "B"; }
  void Position(int p) override { Positions.push_back(p); }
  void Tile(int t) override { Tiles.push_back(t); }
  void End() override { Calls += "E"; }
  std::string Calls;
  std::vector<int> Positions, Tiles;
};

struct Job {
  explicit Job(const std::string& tag) : Scratch(tag) {
    auto p = std::make_unique<ScriptedPrompts>();
    // The installed prompts own the object; this pointer stays valid through the move and until
    // the destructor puts the previous prompts back.
    Prompts = p.get();
    Previous = SetPrompts(std::move(p));
    ResetGma(Settings.GmaData);
    Settings.GcrSettings = GcrStandard;
    Cc.RefreshPreviewPalette = [this] { ++PaletteRefreshes; };
  }
  ~Job() { SetPrompts(std::move(Previous)); }

  // The build works on the job's own members: tests read Working, Settings and Transform
  // afterwards to see what it changed. HasRoom looks at Room when called.
  InkTableBuild Build(int threads = 1) {
    return InkTableBuild{.Settings = Settings, .WorkingGcr = Working, .Colour = Cc, .Transform = Transform,
                         .Flags = Flags, .Progress = Progress, .TempFolder = {},
                         .HasRoom = [this] { return Room; }, .Threads = threads};
  }
  InkTableBuildResult BuildTables(int mode, int inks, int threads = 1) {
    return BuildInkTables(Tables, Build(threads), mode, inks);
  }
  std::string UseProfile(const ProfileOptions& o = {}) {
    const std::string path = WriteProfile(Scratch.Profiles, o);
    Settings.ProfileName.Assign(path);
    return path;
  }

  // Declared first, so the folders and environment variables exist before the other members are
  // made and outlast them.
  ScratchFolder Scratch;
  ScriptedPrompts* Prompts = nullptr;
  // Qualified because the member Prompts hides the type's name inside this struct.
  std::unique_ptr<kr::Prompts> Previous;
  ColourSpaceState Colour;
  GamutState Gamut{Colour};
  GmaState Gma;
  // Refers to the three members above, so it must stay below them.
  ColourContext Cc{Colour, Gamut, Gma};
  ProfileTransform Transform;
  SettingsBlock Settings{};
  GcrRecord Working = StartupWorkingGcr();
  SeparationFlags Flags;
  RecordingProgress Progress;
  InkTables Tables;
  bool Room = true;
  int PaletteRefreshes = 0;
};

}  // namespace kr::fixture
