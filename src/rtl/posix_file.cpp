// Linux side of file I/O and stamps, for the README's "File handling":
// - a load opens only a plain file, locked for reading (a shared flock, or the save's exclusive
//   one at once where the save will work on this handle), through a link only to a file inside
//   the link's folder (or the folder itself, which is then refused as a folder);
// - a stamp is what the name led to just before the open, and the save compares it;
// - reads and writes go on after a signal, and a step that lacks a descriptor or space tries
//   once more after the late closes are done.
// Paths reach the system as they arrive: a slash alone separates folders, and a backslash is an
// ordinary character of a name.
#include "rtl/os.h"
#include "rtl/posix_file.h"

#include "rtl/sysutils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

const int kOsErrorReadOnly = EACCES;
const int kOsErrorNotPermitted = EPERM;

TFileStamp StampOf(const struct stat& st) {
    TFileStamp stamp;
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

// The user and groups the process acts as, asked once: the program never changes them (a child
// made by fork, which may, asks again).
namespace {

struct TCredentials {
    uid_t User = 0;
    gid_t Group = 0;
    std::vector<gid_t> Groups;
    unsigned Forks = ~0u;
};

const TCredentials& Credentials() {
    static TCredentials known;
    if (known.Forks != ForkCount()) {
        known.User = geteuid();
        known.Group = getegid();
        const int count = getgroups(0, nullptr);
        known.Groups.assign(count > 0 ? static_cast<size_t>(count) : 0, 0);
        if (count > 0 && getgroups(count, known.Groups.data()) != count) known.Groups.clear();
        known.Forks = ForkCount();
    }
    return known;
}

} // namespace

bool OwnerCarried(const TFileStamp& stamp) {
    const TCredentials& c = Credentials();
    if (c.User == 0) return true;
    if (stamp.Owner != c.User) return false;
    return stamp.Group == c.Group ||
           std::find(c.Groups.begin(), c.Groups.end(), static_cast<gid_t>(stamp.Group)) != c.Groups.end();
}

bool WritableByOwner(const TFileStamp& stamp) {
    return Credentials().User == 0 ? Writable(stamp.Mode) : (stamp.Mode & S_IWUSR) != 0;
}

unsigned OwnGroup() {
    return Credentials().Group;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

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

namespace {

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

} // namespace

std::string OsErrorText(int code) {
    if (const char* own = OwnErrorText(code)) return own;
    return SysErrorMessage(code);
}

int OsOpenRead(const std::string& path, bool saveFollows, TOsLoad& load) {
    std::string p = path;
    struct stat st {};
    bool followed = false;
    if (lstat(p.c_str(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) {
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
    if (!S_ISREG(st.st_mode)) return NotRegularCode(st);
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    const int fd = OpenSettling([&] { return open(p.c_str(), kFlags); });
    if (fd < 0) return errno;
    // The stamp is what the name led to just before the open: should another file have taken
    // the name in between, the save finds the name no longer leading to that stamp and refuses.
    TOsLoad seen;
    seen.Stamp = StampOf(st);
    seen.Followed = followed;
    seen.SaveMayBegin = true;
    // A file replaced as a whole, not reached through a link: its save works on this handle.
    seen.SaveOnLoad = !followed && seen.Stamp.Links == 1 && OwnerCarried(seen.Stamp);
    // Only where the save goes on this handle and will not be refused as read-only.
    seen.Exclusive = saveFollows && seen.SaveOnLoad && Writable(seen.Stamp.Mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!seen.Exclusive && flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int refusal = errno;
        close(fd);
        return refusal;
    }
    seen.Handle = fd;
    load = seen;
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
    return code && OsSettledFor(code) ? Transfer(write, written) : code;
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
    if (handle != kNoOsHandle) close(static_cast<int>(handle));
}

