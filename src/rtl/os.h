// The runtime library's calls into the operating system, private to it: files, saves, the
// process, folder listings. One implementation per system, one idea per file: posix_file.cpp and
// win32_file.cpp (file I/O and stamps), posix_save.cpp and win32_save.cpp (the mechanics of a
// save), posix_process.cpp and win32_process.cpp (signals and limits), posix_lateclose.cpp and
// win32_lateclose.cpp (the last close of a replaced file), posix_search.cpp and win32_search.cpp.
// Nothing here throws for a condition of the file system: each call returns 0 or the system's
// error code (errno on Linux, GetLastError on Windows), and the portable code above decides what
// a failure means (the save's rules are in filesave.cpp).
//
// A load (fileload.cpp):
//   OsOpenRead(path, saveFollows, load)  the file, a plain one, opened and locked for reading
//   OsReadAt(load.Handle, ...)           as often as needed
//   OsClose(load.Handle)                 or OsCloseLate(load.Handle, size) once a save has
//                                        replaced the file on that handle
// A save (filesave.cpp), given the load's stamp where there was one:
//   OsOpenForSave(path, save, facts)     the file opened for writing, and what it is (after
//                                        OsYieldLock(load) where a load of it is still open); or,
//   OsFactsOfLoad(load, save, facts)     on the handle of a load that reads it still, what the
//                                        load saw
//   OsLockForSave(save, load)            others kept out until the save ends
//   OsFinalPath(save)                    where the new bytes go (a link stays a link; on a load's
//                                        handle the name itself)
//   OsFolderForbidsRemoval(save)         no replacement where it could not be removed again
//   OsMakeReplacement(save, load)        a new file beside it with its access, or
//   OsMakeCopy(save)                     a copy of its old bytes beside it, for a save in place
//   OsWriteAt(save.Temp or save.Target, ...), OsSetSize, OsFlush
//   OsTakeName(save)                     the replacement in the file's place, checked; or, in
//   OsCheckUnchanged(save), OsRestoreAfterWrites(save)   place, before and after the writes
//   OsRemoveTemp(save), OsRemoveCreated(save)   however it ends; then OsClose(save.Target),
//                                        or OsCloseLate once it is replaced (on a load's handle
//                                        that is the load's to do)
// While a save is under way, OsHoldSignals() to OsReleaseSignals().
#pragma once

#include "rtl/filestamp.h"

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
// Opening a hard-linked file of an overlay mount's lower layer for writing gave this name a copy
// of its own (the system's copy-up), parted from the file's other names.
constexpr int kErrorCopiedUp = -100004;

// The system's codes for memory running out in a folder search (which raises nothing) and for a
// search that is not open: ENOMEM and EBADF; ERROR_NOT_ENOUGH_MEMORY and ERROR_INVALID_HANDLE.
extern const int kOsErrorOutOfMemory;
extern const int kOsErrorNotOpen;
// The system's codes for a file that may not be written (EACCES; ERROR_ACCESS_DENIED) and for a
// folder whose files may not be removed (EPERM; ERROR_ACCESS_DENIED).
extern const int kOsErrorReadOnly;
extern const int kOsErrorNotPermitted;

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
    case kErrorCopiedUp:
        return "The file has other names in a lower layer of an overlay mount, and the system gave this "
               "name a copy of its own when it was opened for writing";
    default:
        return nullptr;
    }
}

// One file open for reading.
struct TOsLoad {
    TOsHandle Handle = kNoOsHandle;
    TFileStamp Stamp;      // what the name led to when it was opened
    bool Followed = false; // reached through a symbolic link
    // A save may begin on this handle while the reading goes on (Linux: a file with one name, not
    // reached through a link, whose owner a replacement can carry; never on Windows, whose share
    // mode cannot be lifted).
    bool SaveOnLoad = false;
    bool Exclusive = false; // it holds the exclusive lock that a save takes already (Linux)
    // A save of the file may begin while it is still open for this load (Linux; on Windows the
    // load's share mode keeps every writer out).
    bool SaveMayBegin = false;
};

// Opens an existing plain file for reading. Others may read it meanwhile but not write it: on
// Linux a shared advisory lock, taken without waiting; on Windows share mode FILE_SHARE_READ.
// Never blocks, also not on a FIFO. A link whose target lies outside the link's folder is
// refused (kErrorLinkOutside). saveFollows: the file is read to be saved over at once; on Linux
// the load then takes the save's exclusive lock where the save can take over this handle and no
// other program holds a lock on the file (Exclusive), and the shared one otherwise.
int OsOpenRead(const std::string& path, bool saveFollows, TOsLoad& load);
// Reads up to count bytes at offset; got may fall short of count, and is 0 at the end.
int OsReadAt(TOsHandle handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& got);
// Writes up to count bytes at offset; written may fall short of count.
int OsWriteAt(TOsHandle handle, std::int64_t offset, const void* buffer, std::size_t count,
              std::size_t& written);
int OsSetSize(TOsHandle handle, std::int64_t size);
int OsFlush(TOsHandle handle);
void OsClose(TOsHandle handle);

