// Error types. Operations throw; the exports catch where the guards say.
#pragma once

#include <stdexcept>
#include <string>

namespace kr {

// A failure whose message is the system's own text, shown to the user as is.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file or device could not be read or written; the message names it.
class IoError : public Error {
 public:
  using Error::Error;
};

// A text did not convert to a number (the "is not a valid ..." conversion error).
class ConvertError : public Error {
 public:
  using Error::Error;
};

}  // namespace kr
