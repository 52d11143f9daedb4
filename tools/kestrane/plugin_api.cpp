/*
 * Loads the driver library, fills the table of export pointers and converts between std::string
 * and the plug-in's length-prefixed short strings. Exports other than Query_Printer may still be
 * null after Load.
 */
#include "plugin_api.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrane {

void PluginApi::Load(const std::string& path) {
  Handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Handle) throw std::runtime_error(std::string("cannot load the plug-in: ") + ::dlerror());
#define KESTRANE_RESOLVE(name) name = reinterpret_cast<decltype(name)>(::dlsym(Handle, #name));
  KESTRANE_EXPORTS(KESTRANE_RESOLVE)
#undef KESTRANE_RESOLVE
  if (!Query_Printer) {
    ::dlclose(Handle);
    Handle = nullptr;
    throw std::runtime_error(path + " is not a valid driver (no Query_Printer)");
  }
}

void PluginApi::Unload() {
  if (!Handle) return;
  if (Set_Plugin_Datatype) Set_Plugin_Datatype(23, ShortArg("0").get());
  ::dlclose(Handle);
  Handle = nullptr;
}

std::string PluginApi::LastError() const {
  if (!Plugin_LastError) return {};
  uint8_t buf[256] = {};
  Plugin_LastError(buf);
  return FromShort(buf);
}

ShortArg::ShortArg(const std::string& s) {
  // The first byte holds the length, so 255 bytes is the most that fits; a 300-byte text is cut to
  // its first 255.
  const std::size_t n = std::min<std::size_t>(s.size(), 255);
  Bytes[0] = static_cast<unsigned char>(n);
  std::memcpy(Bytes + 1, s.data(), n);
}

std::string FromShort(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

}  // namespace kestrane
