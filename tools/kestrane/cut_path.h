// Contour files for cutting: plain text, one command per line, millimetres.
//   M x y    move to (x, y) with the knife up
//   L x y    cut a line to (x, y)
// Blank lines and lines starting with '#' are ignored. x runs across the media,
// y along it.
#pragma once

#include <string>
#include <vector>

namespace kestrane {

struct CutCommand {
  bool Move;  // true: knife up; false: cut
  double X, Y;
};

// Throws std::runtime_error naming the file and line for anything else.
std::vector<CutCommand> ReadCutPath(const std::string& path);

}  // namespace kestrane
