#include "rtl/streams.h"

#include "rtl/exceptions.h"

namespace {

std::string Quoted(const std::string& what, const std::string& fileName, int code) {
    return what + " \"" + fileName + "\": " + OsErrorText(code);
}

[[noreturn]] void RaiseWriteError() {
    throw EWriteError("Stream write error");
}

// Writes the whole buffer at offset; false when a write fails or takes no byte.
bool WriteAll(TOsHandle handle, std::int64_t offset, const char* data, std::size_t count) {
    while (count > 0) {
        std::size_t written = 0;
        if (OsWriteAt(handle, offset, data, count, written) != 0 || written == 0) return false;
        data += written;
        offset += static_cast<std::int64_t>(written);
        count -= written;
    }
    return true;
}

} // namespace

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode) {
    GuardMemory([&] {
        FFileName = fileName;
        if (mode == fmCreate) {
            FWriting = true;
            int code = 0;
            try {
                code = OsBeginSave(fileName, nullptr, FSave);
            } catch (...) {
                // Out of memory half-way: let go of the file and any replacement made for it.
                OsDiscardSave(FSave);
                throw;
            }
            if (code) throw EFCreateError(Quoted("Unable to create file", fileName, code));
        } else if (mode == fmOpenRead || mode == (fmOpenRead | fmShareDenyWrite)) {
            TOsFileStamp stamp;
            if (const int code = OsOpenRead(fileName, FHandle, stamp))
                throw EFOpenError(Quoted("Unable to open file", fileName, code));
        } else {
            throw EStreamError("Unsupported file mode");
        }
    });
}

TFileStream::~TFileStream() {
    if (!FWriting) {
        OsClose(FHandle);
        return;
    }
    if (FCommitted) return;
    if (FTouched) RestoreOldContent();
    OsDiscardSave(FSave);
}

std::int64_t TFileStream::SizeHint() const {
    return OsFileSize(FWriting ? FSave.Target : FHandle);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    if (FWriting) throw EReadError("Stream read error");
    auto* out = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < count) {
        std::size_t got = 0;
        if (const int code = OsReadAt(FHandle, FPosition, out + total, count - total, got))
            GuardMemory([&] { throw EReadError(Quoted("Unable to read file", FFileName, code)); });
        if (got == 0) break;
        total += got;
        FPosition += static_cast<std::int64_t>(got);
    }
    return total;
}

void TFileStream::WriteBuffer(const void* buffer, std::size_t count) {
    if (!FWriting || FCommitted) RaiseWriteError();
    if (count == 0) return;
    if (FSave.Temp == kNoOsHandle || FSave.InPlace) {
        WriteInPlace(buffer, count);
        return;
    }
    if (!WriteAll(FSave.Temp, FPosition, static_cast<const char*>(buffer), count)) RaiseWriteError();
    FPosition += static_cast<std::int64_t>(count);
}

void TFileStream::WriteInPlace(const void* buffer, std::size_t count) {
    if (!FSave.Created && !FOldSaved) {
        // Keep the old content, so that a failure can put it back.
        GuardMemory([&] {
            char chunk[65536];
            for (std::int64_t at = 0;;) {
                std::size_t got = 0;
                if (OsReadAt(FSave.Target, at, chunk, sizeof chunk, got) != 0) RaiseWriteError();
                if (got == 0) break;
                FOldContent.append(chunk, got);
                at += static_cast<std::int64_t>(got);
            }
        });
        FOldSaved = true;
    }
    FTouched = true;
    if (!WriteAll(FSave.Target, FPosition, static_cast<const char*>(buffer), count)) {
        RestoreOldContent();
        RaiseWriteError();
    }
    FPosition += static_cast<std::int64_t>(count);
}

void TFileStream::RestoreOldContent() {
    if (!FTouched || FSave.Created) return;
    WriteAll(FSave.Target, 0, FOldContent.data(), FOldContent.size());
    OsSetSize(FSave.Target, static_cast<std::int64_t>(FOldContent.size()));
    OsFlush(FSave.Target);
    FTouched = false;
}

void TFileStream::Commit() {
    if (!FWriting || FCommitted) RaiseWriteError();
    if (FSave.Temp != kNoOsHandle && !FSave.InPlace) {
        // The replacement takes the file's place by a rename, which the file systems order after
        // its data: the file holds the old bytes or the new ones, never a mix. It is not flushed
        // to the disk here; that is the system's to schedule, as for any other program's save.
        if (const int code = OsCommitTemp(FSave))
            GuardMemory([&] { throw EFCreateError(Quoted("Unable to create file", FFileName, code)); });
    } else {
        if (OsSetSize(FSave.Target, FPosition) != 0 || OsFlush(FSave.Target) != 0) {
            RestoreOldContent();
            RaiseWriteError();
        }
        OsClose(FSave.Target);
        FSave.Target = kNoOsHandle;
        OsDiscardSave(FSave);
    }
    FCommitted = true;
}
