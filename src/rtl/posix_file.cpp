// Linux side of the file calls. Paths reach the system as they arrive: a slash alone separates
// folders, and a backslash is an ordinary character of a name.
#include "rtl/os.h"

#include "rtl/sysutils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

// Counts the children made by fork, in the child: what was learned of the process before (its
// credentials, the closing thread) is then asked again.
std::atomic<unsigned> gForks{0};
// False where the system cannot tell a child from its parent.
bool CountForks() {
    static const bool counting = pthread_atfork(nullptr, nullptr, [] { gForks.fetch_add(1); }) == 0;
    return counting;
}

// The user and groups the process acts as, asked once: the program never changes them (a child
// made by fork, which may, asks again).
struct TCredentials {
    uid_t User = 0;
    gid_t Group = 0;
    std::vector<gid_t> Groups;
    unsigned Forks = ~0u;
};

const TCredentials& Credentials() {
    static TCredentials known;
    CountForks();
    if (known.Forks != gForks.load()) {
        known.User = geteuid();
        known.Group = getegid();
        const int count = getgroups(0, nullptr);
        known.Groups.assign(count > 0 ? static_cast<size_t>(count) : 0, 0);
        if (count > 0 && getgroups(count, known.Groups.data()) != count) known.Groups.clear();
        known.Forks = gForks.load();
    }
    return known;
}

// Whether a new file can be given the owner and group of the file the stamp describes: the
// superuser can; another user only for a file of their own in one of their groups.
bool OwnerCarried(const TOsFileStamp& stamp) {
    const TCredentials& c = Credentials();
    if (c.User == 0) return true;
    if (stamp.Owner != c.User) return false;
    return stamp.Group == c.Group ||
           std::find(c.Groups.begin(), c.Groups.end(), static_cast<gid_t>(stamp.Group)) != c.Groups.end();
}

// Whether a file is saved through a replacement, which takes its name: one name, and an owner
// and group the replacement can carry. Otherwise it is written in place after a copy.
bool Replaced(const TOsFileStamp& stamp) {
    return stamp.Links == 1 && OwnerCarried(stamp);
}

// Whether the save of a loaded file works on the load's handle: a replaced file not reached
// through a link (the others are opened again).
bool SavedOnLoad(const TOsFileStamp& stamp) {
    return stamp.Known && !stamp.Followed && Replaced(stamp);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a failure says only that the file system cannot carry a kind of attribute.
bool Unsupported(int code) {
    return code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

constexpr const char* kCapability = "security.capability";

// Copies the extended attributes (access lists, security labels) of one file to another. What
// the file system cannot carry is skipped. The file capability attribute, which every write
// takes away, is not set but kept in capability, for after the last write. 0 or the error code.
int CopyExtendedAttributes(int from, int to, std::string& capability) {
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
        if (std::strcmp(name, kCapability) == 0) {
            capability.assign(value.data(), static_cast<size_t>(got));
            continue;
        }
        if (fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) != 0 && !Unsupported(errno))
            return errno;
    }
    return 0;
}

