// Windows side of file I/O and stamps, for the README's "File handling":
// - a load opens a file on a disk with share mode FILE_SHARE_READ, and refuses a link (symbolic
//   link or junction) that leads out of its folder;
// - a stamp is the volume, file index, size, last-write time and links of the opened file;
// - large reads and writes go in pieces, which Wine serves much faster than one huge call.
#include "rtl/os.h"
#include "rtl/win32_file.h"

#include "rtl/sysutils.h"
#include "rtl/win32_text.h"

#include <windows.h>

const int kOsErrorReadOnly = ERROR_ACCESS_DENIED;
const int kOsErrorNotPermitted = ERROR_ACCESS_DENIED;

namespace {

// The most one ReadFile or WriteFile call is given; larger requests go in several calls, which
// some systems (Wine among them) serve much faster than one huge call.
constexpr std::size_t kMostPerCall = std::size_t(8) << 20;

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return o;
}

// A path that a system call writes into a buffer of the size it is given, returning its length,
// or the size it needs when the buffer is too small, or 0 on failure; empty on failure.
template <class TCall> std::wstring PathFrom(TCall call) {
    std::wstring buf(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD n = call(buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) break;
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(n + 1);
    }
    return {};
}

} // namespace

std::wstring FinalPathOf(HANDLE h) {
    return PathFrom([h](wchar_t* buf, DWORD size) {
        return GetFinalPathNameByHandleW(h, buf, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
}

std::wstring FullPathOf(const std::wstring& path) {
    return PathFrom(
        [&path](wchar_t* buf, DWORD size) { return GetFullPathNameW(path.c_str(), size, buf, nullptr); });
}

std::wstring Comparable(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

bool SamePath(const wchar_t* a, std::size_t aLength, const wchar_t* b, std::size_t bLength) {
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) ==
           CSTR_EQUAL;
}

namespace {

// 0 when the file that h stands for lies inside the folder of path (any depth), else
// kErrorLinkOutside: path is then a link (symbolic link or junction on the way) that leads out.
int CheckInsideFolder(HANDLE h, const std::wstring& path) {
    const std::wstring full = FullPathOf(path);
    const std::wstring file = Comparable(FinalPathOf(h));
    if (file.empty()) {
        // The system cannot say where the file lies: only a link is then refused.
        const DWORD attr = GetFileAttributesW(path.c_str());
        return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT) ? kErrorLinkOutside
                                                                                        : 0;
    }
    const std::wstring given = Comparable(full);
    if (SamePath(file.data(), file.size(), given.data(), given.size())) return 0; // no link on the way
    const std::size_t sep = full.find_last_of(L"\\/");
    if (sep == std::wstring::npos) return kErrorLinkOutside;
    THandleGuard folder(CreateFileW(full.substr(0, sep + 1).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.Get() == INVALID_HANDLE_VALUE) return kErrorLinkOutside;
    std::wstring inside = Comparable(FinalPathOf(folder.Get()));
    if (inside.empty()) return kErrorLinkOutside;
    if (inside.back() != L'\\') inside += L'\\';
    return file.size() > inside.size() && SamePath(file.data(), inside.size(), inside.data(), inside.size())
               ? 0
               : kErrorLinkOutside;
}

} // namespace

TFileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
    TFileStamp stamp;
    stamp.Known = true;
    stamp.Volume = info.dwVolumeSerialNumber;
    stamp.Index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.Size = static_cast<std::int64_t>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    stamp.Modified = static_cast<std::int64_t>((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
    stamp.Links = info.nNumberOfLinks;
    return stamp;
}

std::string OsErrorText(int code) {
    if (code == kErrorNotRegularFile) return SysErrorMessage(ERROR_ACCESS_DENIED);
    if (const char* own = OwnErrorText(code)) return own;
    return SysErrorMessage(code);
}

int OsOpenRead(const std::string& path, bool, TOsLoad& load) {
    const std::wstring wpath = WideText(path);
    THandleGuard h(CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.Get() == INVALID_HANDLE_VALUE) return LastError();
    if (GetFileType(h.Get()) != FILE_TYPE_DISK) return kErrorNotRegularFile;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.Get(), &info)) return LastError();
    if (const int code = CheckInsideFolder(h.Get(), wpath)) return code;
    // The share mode keeps every writer out, this process's saves too, until the load is closed.
    load = TOsLoad{};
    load.Stamp = StampOf(info);
    load.Handle = T(h.Release());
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
    if (!WriteFile(H(handle), buffer, ask, &n, &o)) return LastError();
    written = n;
    return 0;
}

int OsSetSize(TOsHandle handle, std::int64_t size) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(H(handle), FileEndOfFileInfo, &info, sizeof info)) return LastError();
    return 0;
}

int OsFlush(TOsHandle handle) {
    return FlushFileBuffers(H(handle)) ? 0 : LastError();
}

void OsClose(TOsHandle handle) {
    if (handle != kNoOsHandle) CloseHandle(H(handle));
}
