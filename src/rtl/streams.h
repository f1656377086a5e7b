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

// A file opened by name, in one of two modes (others raise EStreamError).
//
// fmOpenRead | fmShareDenyWrite: the file must exist and be a plain file; others may read it but
// not write it while the stream lives. Failure raises EFOpenError.
//
// fmCreate: the file is opened for writing with exclusive access; a missing file is created.
// Failure raises EFCreateError and leaves the file untouched. What is written becomes the file's
// content only at Commit, as a whole: until then the file keeps its old bytes, and a stream
// destroyed without Commit (a failed write, an exception on the way) leaves them in place.
// The file keeps its path, its permissions and, where the system allows, its owner; a symbolic
// link stays a link and the file it points to is rewritten; a file with several names (hard
// links) stays one file. Where the new content cannot be prepared beside the file, it is written
// into the file itself and the old bytes are written back when the save fails.
class TFileStream {
  public:
    TFileStream(const std::string& fileName, std::uint16_t mode);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const std::string& FileName() const { return FFileName; }

    // The file's size as the system sees it now, or -1; only a hint, since the file may change.
    std::int64_t SizeHint() const;
    // Reads up to count bytes; fewer only at the end of the file. Raises EReadError.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes all count bytes, in as many system writes as needed; raises EWriteError when a
    // write fails or takes no byte.
    void WriteBuffer(const void* buffer, std::size_t count);
    // Makes what was written the file's whole content (fmCreate only). Raises EWriteError when
    // the content cannot be made durable, EFCreateError when it cannot take the file's place.
    void Commit();

  private:
    void WriteInPlace(const void* buffer, std::size_t count);
    void RestoreOldContent();

    std::string FFileName;
    bool FWriting = false;
    bool FCommitted = false;
    TOsHandle FHandle = kNoOsHandle; // reading
    TOsSave FSave;                   // writing
    std::int64_t FPosition = 0;
    // In-place writing: the file's content before the first write, for putting it back.
    bool FOldSaved = false;
    bool FTouched = false;
    std::string FOldContent;
};
