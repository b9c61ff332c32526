/*
 * Shares the indices 0 to count - 1 among threads through one atomic counter, so a thread that
 * finishes early takes the next index and none is handed out twice.
 */
#include "host/norvhost/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace norv::tool {

int MachineThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 1024u));
}

void ParallelFor(int threads, int count, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto run = [&] {
    for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
        next.store(count, std::memory_order_relaxed);  // the others stop after their current index
      }
    }
  };
  std::vector<std::thread> helpers;
  // The caller works too, hence the minus one: 8 threads for 3 indices start 2 helpers, and a
  // count of 0 starts none.
  const int wanted = std::min(threads, count) - 1;
  for (int t = 0; t < wanted; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  // The joins have ended the other writers, so failure is read without the lock.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace norv::tool
