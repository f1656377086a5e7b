// Linux side of a save's mechanics, for the README's "File handling":
// - the replacement, a hidden `.<name>.XXXXXX.zrtmp` beside the file, gets its owner, group,
//   extended attributes and access list (none inherited from the folder), and after the last
//   write its permission bits and capability attribute; the copy kept for a save in place is the
//   user's own;
// - nothing is made in a folder marked append-only or immutable;
// - the replacement takes the name by an exchange of names, checked and undone when what came
//   out is not the loaded file unchanged, or where the file system has none by a checked rename;
// - a hard-linked file that an overlay mount copies up is told apart from a changed one.
#include "rtl/os.h"
#include "rtl/posix_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a save needs to know of the folder a file lies in: whether files may be made and removed
// there (not in a folder marked append-only or immutable), whether a file made there inherits
// an access list (a default one) or its group (set-group-ID). A folder the system says nothing
// of passes, and what cannot be read of it is left to the making of the file to report. A job
// saves many files of one folder in a row, so what was learned of a folder is kept for a second;
// a mark set within that second makes the replacement's exchange or rename fail instead, and the
// error names what is left.
struct TFolderFacts {
    bool Forbids = false;
    bool DefaultAccessList = false;
    bool SetGroup = false;
    gid_t Group = 0;
};

const TFolderFacts& FolderFactsOf(const std::string& path) {
    struct TKnown {
        std::string Folder;
        std::chrono::steady_clock::time_point Until;
        TFolderFacts Facts;
    };
    static TKnown known; // saves come one at a time
    std::string folder = FolderOf(path);
    const auto now = std::chrono::steady_clock::now();
    if (now < known.Until && folder == known.Folder) return known.Facts;
    TFolderFacts facts;
    struct statx st {};
    if (statx(AT_FDCWD, folder.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MODE | STATX_GID, &st) == 0) {
        const std::uint64_t forbidding = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
        facts.Forbids = (st.stx_attributes & st.stx_attributes_mask & forbidding) != 0;
        facts.SetGroup = (st.stx_mode & S_ISGID) != 0;
        facts.Group = st.stx_gid;
    }
    facts.DefaultAccessList =
        getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) >= 0 || errno == ERANGE;
    known.Folder = std::move(folder);
    known.Until = now + std::chrono::seconds(1);
    known.Facts = facts;
    return known.Facts;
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
int CarryAccess(int target, int fd, const TFileStamp& st, TOsSave& save) {
    struct stat made {};
    if (fstat(fd, &made) != 0) return errno;
    if ((made.st_uid != st.Owner || made.st_gid != st.Group) && fchown(fd, st.Owner, st.Group) != 0)
        return errno;
    save.TempIndex = made.st_ino;
    // A folder's default access list is inherited by every file made in it. Removing it leaves
    // the permission bits as they were made.
    if (FolderFactsOf(save.FinalPath).DefaultAccessList &&
        fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && !Unsupported(errno))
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
        if (retried || !OsSettledFor(code)) return -1;
        retried = true;
    }
    return -1;
}

// The volume on which the last exchange of names was refused as not supported.
std::atomic<std::uint64_t> gNoExchangeOn{~std::uint64_t(0)};

bool NotSupported(int code) {
    return code == EINVAL || code == ENOSYS || Unsupported(code);
}

// Opens the file to be saved for writing; the descriptor, or -1 with errno set.
int OpenForWriting(const char* path, int flags) {
    return OpenSettling([&] { return open(path, flags, 0666); });
}

} // namespace

