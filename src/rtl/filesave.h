// One save that replaces a file's content as a whole, and the rules that decide how: what is
// refused, in which order, and which way the new bytes take. The system's side (os.h) tells what
// the file is and does the mechanics.
#pragma once

#include "rtl/fileload.h"
#include "rtl/os.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class TSaveWay {
    Replace,       // a replacement beside the file receives the new bytes and takes its name
    ReplaceOnLoad, // the same, on the handle of the load that reads the file still
    InPlace,       // written into the file itself, a flushed copy of its old bytes beside it
    Create,        // a missing file made anew and written directly
};

class TFileSave {
  public:
    // Begins the save of the file at path. expected: the stamp of the load it follows, which the
    // file must still have (a missing file then stays missing); without it a missing file is
    // made. load: the load of this file that is still open, whose handle the save may work on.
    // Raises EFCreateError (or EOutOfMemory), the file untouched. Signals that end the process
    // wait until the save is over.
    TFileSave(const std::string& path, const TFileStamp* expected, TFileLoad* load = nullptr);
    // A save not committed leaves the file's old bytes (written back where they were changed).
    ~TFileSave();
    TFileSave(const TFileSave&) = delete;
    TFileSave& operator=(const TFileSave&) = delete;

    TSaveWay Way() const { return FWay; }
    // Whether the new bytes go into the file itself, so that none may be written while the file
    // is still being read.
    bool IntoTarget() const { return FWay == TSaveWay::InPlace || FWay == TSaveWay::Create; }

    // Writes all count bytes, in as many system writes as needed. Raises EWriteError when a write
    // fails or takes no byte; EFCreateError when a file written in place is found changed just
    // before its first byte would.
    void Write(const void* data, std::size_t count);
    // Makes what was written the file's whole content. Raises EWriteError when the content cannot
    // be made durable, EFCreateError when it cannot take the file's place.
    void Commit();

  private:
    int Begin(const TFileStamp* expected, TFileLoad* load);
    std::string LetGo(bool keepTemp);
    int KeepOldContent();
    void Touch();
    [[noreturn]] void FailWrite();
    bool RestoreOldContent();
    [[noreturn]] void FailCommit(int code);

    std::string FPath;
    TOsSave FSave;
    TSaveWay FWay = TSaveWay::Replace;
    TFileLoad* FLoad = nullptr; // the load whose handle the save works on
    bool FCommitted = false;
    std::int64_t FPosition = 0;
    // In place: the size of the old content kept beside the file, and whether the file itself
    // has been written to.
    std::int64_t FOldSize = 0;
    bool FTouched = false;
};
