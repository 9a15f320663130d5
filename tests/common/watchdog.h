// A watchdog for tests that block on threads, locks, semaphores or event loops: if its scope has
// not ended within the limit, the test process ends with a message instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(60),
                      const char* pszWhat = "the test")
        : thread_([this, limit, pszWhat] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return fDone_; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", pszWhat,
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          })
    {
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            fDone_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool fDone_ = false;
    std::thread thread_;
};
