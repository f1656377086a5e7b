// Linux side of the file calls. Paths arrive in the tool's own form, where a backslash also
// separates folders; they reach the system with every backslash made a slash.
#include "rtl/os.h"

#include "rtl/sysutils.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The code for an entry that is there but is not a plain file.
int NotRegularCode(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegularFile;
}

TOsFileStamp StampOf(const struct stat& st) {
    TOsFileStamp stamp;
    stamp.Known = true;
    stamp.Volume = static_cast<std::uint64_t>(st.st_dev);
    stamp.Index = static_cast<std::uint64_t>(st.st_ino);
    stamp.Size = static_cast<std::int64_t>(st.st_size);
    stamp.Modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.Changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    stamp.Mode = st.st_mode;
    stamp.Owner = st.st_uid;
    stamp.Group = st.st_gid;
    stamp.Links = static_cast<std::uint32_t>(st.st_nlink);
    return stamp;
}

// Whether a file has a write permission bit; one without counts as read-only, also for the
// superuser.
bool Writable(std::uint32_t mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Whether the save of a loaded file works on the load's handle: a file with one name, not
// reached through a link (the others are opened again).
bool SavedOnLoad(const TOsFileStamp& stamp) {
    return stamp.Known && stamp.Links == 1 && !stamp.Followed;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a failure says only that the file system cannot carry a kind of attribute.
bool Unsupported(int code) {
    return code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

// Copies the extended attributes (access lists, security labels) of one file to another. What
// the file system cannot carry is skipped; 0 or the error code.
int CopyExtendedAttributes(int from, int to) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0) return Unsupported(errno) ? 0 : errno;
    if (size == 0) return 0;
    std::vector<char> names(static_cast<size_t>(size));
    size = flistxattr(from, names.data(), names.size());
    if (size < 0) return errno;
    std::vector<char> value;
    for (size_t at = 0; at < static_cast<size_t>(size);) {
        const char* name = names.data() + at;
        at += std::char_traits<char>::length(name) + 1;
        const ssize_t len = fgetxattr(from, name, nullptr, 0);
        if (len < 0) return errno;
        value.resize(static_cast<size_t>(len));
        const ssize_t got = fgetxattr(from, name, value.data(), value.size());
        if (got < 0) return errno;
        if (fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) != 0 && !Unsupported(errno))
            return errno;
    }
    return 0;
}

// Gives a new file exactly the access of the file st describes: its owner and group, its
// extended attributes and access list (and no access list inherited from the folder), its
// permission bits. 0 or the error code.
int CarryAccess(int target, int fd, const struct stat& st) {
    struct stat made {};
    if (fstat(fd, &made) != 0) return errno;
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && fchown(fd, st.st_uid, st.st_gid) != 0)
        return errno;
    // A folder's default access list is inherited by every file made in it.
    if (fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && !Unsupported(errno))
        return errno;
    if (const int code = CopyExtendedAttributes(target, fd)) return code;
    if (fchmod(fd, st.st_mode & 07777) != 0 && !Unsupported(errno)) return errno;
    return 0;
}

// The name of a new file beside path: hidden, tagged, and short enough for any name the
// system allows beside it (the file's own name is cut where it is too long).
std::string NameBeside(const std::string& path) {
    constexpr size_t kNameMax = 255, kAdded = sizeof(".") - 1 + sizeof(".XXXXXX.zrtmp") - 1;
    const size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    if (name.size() > kNameMax - kAdded) {
        size_t keep = kNameMax - kAdded;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep; // not inside a UTF-8 sequence
        name.resize(keep);
    }
    return path.substr(0, slash + 1) + "." + name + ".XXXXXX.zrtmp";
}

// Makes a file beside finalPath with the access of the target; the descriptor, or -1 with the
// error code in code.
int MakeBeside(const std::string& finalPath, int target, const struct stat& st, std::string& tempPath,
               int& code) {
    std::string name = NameBeside(finalPath);
    const int fd = mkostemps(name.data(), 6, O_CLOEXEC);
    if (fd < 0) {
        code = errno;
        return -1;
    }
    code = CarryAccess(target, fd, st);
    if (code) {
        close(fd);
        unlink(name.c_str());
        return -1;
    }
    tempPath = std::move(name);
    return fd;
}

// The path of the file that the save's name leads to: the name itself, or for a symbolic link
// the file it points to (the link stays a link). Empty when it cannot be resolved.
std::string FinalPathOf(const std::string& path) {
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0) return {};
    if (!S_ISLNK(named.st_mode)) return path;
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string result = real;
    free(real);
    return result;
}

// Whether a resolved path lies inside the resolved folder of path.
bool InsideFolderOf(const std::string& path, const std::string& real) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* realFolder = realpath(folder.c_str(), nullptr);
    if (!realFolder) return false;
    std::string prefix = realFolder;
    free(realFolder);
    if (prefix.back() != '/') prefix += '/';
    return real.compare(0, prefix.size(), prefix) == 0;
}

