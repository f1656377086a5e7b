// Linux side of the process, for the README's "Signals and limits":
// - a size limit (SIGXFSZ ignored) makes a write fail instead of ending the process;
// - SIGTERM, SIGINT, SIGHUP and SIGQUIT that arrive during a save take effect once it is over;
// - the children made by fork are counted, so that what a process learned of itself is asked
//   again in a child.
#include "rtl/os.h"
#include "rtl/posix_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <pthread.h>

namespace {

std::atomic<unsigned> gForks{0};

// The save's state for the signal handlers: idle, saving, or saving with a signal waiting
// (kPending plus its number).
constexpr int kIdle = 0, kSaving = 1, kPending = 1000;
std::atomic<int> gSaveState{kIdle};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Ends the process as the signal asks, by its default action.
void EndBySignal(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void OnEndSignal(int sig) {
    int expected = kSaving;
    if (gSaveState.compare_exchange_strong(expected, kPending + sig)) return; // after the save
    if (expected >= kPending) return;                                         // one is waiting
    const int saved = errno;
    EndBySignal(sig);
    errno = saved;
}

} // namespace

bool CountingForks() {
    static const bool counting = pthread_atfork(nullptr, nullptr, [] { gForks.fetch_add(1); }) == 0;
    return counting;
}

unsigned ForkCount() {
    CountingForks();
    return gForks.load(std::memory_order_relaxed);
}

void OsPrepareProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        signal(SIGXFSZ, SIG_IGN);
        for (const int sig : kEndSignals) {
            struct sigaction now {};
            // A signal that the process was started to ignore (nohup, say) stays ignored.
            if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
            struct sigaction act {};
            act.sa_handler = OnEndSignal;
            sigemptyset(&act.sa_mask);
            act.sa_flags = SA_RESTART;
            sigaction(sig, &act, nullptr);
        }
    });
}

void OsHoldSignals() {
    OsPrepareProcess();
    gSaveState.store(kSaving);
}

void OsReleaseSignals() {
    const int state = gSaveState.exchange(kIdle);
    if (state >= kPending) EndBySignal(state - kPending);
}
