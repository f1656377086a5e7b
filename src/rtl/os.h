// The runtime layer's calls into the operating system: files and folder listings. One
// implementation per system (posix_*.cpp, win32_*.cpp). Nothing here throws for a condition of
// the file system: each call returns 0 or the system's error code (errno on Linux, GetLastError
// on Windows), so the portable code above decides which exception a failure becomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

using TOsHandle = std::intptr_t; // file descriptor on Linux, HANDLE on Windows
constexpr TOsHandle kNoOsHandle = -1;

// Our own error code for an entry that is not a plain file (a directory on Linux, a FIFO, a
// socket, a device). Far from every errno and GetLastError value.
constexpr int kErrorNotRegularFile = -100000;

// The text for an error code of this layer: the system's text, or ours for the codes above.
std::string OsErrorText(int code);

// Opens an existing plain file for reading. Others may read it meanwhile but not write it: on
// Linux a shared advisory lock, taken without waiting; on Windows share mode FILE_SHARE_READ.
// Never blocks, also not on a FIFO.
int OsOpenRead(const std::string& path, TOsHandle& handle);
// Reads up to count bytes at offset; got is 0 only at the end of the file.
int OsReadAt(TOsHandle handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& got);
// Writes up to count bytes at offset; written may fall short of count.
int OsWriteAt(TOsHandle handle, std::int64_t offset, const void* buffer, std::size_t count,
              std::size_t& written);
int OsSetSize(TOsHandle handle, std::int64_t size);
// The file's present size, or -1 when the system cannot tell.
std::int64_t OsFileSize(TOsHandle handle);
int OsFlush(TOsHandle handle);
void OsClose(TOsHandle handle);

// One save that replaces a file's content as a whole.
struct TOsSave {
    // The file itself, opened for writing with exclusive access; open until the save ends.
    TOsHandle Target = kNoOsHandle;
    // When not kNoOsHandle, the new content goes here, and Commit puts this file in the
    // target's place. Otherwise the new content is written into Target itself.
    TOsHandle Temp = kNoOsHandle;
    bool Created = false;   // the file did not exist and was made by OsBeginSave
    std::string SystemPath; // the path as handed to the system
    std::string TempPath;   // system path of Temp
    std::string FinalPath;  // system path that Temp replaces (the file a link points to)
};

// Opens the file for writing, refusing as the system refuses to create it anew (no rights,
// read-only, held open by another program; on Windows also hidden and system files), and
// decides where the new content goes. A missing file is created empty. On failure nothing is
// left open and the file is untouched.
int OsBeginSave(const std::string& path, TOsSave& save);
// Closes Temp and puts it in the target's place by a rename; then closes Target.
int OsCommitTemp(TOsSave& save);
// Ends a save that did not commit: removes Temp (or the created file) and closes everything.
void OsDiscardSave(TOsSave& save);

// A hint that a large buffer, not yet touched, will be filled from start to end: on Linux its
// memory is then taken in huge pages, which saves most of the page faults. No effect elsewhere.
void OsAdviseLargeBuffer(void* buffer, std::size_t size);

// One entry of a folder listing.
struct TOsFindEntry {
    std::string Name; // UTF-8, without folder
    std::int32_t Attr = 0;
    std::int64_t Size = 0;
    std::int64_t Time = 0; // Linux: seconds since 1970; Windows: FILETIME units
};

// An open folder listing; destroying it closes it.
class TOsListing {
  public:
    virtual ~TOsListing() = default;
    // The next matching entry, or the system's code for the end of the listing or a failure.
    virtual int Next(TOsFindEntry& entry) = 0;
    // Names that this listing has handed out, so that none comes twice.
    std::unordered_set<std::string> Returned;
};

// Opens a listing of the entries that match the search path's last part and returns the first.
int OsFindFirst(const std::string& path, std::unique_ptr<TOsListing>& listing, TOsFindEntry& entry);
