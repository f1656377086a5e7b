/*
 * Opens a file through the os layer, reads it forward from FPosition with OsReadAt, and closes it
 * on destruction; a short read ends the file only where the size seen at open is reached, and a
 * save that replaced the file turns the final close into a late one.
 */
#include "rtl/fileload.h"

#include "rtl/exceptions.h"
#include "rtl/fileerrors.h"

TFileLoad::TFileLoad(const std::string& fileName, bool saveFollows) : FFileName(fileName) {
    if (const int code = OsOpenRead(fileName, saveFollows, FLoad))
        GuardMemory([&] { throw EFOpenError(FileFailure("Unable to open file", fileName, code)); });
}

TFileLoad::~TFileLoad() {
    // The replaced old file's last close frees its space, so it goes to the late closes with the
    // size seen at open.
    if (FReplaced)
        OsCloseLate(FLoad.Handle, FLoad.Stamp.Size);
    else
        OsClose(FLoad.Handle);
}

bool TFileLoad::ReadOnto(TTextBuffer& buffer, std::size_t count) {
    char* room = GuardMemory([&] { return buffer.Room(count); });
    const std::size_t got = Read(room, count);
    // Only the bytes actually read are added; a result under count means the end was reached.
    buffer.Grow(got);
    return got < count;
}

std::size_t TFileLoad::Read(void* buffer, std::size_t count) {
    auto* out = static_cast<char*>(buffer);
    std::size_t total = 0;
    while (total < count) {
        const std::size_t asked = count - total;
        std::size_t got = 0;
        if (const int code = OsReadAt(FLoad.Handle, FPosition, out + total, asked, got))
            GuardMemory([&] { throw EReadError(FileFailure("Unable to read file", FFileName, code)); });
        total += got;
        FPosition += static_cast<std::int64_t>(got);
        // For example, with an opened size of 100 and count 200, a read of 100 brings FPosition to
        // 100 and ends the loop; a short read before that size loops again.
        if (got == 0 || (got < asked && FPosition >= FLoad.Stamp.Size)) break;
    }
    return total;
}
