// Linux side of the last closes of replaced files, for the README's note on them: a thread of
// their own closes them (on a file system mounted with discard such a close waits for the
// device), in batches; at most a few wait at once, bounded by the descriptors the process may
// open and by the old files' size; and a step that lacks a descriptor or space while some wait
// lets them be done and tries once more.
#include "rtl/os.h"
#include "rtl/posix_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The last close of a file that a rename has replaced frees the file's blocks, and on a file
// system mounted with discard it waits until the device has dropped them: longer than all the
// rest of a small file's save. Nothing depends on it, so such closes are handed to a thread of
// its own, which takes no signal. It closes them in batches, so that waking it costs little per
// file, and a short while after the last one was handed over at the latest. Beyond a few files
// (fewer where the process may open few descriptors) or a few tens of MiB open (their space
// stays taken until closed), in a child made by fork (which has no such thread) or where no
// thread can be started, the caller closes at once.
class TLateCloser {
  public:
    // Closes fd, the last descriptor of a file of size bytes, soon or at once.
    static void Close(int fd, std::int64_t size) {
        if (!Take(fd, size)) close(fd);
    }

    // Waits until every descriptor taken is closed; false when none was open.
    static bool Settle() {
        TLateCloser* closer = Instance();
        if (!closer) return false;
        std::unique_lock<std::mutex> hold(closer->FLock);
        if (closer->FOpen == 0) return false;
        ++closer->FSettling;
        closer->FReady.notify_one();
        closer->FSettled.wait(hold, [closer] { return closer->FOpen == 0; });
        --closer->FSettling;
        return true;
    }

  private:
    static constexpr size_t kBatch = 32, kMostWaiting = 2 * kBatch;
    static constexpr std::int64_t kMostBytes = std::int64_t(64) << 20; // beyond the first file
    static constexpr std::chrono::milliseconds kLatest{50};

    static bool Take(int fd, std::int64_t size) {
        TLateCloser* closer = Instance();
        if (!closer) return false;
        std::lock_guard<std::mutex> hold(closer->FLock);
        const size_t waiting = closer->FWaiting.size();
        if (closer->FOpen >= closer->FMostOpen ||
            (closer->FOpen > 0 && closer->FOpenBytes + size > kMostBytes))
            return false;
        closer->FWaiting.push_back(fd);
        closer->FWaitingBytes += size;
        closer->FOpenBytes += size;
        ++closer->FOpen;
        // The first starts the short wait, a full batch ends it.
        if (waiting + 1 == 1 || waiting + 1 == kBatch) closer->FReady.notify_one();
        return true;
    }

    static TLateCloser* Instance() {
        // Made once and never destroyed: its thread may still be waiting as the process ends.
        static TLateCloser* const closer = Start();
        return closer && closer->FForks == ForkCount() ? closer : nullptr;
    }

    static TLateCloser* Start() {
        // Without a way to tell a child from its parent, no closes are handed over at all.
        if (!CountingForks()) return nullptr;
        // Room for the program's own descriptors and a save's is left free.
        struct rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return nullptr;
        constexpr rlim_t kKeptFree = 32;
        const size_t most = limit.rlim_cur == RLIM_INFINITY ? kMostWaiting
                            : limit.rlim_cur <= kKeptFree
                                ? 0
                                : std::min<size_t>(kMostWaiting, (limit.rlim_cur - kKeptFree) / 2);
        if (most == 0) return nullptr;
        auto* closer = new (std::nothrow) TLateCloser;
        if (!closer) return nullptr;
        closer->FMostOpen = most;
        closer->FForks = ForkCount();
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            closer->FWaiting.reserve(kMostWaiting);
            std::thread([closer] { closer->Run(); }).detach();
        } catch (...) {
            delete closer;
            closer = nullptr;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return closer;
    }

    [[noreturn]] void Run() {
        std::vector<int> now;
        now.reserve(kMostWaiting);
        std::unique_lock<std::mutex> hold(FLock);
        for (;;) {
            FReady.wait(hold, [this] { return !FWaiting.empty(); });
            FReady.wait_for(hold, kLatest, [this] { return FWaiting.size() >= kBatch || FSettling > 0; });
            now.swap(FWaiting);
            const std::int64_t bytes = FWaitingBytes;
            FWaitingBytes = 0;
            hold.unlock();
            for (const int fd : now)
                close(fd);
            hold.lock();
            FOpen -= now.size();
            FOpenBytes -= bytes;
            now.clear();
            if (FOpen == 0 && FSettling > 0) FSettled.notify_all();
        }
    }

    std::mutex FLock;
    size_t FMostOpen = 0; // taken at most at once
    unsigned FForks = 0;  // the children made by fork when it started
    std::condition_variable FReady, FSettled;
    std::vector<int> FWaiting;
    size_t FOpen = 0;               // taken and not yet closed
    std::int64_t FOpenBytes = 0;    // their sizes
    std::int64_t FWaitingBytes = 0; // the sizes of those in FWaiting
    int FSettling = 0;              // threads waiting in Settle
};

} // namespace

void OsCloseLate(TOsHandle handle, std::int64_t size) {
    if (handle != kNoOsHandle) TLateCloser::Close(static_cast<int>(handle), size);
}

void OsSettleCloses() {
    TLateCloser::Settle();
}

bool OsSettledFor(int code) {
    return (code == EMFILE || code == ENFILE || code == ENOSPC || code == EDQUOT) && TLateCloser::Settle();
}
