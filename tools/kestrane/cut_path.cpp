/*
 * Parses a contour file line by line into move and cut commands, stops with an exception at the
 * first line that does not fit, and checks at the end that the path begins with a move.
 */
#include "cut_path.h"

#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace kestrane {

std::vector<CutCommand> ReadCutPath(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open the cut file");
  std::vector<CutCommand> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Editors that save UTF-8 may start the file with a byte order mark.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    std::istringstream s(line);
    // The classic locale keeps "1.5" readable where the global locale expects a decimal comma.
    s.imbue(std::locale::classic());
    std::string op;
    if (!(s >> op) || op[0] == '#') continue;
    CutCommand c{};
    if (op == "M" || op == "m") c.Move = true;
    else if (op == "L" || op == "l") c.Move = false;
    else throw std::runtime_error(path + ":" + std::to_string(number) + ": unknown command \"" + op + "\" (use M or L)");
    std::string rest;
    // Reading a further word has to fail: "M 10 20 5" leaves "5" for `rest` and is refused.
    if (!(s >> c.X >> c.Y) || (s >> rest) || !std::isfinite(c.X) || !std::isfinite(c.Y) || c.X < 0 || c.Y < 0 ||
        c.X > 100000 || c.Y > 100000)
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected two coordinates in millimetres (0..100000)");
    out.push_back(c);
  }
  // A file without commands passes and gives an empty path.
  if (!out.empty() && !out.front().Move)
    throw std::runtime_error(path + ": a cut path must start with a move (M)");
  return out;
}

}  // namespace kestrane