// The last close of a replaced file, which frees its space (and on Linux may wait for the
// device), may come a moment later, on a thread of its own; OsSettleCloses waits until every
// such close is done. Where what the waiting closes hold may be what a step lacked (no
// descriptor, no space: code), OsSettledFor lets them all be done and tells whether the step is
// worth one more try.
void OsCloseLate(TOsHandle handle, std::int64_t size);
void OsSettleCloses();
bool OsSettledFor(int code);

// One save, as the system sees it.
struct TOsSave {
    std::string SystemPath;        // the path as handed to the system
    TOsHandle Target = kNoOsHandle; // the file itself, open for writing with others kept out
    // A new file beside the target: the replacement, which receives the new content and takes
    // the target's name; or, for a save in place, a copy of the old content.
    TOsHandle Temp = kNoOsHandle;
    std::string TempPath;  // system path of Temp
    std::string FinalPath; // system path that Temp replaces (the file a link points to)
    TFileStamp Expected;   // what the load saw, when the save was given it
    TFileStamp Found;      // what the file was when the save began
    std::string Left;      // a file the save put beside the target and could not take back
    bool Taken = false;    // the replacement has the target's name
    std::uint64_t TempIndex = 0; // Temp's file index (Linux)
    // Linux: what a write takes from a file and the save gives back after the last one: the
    // permission bits (set-user-ID and set-group-ID among them) when they must be set again,
    // and the file capability attribute.
    bool ModeAtEnd = false;
    std::string Capability;
};

// What a file to be saved over is, for the save's rules.
struct TOsSaveFacts {
    bool Exists = false;
    int NotRegular = 0; // the code for an entry that is there but no plain file, else 0
    bool Writable = false;
    // A replacement can carry its owner and group (Linux: the superuser, or the owner in one of
    // the file's group; Windows: always, its security descriptor carried as the system allows).
    bool OwnerCarried = false;
};

// Opens the file at save.SystemPath for writing, with others kept out where the system does it
// at the open (Windows share mode), without changing it, and tells what it is (save.Found). An
// entry that is no plain file is not opened (on Linux opening a device can have effects); a
// missing one is reported as such (facts.Exists), not as a failure.
int OsOpenForSave(TOsSave& save, TOsSaveFacts& facts);
// The same for a save on the handle of a load that still reads the file: what the load saw.
void OsFactsOfLoad(const TOsLoad& load, TOsSave& save, TOsSaveFacts& facts);
// Lets go of the load's lock, so that it does not stand in the way of a save's on another handle.
void OsYieldLock(const TOsLoad& load);
// Keeps others out until the save ends, where the open did not (Linux: the exclusive lock, on
// the load's handle when given, unless it holds it already); never waits.
int OsLockForSave(TOsSave& save, const TOsLoad* load);
// Whether a file found unlike the load's stamp was copied up by an overlay mount (Linux).
bool OsCopiedUp(const TOsSave& save);
// Sets save.FinalPath: the file the name leads to (a link stays a link).
int OsFinalPath(TOsSave& save);
// Whether the folder of save.FinalPath lets files be made there but not removed again (Linux:
// marked append-only or immutable).
bool OsFolderForbidsRemoval(const TOsSave& save);
// Makes Temp, the replacement, beside FinalPath with the target's access (from the load's handle
// when given, else Target's).
int OsMakeReplacement(TOsSave& save, const TOsLoad* load);
// Makes Temp, the copy that a save in place keeps of the old content, beside FinalPath (Linux:
// readable by this user alone; Windows: with the file's security descriptor).
int OsMakeCopy(TOsSave& save);
// Creates the missing file at SystemPath anew as Target.
int OsCreateNew(TOsSave& save);
// Whether the name still leads to the target and, where the save was given the load's stamp,
// the target is unchanged since the load: 0 or kErrorChangedMeanwhile.
int OsCheckUnchanged(const TOsSave& save);
// Closes Temp and gives it the target's name. Where the file system can exchange two names in one
// step (Linux: ext4, xfs, btrfs, tmpfs), Temp and the target trade names and what came out is
// checked to be the loaded file, unchanged (else they trade back and the save is refused);
// elsewhere it checks as OsCheckUnchanged does and renames. Taken is set, and Temp's path
// cleared, once the replacement has the name (with Left naming the old file where it could not
// be removed); the target stays open (on Windows it may be closed, Target then kNoOsHandle).
int OsTakeName(TOsSave& save);
// Gives a target written in place back what its writes took (Linux: ModeAtEnd, Capability); what
// the system does not let this user set is dropped.
void OsRestoreAfterWrites(const TOsSave& save);
// Closes and removes Temp (unless keep); 0, or the error that kept it from being removed.
int OsRemoveTemp(TOsSave& save, bool keep = false);
// Removes the file that OsCreateNew made, unless something else has taken its name meanwhile.
void OsRemoveCreated(const TOsSave& save);

// Signals that ask the process to end (on Linux SIGTERM, SIGINT, SIGHUP, SIGQUIT) wait while a
// save is under way, and take effect when it has completed or been rolled back: the process then
// ends as the signal asks. A size limit on files makes a write fail instead of ending the
// process. OsPrepareProcess sets this up; the program calls it at start (PrepareProcess), and the
// first save does if nobody did. Windows has neither.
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