// The last close of a file that a rename has replaced frees the file's blocks, and on a file
// system mounted with discard it waits until the device has dropped them: longer than all the
// rest of a small file's save. Nothing depends on it, so such closes are handed to a thread of
// its own, which takes no signal. It closes them in batches, so that waking it costs little per
// file, and a short while after the last one was handed over at the latest. Beyond a few files
// or a few tens of MiB open (their space stays taken until closed), in a child made by fork
// (which has no such thread) or where no thread can be started, the caller closes at once.
class TLateCloser {
  public:
    // Closes fd, the last descriptor of a file of size bytes, soon or at once.
    static void Close(int fd, std::int64_t size) {
        if (!Take(fd, size)) close(fd);
    }

    // Waits until every descriptor taken is closed.
    static void Settle() {
        TLateCloser* closer = Instance();
        if (!closer) return;
        std::unique_lock<std::mutex> hold(closer->FLock);
        if (closer->FOpen == 0) return;
        ++closer->FSettling;
        closer->FReady.notify_one();
        closer->FSettled.wait(hold, [closer] { return closer->FOpen == 0; });
        --closer->FSettling;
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
        if (waiting >= kMostWaiting || (closer->FOpen > 0 && closer->FOpenBytes + size > kMostBytes))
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
        return gForked.load(std::memory_order_relaxed) ? nullptr : closer;
    }

    static TLateCloser* Start() {
        // Without a way to tell a child from its parent, no closes are handed over at all.
        if (pthread_atfork(nullptr, nullptr, [] { gForked.store(true, std::memory_order_relaxed); }) != 0)
            return nullptr;
        auto* closer = new (std::nothrow) TLateCloser;
        if (!closer) return nullptr;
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

    static inline std::atomic<bool> gForked{false};
    std::mutex FLock;
    std::condition_variable FReady, FSettled;
    std::vector<int> FWaiting;
    size_t FOpen = 0;               // taken and not yet closed
    std::int64_t FOpenBytes = 0;    // their sizes
    std::int64_t FWaitingBytes = 0; // the sizes of those in FWaiting
    int FSettling = 0;              // threads waiting in Settle
};

// The load's descriptor whose file this thread's last save replaced by a rename; its close is
// the last one of that file.
thread_local int tReplacedLoad = -1;
thread_local std::int64_t tReplacedSize = 0;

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

std::string OsErrorText(int code) {
    if (const char* own = OwnErrorText(code)) return own;
    return SysErrorMessage(code);
}

int OsOpenRead(const std::string& path, TOsHandle& handle, TOsFileStamp& stamp, bool saveFollows) {
    std::string p = path;
    struct stat st {};
    bool followed = false;
    if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        followed = true;
        // A link is followed only to a file inside its own folder, and the file opened is the
        // one checked, whatever the link says meanwhile.
        std::string real = FinalPathOf(p);
        if (real.empty()) return errno;
        if (!InsideFolderOf(p, real)) return kErrorLinkOutside;
        p = std::move(real);
        if (stat(p.c_str(), &st) != 0) return errno;
    }
    // Refuse what is no plain file before opening it: opening a device can have effects.
    if (st.st_mode != 0 && !S_ISREG(st.st_mode)) return NotRegularCode(st);
    const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    // The stamp is what the name led to just before the open: should another file have taken
    // the name in between, the save finds the name no longer leading to that stamp and refuses.
    TOsFileStamp seen = StampOf(st);
    seen.Followed = followed;
    // Only where the save can go on this handle and will not be refused as read-only.
    seen.Exclusive =
        saveFollows && SavedOnLoad(seen) && Writable(seen.Mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!seen.Exclusive && flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int refusal = errno;
        close(fd);
        return refusal;
    }
    handle = fd;
    stamp = seen;
    return 0;
}