int OsOpenForSave(TOsSave& save, TOsSaveFacts& facts) {
    const char* p = save.SystemPath.c_str();
    struct stat st {};
    // Refuse what is no plain file before opening it: opening a device can have effects.
    if (stat(p, &st) == 0 && !S_ISREG(st.st_mode)) {
        facts.Exists = true;
        facts.NotRegular = NotRegularCode(st);
        return 0;
    }
    const int fd = OpenForWriting(p, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    save.Target = fd;
    if (fstat(fd, &st) != 0) return errno;
    facts.Exists = true;
    facts.NotRegular = S_ISREG(st.st_mode) ? 0 : NotRegularCode(st);
    save.Found = StampOf(st);
    facts.Writable = Writable(save.Found.Mode);
    facts.OwnerCarried = OwnerCarried(save.Found);
    return 0;
}

void OsFactsOfLoad(const TOsLoad& load, TOsSave& save, TOsSaveFacts& facts) {
    save.Target = load.Handle;
    save.Found = load.Stamp;
    facts.Exists = true;
    // As opening it for writing would tell: its owner (or the superuser) is who saves it here.
    facts.Writable = WritableByOwner(load.Stamp);
    facts.OwnerCarried = OwnerCarried(load.Stamp);
}

void OsYieldLock(const TOsLoad& load) {
    flock(static_cast<int>(load.Handle), LOCK_UN);
}

int OsLockForSave(TOsSave& save, const TOsLoad* load) {
    if (load && load->Exclusive) return 0;
    return flock(static_cast<int>(save.Target), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

bool OsCopiedUp(const TOsSave& save) {
    // Opening a lower layer's file of an overlay mount for writing copies it up, away from its
    // other names: the file itself is unchanged, but it is no longer the one loaded.
    struct statfs fs {};
    return save.Found.Links < save.Expected.Links && fstatfs(static_cast<int>(save.Target), &fs) == 0 &&
           static_cast<unsigned long>(fs.f_type) == OVERLAYFS_SUPER_MAGIC;
}

int OsFinalPath(TOsSave& save) {
    errno = 0;
    save.FinalPath = FinalPathOf(save.SystemPath);
    if (save.FinalPath.empty()) return errno ? errno : kErrorChangedMeanwhile;
    return 0;
}

bool OsFolderForbidsRemoval(const TOsSave& save) {
    return FolderFactsOf(save.FinalPath).Forbids;
}

int OsMakeReplacement(TOsSave& save, const TOsLoad* load) {
    int code = 0;
    // Made with the file's permission bits, which spare setting them after the writes; but for
    // the group only where the group it gets is the file's, and no access list from the folder
    // grants others more meanwhile.
    const TFolderFacts& folder = FolderFactsOf(save.FinalPath);
    mode_t mode = static_cast<mode_t>(save.Found.Mode & 0777);
    if (save.Found.Group != OwnGroup() || folder.SetGroup || folder.DefaultAccessList) mode &= ~mode_t(070);
    const int fd = MakeBeside(save.FinalPath, mode, save.TempPath, code);
    if (fd < 0) return code;
    save.Temp = fd;
    return CarryAccess(static_cast<int>(load ? load->Handle : save.Target), fd, save.Found, save);
}

int OsMakeCopy(TOsSave& save) {
    int code = 0;
    const int fd = MakeBeside(save.FinalPath, 0600, save.TempPath, code);
    if (fd < 0) return code;
    save.Temp = fd;
    // What a write into the file takes from it, given back after the last one.
    save.ModeAtEnd = (save.Found.Mode & (S_ISUID | S_ISGID)) != 0;
    std::vector<char> value(256);
    const ssize_t got = fgetxattr(static_cast<int>(save.Target), kCapability, value.data(), value.size());
    if (got > 0) save.Capability.assign(value.data(), static_cast<size_t>(got));
    return 0;
}

int OsCreateNew(TOsSave& save) {
    const int fd = OpenForWriting(save.SystemPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    flock(fd, LOCK_EX | LOCK_NB);
    save.Target = fd;
    return 0;
}

int OsCheckUnchanged(const TOsSave& save) {
    struct stat named {};
    const std::string& name = save.FinalPath.empty() ? save.SystemPath : save.FinalPath;
    if (lstat(name.c_str(), &named) != 0) return kErrorChangedMeanwhile;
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

int OsTakeName(TOsSave& save) {
    const int temp = static_cast<int>(save.Temp);
    // The permission bits and the capability attribute, after the last write.
    if (save.ModeAtEnd && fchmod(temp, save.Found.Mode & 07777) != 0 && !Unsupported(errno)) return errno;
    if (!save.Capability.empty() &&
        fsetxattr(temp, kCapability, save.Capability.data(), save.Capability.size(), 0) != 0 && errno != EPERM &&
        !Unsupported(errno))
        return errno;
    // The replacement's data is on its way to the disk before it takes the name (ext4 does so at
    // a rename over a file, not at an exchange): after a power cut the file holds its old bytes or
    // its new ones, never a file not yet written.
    sync_file_range(temp, 0, 0, SYNC_FILE_RANGE_WRITE);
    const bool closed = close(temp) == 0;
    save.Temp = kNoOsHandle;
    if (!closed) return errno;
    const char* from = save.TempPath.c_str();
    const char* name = save.FinalPath.c_str();
    const TFileStamp& found = save.Found;
    if (gNoExchangeOn.load(std::memory_order_relaxed) != found.Volume) {
        if (renameat2(AT_FDCWD, from, AT_FDCWD, name, RENAME_EXCHANGE) == 0) {
            // The old file now has the replacement's name: it must be the file loaded, unchanged
            // (without a load, the file the save opened).
            struct stat out {};
            const bool same = lstat(from, &out) == 0 &&
                              (save.Expected.Known ? StampOf(out).SameButChangeTime(save.Expected)
                                                   : out.st_dev == found.Volume && out.st_ino == found.Index);
            if (!same) {
                // Traded back, the replacement has its own name again; where it has not (the
                // exchange back failed, or yet another file came), what has that name stays.
                struct stat back {};
                if (renameat2(AT_FDCWD, from, AT_FDCWD, name, RENAME_EXCHANGE) != 0 || lstat(from, &back) != 0 ||
                    back.st_ino != save.TempIndex || back.st_dev != found.Volume) {
                    save.Left = save.TempPath;
                    save.TempPath.clear();
                }
                return kErrorChangedMeanwhile;
            }
            save.Taken = true;
            const int code = unlink(from) == 0 ? 0 : errno;
            // Where the old file cannot be removed, the new content is in place all the same.
            if (code) save.Left = save.TempPath;
            save.TempPath.clear();
            return code;
        }
        // A file removed since its load stays removed.
        if (errno == ENOENT) return kErrorChangedMeanwhile;
        if (!NotSupported(errno)) return errno;
        gNoExchangeOn.store(found.Volume, std::memory_order_relaxed);
    }
    if (const int code = OsCheckUnchanged(save)) return code;
    if (rename(from, name) != 0) return errno;
    save.Taken = true;
    save.TempPath.clear();
    return 0;
}

int OsRemoveTemp(TOsSave& save, bool keep) {
    OsClose(save.Temp);
    save.Temp = kNoOsHandle;
    int kept = 0;
    if (!save.TempPath.empty() && !keep && unlink(save.TempPath.c_str()) != 0 && errno != ENOENT) kept = errno;
    save.TempPath.clear();
    return kept;
}

void OsRemoveCreated(const TOsSave& save) {
    if (save.Target == kNoOsHandle) return;
    // Remove the file we made, unless something else has taken its name meanwhile.
    struct stat mine {
    }, named{};
    if (fstat(static_cast<int>(save.Target), &mine) == 0 && stat(save.SystemPath.c_str(), &named) == 0 &&
        SameFile(mine, named))
        unlink(save.SystemPath.c_str());
}
