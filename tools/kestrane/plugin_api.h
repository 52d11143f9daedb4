// The plug-in as a host sees it: loaded with dlopen, every export resolved by name.
#pragma once

#include <stdexcept>
#include <string>

#include "roland_cj70.h"

namespace kestrane {

struct PluginApi {
#define KESTRANE_EXPORTS(X)                                                                                  \
  X(Query_Printer) X(Initialize_Plugin) X(Finalize_Plugin) X(Plugin_Load_Profile) X(Plugin_Free_Profile)     \
  X(Set_Plugin_Preview) X(Get_Plugin_Data) X(Set_Plugin_Data) X(Choose_Plugin_Data) X(Set_Plugin_Datatype)   \
  X(Get_Plugin_Datatype) X(Get_GMA_Data) X(Get_GMA_Desc) X(Get_Plugin_Settings) X(Plugin_Rip_BMP)            \
  X(Prepare_PrintJob) X(Finalize_PrintJob) X(Insert_SpotColor) X(Force_InkColor) X(Plugin_SpoolPrintJob)     \
  X(Plugin_OpenPrinter) X(Plugin_StartDoc) X(Plugin_StartPage) X(Plugin_PrintRow) X(Plugin_EndPage)          \
  X(Plugin_StartCut) X(Plugin_PrintVector) X(Plugin_EndCut) X(Plugin_EndDoc) X(Plugin_ClosePrinter)          \
  X(Plugin_Status) X(Plugin_CustomEvent) X(Plugin_FreeBitmap) X(Plugin_LastError) X(Plugin_InkDots) X(Plugin_OutputJob) \
  X(Plugin_Calibrate)
#define KESTRANE_MEMBER(name) decltype(&::name) name = nullptr;
  KESTRANE_EXPORTS(KESTRANE_MEMBER)
#undef KESTRANE_MEMBER

  void* Handle = nullptr;

  // Loads the library; throws std::runtime_error when it is not a valid driver
  // (it must at least resolve "Query_Printer").
  void Load(const std::string& path);
  // The host's unloading sequence: Set_Plugin_Datatype(23, "0"), then dlclose.
  void Unload();
  // Throws naming the export when the loaded library lacks it.
  template <typename F>
  F Need(F f, const char* name) const {
    if (!f) throw std::runtime_error(std::string("the plug-in does not export ") + name);
    return f;
  }
  // The message of Plugin_LastError, empty when none.
  std::string LastError() const;
};

// A short string for passing to the plug-in.
struct ShortArg {
  unsigned char Bytes[256] = {};
  explicit ShortArg(const std::string& s);
  const uint8_t* get() const { return Bytes; }
};

std::string FromShort(const uint8_t* s);

}  // namespace kestrane