namespace {

// Runs one transfer call again while a signal interrupts it; the bytes moved, or the error code.
template <class TCall> int Transfer(TCall call, std::size_t& moved) {
    moved = 0;
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) {
            moved = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

} // namespace

int OsReadAt(TOsHandle handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& got) {
    return Transfer(
        [&] { return pread(static_cast<int>(handle), buffer, count, static_cast<off_t>(offset)); }, got);
}

int OsWriteAt(TOsHandle handle, std::int64_t offset, const void* buffer, std::size_t count,
              std::size_t& written) {
    return Transfer(
        [&] { return pwrite(static_cast<int>(handle), buffer, count, static_cast<off_t>(offset)); }, written);
}

int OsSetSize(TOsHandle handle, std::int64_t size) {
    while (ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

int OsFlush(TOsHandle handle) {
    return fsync(static_cast<int>(handle)) == 0 ? 0 : errno;
}

void OsClose(TOsHandle handle) {
    if (handle == kNoOsHandle) return;
    const int fd = static_cast<int>(handle);
    if (fd != tReplacedLoad) {
        close(fd);
        return;
    }
    tReplacedLoad = -1;
    TLateCloser::Close(fd, tReplacedSize);
}

void OsSettleCloses() {
    TLateCloser::Settle();
}

int OsLetSaveBegin(TOsHandle) {
    return 0;
}

namespace {

// Begins the save of a file with one name on the handle of its load, which already leads to the
// file with the load's stamp: the shared lock becomes exclusive, and the replacement is made
// with the access the load saw.
int BeginSaveOnLoad(TOsSave& save, int fd) {
    const TOsFileStamp& e = save.Expected;
    if (!Writable(e.Mode)) return EACCES;
    if (!e.Exclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
    struct stat st {};
    st.st_mode = e.Mode;
    st.st_uid = e.Owner;
    st.st_gid = e.Group;
    save.FinalPath = save.SystemPath;
    int code = 0;
    const int temp = MakeBeside(save.FinalPath, fd, st, save.TempPath, code);
    if (temp < 0) return code;
    save.Target = fd;
    save.Borrowed = true;
    save.Temp = temp;
    return 0;
}

} // namespace

int OsBeginSave(const std::string& path, const TOsFileStamp* expected, TOsSave& save, TOsHandle loaded) {
    save = TOsSave{};
    save.SystemPath = path;
    if (expected) save.Expected = *expected;
    if (loaded != kNoOsHandle) {
        if (SavedOnLoad(save.Expected)) return BeginSaveOnLoad(save, static_cast<int>(loaded));
        // Otherwise the file is opened again below, and the load's lock must not stand in the
        // way of the save's.
        flock(static_cast<int>(loaded), LOCK_UN);
    }
    const char* p = save.SystemPath.c_str();
    struct stat st {};
    if (stat(p, &st) == 0 && !S_ISREG(st.st_mode)) return NotRegularCode(st);
    int fd = open(p, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // A file removed since its load stays removed.
        if (save.Expected.Known) return kErrorChangedMeanwhile;
        fd = open(p, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        flock(fd, LOCK_EX | LOCK_NB);
        save.Target = fd;
        save.Created = true;
        return 0;
    }
    if (fd < 0) return errno;
    int refusal = 0;
    if (fstat(fd, &st) != 0)
        refusal = errno;
    else if (!S_ISREG(st.st_mode))
        refusal = NotRegularCode(st);
    else if (!Writable(st.st_mode))
        refusal = EACCES;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        refusal = errno;
    else if (save.Expected.Known && !(StampOf(st) == save.Expected))
        refusal = kErrorChangedMeanwhile;
    if (!refusal) {
        save.FinalPath = FinalPathOf(save.SystemPath);
        if (save.FinalPath.empty()) refusal = errno ? errno : kErrorChangedMeanwhile;
    }
    if (!refusal) {
        // One name: the new content goes into a replacement. Several: the file is written in
        // place, and the replacement holds a copy of the old content meanwhile.
        save.InPlace = st.st_nlink != 1;
        const int temp = MakeBeside(save.FinalPath, fd, st, save.TempPath, refusal);
        if (temp >= 0) save.Temp = temp;
    }
    if (refusal) {
        close(fd);
        return refusal;
    }
    save.Target = fd;
    return 0;
}

int OsCheckUnchanged(const TOsSave& save) {
    struct stat named {};
    const std::string& name = save.FinalPath.empty() ? save.SystemPath : save.FinalPath;
    if (stat(name.c_str(), &named) != 0) return kErrorChangedMeanwhile;
    // The target was the loaded file when the save began: the name still leads to it, unchanged,
    // when what it leads to has the load's stamp.
    if (save.Expected.Known) return StampOf(named) == save.Expected ? 0 : kErrorChangedMeanwhile;
    struct stat mine {};
    if (fstat(static_cast<int>(save.Target), &mine) != 0) return errno;
    return SameFile(mine, named) ? 0 : kErrorChangedMeanwhile;
}

int OsCommitTemp(TOsSave& save) {
    if (const int code = OsCheckUnchanged(save)) return code;
    const int temp = static_cast<int>(save.Temp);
    const bool closed = close(temp) == 0;
    save.Temp = kNoOsHandle;
    if (!closed) return errno;
    if (rename(save.TempPath.c_str(), save.FinalPath.c_str()) != 0) return errno;
    save.TempPath.clear();
    if (save.Borrowed) {
        tReplacedLoad = static_cast<int>(save.Target);
        tReplacedSize = save.Expected.Size;
    } else {
        TLateCloser::Close(static_cast<int>(save.Target), save.Expected.Size);
    }
    save.Target = kNoOsHandle;
    return 0;
}

void OsDiscardSave(TOsSave& save, bool keepTemp) {
    OsClose(save.Temp);
    save.Temp = kNoOsHandle;
    if (!save.TempPath.empty() && !keepTemp) unlink(save.TempPath.c_str());
    save.TempPath.clear();
    if (save.Created && save.Target != kNoOsHandle) {
        // Remove the file we made, unless something else has taken its name meanwhile.
        struct stat mine {
        }, named{};
        if (fstat(static_cast<int>(save.Target), &mine) == 0 && stat(save.SystemPath.c_str(), &named) == 0 &&
            SameFile(mine, named))
            unlink(save.SystemPath.c_str());
    }
    if (!save.Borrowed) OsClose(save.Target);
    save.Target = kNoOsHandle;
}
