/*
 * Runs a bounded pipeline over a ring of Depth_ slots, where row y uses slot y % Depth_ of both
 * buffers. Decoding advances DecodedRows_, converters take row numbers from Claimed_, and Next
 * advances Consumed_, so Consumed_ <= Claimed_ <= DecodedRows_ holds. M_ guards these counters,
 * and all waits share Cv_, which is why each change wakes everyone.
 */
#include "row_prefetch.h"

#include <stdexcept>

namespace kestrane {

RowPrefetch::RowPrefetch(std::size_t decodedBytes, std::size_t rowBytes, int rows, Decoder decode,
                         Converter convert, int converters, int depth)
    : DecodedBytes_(decodedBytes),
      RowBytes_(rowBytes),
      Rows_(rows),
      Depth_(depth < 1 ? 1 : depth),
      Decode_(std::move(decode)),
      Convert_(std::move(convert)),
      Decoded_(decodedBytes * static_cast<std::size_t>(Depth_)),
      Ring_(rowBytes * static_cast<std::size_t>(Depth_)),
      Ready_(static_cast<std::size_t>(Depth_), -1) {
  Workers_.emplace_back([this] { Decode(); });
  for (int i = 0; i < (converters < 1 ? 1 : converters); ++i) Workers_.emplace_back([this] { Convert(); });
}

RowPrefetch::~RowPrefetch() {
  {
    // Set under the lock, so a worker about to sleep cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(M_);
    Stop_ = true;
  }
  Cv_.notify_all();
  for (std::thread& t : Workers_) t.join();
}

// Slot y % depth belongs to row y from its decoding until the reader lets it go.
void RowPrefetch::Decode() {
  for (int y = 0; y < Rows_; ++y) {
    {
      std::unique_lock<std::mutex> lock(M_);
      // At depth 32, row 32 waits until row 0 is released, because both use slot 0.
      Cv_.wait(lock, [&] { return Stop_ || DecodedRows_ - Consumed_ < Depth_; });
      if (Stop_) return;
    }
    try {
      Decode_(Decoded_.data() + static_cast<std::size_t>(y % Depth_) * DecodedBytes_);
    } catch (...) {
      std::lock_guard<std::mutex> lock(M_);
      Error_ = std::current_exception();
      ErrorRow_ = y;
      Cv_.notify_all();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(M_);
      ++DecodedRows_;
    }
    Cv_.notify_all();
  }
}

void RowPrefetch::Convert() {
  for (;;) {
    int y;
    {
      std::unique_lock<std::mutex> lock(M_);
      // Rows before a failed one are still claimed and converted; converters leave only on
      // reaching it.
      Cv_.wait(lock, [&] { return Stop_ || Claimed_ < DecodedRows_ || Claimed_ >= Rows_ || ErrorRow_ == Claimed_; });
      if (Stop_ || Claimed_ >= Rows_ || ErrorRow_ == Claimed_) return;
      y = Claimed_++;
    }
    const std::size_t slot = static_cast<std::size_t>(y % Depth_);
    // Runs unlocked: the claimed row number gives this thread sole use of the slot.
    Convert_(Decoded_.data() + slot * DecodedBytes_, Ring_.data() + slot * RowBytes_);
    {
      std::lock_guard<std::mutex> lock(M_);
      Ready_[slot] = y;
    }
    Cv_.notify_all();
  }
}

const std::uint8_t* RowPrefetch::Next() {
  std::unique_lock<std::mutex> lock(M_);
  if (Holding_) {
    Ready_[static_cast<std::size_t>(Consumed_ % Depth_)] = -1;
    ++Consumed_;  // the row handed out last time is free again
    Holding_ = false;
    Cv_.notify_all();
  }
  if (Consumed_ >= Rows_) throw std::runtime_error("read past the last row");
  const std::size_t slot = static_cast<std::size_t>(Consumed_ % Depth_);
  Cv_.wait(lock, [&] { return Ready_[slot] == Consumed_ || ErrorRow_ == Consumed_; });
  // The wait ended without the row, so this is the row whose decoding failed.
  if (Ready_[slot] != Consumed_) std::rethrow_exception(Error_);
  Holding_ = true;
  return Ring_.data() + slot * RowBytes_;
}

}  // namespace kestrane
