// One load: a file opened for reading, read from its start to its end.
#pragma once

#include "rtl/os.h"
#include "rtl/textbuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TFileLoad {
  public:
    // Opens the file, a plain one, which others may then read but not write (a link only to a
    // file inside its own folder). saveFollows: this process saves over it at once, and the load
    // may take the save's exclusive access already. Raises EFOpenError.
    TFileLoad(const std::string& fileName, bool saveFollows);
    // Closes the file; where a save on this handle has replaced it, that close is the old file's
    // last, and is handed to the late closes.
    ~TFileLoad();
    TFileLoad(const TFileLoad&) = delete;
    TFileLoad& operator=(const TFileLoad&) = delete;

    const std::string& FileName() const { return FFileName; }
    const TFileStamp& Stamp() const { return FLoad.Stamp; }
    const TOsLoad& System() const { return FLoad; }
    // The count of bytes read so far.
    std::int64_t Position() const { return FPosition; }
    // Whether what was read is the file as it was opened: as many bytes as it had then.
    bool ReadWhole() const { return FPosition == FLoad.Stamp.Size; }

    // Reads up to count bytes; fewer only at the end of the file: a system read that gives
    // nothing, or fewer bytes than asked where the size the file had when opened is reached (some
    // volumes, network and FUSE ones, give fewer bytes than asked before the end). Raises
    // EReadError.
    std::size_t Read(void* buffer, std::size_t count);
    // Reads up to count bytes onto the end of buffer (room made as needed, EOutOfMemory when
    // there is none); true when that reached the end of the file.
    bool ReadOnto(TTextBuffer& buffer, std::size_t count);

    // A save on this handle has replaced the file.
    void Replaced() { FReplaced = true; }

  private:
    std::string FFileName;
    TOsLoad FLoad;
    std::int64_t FPosition = 0;
    bool FReplaced = false;
};
