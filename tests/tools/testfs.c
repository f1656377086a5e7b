// testfs: a FUSE file system that passes every call through to a backing folder, for the tests
// that need what network and FUSE volumes do on a real mount: reads that give fewer bytes than
// asked, reads slow enough for another program to act meanwhile, a pause before each rename,
// renames that cannot exchange, and markers that let a test act the instant before a read or a
// rename is served.
//
//     testfs [-o option,...] [FUSE options] BACKING MOUNTPOINT
//
// It always runs in the foreground. Its own options:
//     most_per_read=N    every read gives at most N bytes
//     read_delay_ms=N    each read waits N ms first
//     read_marker=P, read_marker_at=N, read_pause_ms=M
//                        the first read of a handle opened for reading only that ends beyond
//                        offset N creates the file P, waits M ms (after any delay), is served,
//                        and removes P
//     rename_marker=P    each rename creates the file P first and removes it once done
//     rename_pause_ms=N  each rename waits N ms (after making the marker) before it is done
//     no_exchange        a rename that asks to exchange two entries fails with EINVAL
//
// The kernel caches no attribute, entry or missing name (a change in the backing folder shows at
// once), every read and write reaches this program with its own size (direct I/O), inode numbers
// and link counts are the backing folder's, and flock locks are left to the kernel.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

static struct options {
    unsigned most_per_read;
    unsigned read_delay_ms;
    char* read_marker;
    unsigned long long read_marker_at;
    unsigned read_pause_ms;
    unsigned rename_pause_ms;
    char* rename_marker;
    int no_exchange;
} opts;

#define OPTION(text, field)                                                                                  \
    { text, offsetof(struct options, field), 1 }
static const struct fuse_opt kOptions[] = {OPTION("most_per_read=%u", most_per_read),
                                           OPTION("read_delay_ms=%u", read_delay_ms),
                                           OPTION("read_marker=%s", read_marker),
                                           OPTION("read_marker_at=%llu", read_marker_at),
                                           OPTION("read_pause_ms=%u", read_pause_ms),
                                           OPTION("rename_pause_ms=%u", rename_pause_ms),
                                           OPTION("rename_marker=%s", rename_marker),
                                           OPTION("no_exchange", no_exchange),
                                           FUSE_OPT_END};

// Whether the handle with this descriptor has made the read marker.
static unsigned char marked[1 << 16];

static char backing[PATH_MAX];
static size_t backingLength;

// The backing folder's path for a path of the mount (which begins with a slash), in buf; NULL
// when it would be too long.
static const char* Backed(const char* path, char buf[PATH_MAX]) {
    if (!path) return NULL;
    const size_t len = strlen(path);
    if (backingLength + len >= PATH_MAX) return NULL;
    memcpy(buf, backing, backingLength);
    memcpy(buf + backingLength, path, len + 1);
    return buf;
}

