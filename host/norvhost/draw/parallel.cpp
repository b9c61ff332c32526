/*
 * Draws numbered items on several threads while the calling thread finishes them strictly in index
 * order. Threads claim items from a shared counter and mark each in a flag array. The caller draws
 * too whenever the next item to finish is not ready, and sleeps only when nothing is left to
 * claim. The first exception stops further claims and is rethrown once the helpers have ended.
 */
#include "host/norvhost/draw/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace norv::tool {

namespace {

// Helper threads that run one function, joined when the group goes away. A thread the system
// refuses is left out: the others do its share.
class ThreadGroup {
 public:
  ThreadGroup(int count, const std::function<void()>& run) {
    for (int t = 0; t < count; ++t) {
      try {
        threads_.emplace_back(run);
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { Join(); }
  void Join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::vector<std::thread> threads_;
};

// The first exception any thread meets.
class FirstFailure {
 public:
  void Keep(std::exception_ptr failure) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }
  // Reads without the lock, so call it only after the helpers are joined.
  void RethrowIfAny() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr failure_;
};

}  // namespace

int MachineThreads() {
  // The library may answer 0 when it cannot tell the number.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 1024u));
}

void DrawThenFinishInOrder(int threads, int count, const std::function<void(int)>& draw,
                           const std::function<void(int)>& finish) {
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  const std::unique_ptr<std::atomic<bool>[]> drawn(new std::atomic<bool>[count > 0 ? count : 1]);
  for (int i = 0; i < count; ++i) drawn[i].store(false);
  std::mutex mutex;
  std::condition_variable drawnOne;
  FirstFailure failure;
  // Draws item i and tells the finishing thread, which may be waiting for it.
  const auto drawOne = [&](int i) {
    // An exception leaving a helper's thread function would end the process, so it is kept for the
    // caller instead.
    try {
      draw(i);
    } catch (...) {
      failure.Keep(std::current_exception());
      stop.store(true);
    }
    {
      // Setting the flag under the mutex keeps it from falling between the waiter's check and its
      // sleep, where the notification would be lost.
      const std::lock_guard<std::mutex> lock(mutex);
      drawn[i].store(true);
    }
    drawnOne.notify_one();
  };
  const auto help = [&] {
    for (int i = next.fetch_add(1); i < count && !stop.load(); i = next.fetch_add(1)) drawOne(i);
  };
  {
    // The caller is one of the threads: 8 threads and 3 items start 2 helpers, and 1 thread starts
    // none. The enclosing block joins them before the locals they use go away.
    ThreadGroup helpers(std::min(threads, count) - 1, help);
    try {
      for (int finished = 0; finished < count && !stop.load();) {
        if (drawn[finished].load()) {
          finish(finished++);
          continue;
        }
        // Rather than idle while a helper draws item 0, the caller takes item 1, then looks at 0
        // again.
        const int i = next.fetch_add(1);
        if (i < count) {
          drawOne(i);
          continue;
        }
        std::unique_lock<std::mutex> lock(mutex);
        drawnOne.wait(lock, [&] { return drawn[finished].load() || stop.load(); });
      }
    } catch (...) {
      failure.Keep(std::current_exception());
      // Without this, a failing `finish` would leave the helpers drawing all the remaining items
      // before the join.
      stop.store(true);
    }
  }
  failure.RethrowIfAny();
}

}  // namespace norv::tool
