/*
 * Turns the bytes of a device stream into a DecodedStream, and offers helpers that unpack and
 * measure the result. Parser makes one pass with Pos_ as its cursor: Run sends an escape to Escape
 * whatever the mode, and other bytes to the HP-GL/2 or PJL reader if that mode is current. Command
 * and Hpgl store settings and cut points in S_, while Transfer appends raster rows to it. Errors
 * are thrown at once, so a caller gets a complete result or none. CountDots relies on the equal
 * plane count per row that Transfer enforces.
 */
#include "engine/stream_decoder.h"

#include <cmath>
#include <cstdio>

namespace kr {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::int64_t kMaxRasterWidth = std::int64_t{1} << 24;

std::string Describe(std::uint8_t b) {
  char buf[16];
  if (b >= 0x21 && b < 0x7F)
    std::snprintf(buf, sizeof buf, "'%c'", b);
  else
    std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> b) : B_(b) {}

  // Each handler either moves Pos_ past what it read or throws, so the loop ends. The checks after
  // it catch state left open at the end; an empty stream fails on the missing trailer. S_ is moved
  // out, so a Parser serves for one run.
  DecodedStream Run() {
    while (Pos_ < B_.size()) {
      if (B_[Pos_] == kEsc) {
        Escape();
      } else if (Mode_ == Mode::Hpgl) {
        HpglCommand();
      } else if (Mode_ == Mode::Pjl) {
        PjlLine();
      } else {
        Fail(Pos_, "unexpected byte " + Describe(B_[Pos_]) + " outside a command");
      }
    }
    const std::size_t end = B_.size();
    if (RowPlanes_ != 0) Fail(end, "stream ends inside a row (" + std::to_string(RowPlanes_) + " planes sent, no row transfer)");
    if (InRaster_) Fail(end, "stream ends inside raster graphics (no end of raster)");
    if (!SawTrailer_) Fail(end, "stream ends without the job trailer (page advance and reset)");
    return std::move(S_);
  }

 private:
  enum class Mode { Pcl, Hpgl, Pjl };

  [[noreturn]] void Fail(std::size_t at, const std::string& what) const { throw StreamError(at, what); }

  std::uint8_t At(std::size_t i, const char* inWhat) const {
    if (i >= B_.size()) Fail(B_.size(), std::string("stream truncated inside ") + inWhat);
    return B_[i];
  }

  // Optional sign, digits, optional fraction; `present` when there were digits.
  // Returns the integer part.
  std::int64_t Number(std::size_t& i, bool& present, const char* inWhat) {
    const std::size_t start = i;
    bool negative = false, signed_ = false;
    std::uint8_t c = At(i, inWhat);
    if (c == '+' || c == '-') {
      negative = c == '-';
      signed_ = true;
      c = At(++i, inWhat);
    }
    std::int64_t v = 0;
    int digits = 0;
    while (c >= '0' && c <= '9') {
      // Fifteen digits keep v far inside the range of int64_t, so the multiplication cannot
      // overflow.
      if (++digits > 15) Fail(start, std::string("number too long in ") + inWhat);
      v = v * 10 + (c - '0');
      c = At(++i, inWhat);
    }
    // The fraction is read and dropped: -12.7 gives -12. Its digits still count for present, so .5
    // is a present 0.
    if (c == '.') {
      c = At(++i, inWhat);
      while (c >= '0' && c <= '9') {
        ++digits;
        c = At(++i, inWhat);
      }
    }
    if (signed_ && digits == 0) Fail(start, std::string("sign without digits in ") + inWhat);
    present = digits > 0;
    return negative ? -v : v;
  }

  // Reads one escape sequence, which can chain several commands sharing a group and parameter
  // character. A terminator in 0x60..0x7E means another command follows, one in 0x40..0x5E ends
  // the sequence. ESC *b2m10W thus runs as M with 2, then W with 10.
  void Escape() {
    const std::size_t start = Pos_;
    const std::uint8_t c = At(Pos_ + 1, "an escape sequence");
    if (c == 'E') {
      Pos_ += 2;
      ++S_.Resets;
      // A reset counts as the trailer only after a PG command and outside raster graphics, so a
      // reset that opens a job does not satisfy the check in Run.
      if (SawPageAdvance_ && !InRaster_) SawTrailer_ = true;
      Mode_ = Mode::Pcl;
      return;
    }
    if (c == 'P') {  // the cut trailer: ESC "PG;"
      if (At(Pos_ + 2, "the cut trailer") != 'G' || At(Pos_ + 3, "the cut trailer") != ';')
        Fail(start, "unknown escape sequence ESC 'P'");
      Pos_ += 4;
      ++S_.PageAdvances;
      return;
    }
    if (c < 0x21 || c > 0x2F) Fail(start, "unknown escape sequence ESC " + Describe(c));
    std::size_t i = Pos_ + 2;
    std::uint8_t param = 0;
    if (c != '%') {
      param = At(i, "an escape sequence");
      if (param < 0x60 || param > 0x7E) Fail(i, "bad parameter character " + Describe(param) + " in an escape sequence");
      ++i;
    }
    for (;;) {
      bool present = false;
      const std::int64_t value = Number(i, present, "an escape sequence");
      const std::uint8_t term = At(i, "an escape sequence");
      ++i;
      const bool last = term >= 0x40 && term <= 0x5E;
      if (!last && !(term >= 0x60 && term <= 0x7E))
        Fail(i - 1, "bad terminator " + Describe(term) + " in an escape sequence");
      const std::uint8_t t = last ? term : static_cast<std::uint8_t>(term - 0x20);
      // Pos_ must be past the terminator before Command runs, because a transfer takes its data
      // from Pos_ and moves it on. Reading i back afterwards resumes behind those bytes.
      Pos_ = i;
      Command(start, c, param, t, value, present);
      i = Pos_;
      if (last) break;
    }
  }

