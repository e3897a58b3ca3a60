#pragma once
// A stop asked for once, from any thread, that cuts short every wait made on it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace veldane {

class StopSignal {
public:
    void request() {
        {
            std::lock_guard lock(mutex_);
            requested_.store(true);
        }
        changed_.notify_all();
    }

    bool requested() const { return requested_.load(); }

    // Waits for the duration; false when a stop was asked for before or during it.
    bool wait_for(std::chrono::milliseconds duration) const {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, duration, [this] { return requested_.load(); });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::atomic<bool> requested_{false};
};

}  // namespace veldane
