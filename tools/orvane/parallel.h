// Work sharing for the compiler: independent items handed out to worker threads.
// Each item's result must not depend on which thread ran it, so results are the
// same for any thread count.
#pragma once

#include <functional>

namespace kr::orvane {

// Hardware threads (at least 1); ORVANE_THREADS overrides it.
int DefaultThreadCount();

// Runs fn(i) for every i in 0 .. count - 1 on up to `threads` threads (the
// calling thread is one of them) and returns when all are done. The first
// exception thrown by fn is rethrown after every thread has stopped; items not
// yet started are then skipped.
void ParallelFor(int count, int threads, const std::function<void(int)>& fn);

}  // namespace kr::orvane
