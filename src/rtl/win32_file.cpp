// Windows side of the file calls.
#include "rtl/os.h"

#include "rtl/sysutils.h"
#include "rtl/unicode.h"

#include <windows.h>

namespace {

std::wstring Wide(const std::string& utf8) {
    const std::u16string u = Utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}

std::string Narrow(const std::wstring& wide) {
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

HANDLE H(TOsHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}
TOsHandle T(HANDLE handle) {
    return reinterpret_cast<TOsHandle>(handle);
}

// The most one ReadFile or WriteFile call is given; larger requests go in several calls, which
// some systems (Wine among them) serve much faster than one huge call.
constexpr std::size_t kMostPerCall = std::size_t(8) << 20;

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return o;
}

// The path of the file an open handle stands for, with links resolved; the given path when the
// system cannot tell.
std::wstring FinalPathOf(HANDLE h, const std::wstring& given) {
    std::wstring buf(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) break;
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(n + 1);
    }
    return given;
}

// Makes a new file beside finalPath for the new content; INVALID_HANDLE_VALUE when that fails.
HANDLE MakeReplacement(const std::wstring& finalPath, std::wstring& tempPath) {
    const size_t sep = finalPath.find_last_of(L"\\/");
    const std::wstring folder = sep == std::wstring::npos ? L"" : finalPath.substr(0, sep + 1);
    const std::wstring name = sep == std::wstring::npos ? finalPath : finalPath.substr(sep + 1);
    unsigned seed = GetCurrentProcessId() * 2654435761u ^ static_cast<unsigned>(GetTickCount64());
    for (int attempt = 0; attempt < 16; ++attempt) {
        seed = seed * 1664525u + 1013904223u;
        wchar_t tag[16];
        wsprintfW(tag, L"%08X", seed);
        std::wstring candidate = folder + L"." + name + L"." + tag + L".zrtmp";
        HANDLE h = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            tempPath = std::move(candidate);
            return h;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

TOsFileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
    TOsFileStamp stamp;
    stamp.Known = true;
    stamp.Volume = info.dwVolumeSerialNumber;
    stamp.Index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.Size = static_cast<std::int64_t>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    stamp.Modified = static_cast<std::int64_t>((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

} // namespace

std::string OsErrorText(int code) {
    if (code == kErrorNotRegularFile) return SysErrorMessage(ERROR_ACCESS_DENIED);
    if (const char* own = OwnErrorText(code)) return own;
    return SysErrorMessage(code);
}

void OsPrepareProcess() {}
void OsHoldSignals() {}
void OsReleaseSignals() {}

int OsOpenRead(const std::string& path, TOsHandle& handle, TOsFileStamp& stamp) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return kErrorNotRegularFile;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    stamp = GetFileInformationByHandle(h, &info) ? StampOf(info) : TOsFileStamp{};
    handle = T(h);
    return 0;
}

int OsReadAt(TOsHandle handle, std::int64_t offset, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    OVERLAPPED o = At(offset);
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(count > kMostPerCall ? kMostPerCall : count);
    if (!ReadFile(H(handle), buffer, ask, &n, &o)) {
        const DWORD e = GetLastError();
        return e == ERROR_HANDLE_EOF ? 0 : static_cast<int>(e);
    }
    got = n;
    return 0;
}

int OsWriteAt(TOsHandle handle, std::int64_t offset, const void* buffer, std::size_t count,
              std::size_t& written) {
    written = 0;
    OVERLAPPED o = At(offset);
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(count > kMostPerCall ? kMostPerCall : count);
    if (!WriteFile(H(handle), buffer, ask, &n, &o)) return static_cast<int>(GetLastError());
    written = n;
    return 0;
}

int OsSetSize(TOsHandle handle, std::int64_t size) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(H(handle), FileEndOfFileInfo, &info, sizeof info))
        return static_cast<int>(GetLastError());
    return 0;
}

int OsFlush(TOsHandle handle) {
    return FlushFileBuffers(H(handle)) ? 0 : static_cast<int>(GetLastError());
}

void OsClose(TOsHandle handle) {
    if (handle != kNoOsHandle) CloseHandle(H(handle));
}

int OsLetSaveBegin(TOsHandle) {
    return ERROR_NOT_SUPPORTED;
}

int OsBeginSave(const std::string& path, const TOsFileStamp* expected, TOsSave& save) {
    save = TOsSave{};
    if (expected) save.Expected = *expected;
    save.SystemPath = path;
    const std::wstring wpath = Wide(path);
    // Open without truncating, so that a refusal found below leaves the file as it is.
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND) return static_cast<int>(e);
        if (save.Expected.Known) return kErrorChangedMeanwhile; // removed since its load
        h = CreateFileW(wpath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
        save.Target = T(h);
        save.Created = true;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    int refusal = 0;
    if (GetFileType(h) != FILE_TYPE_DISK)
        refusal = kErrorNotRegularFile;
    else if (!GetFileInformationByHandle(h, &info))
        refusal = static_cast<int>(GetLastError());
    else if (info.dwFileAttributes &
             (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        refusal = ERROR_ACCESS_DENIED; // as creating the file anew would be refused
    else if (save.Expected.Known && !(StampOf(info) == save.Expected))
        refusal = kErrorChangedMeanwhile;
    if (refusal) {
        CloseHandle(h);
        return refusal;
    }
    save.Target = T(h);
    // Several names: written in place, with a copy of the old content beside it meanwhile.
    save.InPlace = info.nNumberOfLinks != 1;
    const std::wstring finalPath = FinalPathOf(h, wpath);
    std::wstring tempPath;
    HANDLE temp = MakeReplacement(finalPath, tempPath);
    if (temp == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        CloseHandle(h);
        save.Target = kNoOsHandle;
        return static_cast<int>(e);
    }
    save.Temp = T(temp);
    try {
        save.TempPath = Narrow(tempPath);
        save.FinalPath = Narrow(finalPath);
    } catch (...) {
        CloseHandle(temp);
        save.Temp = kNoOsHandle;
        DeleteFileW(tempPath.c_str());
        throw;
    }
    return 0;
}

int OsCheckUnchanged(const TOsSave&) {
    return 0;
}

int OsCommitTemp(TOsSave& save) {
    CloseHandle(H(save.Temp));
    save.Temp = kNoOsHandle;
    // The exclusive handle must go before the file can be replaced.
    CloseHandle(H(save.Target));
    save.Target = kNoOsHandle;
    const std::wstring finalPath = Wide(save.FinalPath), tempPath = Wide(save.TempPath);
    if (ReplaceFileW(finalPath.c_str(), tempPath.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        save.TempPath.clear();
        return 0;
    }
    const DWORD e = GetLastError();
    if (MoveFileExW(tempPath.c_str(), finalPath.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        save.TempPath.clear();
        return 0;
    }
    // Keep the new content when the old file is gone: it is complete.
    if (GetFileAttributesW(finalPath.c_str()) == INVALID_FILE_ATTRIBUTES) save.TempPath.clear();
    return static_cast<int>(e);
}

void OsDiscardSave(TOsSave& save, bool keepTemp) {
    OsClose(save.Temp);
    save.Temp = kNoOsHandle;
    if (!save.TempPath.empty() && !keepTemp) DeleteFileW(Wide(save.TempPath).c_str());
    save.TempPath.clear();
    OsClose(save.Target);
    save.Target = kNoOsHandle;
    if (save.Created) DeleteFileW(Wide(save.SystemPath).c_str());
    save.Created = false;
}
