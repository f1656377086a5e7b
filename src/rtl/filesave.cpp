#include "rtl/filesave.h"

#include "rtl/exceptions.h"
#include "rtl/fileerrors.h"

#include <string>

namespace {

[[noreturn]] void RaiseWriteError() {
    throw EWriteError("Stream write error");
}

// Writes the whole buffer at offset; 0 or the error code (kErrorNothingWritten when a write
// takes no byte).
int WriteAll(TOsHandle handle, std::int64_t offset, const char* data, std::size_t count) {
    while (count > 0) {
        std::size_t written = 0;
        if (const int code = OsWriteAt(handle, offset, data, count, written)) return code;
        if (written == 0) return kErrorNothingWritten;
        data += written;
        offset += static_cast<std::int64_t>(written);
        count -= written;
    }
    return 0;
}

// Copies the whole content of one file over the start of another; 0 or the error code. size
// receives the number of bytes copied.
int CopyContent(TOsHandle from, TOsHandle to, std::int64_t& size) {
    constexpr std::size_t kChunk = 1 << 20;
    std::string chunk(kChunk, '\0');
    for (size = 0;;) {
        std::size_t got = 0;
        if (const int code = OsReadAt(from, size, chunk.data(), kChunk, got)) return code;
        if (got == 0) return 0;
        if (const int code = WriteAll(to, size, chunk.data(), got)) return code;
        size += static_cast<std::int64_t>(got);
    }
}

} // namespace

TFileSave::TFileSave(const std::string& path, const TFileStamp* expected, TFileLoad* load) {
    OsHoldSignals();
    int code = 0;
    try {
        code = GuardMemory([&] {
            FPath = path;
            return Begin(expected, load);
        });
    } catch (...) {
        LetGo(false); // out of memory half-way
        throw;
    }
    if (!code) return;
    const std::string left = LetGo(false);
    GuardMemory([&] { throw EFCreateError(CreateFailure(path, code, left)); });
}

// Ends the save: lets go of the file and of what was made beside it (a copy of the old content
// kept where keepTemp), and of a file made anew unless the save completed. The path of what could
// not be removed, or empty.
std::string TFileSave::LetGo(bool keepTemp) {
    std::string left = FSave.TempPath;
    if (OsRemoveTemp(FSave, keepTemp) == 0 && !keepTemp) left.clear();
    if (FWay == TSaveWay::Create && !FCommitted) OsRemoveCreated(FSave);
    if (FWay != TSaveWay::ReplaceOnLoad) OsClose(FSave.Target);
    OsReleaseSignals();
    return left;
}

// The save's rules, in the order in which they refuse.
int TFileSave::Begin(const TFileStamp* expected, TFileLoad* load) {
    FSave.SystemPath = FPath;
    if (expected) FSave.Expected = *expected;
    TOsSaveFacts facts;
    const TOsLoad* onLoad = load && load->System().SaveOnLoad ? &load->System() : nullptr;
    if (onLoad) {
        FWay = TSaveWay::ReplaceOnLoad;
        FLoad = load;
        OsFactsOfLoad(*onLoad, FSave, facts);
    } else {
        if (load) OsYieldLock(load->System());
        if (const int code = OsOpenForSave(FSave, facts)) return code;
    }
    // A file removed since its load stays removed; without a load, a missing file is made.
    if (!facts.Exists) {
        if (FSave.Expected.Known) return kErrorChangedMeanwhile;
        FWay = TSaveWay::Create;
        return OsCreateNew(FSave);
    }
    if (facts.NotRegular) return facts.NotRegular;
    // As the system refuses to make a read-only file anew (on Linux: one without a write
    // permission bit, also for the superuser).
    if (!facts.Writable) return kOsErrorReadOnly;
    if (const int code = OsLockForSave(FSave, onLoad)) return code;
    if (FSave.Expected.Known && !(FSave.Found == FSave.Expected))
        return OsCopiedUp(FSave) ? kErrorCopiedUp : kErrorChangedMeanwhile;
    // A load's handle serves a save only where no link was followed: the name is the file's own.
    if (onLoad)
        FSave.FinalPath = FSave.SystemPath;
    else if (const int code = OsFinalPath(FSave))
        return code;
    // One name, and an owner and group a replacement can have: the new content goes into a
    // replacement. Otherwise the file stays the one it is, written in place.
    if (FSave.Found.Links != 1 || !facts.OwnerCarried) FWay = TSaveWay::InPlace;
    // Nothing is made beside the file where it could not be removed again.
    if (OsFolderForbidsRemoval(FSave)) return kOsErrorNotPermitted;
    if (FWay == TSaveWay::InPlace) return KeepOldContent();
    return OsMakeReplacement(FSave, onLoad);
}

