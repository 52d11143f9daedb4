// kestrane gui: the desktop host. A main window that opens and shows an image,
// prints it to a queue or a file, sends a print file to a queue and opens the
// plug-in's forms, all through the plug-in's exports. The plug-in shows its
// own windows (status, spooling, progress, forms) on this program's
// application, owned by the main window.
#pragma once

#include <memory>
#include <string>

#include "plugin_api.h"

namespace kestrane {

// The program's Qt application, for `gui` and for `print --gui` / `spool --gui`.
class GuiSession;
struct GuiSessionDeleter {
  void operator()(GuiSession* s) const;
};
using GuiSessionPtr = std::unique_ptr<GuiSession, GuiSessionDeleter>;
// Null (after saying why on stderr) when there is no display to show windows on.
GuiSessionPtr StartGuiSession(int& argc, char** argv);

// Runs the main window until it is closed; `image` (may be empty) is opened first.
int RunGui(PluginApi& api, const std::string& image);

}  // namespace kestrane
