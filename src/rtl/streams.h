// File streams: a file opened for one load or one save.
#pragma once

#include "rtl/os.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Open modes. A stream is opened either for reading, sharing the file with other readers only,
// or for creating the file anew.
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmShareDenyWrite = 0x0020;
constexpr std::uint16_t fmCreate = 0xFF00;
// With fmOpenRead | fmShareDenyWrite: the file is read to be saved over at once by this process,
// which may then take the save's exclusive access already (see OsOpenRead).
constexpr std::uint16_t fmSaveFollows = 0x1000;

// A file opened by name, in one of two modes (others raise EStreamError).
//
// fmOpenRead | fmShareDenyWrite: the file must exist and be a plain file; others may read it but
// not write it while the stream lives. A link is followed only to a file inside its own folder.
// Failure raises EFOpenError. Stamp() then tells what the file was when it was opened.
//
// fmCreate: the file is opened for writing with exclusive access. Failure raises EFCreateError
// and leaves the file untouched. Given the stamp of a load, the save is refused when the name
// no longer leads to that file unchanged (another program replaced, changed or removed it);
// without one, a missing file is created. What is written becomes the file's content only at
// Commit, as a whole: until then the file keeps its old bytes, and a stream destroyed without
// Commit (a failed write, an exception on the way) leaves them in place. A file with one name
// gets a complete replacement beside it, with the same access and attributes, renamed over it
// at Commit; a symbolic link stays a link and the file it points to is rewritten. A file with
// several names (hard links) stays one file: a flushed copy of its old bytes is made beside it,
// the new bytes are written into it, and the copy is removed once they are flushed (a failure
// writes the old bytes back). While the stream lives, signals that end the process wait.
class TFileStream {
  public:
    // loaded: for fmCreate, the handle of a stream that is reading the file and has let the save
    // begin (LetSaveBegin); the save may work on it, and that stream must outlive this one.
    TFileStream(const std::string& fileName, std::uint16_t mode, const TOsFileStamp* expected = nullptr,
                TOsHandle loaded = kNoOsHandle);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const std::string& FileName() const { return FFileName; }
    // What the file was when it was opened for reading.
    const TOsFileStamp& Stamp() const { return FStamp; }
    // Reading: the count of bytes read so far.
    std::int64_t Position() const { return FPosition; }
    // Reading: lets a save of this file begin while this stream reads on, where the system
    // allows it; false where it does not (then the save must wait until this stream is gone).
    bool LetSaveBegin() { return !FWriting && OsLetSaveBegin(FHandle) == 0; }
    TOsHandle Handle() const { return FHandle; }
    // Writing: whether the new bytes go into the file itself (a file with several names), so
    // that nothing may be written while the file is still being read.
    bool WritesInPlace() const { return FWriting && (FSave.InPlace || FSave.Temp == kNoOsHandle); }

    // Reads up to count bytes; fewer only at the end of the file: a system read that gives
    // nothing, or fewer bytes than asked where the size the file had when opened is reached.
    // Raises EReadError.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes all count bytes, in as many system writes as needed; raises EWriteError when a
    // write fails or takes no byte.
    void WriteBuffer(const void* buffer, std::size_t count);
    // Makes what was written the file's whole content (fmCreate only). Raises EWriteError when
    // the content cannot be made durable, EFCreateError when it cannot take the file's place.
    void Commit();

  private:
    void BeginSave(const TOsFileStamp* expected, TOsHandle loaded);
    // Writing in place: checks, before the file's first byte changes, that it is the one loaded.
    void Touch();
    bool RestoreOldContent();

    std::string FFileName;
    bool FWriting = false;
    bool FCommitted = false;
    TOsHandle FHandle = kNoOsHandle; // reading
    TOsFileStamp FStamp;             // reading
    TOsSave FSave;                   // writing
    std::int64_t FPosition = 0;
    // Writing in place: the size of the old content kept beside the file, and whether the file
    // itself has been written to.
    std::int64_t FOldSize = 0;
    bool FTouched = false;
};