  void Command(std::size_t at, std::uint8_t group, std::uint8_t param, std::uint8_t t, std::int64_t value,
               bool present) {
    // A missing number arrives as value 0, so ESC %A and ESC %0A act alike; present matters just
    // to Transfer.
    if (group == '%') {
      if (t == 'X' && value == -12345) Mode_ = Mode::Pjl;
      else if (t == 'B' && value == 0) Mode_ = Mode::Hpgl;
      else if (t == 'A' && (value == 0 || value == 1)) Mode_ = Mode::Pcl;
      else Fail(at, "unsupported language switch ESC %" + std::to_string(value) + static_cast<char>(t));
      return;
    }
    Mode_ = Mode::Pcl;
    const auto key = [](char g, char p, char term) { return (g << 16) | (p << 8) | term; };
    switch ((group << 16) | (param << 8) | t) {
      case key('*', 'v', 'N'): return;  // source transparency
      case key('&', 'a', 'N'): return;  // negative motion
      case key('*', 't', 'R'): S_.RasterResolution = static_cast<std::int32_t>(value); return;
      case key('*', 'r', 'U'): S_.PlanesCode = static_cast<std::int32_t>(value); return;
      case key('*', 'b', 'M'):
        if (value != 0 && value != 2) Fail(at, "unsupported compression method " + std::to_string(value));
        S_.Compression = static_cast<std::int32_t>(value);
        return;
      case key('*', 'r', 'S'):
        // At least 2, since Width() subtracts 2 from this value.
        if (value < 2 || value > kMaxRasterWidth) Fail(at, "raster width " + std::to_string(value) + " out of range");
        S_.RasterWidth = value;
        return;
      case key('*', 'r', 'T'):
        if (value < 0) Fail(at, "negative raster height");
        S_.RasterHeight = value;
        return;
      case key('*', 'r', 'A'):
        // Transfer limits rows by the width, so it must be known first.
        if (S_.RasterWidth < 0) Fail(at, "start of raster graphics before the raster width");
        InRaster_ = true;
        return;
      case key('*', 'r', 'C'):
        if (RowPlanes_ != 0) Fail(at, "end of raster graphics inside a row");
        InRaster_ = false;
        return;
      case key('*', 'b', 'V'):
      case key('*', 'b', 'W'): Transfer(at, value, present, t == 'W'); return;
      default: break;
    }
    Fail(at, std::string("unknown command ESC ") + static_cast<char>(group) + static_cast<char>(param) +
                 std::to_string(value) + static_cast<char>(t));
  }

  // Takes one plane of data: V adds a plane to the open row, W adds the last one and closes the
  // row.
  void Transfer(std::size_t at, std::int64_t count, bool present, bool endsRow) {
    if (!InRaster_) Fail(at, "raster transfer outside raster graphics");
    if (!present || count < 0) Fail(at, "raster transfer without a byte count");
    if (static_cast<std::uint64_t>(count) > B_.size() - Pos_)
      Fail(B_.size(), "stream truncated inside a raster transfer of " + std::to_string(count) + " bytes at offset " +
                          std::to_string(at));
    std::vector<std::uint8_t> row;
    const auto data = B_.subspan(Pos_, static_cast<std::size_t>(count));
    // Pos_ goes along as the base so that a PackBits error names its offset in the whole stream.
    if (S_.Compression == 2)
      UnpackBits(data, row, Pos_);
    else
      row.assign(data.begin(), data.end());
    // Room for two bits per dot, rounded up: 10 pixels allow (10 + 3) / 4 = 3 bytes. One byte is
    // accepted even at width 0.
    const std::int64_t maxBytes = (S_.Width() + 3) / 4;
    if (static_cast<std::int64_t>(row.size()) > std::max<std::int64_t>(maxBytes, 1))
      Fail(at, "row of " + std::to_string(row.size()) + " bytes is longer than the raster width allows");
    Pos_ += static_cast<std::size_t>(count);
    S_.PlaneRows.push_back(std::move(row));
    ++RowPlanes_;
    if (RowPlanes_ > 8) Fail(at, "more than 8 planes in one row");
    if (!endsRow) return;
    // The first finished row fixes the plane count. Later rows must match, because PlaneRow finds
    // its entry at row * Planes + plane.
    if (S_.Rows == 0)
      S_.Planes = RowPlanes_;
    else if (RowPlanes_ != S_.Planes)
      Fail(at, "row " + std::to_string(S_.Rows) + " has " + std::to_string(RowPlanes_) + " planes, earlier rows " +
                   std::to_string(S_.Planes));
    ++S_.Rows;
    RowPlanes_ = 0;
  }