#define BACKED(name, path)                                                                                   \
    char name##Buf[PATH_MAX];                                                                                \
    const char* name = Backed(path, name##Buf);                                                              \
    if (!name) return path ? -ENAMETOOLONG : -EBADF

static int Result(int rc) {
    return rc < 0 ? -errno : 0;
}

static void SleepMs(unsigned ms) {
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static void Touch(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 1;
    cfg->readdir_ino = 1;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    // A removed or replaced file that is still open goes at once, as on the backing folder,
    // instead of being kept under a hidden name; calls on its handle then come without a path.
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi) return Result(fstat((int)fi->fh, st));
    BACKED(p, path);
    return Result(lstat(p, st));
}

static int ReadLink(const char* path, char* buf, size_t size) {
    BACKED(p, path);
    if (size == 0) return -EINVAL;
    const ssize_t n = readlink(p, buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

static int MakeDir(const char* path, mode_t mode) {
    BACKED(p, path);
    return Result(mkdir(p, mode));
}

static int Unlink(const char* path) {
    BACKED(p, path);
    return Result(unlink(p));
}

static int RemoveDir(const char* path) {
    BACKED(p, path);
    return Result(rmdir(p));
}

static int SymLink(const char* target, const char* path) {
    BACKED(p, path);
    return Result(symlink(target, p));
}

static int Rename(const char* from, const char* to, unsigned int flags) {
    BACKED(f, from);
    BACKED(t, to);
    if (opts.no_exchange && (flags & RENAME_EXCHANGE)) return -EINVAL;
    if (opts.rename_marker) Touch(opts.rename_marker);
    if (opts.rename_pause_ms) SleepMs(opts.rename_pause_ms);
    const int rc = Result(renameat2(AT_FDCWD, f, AT_FDCWD, t, flags));
    if (opts.rename_marker) unlink(opts.rename_marker);
    return rc;
}

static int Link(const char* from, const char* to) {
    BACKED(f, from);
    BACKED(t, to);
    return Result(link(f, t));
}

static int ChangeMode(const char* path, mode_t mode, struct fuse_file_info* fi) {
    if (fi) return Result(fchmod((int)fi->fh, mode));
    BACKED(p, path);
    return Result(chmod(p, mode));
}

static int ChangeOwner(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    if (fi) return Result(fchown((int)fi->fh, uid, gid));
    BACKED(p, path);
    return Result(lchown(p, uid, gid));
}

static int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi) return Result(ftruncate((int)fi->fh, size));
    BACKED(p, path);
    return Result(truncate(p, size));
}

static int Open(const char* path, struct fuse_file_info* fi) {
    BACKED(p, path);
    const int fd = open(p, fi->flags | O_CLOEXEC);
    if (fd < 0) return -errno;
    if ((size_t)fd < sizeof marked) marked[fd] = 0;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    BACKED(p, path);
    // The flags as asked, O_EXCL included: a name that exists meanwhile is refused.
    const int fd = open(p, fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    if ((size_t)fd < sizeof marked) marked[fd] = 0;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    const int fd = (int)fi->fh;
    if (opts.read_delay_ms) SleepMs(opts.read_delay_ms);
    if (opts.most_per_read && size > opts.most_per_read) size = opts.most_per_read;
    const int mark = opts.read_marker && (fi->flags & O_ACCMODE) == O_RDONLY &&
                     (unsigned long long)offset + size > opts.read_marker_at && (size_t)fd < sizeof marked &&
                     !__atomic_exchange_n(&marked[fd], 1, __ATOMIC_SEQ_CST);
    if (mark) {
        Touch(opts.read_marker);
        SleepMs(opts.read_pause_ms);
    }
    const ssize_t n = pread(fd, buf, size, offset);
    const int rc = n < 0 ? -errno : (int)n;
    if (mark) unlink(opts.read_marker);
    return rc;
}

static int Write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int StatFs(const char* path, struct statvfs* st) {
    BACKED(p, path);
    return Result(statvfs(p, st));
}

static int Release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int FSync(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)path;
    return Result(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int SetTimes(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    if (fi) return Result(futimens((int)fi->fh, tv));
    BACKED(p, path);
    return Result(utimensat(AT_FDCWD, p, tv, AT_SYMLINK_NOFOLLOW));
}

static int SetXAttr(const char* path, const char* name, const char* value, size_t size, int flags) {
    BACKED(p, path);
    return Result(lsetxattr(p, name, value, size, flags));
}

static int GetXAttr(const char* path, const char* name, char* value, size_t size) {
    BACKED(p, path);
    const ssize_t n = lgetxattr(p, name, value, size);
    return n < 0 ? -errno : (int)n;
}

static int ListXAttr(const char* path, char* list, size_t size) {
    BACKED(p, path);
    const ssize_t n = llistxattr(p, list, size);
    return n < 0 ? -errno : (int)n;
}

static int RemoveXAttr(const char* path, const char* name) {
    BACKED(p, path);
    return Result(lremovexattr(p, name));
}

static int OpenDir(const char* path, struct fuse_file_info* fi) {
    BACKED(p, path);
    DIR* dir = opendir(p);
    if (!dir) return -errno;
    fi->fh = (uint64_t)(uintptr_t)dir;
    return 0;
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags) {
    (void)path;
    (void)offset;
    (void)flags;
    DIR* dir = (DIR*)(uintptr_t)fi->fh;
    rewinddir(dir);
    for (struct dirent* e; (errno = 0, e = readdir(dir)) != NULL;) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)DTTOIF(e->d_type);
        if (fill(buf, e->d_name, &st, 0, 0)) break;
    }
    return -errno;
}

static int ReleaseDir(const char* path, struct fuse_file_info* fi) {
    (void)path;
    closedir((DIR*)(uintptr_t)fi->fh);
    return 0;
}

static const struct fuse_operations kOperations = {
    .getattr = GetAttr,
    .readlink = ReadLink,
    .mkdir = MakeDir,
    .unlink = Unlink,
    .rmdir = RemoveDir,
    .symlink = SymLink,
    .rename = Rename,
    .link = Link,
    .chmod = ChangeMode,
    .chown = ChangeOwner,
    .truncate = Truncate,
    .open = Open,
    .read = Read,
    .write = Write,
    .statfs = StatFs,
    .release = Release,
    .fsync = FSync,
    .setxattr = SetXAttr,
    .getxattr = GetXAttr,
    .listxattr = ListXAttr,
    .removexattr = RemoveXAttr,
    .opendir = OpenDir,
    .readdir = ReadDir,
    .releasedir = ReleaseDir,
    .init = Init,
    .create = Create,
    .utimens = SetTimes,
};

// The first argument that is no option is the backing folder (taken out here), the second the
// mount point (left to FUSE).
static int TakeArgument(void* data, const char* arg, int key, struct fuse_args* args) {
    (void)data;
    (void)args;
    if (key != FUSE_OPT_KEY_NONOPT || backing[0]) return 1;
    if (!realpath(arg, backing)) {
        fprintf(stderr, "testfs: backing folder %s: %s\n", arg, strerror(errno));
        return -1;
    }
    backingLength = strlen(backing);
    if (backingLength == 1) backingLength = 0; // "/": paths of the mount are the backing's own
    return 0;
}

int main(int argc, char* argv[]) {
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    opts.read_marker_at = ~0ULL;
    if (fuse_opt_parse(&args, &opts, kOptions, TakeArgument) != 0) return 1;
    if (!backing[0]) {
        fprintf(stderr, "usage: testfs [-o most_per_read=N,read_delay_ms=N,read_marker=PATH,read_marker_at=N,"
                        "read_pause_ms=N,rename_marker=PATH,rename_pause_ms=N,no_exchange] [FUSE options] "
                        "BACKING MOUNTPOINT\n");
        return 1;
    }
    // Ahead of the options given, which may override them. An idle thread limit of its own, as
    // FUSE 3.14 warns about the one it would take.
    if (fuse_opt_insert_arg(&args, 1, "-f") != 0 ||
        fuse_opt_insert_arg(&args, 2, "-ofsname=testfs,subtype=testfs,max_idle_threads=8") != 0)
        return 1;
    const int rc = fuse_main(args.argc, args.argv, &kOperations, NULL);
    fuse_opt_free_args(&args);
    return rc;
}
