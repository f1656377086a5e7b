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

// Our own error codes, far from every errno and GetLastError value.
// An entry that is not a plain file (a directory on Linux, a FIFO, a socket, a device).
constexpr int kErrorNotRegularFile = -100000;
// A symbolic link (on Windows also a junction) whose final target lies outside its folder.
constexpr int kErrorLinkOutside = -100001;
// The file was replaced, changed or removed by another program between its load and its save.
constexpr int kErrorChangedMeanwhile = -100002;
// A write that took no byte.
constexpr int kErrorNothingWritten = -100003;

// The system's codes for memory running out in a folder search (which raises nothing) and for a
// search that is not open: ENOMEM and EBADF; ERROR_NOT_ENOUGH_MEMORY and ERROR_INVALID_HANDLE.
extern const int kOsErrorOutOfMemory;
extern const int kOsErrorNotOpen;

// The text for an error code of this layer: the system's text, or ours for the codes above.
std::string OsErrorText(int code);

// Our text for one of our own codes, or nullptr for a system code.
inline const char* OwnErrorText(int code) {
    switch (code) {
    case kErrorNotRegularFile:
        return "Not a regular file";
    case kErrorLinkOutside:
        return "The link leads outside the folder";
    case kErrorChangedMeanwhile:
        return "The file was changed by another program after it was read";
    case kErrorNothingWritten:
        return "Nothing could be written";
    default:
        return nullptr;
    }
}

// What a load saw of the file it opened: enough for a later save to tell whether the name
// still leads to that file, unchanged. Linux: device, inode, size, modification and change
// time; Windows: volume serial, file index, size, last-write time.
struct TOsFileStamp {
    bool Known = false;
    std::uint64_t Volume = 0, Index = 0;
    std::int64_t Size = 0, Modified = 0, Changed = 0;
    // Not compared (a change of any of them changes the change time): what the save needs to
    // know of the file it replaces. Linux only.
    std::uint32_t Mode = 0, Owner = 0, Group = 0, Links = 0;
    bool Followed = false; // reached through a symbolic link
    // The load's handle already holds the exclusive lock that a save takes (Linux).
    bool Exclusive = false;
    bool operator==(const TOsFileStamp& o) const {
        return Known == o.Known && Volume == o.Volume && Index == o.Index && Size == o.Size &&
               Modified == o.Modified && Changed == o.Changed;
    }
};

// Opens an existing plain file for reading. Others may read it meanwhile but not write it: on
// Linux a shared advisory lock, taken without waiting; on Windows share mode FILE_SHARE_READ.
// Never blocks, also not on a FIFO. A link whose target lies outside the link's folder is
// refused (kErrorLinkOutside). stamp describes the opened file. saveFollows: the file is read to
// be saved over at once; on Linux the load then takes the save's exclusive lock where the save
// can take over this handle (see OsBeginSave) and no other program holds a lock on the file
// (stamp.Exclusive), and the shared one otherwise.
int OsOpenRead(const std::string& path, TOsHandle& handle, TOsFileStamp& stamp, bool saveFollows = false);
// Reads up to count bytes at offset; got is 0 only at the end of the file.
int OsReadAt(TOsHandle handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& got);
// Writes up to count bytes at offset; written may fall short of count.
int OsWriteAt(TOsHandle handle, std::int64_t offset, const void* buffer, std::size_t count,
              std::size_t& written);
int OsSetSize(TOsHandle handle, std::int64_t size);
int OsFlush(TOsHandle handle);
// Closes a handle. The last handle of a file that a save has just replaced may be closed a
// moment later by a thread of its own (Linux: freeing the old file's space can wait for the
// device); OsSettleCloses waits until every such close is done.
void OsClose(TOsHandle handle);
void OsSettleCloses();
// Whether a save of the file that handle reads may begin while the reading goes on, on that
// handle (OsBeginSave's loaded): 0 on Linux, where the save takes over the load's lock; Windows
// cannot lift the load's share mode: ERROR_NOT_SUPPORTED.
int OsLetSaveBegin(TOsHandle handle);

// One save that replaces a file's content as a whole.
struct TOsSave {
    // The file itself, opened for writing with exclusive access; open until the save ends.
    TOsHandle Target = kNoOsHandle;
    // A new file beside the target, made with the target's access and attributes. Unless
    // InPlace, it receives the new content and OsCommitTemp puts it in the target's place.
    // With InPlace (a file with several hard links, which must stay one file) it receives a copy
    // of the old content, the new content is written into Target, and the copy is removed once
    // the new content is safely in place.
    TOsHandle Temp = kNoOsHandle;
    bool InPlace = false;
    bool Borrowed = false;  // Target is the load's handle, which the load closes
    bool Created = false;   // the file did not exist and was made by OsBeginSave
    std::string SystemPath; // the path as handed to the system
    std::string TempPath;   // system path of Temp
    std::string FinalPath;  // system path that Temp replaces (the file a link points to)
    TOsFileStamp Expected;  // what the load saw, when the save was given it
};

// Opens the file for writing, refusing as the system refuses to create it anew (no rights,
// read-only, held open by another program; on Windows also hidden and system files), and makes
// Temp beside it; a file for which no Temp can be made is refused. With expected (the stamp of
// the load), a file that is no longer the one loaded, unchanged, is refused with
// kErrorChangedMeanwhile, and a missing one is not created. Without it a missing file is
// created empty, and the content is written into it directly. On failure nothing is left open
// and the file is untouched. loaded is the handle of the load that gave expected, still open
// (see OsLetSaveBegin): where it can, the save works on that handle instead of opening the file
// again, and leaves it to the load to close.
int OsBeginSave(const std::string& path, const TOsFileStamp* expected, TOsSave& save,
                TOsHandle loaded = kNoOsHandle);
// Whether the name still leads to the opened target and, where the save was given the load's
// stamp, the target is unchanged since the load: 0 or kErrorChangedMeanwhile.
int OsCheckUnchanged(const TOsSave& save);
// Checks as OsCheckUnchanged does, closes Temp and puts it in the target's place by a rename;
// then closes Target (unless Borrowed). On Windows the renames themselves check the file's own
// name, so that a file another program puts there until the last moment is never replaced: the
// target moves aside, Temp takes the free name without replacing anything, and where it cannot,
// the target goes back to its name where that is free and the save is refused.
int OsCommitTemp(TOsSave& save);
// Ends a save: closes and removes Temp (unless keepTemp), removes the file that OsBeginSave
// created when the save did not complete, and closes everything (a Borrowed target excepted).
void OsDiscardSave(TOsSave& save, bool keepTemp = false);

// Signals that ask the process to end (on Linux SIGTERM, SIGINT, SIGHUP, SIGQUIT) wait while a
// save is under way, and take effect when it has completed or been rolled back: the process then
// ends as the signal asks. A size limit on files makes a write fail instead of ending the
// process. OsPrepareProcess sets this up; the program calls it at start, and the first save
// does if nobody did. No effect on Windows.
void OsPrepareProcess();
void OsHoldSignals();
void OsReleaseSignals();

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
