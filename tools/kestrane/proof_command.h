// kestrane proof: the soft proof of an image written as a PNG, without a
// display: the picture the plug-in's preview shows (Set_Plugin_Preview, then
// Get_GMA_Data request 2 at the preview's own size) under the current settings'
// profile and GMA definition.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin_api.h"

namespace kestrane {

struct ProofOptions {
  std::string Input;
  std::string Output;
  std::string Profile;  // printer profile for this run; empty: the settings' own
  bool Quiet = false;
};

class ProofCommand {
 public:
  // Adds the subcommand "proof" to `app`.
  explicit ProofCommand(CLI::App& app);
  bool Chosen() const { return Sub_->parsed(); }
  // Returns the exit status; throws std::runtime_error with the reason.
  int Run(PluginApi& api) const;

 private:
  CLI::App* Sub_;
  ProofOptions O_;
};

// The image as the 24-bit host bitmap a RIP hands to Set_Plugin_Preview. The
// preview takes RGB: grey is widened, other colour models are refused.
struct HostPicture {
  KRBitmap Bitmap{};
  std::vector<std::uint8_t> Bits;
};
// Throws std::runtime_error with the reason.
HostPicture ReadHostPicture(const std::string& path);

// The steps of Run with the options given.
int RunProof(PluginApi& api, const ProofOptions& o);

}  // namespace kestrane
