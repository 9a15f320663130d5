// A watchdog for tests that block on threads, locks or semaphores: if its scope has not ended
// within the deadline, the test process ends with a message instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds deadline = std::chrono::seconds(60))
        : thread_([this, deadline] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, deadline, [this] { return fDone_; })) {
                  std::fprintf(stderr, "watchdog: the test did not finish in time\n");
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
