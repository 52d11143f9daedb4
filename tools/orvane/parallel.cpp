/*
 * Shares numbered items among threads. Each worker, the caller included, draws the next index from
 * one atomic counter, so a long item does not hold up the rest. An exception raises a flag that
 * stops further draws, and the first one is kept under a lock until the threads are joined.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "base/numeric.h"

namespace kr::orvane {

int DefaultThreadCount() {
  if (const char* env = std::getenv("ORVANE_THREADS")) {
    // Text that is no number, zero or a negative value falls through to the hardware count.
    const auto n = ParseInt(env);
    if (n && *n > 0) return std::min(*n, 256);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(std::min(hw, 256u));
}

void ParallelFor(int count, int threads, const std::function<void(int)>& fn) {
  if (count <= 0) return;
  // Three items on eight threads use three; one thread means the caller alone.
  threads = std::max(1, std::min(threads, count));
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  auto worker = [&] {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const int i = next.fetch_add(1);
      if (i >= count) return;
      try {
        fn(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(errorLock);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads - 1));
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (auto& th : pool) th.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace kr::orvane
