/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls on a thread of their own. The constructor blocks
 * them before starting the watcher, which inherits that mask and collects them with sigtimedwait.
 * The first signal is kept in signal_, and each one goes to onSignal_. The destructor sets done_
 * and joins.
 */
#include "cli/interrupt_watch.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <utility>

namespace pulsegrid::cli {

namespace {

// How often the watcher looks whether it should end.
constexpr long kPollNanoseconds = 100'000'000;

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher_ = std::thread([this, set] {
        const timespec poll{0, kPollNanoseconds};
        while (!done_.load()) {
            // Waits at most 100 ms, so the destructor's done_ is seen within one poll; a timeout
            // or an interruption gives -1.
            const int received = sigtimedwait(&set, nullptr, &poll);
            if (received <= 0)
                continue;
            int none = 0;
            signal_.compare_exchange_strong(none, received);
            if (onSignal_)
                onSignal_(received);
        }
    });
}

InterruptWatch::~InterruptWatch() {
    done_.store(true);
    watcher_.join();
}

}  // namespace pulsegrid::cli
