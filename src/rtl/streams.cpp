#include "rtl/streams.h"

#include "rtl/exceptions.h"

namespace {

std::string Quoted(const std::string& what, const std::string& fileName, int code) {
    return what + " \"" + fileName + "\": " + OsErrorText(code);
}

// The message of a save refused with code, naming what it could not remove beside the file.
std::string CreateFailure(const std::string& fileName, int code, const std::string& left) {
    std::string message = Quoted("Unable to create file", fileName, code);
    if (!left.empty()) message += " (\"" + left + "\" is left beside it)";
    return message;
}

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

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode, const TOsFileStamp* expected,
                         TOsHandle loaded) {
    GuardMemory([&] {
        FFileName = fileName;
        if (mode == fmCreate) {
            FWriting = true;
            OsHoldSignals();
            try {
                BeginSave(expected, loaded);
            } catch (...) {
                // Let go of the file and anything made beside it, out of memory half-way included.
                OsDiscardSave(FSave);
                OsReleaseSignals();
                throw;
            }
        } else if ((mode & ~fmSaveFollows) == fmOpenRead ||
                   (mode & ~fmSaveFollows) == (fmOpenRead | fmShareDenyWrite)) {
            if (const int code = OsOpenRead(fileName, FHandle, FStamp, (mode & fmSaveFollows) != 0))
                throw EFOpenError(Quoted("Unable to open file", fileName, code));
        } else {
            throw EStreamError("Unsupported file mode");
        }
    });
}

void TFileStream::BeginSave(const TOsFileStamp* expected, TOsHandle loaded) {
    int code = OsBeginSave(FFileName, expected, FSave, loaded);
    if (!code && FSave.InPlace) {
        // Keep a flushed copy of the old content beside the file before its first byte changes,
        // and look once more that the file is still the one loaded.
        code = CopyContent(FSave.Target, FSave.Temp, FOldSize);
        if (!code) code = OsFlush(FSave.Temp);
        if (!code) code = OsCheckUnchanged(FSave);
    }
    if (code) throw EFCreateError(Quoted("Unable to create file", FFileName, code));
}

TFileStream::~TFileStream() {
    if (!FWriting) {
        OsClose(FHandle);
        return;
    }
    if (!FCommitted) {
        // Keep the copy of the old content when it could not be written back.
        const bool restored = !FTouched || RestoreOldContent();
        OsDiscardSave(FSave, !restored);
    }
    OsReleaseSignals();
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    if (FWriting) throw EReadError("Stream read error");
    auto* out = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < count) {
        const std::size_t asked = count - total;
        std::size_t got = 0;
        if (const int code = OsReadAt(FHandle, FPosition, out + total, asked, got))
            GuardMemory([&] { throw EReadError(Quoted("Unable to read file", FFileName, code)); });
        total += got;
        FPosition += static_cast<std::int64_t>(got);
        // Some volumes (network and FUSE file systems) give fewer bytes than asked before the end:
        // the end is a read that gives nothing, or a short one that reaches the size the file had
        // when it was opened (which saves the read that would give nothing).
        if (got == 0 || (got < asked && FPosition >= FStamp.Size)) break;
    }
    return total;
}

void TFileStream::WriteBuffer(const void* buffer, std::size_t count) {
    if (!FWriting || FCommitted) RaiseWriteError();
    if (count == 0) return;
    const bool inTarget = FSave.InPlace || FSave.Temp == kNoOsHandle;
    if (FSave.InPlace) Touch();
    if (WriteAll(inTarget ? FSave.Target : FSave.Temp, FPosition, static_cast<const char*>(buffer), count) !=
        0) {
        if (FTouched && RestoreOldContent()) FTouched = false;
        RaiseWriteError();
    }
    FPosition += static_cast<std::int64_t>(count);
}

void TFileStream::Touch() {
    if (FTouched) return;
    // The file itself is about to change: under the save's lock, just before its first byte
    // does, it must still be the file loaded, unchanged.
    if (const int code = OsCheckUnchanged(FSave))
        GuardMemory([&] { throw EFCreateError(Quoted("Unable to create file", FFileName, code)); });
    FTouched = true;
}

bool TFileStream::RestoreOldContent() {
    std::int64_t copied = 0;
    return CopyContent(FSave.Temp, FSave.Target, copied) == 0 && copied == FOldSize &&
           OsSetSize(FSave.Target, FOldSize) == 0 && OsFlush(FSave.Target) == 0;
}

void TFileStream::Commit() {
    if (!FWriting || FCommitted) RaiseWriteError();
    if (FSave.Temp != kNoOsHandle && !FSave.InPlace) {
        // The replacement takes the file's place by a rename, which the file systems order after
        // its data: the file holds the old bytes or the new ones, never a mix. It is not flushed
        // to the disk here; that is the system's to schedule, as for any other program's save.
        if (const int code = OsCommitTemp(FSave)) {
            std::string left = FSave.Left;
            OsDiscardSave(FSave, false, &left);
            GuardMemory([&] { throw EFCreateError(CreateFailure(FFileName, code, left)); });
        }
    } else {
        if (FSave.InPlace) Touch();
        if (OsSetSize(FSave.Target, FPosition) != 0) {
            if (FTouched && RestoreOldContent()) FTouched = false;
            RaiseWriteError();
        }
        if (FSave.InPlace) OsRestoreAfterWrites(FSave);
        if (OsFlush(FSave.Target) != 0) {
            if (FTouched && RestoreOldContent()) FTouched = false;
            RaiseWriteError();
        }
        // The new content is in place and on the disk: the copy of the old one can go.
        FSave.Created = false;
        FCommitted = true;
        std::string left;
        if (const int code = OsDiscardSave(FSave, false, &left))
            GuardMemory([&] { throw EFCreateError(CreateFailure(FFileName, code, left)); });
    }
    FCommitted = true;
}