// Keeps a flushed copy of the old content beside the file before its first byte changes, and
// looks once more that the file is still the one loaded.
int TFileSave::KeepOldContent() {
    if (const int code = OsMakeCopy(FSave)) return code;
    if (const int code = CopyContent(FSave.Target, FSave.Temp, FOldSize)) return code;
    if (const int code = OsFlush(FSave.Temp)) return code;
    return OsCheckUnchanged(FSave);
}

TFileSave::~TFileSave() {
    // Keep the copy of the old content when it could not be written back.
    const bool restored = FCommitted || !FTouched || RestoreOldContent();
    LetGo(!restored);
}

void TFileSave::Touch() {
    if (FTouched) return;
    // The file itself is about to change: under the save's lock, just before its first byte
    // does, it must still be the file loaded, unchanged.
    if (const int code = OsCheckUnchanged(FSave))
        GuardMemory([&] { throw EFCreateError(CreateFailure(FPath, code)); });
    FTouched = true;
}

void TFileSave::Write(const void* data, std::size_t count) {
    if (FCommitted) RaiseWriteError();
    if (count == 0) return;
    if (FWay == TSaveWay::InPlace) Touch();
    if (WriteAll(IntoTarget() ? FSave.Target : FSave.Temp, FPosition, static_cast<const char*>(data), count) !=
        0)
        FailWrite();
    FPosition += static_cast<std::int64_t>(count);
}

void TFileSave::FailWrite() {
    if (FTouched && RestoreOldContent()) FTouched = false;
    // Where even the old bytes could not be written back, the copy that holds them stays, and the
    // error says where it is.
    if (FTouched)
        throw EWriteError(GuardMemory([&] {
            return "Stream write error (the file is left part-written; its old bytes are in \"" + FSave.TempPath +
                   "\")";
        }));
    RaiseWriteError();
}

bool TFileSave::RestoreOldContent() {
    std::int64_t copied = 0;
    if (CopyContent(FSave.Temp, FSave.Target, copied) != 0 || copied != FOldSize ||
        OsSetSize(FSave.Target, FOldSize) != 0)
        return false;
    OsRestoreAfterWrites(FSave);
    return OsFlush(FSave.Target) == 0;
}

void TFileSave::FailCommit(int code) {
    std::string left = FSave.Left;
    const std::string temp = FSave.TempPath;
    if (OsRemoveTemp(FSave) != 0) left = temp;
    throw EFCreateError(GuardMemory([&] { return CreateFailure(FPath, code, left); }));
}

void TFileSave::Commit() {
    if (FCommitted) RaiseWriteError();
    if (!IntoTarget()) {
        // The replacement takes the file's place as a whole, its data on the way to the disk
        // first (file systems that order a rename after the data it names, ext4 among them, then
        // keep the old bytes or the new ones through a power cut). It is not flushed to the disk
        // here; that is the system's to schedule, as for any other program's save.
        const int code = OsTakeName(FSave);
        if (FSave.Taken) {
            FCommitted = true;
            // The old file's last close: by the load that owns the handle, or here.
            if (FWay == TSaveWay::ReplaceOnLoad) {
                FLoad->Replaced();
            } else {
                OsCloseLate(FSave.Target, FSave.Found.Size);
                FSave.Target = kNoOsHandle;
            }
        }
        // Also where the new content is in place but the old file could not be removed: the
        // error names what is left.
        if (code) FailCommit(code);
        return;
    }
    if (FWay == TSaveWay::InPlace) Touch();
    if (OsSetSize(FSave.Target, FPosition) != 0) FailWrite();
    if (FWay == TSaveWay::InPlace) OsRestoreAfterWrites(FSave);
    if (OsFlush(FSave.Target) != 0) FailWrite();
    // The new content is in place and on the disk: the copy of the old one can go.
    FCommitted = true;
    const std::string temp = FSave.TempPath;
    if (const int code = OsRemoveTemp(FSave))
        GuardMemory([&] { throw EFCreateError(CreateFailure(FPath, code, temp)); });
}
