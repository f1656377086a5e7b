// File streams: a file opened for one load or one save.
#pragma once

#include "rtl/filestamp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TFileLoad;
class TFileSave;

// Open modes. A stream is opened either for reading, sharing the file with other readers only,
// or for creating the file anew.
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmShareDenyWrite = 0x0020;
constexpr std::uint16_t fmCreate = 0xFF00;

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
// several names (hard links), or whose owner a replacement could not have, stays the file it is:
// a flushed copy of its old bytes is made beside it, the new bytes are written into it, and the
// copy is removed once they are flushed (a failure writes the old bytes back). While the stream
// lives, signals that end the process wait.
class TFileStream {
  public:
    TFileStream(const std::string& fileName, std::uint16_t mode, const TFileStamp* expected = nullptr);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const std::string& FileName() const { return FFileName; }
    // What the file was when it was opened for reading.
    const TFileStamp& Stamp() const;

    // Reads up to count bytes; fewer only at the end of the file. Raises EReadError.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes all count bytes, in as many system writes as needed; raises EWriteError when a
    // write fails or takes no byte.
    void WriteBuffer(const void* buffer, std::size_t count);
    // Makes what was written the file's whole content (fmCreate only). Raises EWriteError when
    // the content cannot be made durable, EFCreateError when it cannot take the file's place.
    void Commit();

  private:
    std::string FFileName;
    std::unique_ptr<TFileLoad> FLoad; // reading
    std::unique_ptr<TFileSave> FSave; // writing
};
