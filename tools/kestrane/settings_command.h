// kestrane settings show/get/set: the settings block, and single settings by
// name or code through Get_Plugin_Datatype / Set_Plugin_Datatype.
#pragma once

#include <functional>
#include <string>

#include "plugin_api.h"

namespace kestrane {

// Every field of the block, then the named settings with their codes, values and units.
int SettingsShow(PluginApi& api, bool json);

// key is a setting's name ("resolution", "page-width") or its code ("19").
// An unknown or unreadable key throws kr::tool::UsageError (exit 2) naming the
// known settings and the likely one meant.
int SettingsGet(PluginApi& api, const std::string& key, bool json);

// Prints "true"/"false" (exit 0/1). `commit` keeps the change (the host's copy
// of the settings) before anything is reported, so a failure to keep it never
// follows a "true". Unknown keys as for SettingsGet.
int SettingsSet(PluginApi& api, const std::string& key, const std::string& value, bool json,
                const std::function<void()>& commit);

}  // namespace kestrane