// Gives a new file the access of the file the stamp describes, as far as it lasts through
// writes: its owner and group, its extended attributes and access list (and no access list
// inherited from the folder). The permission bits and the capability attribute, which a write
// takes away, are left for OsRestoreAfterWrites (save.ModeAtEnd, save.Capability). 0 or the error
// code.
int CarryAccess(int target, int fd, const TOsFileStamp& st, TOsSave& save) {
    struct stat made {};
    if (fstat(fd, &made) != 0) return errno;
    if ((made.st_uid != st.Owner || made.st_gid != st.Group) && fchown(fd, st.Owner, st.Group) != 0)
        return errno;
    // A folder's default access list is inherited by every file made in it. Removing it leaves
    // the permission bits as they were made.
    if (fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && !Unsupported(errno))
        return errno;
    if (const int code = CopyExtendedAttributes(target, fd, save.Capability)) return code;
    // The file was made with the permission bits less the creation mask (or an inherited access
    // list): where that gave other bits than the file's, they are set after the last write.
    save.ModeAtEnd = (made.st_mode & 07777) != (st.Mode & 07777);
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

// Six letters or digits, different at every call of this process.
void FillTag(char* tag) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::uint64_t state = static_cast<std::uint64_t>(getpid()) << 32 ^
                                 static_cast<std::uint64_t>(
                                     std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t x = (state += 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    for (int i = 0; i < 6; ++i, x /= 62)
        tag[i] = kLetters[x % 62];
}

// Whether a failure may come from what the late closes hold (descriptors, the old files'
// space): they are then all done, and the step is worth one more try.
bool SettledAfter(int code);

// Makes a new file beside finalPath with the given permission bits (less the creation mask);
// the descriptor, or -1 with the error code in code.
int MakeBeside(const std::string& finalPath, mode_t mode, std::string& tempPath, int& code) {
    std::string name = NameBeside(finalPath);
    char* const tag = name.data() + name.size() - (sizeof("XXXXXX.zrtmp") - 1);
    bool retried = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        FillTag(tag);
        const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            tempPath = std::move(name);
            return fd;
        }
        code = errno;
        if (code == EEXIST) continue;
        if (retried || !SettledAfter(code)) return -1;
        retried = true;
    }
    return -1;
}

// Makes the replacement of the file the stamp describes (target is open on it) beside
// finalPath, with the file's access; the descriptor, or -1 with the error code in code.
int MakeReplacement(const std::string& finalPath, int target, TOsSave& save, int& code) {
    const int fd = MakeBeside(finalPath, static_cast<mode_t>(save.Found.Mode & 0777), save.TempPath, code);
    if (fd < 0) return -1;
    code = CarryAccess(target, fd, save.Found, save);
    if (code) {
        close(fd);
        unlink(save.TempPath.c_str());
        save.TempPath.clear();
        return -1;
    }
    return fd;
}

// The folder a path lies in.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether files may be made and removed in the folder of path: not in a folder marked
// append-only or immutable (0 or EPERM). A folder the system says nothing of passes, and what
// cannot be read of it is left to the making of the file to report. A job saves many files of
// one folder in a row, so the answer for a folder is kept for a second; a mark set within that
// second makes the replacement's rename fail instead, and the error names what is left.
int FolderAllowsReplacing(const std::string& path) {
    struct TKnown {
        std::string Folder;
        std::chrono::steady_clock::time_point Until;
        int Answer = 0;
    };
    static TKnown known; // saves come one at a time
    std::string folder = FolderOf(path);
    const auto now = std::chrono::steady_clock::now();
    if (now < known.Until && folder == known.Folder) return known.Answer;
    struct statx st {};
    if (statx(AT_FDCWD, folder.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE, &st) != 0) return 0;
    const std::uint64_t forbidding = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    known.Answer = st.stx_attributes & st.stx_attributes_mask & forbidding ? EPERM : 0;
    known.Folder = std::move(folder);
    known.Until = now + std::chrono::seconds(1);
    return known.Answer;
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

// Whether a resolved path lies inside the resolved folder of path, or is that folder itself.
bool InsideFolderOf(const std::string& path, const std::string& real) {
    char* realFolder = realpath(FolderOf(path).c_str(), nullptr);
    if (!realFolder) return false;
    std::string prefix = realFolder;
    free(realFolder);
    if (real == prefix) return true;
    if (prefix.back() != '/') prefix += '/';
    return real.compare(0, prefix.size(), prefix) == 0;
}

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
        return closer && closer->FForks == gForks.load(std::memory_order_relaxed) ? closer : nullptr;
    }

    static TLateCloser* Start() {
        // Without a way to tell a child from its parent, no closes are handed over at all.
        if (!CountForks()) return nullptr;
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
        closer->FForks = gForks.load();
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

bool SettledAfter(int code) {
    return (code == EMFILE || code == ENFILE || code == ENOSPC || code == EDQUOT) && TLateCloser::Settle();
}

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
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    int fd = open(p.c_str(), kFlags);
    if (fd < 0 && SettledAfter(errno)) fd = open(p.c_str(), kFlags);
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
    const auto write = [&] { return pwrite(static_cast<int>(handle), buffer, count, static_cast<off_t>(offset)); };
    const int code = Transfer(write, written);
    return code && SettledAfter(code) ? Transfer(write, written) : code;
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

// Whether the file an open descriptor stands for lies on an overlay mount.
bool OnOverlay(int fd) {
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) == OVERLAYFS_SUPER_MAGIC;
}