  void PjlLine() {
    const std::size_t start = Pos_;
    std::size_t i = Pos_;
    while (i < B_.size() && B_[i] != '\n') {
      if (B_[i] == kEsc) Fail(i, "PJL line not ended by LF");
      ++i;
    }
    if (i >= B_.size()) Fail(B_.size(), "stream truncated inside a PJL line");
    std::string line(reinterpret_cast<const char*>(B_.data() + start), i - start);
    if (line.rfind("@PJL", 0) != 0) Fail(start, "PJL line does not start with @PJL");
    S_.Pjl.push_back(std::move(line));
    Pos_ = i + 1;
  }

  // Reads an optional '!', two capital letters and comma-separated numbers up to the required ';',
  // then passes them to Hpgl. Fractions are dropped by Number, and a comma directly before ';' is
  // accepted.
  void HpglCommand() {
    const std::size_t start = Pos_;
    std::size_t i = Pos_;
    std::string name;
    if (B_[i] == '!') name += static_cast<char>(B_[i++]);
    for (int k = 0; k < 2; ++k) {
      const std::uint8_t c = At(i, "an HP-GL/2 command");
      if (c < 'A' || c > 'Z') Fail(i, "bad HP-GL/2 command character " + Describe(c));
      name += static_cast<char>(c);
      ++i;
    }
    std::vector<std::int64_t> args;
    for (;;) {
      std::uint8_t c = At(i, "an HP-GL/2 command");
      if (c == ';') break;
      bool present = false;
      const std::size_t numberAt = i;
      const std::int64_t v = Number(i, present, "an HP-GL/2 command");
      if (!present) Fail(numberAt, "bad parameter in HP-GL/2 command " + name);
      args.push_back(v);
      c = At(i, "an HP-GL/2 command");
      if (c == ',') ++i;
      else if (c != ';') Fail(i, "bad separator " + Describe(c) + " in HP-GL/2 command " + name);
    }
    Pos_ = i + 1;
    Hpgl(start, name, args);
  }

  void Hpgl(std::size_t at, const std::string& name, const std::vector<std::int64_t>& a) {
    auto pairs = [&]() {
      if (a.size() % 2 != 0) Fail(at, name + " needs coordinate pairs");
    };
    if (name == "BP" || name == "SP") return;
    if (name == "IN") {
      PenDown_ = false;
      return;
    }
    if (name == "PS") {
      if (a.size() != 2) Fail(at, "PS needs two parameters");
      S_.PlotLength = a[0];
      S_.PlotWidth = a[1];
      return;
    }
    if (name == "PG") {
      ++S_.PageAdvances;
      SawPageAdvance_ = true;
      return;
    }
    if (name == "!ST") {
      ++S_.CutBlocks;
      return;
    }
    // PU and PD set the pen before their points are stored, so PD100,200 yields a vertex with
    // PenDown true; without coordinates they change just the pen. PA keeps the current pen state.
    if (name == "PU" || name == "PD" || name == "PA") {
      pairs();
      if (name == "PU") PenDown_ = false;
      if (name == "PD") PenDown_ = true;
      for (std::size_t k = 0; k + 1 < a.size(); k += 2) S_.Cut.push_back(CutVertex{a[k], a[k + 1], PenDown_});
      return;
    }
    Fail(at, "unknown HP-GL/2 command " + name);
  }

  std::span<const std::uint8_t> B_;
  std::size_t Pos_ = 0;
  Mode Mode_ = Mode::Pcl;
  DecodedStream S_;
  bool InRaster_ = false;
  bool PenDown_ = false;
  bool SawPageAdvance_ = false;
  bool SawTrailer_ = false;
  // Planes received since the last W; above 0 while a row is open.
  int RowPlanes_ = 0;
};

}  // namespace

