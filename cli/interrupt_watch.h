// Ctrl+C and termination requests for a program with worker threads: the signals are
// blocked in every thread and taken by a watcher thread of their own, which tells the
// program, so that work in progress ends cleanly (no half-written file, no lost
// results) instead of the process being killed in the middle.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace pulsegrid::cli {

class InterruptWatch {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and in the threads it
    // starts from now on; `onSignal` runs on the watcher thread for each one received.
    // Create it before any other thread.
    explicit InterruptWatch(std::function<void(int signal)> onSignal);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The first signal received, 0 while there was none.
    int signal() const { return signal_.load(); }

private:
    std::function<void(int)> onSignal_;
    std::atomic<bool> done_{false};
    std::atomic<int> signal_{0};
    std::thread watcher_;
};

}  // namespace pulsegrid::cli
