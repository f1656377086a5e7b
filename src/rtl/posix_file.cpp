// Linux side of the file calls. Paths arrive in the tool's own form, where a backslash also
// separates folders; they reach the system with every backslash made a slash.
#include "rtl/os.h"

#include "rtl/sysutils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The code for an entry that is there but is not a plain file.
int NotRegularCode(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegularFile;
}

// Copies the extended attributes (access lists, security labels) of one file to another.
bool CopyExtendedAttributes(int from, int to) {
    ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) return true;
    std::vector<char> names(static_cast<size_t>(size));
    size = flistxattr(from, names.data(), names.size());
    if (size < 0) return false;
    std::vector<char> value;
    for (size_t at = 0; at < static_cast<size_t>(size);) {
        const char* name = names.data() + at;
        at += std::char_traits<char>::length(name) + 1;
        const ssize_t len = fgetxattr(from, name, nullptr, 0);
        if (len < 0) return false;
        value.resize(static_cast<size_t>(len));
        const ssize_t got = fgetxattr(from, name, value.data(), value.size());
        if (got < 0 || fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) != 0) return false;
    }
    return true;
}

// Makes a file beside finalPath that can take its place with the same owner, mode and
// extended attributes; -1 when that cannot be done.
int MakeReplacement(const std::string& finalPath, int target, const struct stat& st, std::string& tempPath) {
    const size_t slash = finalPath.rfind('/');
    std::string name = finalPath.substr(0, slash + 1) + "." + finalPath.substr(slash + 1) + ".XXXXXX.zrtmp";
    const int fd = mkostemps(name.data(), 6, O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat made {};
    bool ok = fstat(fd, &made) == 0;
    if (ok && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
        ok = fchown(fd, st.st_uid, st.st_gid) == 0;
    try {
        ok = ok && fchmod(fd, st.st_mode & 07777) == 0 && CopyExtendedAttributes(target, fd);
    } catch (...) {
        close(fd);
        unlink(name.c_str());
        throw;
    }
    if (!ok) {
        close(fd);
        unlink(name.c_str());
        return -1;
    }
    tempPath = std::move(name);
    return fd;
}

// Chooses where the new content of an opened target goes: a replacement file when the file
// has one name only and a replacement can take its place unnoticed, else the file itself.
void PlanReplacement(TOsSave& save, const struct stat& st) {
    if (st.st_nlink != 1) return;
    std::string finalPath = save.SystemPath;
    struct stat named {};
    if (lstat(finalPath.c_str(), &named) != 0) return;
    if (S_ISLNK(named.st_mode)) {
        // A symbolic link stays a link: the replacement goes beside the file it names.
        char* real = realpath(save.SystemPath.c_str(), nullptr);
        if (!real) return;
        finalPath = real;
        free(real);
        if (stat(finalPath.c_str(), &named) != 0) return;
    }
    if (named.st_dev != st.st_dev || named.st_ino != st.st_ino) return;
    std::string tempPath;
    const int fd = MakeReplacement(finalPath, static_cast<int>(save.Target), st, tempPath);
    if (fd < 0) return;
    save.Temp = fd;
    save.TempPath = std::move(tempPath);
    save.FinalPath = std::move(finalPath);
}

} // namespace

std::string OsErrorText(int code) {
    if (code == kErrorNotRegularFile) return "Not a regular file";
    return SysErrorMessage(code);
}

void OsAdviseLargeBuffer(void* buffer, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (size < 2 * kHuge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(buffer) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

int OsOpenRead(const std::string& path, TOsHandle& handle) {
    const std::string& p = path;
    struct stat st {};
    // Refuse what is no plain file before opening it: opening a device can have effects.
    if (stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NotRegularCode(st);
    const int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    int refusal = 0;
    if (fstat(fd, &st) != 0)
        refusal = errno;
    else if (!S_ISREG(st.st_mode))
        refusal = NotRegularCode(st);
    else if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        refusal = errno;
    if (refusal) {
        close(fd);
        return refusal;
    }
    handle = fd;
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

std::int64_t OsFileSize(TOsHandle handle) {
    struct stat st {};
    return fstat(static_cast<int>(handle), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int OsFlush(TOsHandle handle) {
    return fsync(static_cast<int>(handle)) == 0 ? 0 : errno;
}

void OsClose(TOsHandle handle) {
    if (handle != kNoOsHandle) close(static_cast<int>(handle));
}

int OsBeginSave(const std::string& path, TOsSave& save) {
    save = TOsSave{};
    save.SystemPath = path;
    const char* p = save.SystemPath.c_str();
    struct stat st {};
    if (stat(p, &st) == 0 && !S_ISREG(st.st_mode)) return NotRegularCode(st);
    int fd = open(p, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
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
    else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        refusal = EACCES; // read-only, also for the superuser
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        refusal = errno;
    if (refusal) {
        close(fd);
        return refusal;
    }
    save.Target = fd;
    PlanReplacement(save, st);
    return 0;
}

int OsCommitTemp(TOsSave& save) {
    const int temp = static_cast<int>(save.Temp);
    const bool closed = close(temp) == 0;
    save.Temp = kNoOsHandle;
    if (!closed) return errno;
    if (rename(save.TempPath.c_str(), save.FinalPath.c_str()) != 0) return errno;
    save.TempPath.clear();
    OsClose(save.Target);
    save.Target = kNoOsHandle;
    return 0;
}

void OsDiscardSave(TOsSave& save) {
    OsClose(save.Temp);
    save.Temp = kNoOsHandle;
    if (!save.TempPath.empty()) unlink(save.TempPath.c_str());
    save.TempPath.clear();
    if (save.Created && save.Target != kNoOsHandle) {
        // Remove the file we made, unless something else has taken its name meanwhile.
        struct stat mine {
        }, named{};
        if (fstat(static_cast<int>(save.Target), &mine) == 0 && stat(save.SystemPath.c_str(), &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            unlink(save.SystemPath.c_str());
    }
    OsClose(save.Target);
    save.Target = kNoOsHandle;
}