// Makes Temp: the replacement, or for a file written in place a copy of the old content, which
// is the user's own (mode 0600) and keeps the file system's capability attribute for after the
// writes. Refused in a folder that would not let it be removed again.
int MakeTemp(TOsSave& save, int target) {
    if (const int code = FolderAllowsReplacing(save.FinalPath)) return code;
    int code = 0;
    const int temp = save.InPlace ? MakeBeside(save.FinalPath, 0600, save.TempPath, code)
                                  : MakeReplacement(save.FinalPath, target, save, code);
    if (temp < 0) return code;
    save.Temp = temp;
    if (save.InPlace) {
        // What a write into the file takes from it, given back after the last one.
        save.ModeAtEnd = (save.Found.Mode & (S_ISUID | S_ISGID)) != 0;
        std::vector<char> value(256);
        const ssize_t got = fgetxattr(target, kCapability, value.data(), value.size());
        if (got > 0) save.Capability.assign(value.data(), static_cast<size_t>(got));
    }
    return 0;
}

// Begins the save of a replaced file on the handle of its load, which already leads to the file
// with the load's stamp: the shared lock becomes exclusive, and the replacement is made with the
// access the load saw.
int BeginSaveOnLoad(TOsSave& save, int fd) {
    if (!Writable(save.Expected.Mode)) return EACCES;
    if (!save.Expected.Exclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
    save.FinalPath = save.SystemPath;
    save.Found = save.Expected;
    if (const int code = MakeTemp(save, fd)) return code;
    save.Target = fd;
    save.Borrowed = true;
    return 0;
}

// Opens the file to be saved for writing; the descriptor, or -1 with errno set.
int OpenForWriting(const char* path, int flags) {
    int fd = open(path, flags, 0666);
    if (fd < 0 && SettledAfter(errno)) fd = open(path, flags, 0666);
    return fd;
}

// Why the file open for writing on fd, which st describes, may not be saved over; 0 when it may.
int RefusalOf(int fd, struct stat& st, const TOsSave& save) {
    if (fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return NotRegularCode(st);
    if (!Writable(st.st_mode)) return EACCES;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
    if (!save.Expected.Known || StampOf(st) == save.Expected) return 0;
    // Opening a lower layer's file of an overlay mount for writing copies it up, away from its
    // other names: the file itself is unchanged, but it is no longer the one loaded.
    if (st.st_nlink < save.Expected.Links && OnOverlay(fd)) return kErrorCopiedUp;
    return kErrorChangedMeanwhile;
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
    int fd = OpenForWriting(p, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // A file removed since its load stays removed.
        if (save.Expected.Known) return kErrorChangedMeanwhile;
        fd = OpenForWriting(p, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return errno;
        flock(fd, LOCK_EX | LOCK_NB);
        save.Target = fd;
        save.Created = true;
        return 0;
    }
    if (fd < 0) return errno;
    int refusal = RefusalOf(fd, st, save);
    if (!refusal) {
        save.FinalPath = FinalPathOf(save.SystemPath);
        if (save.FinalPath.empty()) refusal = errno ? errno : kErrorChangedMeanwhile;
    }
    if (!refusal) {
        // A replaced file gets its new content in a replacement; others (several names, or an
        // owner the replacement cannot have) are written in place, with a copy of the old
        // content beside them meanwhile.
        save.Found = StampOf(st);
        save.InPlace = !Replaced(save.Found);
        refusal = MakeTemp(save, fd);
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

void OsRestoreAfterWrites(const TOsSave& save) {
    const int fd = static_cast<int>(save.Target);
    // Only the owner (or the superuser) may set these bits, only the superuser the attribute.
    if (save.ModeAtEnd) fchmod(fd, save.Found.Mode & 07777);
    if (!save.Capability.empty()) fsetxattr(fd, kCapability, save.Capability.data(), save.Capability.size(), 0);
}

namespace {

// The volume on which the last exchange of names was refused as not supported.
std::atomic<std::uint64_t> gNoExchangeOn{~std::uint64_t(0)};

bool NotSupported(int code) {
    return code == EINVAL || code == ENOSYS || Unsupported(code);
}

// Gives the closed replacement the target's name. 0, or the error code; the replacement keeps
// its own name unless it has taken the target's.
int TakeName(TOsSave& save) {
    const char* temp = save.TempPath.c_str();
    const char* name = save.FinalPath.c_str();
    const TOsFileStamp& found = save.Found;
    if (gNoExchangeOn.load(std::memory_order_relaxed) != found.Volume) {
        if (renameat2(AT_FDCWD, temp, AT_FDCWD, name, RENAME_EXCHANGE) == 0) {
            // The old file now has the replacement's name: it must be the file loaded, unchanged
            // (without a load, the file the save opened).
            struct stat out {};
            const bool same = stat(temp, &out) == 0 &&
                              (save.Expected.Known ? StampOf(out).SameButChangeTime(save.Expected)
                                                   : out.st_dev == found.Volume && out.st_ino == found.Index);
            if (!same) {
                if (renameat2(AT_FDCWD, temp, AT_FDCWD, name, RENAME_EXCHANGE) != 0) {
                    // The other file keeps the replacement's name, which is then not removed.
                    save.Left = save.TempPath;
                    save.TempPath.clear();
                }
                return kErrorChangedMeanwhile;
            }
            if (unlink(temp) != 0) return errno; // the new content is in place, the old one left
            save.TempPath.clear();
            return 0;
        }
        // A file removed since its load stays removed.
        if (errno == ENOENT) return kErrorChangedMeanwhile;
        if (!NotSupported(errno)) return errno;
        gNoExchangeOn.store(found.Volume, std::memory_order_relaxed);
    }
    if (const int code = OsCheckUnchanged(save)) return code;
    if (rename(temp, name) != 0) return errno;
    save.TempPath.clear();
    return 0;
}

} // namespace

int OsCommitTemp(TOsSave& save) {
    const int temp = static_cast<int>(save.Temp);
    // The permission bits and the capability attribute, after the last write.
    if (save.ModeAtEnd && fchmod(temp, save.Found.Mode & 07777) != 0 && !Unsupported(errno)) return errno;
    if (!save.Capability.empty() &&
        fsetxattr(temp, kCapability, save.Capability.data(), save.Capability.size(), 0) != 0 &&
        errno != EPERM && !Unsupported(errno))
        return errno;
    const bool closed = close(temp) == 0;
    save.Temp = kNoOsHandle;
    if (!closed) return errno;
    if (const int code = TakeName(save)) return code;
    if (save.Borrowed) {
        tReplacedLoad = static_cast<int>(save.Target);
        tReplacedSize = save.Expected.Size;
    } else {
        TLateCloser::Close(static_cast<int>(save.Target), save.Expected.Size);
    }
    save.Target = kNoOsHandle;
    return 0;
}

int OsDiscardSave(TOsSave& save, bool keepTemp, std::string* left) {
    OsClose(save.Temp);
    save.Temp = kNoOsHandle;
    int kept = 0;
    if (!save.TempPath.empty() && !keepTemp && unlink(save.TempPath.c_str()) != 0 && errno != ENOENT) {
        kept = errno;
        if (left) *left = save.TempPath;
    }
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
    return kept;
}
