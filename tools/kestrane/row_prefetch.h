// Rows made on worker threads ahead of the reader: one thread decodes the
// image in order, others convert the decoded rows (colour conversion) side by
// side, and the reader takes them in order. Memory is bounded by the depth.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrane {

class RowPrefetch {
 public:
  // `decode` fills the next decoded row of `decodedBytes` (rows 0 .. rows - 1
  // in order, on one thread) and may throw; `convert` turns a decoded row into
  // an output row of `rowBytes`, on any of `converters` threads at once (it
  // must not throw). At most `depth` rows are in flight.
  using Decoder = std::function<void(std::uint8_t* decoded)>;
  using Converter = std::function<void(const std::uint8_t* decoded, std::uint8_t* row)>;
  RowPrefetch(std::size_t decodedBytes, std::size_t rowBytes, int rows, Decoder decode, Converter convert,
              int converters = 1, int depth = 32);
  // Stops the workers (also in the middle of the image) and waits for them.
  ~RowPrefetch();
  RowPrefetch(const RowPrefetch&) = delete;
  RowPrefetch& operator=(const RowPrefetch&) = delete;

  // The next row, valid until the following call. Rethrows the decoder's
  // error once the rows before it have been read; throws after the last row.
  const std::uint8_t* Next();

 private:
  void Decode();
  void Convert();

  std::size_t DecodedBytes_, RowBytes_;
  int Rows_, Depth_;
  Decoder Decode_;
  Converter Convert_;
  std::vector<std::uint8_t> Decoded_, Ring_;
  std::vector<int> Ready_;  // per slot: the row converted into it, -1 none
  std::mutex M_;
  std::condition_variable Cv_;
  int DecodedRows_ = 0, Claimed_ = 0, Consumed_ = 0;
  int ErrorRow_ = -1;
  bool Holding_ = false, Stop_ = false;
  std::exception_ptr Error_;
  std::vector<std::thread> Workers_;  // last: started once everything above is ready
};

}  // namespace kestrane
