// A call that waits on its own thread never returns, so no check after it can
// fail: a watch ends the process with a message naming the call when its scope
// has not been left within a bound far beyond any run on a loaded machine. A
// hang detector only: nothing waits on it to pace a test. What it is told to
// do before that (keep the input that hung, say) runs on the watch's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace trob::test
{
class ScopedHangWatch
{
public:
    explicit ScopedHangWatch (std::string whatIsWatched, std::chrono::seconds bound = std::chrono::seconds (120),
                              std::function<void()> beforeAborting = {})
        : what (std::move (whatIsWatched)),
          onHang (std::move (beforeAborting)),
          watcher ([this, bound]
          {
              std::unique_lock<std::mutex> lock (mutex);
              if (cv.wait_for (lock, bound, [this] { return left; }))
                  return;
              std::fprintf (stderr, "%s did not return within %d s: it waits on itself\n", what.c_str(),
                            static_cast<int> (bound.count()));
              std::fflush (stderr);
              if (onHang)
                  onHang();
              std::abort();
          })
    {
    }

    ~ScopedHangWatch()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            left = true;
        }
        cv.notify_all();
        watcher.join();
    }

    ScopedHangWatch (const ScopedHangWatch&) = delete;
    ScopedHangWatch& operator= (const ScopedHangWatch&) = delete;

private:
    std::string what;
    std::function<void()> onHang;
    std::mutex mutex;
    std::condition_variable cv;
    bool left = false;
    std::thread watcher; // last: starts once the rest is in place
};
} // namespace trob::test