StreamError::StreamError(std::size_t offset, const std::string& what)
    : Error("offset " + std::to_string(offset) + ": " + what), Offset_(offset) {}

// A header below 128 copies the next h + 1 bytes, one above 128 repeats the next byte 257 - h
// times. So 02 41 42 43 FE 44 becomes 41 42 43 44 44 44.
void UnpackBits(std::span<const std::uint8_t> src, std::vector<std::uint8_t>& out, std::size_t base) {
  std::size_t i = 0;
  while (i < src.size()) {
    const std::uint8_t h = src[i];
    if (h < 128) {
      const std::size_t n = std::size_t{h} + 1;
      if (n > src.size() - i - 1)
        throw StreamError(base + i, "PackBits literal of " + std::to_string(n) + " bytes overruns the transfer");
      out.insert(out.end(), src.begin() + static_cast<std::ptrdiff_t>(i + 1),
                 src.begin() + static_cast<std::ptrdiff_t>(i + 1 + n));
      i += n + 1;
    } else if (h > 128) {
      if (i + 1 >= src.size()) throw StreamError(base + i, "PackBits repeat run without its byte");
      out.insert(out.end(), std::size_t{257} - h, src[i + 1]);
      i += 2;
    } else {
      i += 1;  // 128: no operation
    }
  }
}

DecodedStream DecodeStream(std::span<const std::uint8_t> bytes) { return Parser(bytes).Run(); }

int DecodedStream::InferBitsPerDot(bool* ambiguous) const {
  if (ambiguous) *ambiguous = false;
  const std::int64_t w = Width();
  const std::int64_t oneBitMax = (w + 7) / 8;
  bool shortRow = false;
  for (const auto& r : PlaneRows) {
    // A row too long for one bit per dot settles the answer at once, even after a short row was
    // seen.
    if (static_cast<std::int64_t>(r.size()) > oneBitMax) return 2;
    // Nine pixels at two bits fill 3 bytes, so from that width on a row of under 3 bytes points to
    // one bit. At 8 pixels, 2 bytes fit two bits as well and prove nothing.
    if (w >= 9 && r.size() < 3) shortRow = true;
  }
  if (!shortRow && ambiguous && !PlaneRows.empty()) *ambiguous = true;
  return 1;
}

double DecodedStream::CutLengthMm() const {
  double units = 0;
  // Starts at 1 because a move needs a previous vertex. A pen-down move from 0,0 to 300,400 is 500
  // units, or 12.5 mm.
  for (std::size_t i = 1; i < Cut.size(); ++i)
    if (Cut[i].PenDown)
      units += std::hypot(static_cast<double>(Cut[i].X - Cut[i - 1].X), static_cast<double>(Cut[i].Y - Cut[i - 1].Y));
  return units / 40.0;
}

// The leftmost pixel sits in the highest bits: at two bits, 0x1B is 00 01 10 11 and gives levels
// 0, 1, 2, 3. A bits value other than 2 is treated as 1.
std::vector<std::uint8_t> UnpackLevels(const std::vector<std::uint8_t>& packed, int bits, std::int64_t width) {
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)), 0);
  const int perByte = bits == 2 ? 4 : 8;
  for (std::size_t k = 0; k < packed.size(); ++k)
    for (int j = 0; j < perByte; ++j) {
      const std::int64_t x = static_cast<std::int64_t>(k) * perByte + j;
      if (x >= width) return levels;
      levels[static_cast<std::size_t>(x)] =
          bits == 2 ? (packed[k] >> (6 - 2 * j)) & 3 : (packed[k] >> (7 - j)) & 1;
    }
  return levels;
}

std::vector<std::array<std::int64_t, 4>> CountDots(const DecodedStream& s, int bits) {
  // Over the bytes each row carries (pixels past them are 0), so the work
  // follows the size of the stream, not the width it claims.
  std::vector<std::array<std::int64_t, 4>> counts(static_cast<std::size_t>(s.Planes), std::array<std::int64_t, 4>{});
  const std::int64_t w = s.Width();
  const int perByte = bits == 2 ? 4 : 8;
  for (std::int64_t r = 0; r < s.Rows; ++r)
    for (int p = 0; p < s.Planes; ++p) {
      auto& c = counts[static_cast<std::size_t>(p)];
      const auto& packed = s.PlaneRow(r, p);
      std::int64_t seen = 0;
      for (std::size_t k = 0; k < packed.size() && seen < w; ++k)
        for (int j = 0; j < perByte && seen < w; ++j, ++seen)
          ++c[bits == 2 ? (packed[k] >> (6 - 2 * j)) & 3 : (packed[k] >> (7 - j)) & 1];
      // A 10-pixel row carrying one byte at two bits has 4 dots seen; the other 6 are added to
      // level 0 here.
      c[0] += w - seen;
    }
  return counts;
}

}  // namespace kr
