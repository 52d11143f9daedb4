// A minimal JSON writer for the --json outputs.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace kestrane {

// Appends each call's text straight to Out and keeps one flag, First, to decide on commas: opening
// a container sets it, while a key, an item or a closing bracket clears it. Nothing checks the
// nesting, so an opening call needs its matching End or EndArray before Text is used.
class Json {
 public:
  Json& Begin() { return Open('{'); }
  Json& End() { return Close('}'); }
  Json& BeginArray(const std::string& key) { Key(key); return Open('['); }
  Json& BeginObject(const std::string& key) { Key(key); return Open('{'); }
  Json& EndArray() { return Close(']'); }
  Json& Field(const std::string& key, const std::string& v) { Key(key); Str(v); return *this; }
  // Without this overload a string literal would pick the bool one, because pointer to bool is a
  // standard conversion and std::string a user-defined one.
  Json& Field(const std::string& key, const char* v) { return Field(key, std::string(v)); }
  Json& Field(const std::string& key, double v) { Key(key); Num(v); return *this; }
  Json& Field(const std::string& key, long long v) { Key(key); Out += std::to_string(v); return *this; }
  Json& Field(const std::string& key, int v) { return Field(key, static_cast<long long>(v)); }
  Json& Field(const std::string& key, bool v) { Key(key); Out += v ? "true" : "false"; return *this; }
  Json& Item(double v) { Sep(); Num(v); return *this; }
  Json& Item(long long v) { Sep(); Out += std::to_string(v); return *this; }
  Json& Item(const std::string& v) { Sep(); Str(v); return *this; }
  Json& BeginItemObject() { Sep(); return OpenNoSep('{'); }
  const std::string& Text() const { return Out; }

 private:
  Json& Open(char c) { Out += c; First = true; return *this; }
  Json& OpenNoSep(char c) { Out += c; First = true; return *this; }
  Json& Close(char c) { Out += c; First = false; return *this; }
  void Sep() {
    if (!First) Out += ',';
    First = false;
  }
  void Key(const std::string& k) {
    Sep();
    Str(k);
    Out += ':';
  }
  void Num(double v) {
    // JSON has no infinity or NaN. Seventeen significant digits let a double be read back exactly,
    // so 0.1 is written as 0.10000000000000001.
    if (!std::isfinite(v)) { Out += "null"; return; }
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v);
    Out += b;
  }
  void Str(const std::string& s) {
    Out += '"';
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') { Out += '\\'; Out += static_cast<char>(c); }
      else if (c == '\n') Out += "\\n";
      else if (c < 0x20 || c >= 0x80) { char b[8]; std::snprintf(b, sizeof b, "\\u%04x", c); Out += b; }
      else Out += static_cast<char>(c);
    }
    Out += '"';
  }
  std::string Out;
  bool First = true;
};

}  // namespace kestrane
