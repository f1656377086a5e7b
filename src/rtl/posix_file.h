// What the Linux side's files share: stamps, the read-only rule, whose owner a new file can carry,
// the process's credentials and forks, and paths.
#pragma once

#include "rtl/os.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

// The code for an entry that is there but is not a plain file.
inline int NotRegularCode(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegularFile;
}

TFileStamp StampOf(const struct stat& st);

// Whether a file has a write permission bit; one without counts as read-only, also for the
// superuser.
inline bool Writable(std::uint32_t mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Whether a new file can be given the owner and group of the file the stamp describes: the
// superuser can; another user only for a file of their own in one of their groups.
bool OwnerCarried(const TFileStamp& stamp);
// For a file whose owner a replacement can carry: whether this user may write it (the superuser
// where it has any write permission bit, as read-only counts for the superuser too; the owner by
// the owner's bit).
bool WritableByOwner(const TFileStamp& stamp);
// The group a file this process makes gets, unless its folder says otherwise.
unsigned OwnGroup();

// Whether a failure says only that the file system cannot carry a kind of attribute.
inline bool Unsupported(int code) {
    return code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

// The children made by fork that this process is (0 in the first process): what was learned of
// the process before (its credentials, the closing thread) is asked again in a child. False
// from CountingForks where the system cannot tell a child from its parent.
bool CountingForks();
unsigned ForkCount();

// Opens by open(), once more where what the late closes held is what it lacked; the descriptor,
// or -1 with errno set.
template <class TOpen> int OpenSettling(TOpen open) {
    int fd = open();
    if (fd < 0 && OsSettledFor(errno)) fd = open();
    return fd;
}

// The folder a path lies in, and the path of the file that a name leads to: the name itself, or
// for a symbolic link the file it points to (the link stays a link); empty when it cannot be
// resolved.
std::string FolderOf(const std::string& path);
std::string FinalPathOf(const std::string& path);
