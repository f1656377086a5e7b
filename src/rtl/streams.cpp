/*
 * TFileStream holds one TFileLoad or one TFileSave, chosen by the mode at construction and built
 * inside GuardMemory. Each reading or writing call then forwards to that object, and raises a
 * stream error when the stream was opened the other way.
 */
#include "rtl/streams.h"

#include "rtl/exceptions.h"
#include "rtl/fileload.h"
#include "rtl/filesave.h"

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode, const TFileStamp* expected) {
    GuardMemory([&] {
        FFileName = fileName;
        // Modes are compared whole: since fmOpenRead is 0, only 0 and 0x20 read; any other value
        // besides fmCreate raises EStreamError.
        if (mode == fmCreate)
            FSave = std::make_unique<TFileSave>(fileName, expected);
        else if (mode == fmOpenRead || mode == (fmOpenRead | fmShareDenyWrite))
            FLoad = std::make_unique<TFileLoad>(fileName, false);
        else
            throw EStreamError("Unsupported file mode");
    });
}

TFileStream::~TFileStream() = default;

// A writing stream has no load, so a default-built static stamp is returned to keep the reference
// valid.
const TFileStamp& TFileStream::Stamp() const {
    static const TFileStamp kNone;
    return FLoad ? FLoad->Stamp() : kNone;
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    if (!FLoad) throw EReadError("Stream read error");
    return FLoad->Read(buffer, count);
}

void TFileStream::WriteBuffer(const void* buffer, std::size_t count) {
    if (!FSave) throw EWriteError("Stream write error");
    FSave->Write(buffer, count);
}

void TFileStream::Commit() {
    if (!FSave) throw EWriteError("Stream write error");
    FSave->Commit();
}
