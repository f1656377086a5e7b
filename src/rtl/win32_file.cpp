// Windows side of the file calls.
//
// A save holds the file open for its whole run with a handle that lets others do nothing with
// it (share mode 0): neither open, rename nor delete it. The new content goes into a
// replacement beside the file, made with the file's security descriptor (under Wine on Linux:
// its Unix owner and permission bits). At the commit the old file moves aside on its own handle
// and the replacement takes the free name by a rename on its own handle that replaces nothing,
// so that no file another program has put at the name is ever replaced. At no moment can
// another program open either file for reading or writing.
#include "rtl/os.h"

#include "rtl/sysutils.h"
#include "rtl/win32_text.h"

#include <windows.h>
#include <winioctl.h>

#include <vector>

namespace {

HANDLE H(TOsHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}
TOsHandle T(HANDLE handle) {
    return reinterpret_cast<TOsHandle>(handle);
}

int LastError() {
    return static_cast<int>(GetLastError());
}

// Closes a handle when it goes out of scope, unless it was released.
class THandleGuard {
  public:
    explicit THandleGuard(HANDLE h) : FHandle(h) {}
    ~THandleGuard() {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    THandleGuard(const THandleGuard&) = delete;
    THandleGuard& operator=(const THandleGuard&) = delete;
    HANDLE Get() const { return FHandle; }
    HANDLE Release() {
        HANDLE h = FHandle;
        FHandle = INVALID_HANDLE_VALUE;
        return h;
    }

  private:
    HANDLE FHandle;
};

// The most one ReadFile or WriteFile call is given; larger requests go in several calls, which
// some systems (Wine among them) serve much faster than one huge call.
constexpr std::size_t kMostPerCall = std::size_t(8) << 20;

OVERLAPPED At(std::int64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return o;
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

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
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

// The path of the file or folder an open handle stands for, with links resolved, in the
// "\\?\C:\..." form; empty when the system cannot tell.
std::wstring FinalPathOf(HANDLE h) {
    return PathFrom([h](wchar_t* buf, DWORD size) {
        return GetFinalPathNameByHandleW(h, buf, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    });
}

// A full path, as the system would take it ("C:\dir\name"); empty when it cannot be made.
std::wstring FullPathOf(const std::wstring& path) {
    return PathFrom(
        [&path](wchar_t* buf, DWORD size) { return GetFullPathNameW(path.c_str(), size, buf, nullptr); });
}

// A path without the "\\?\" prefix of final paths, so that it compares with a full path.
std::wstring Comparable(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// Whether two paths are the same text, letters compared without case as the file system does.
bool SamePath(const wchar_t* a, std::size_t aLength, const wchar_t* b, std::size_t bLength) {
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) ==
           CSTR_EQUAL;
}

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

// The name of a new file beside path: hidden, tagged, and short enough for any name the system
// allows beside it. The file's own name is cut where needed, to at most kKeep UTF-16 units and
// kKeep bytes in UTF-8 (Wine keeps names as UTF-8 bytes), never inside a character.
std::wstring NameBeside(const std::wstring& path, unsigned tag) {
    constexpr std::size_t kNameMax = 255, kAdded = 1 + 1 + 6 + 6; // ".", ".", tag, ".zrtmp"
    constexpr std::size_t kKeep = kNameMax - kAdded;
    const std::size_t sep = path.find_last_of(L"\\/");
    const std::size_t start = sep == std::wstring::npos ? 0 : sep + 1;
    std::size_t end = start, bytes = 0;
    while (end < path.size()) {
        const wchar_t c = path[end];
        const bool pair = c >= 0xD800 && c < 0xDC00 && end + 1 < path.size() && path[end + 1] >= 0xDC00 &&
                          path[end + 1] < 0xE000;
        const std::size_t units = pair ? 2 : 1;
        const std::size_t size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (end - start + units > kKeep || bytes + size > kKeep) break;
        end += units;
        bytes += size;
    }
    wchar_t hex[16];
    wsprintfW(hex, L".%06X", tag & 0xFFFFFF);
    return path.substr(0, start) + L"." + path.substr(start, end - start) + hex + L".zrtmp";
}

// Tries names beside path until take(name) succeeds or fails for another reason than the name
// being taken; the name that worked, or empty.
template <class TTake> std::wstring TakeNameBeside(const std::wstring& path, TTake take) {
    static unsigned seed = GetCurrentProcessId() * 2654435761u ^ static_cast<unsigned>(GetTickCount64());
    for (int attempt = 0; attempt < 16; ++attempt) {
        seed = seed * 1664525u + 1013904223u;
        std::wstring name = NameBeside(path, seed);
        if (take(name)) return name;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return {};
}

// Whether this process may read and write system access lists (SeSecurityPrivilege enabled).
bool MaySetAuditing() {
    static const bool may = [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        LUID luid{};
        PRIVILEGE_SET set{};
        BOOL held = FALSE;
        if (LookupPrivilegeValueW(nullptr, L"SeSecurityPrivilege", &luid)) {
            set.PrivilegeCount = 1;
            set.Control = PRIVILEGE_SET_ALL_NECESSARY;
            set.Privilege[0].Luid = luid;
            if (!PrivilegeCheck(token, &set, &held)) held = FALSE;
        }
        CloseHandle(token);
        return held == TRUE;
    }();
    return may;
}

// ---- Wine on Linux ----
//
// Wine keeps no security descriptor for a file: it makes one up from the file's Unix owner and
// permission bits, and maps one that is set back onto those bits, where the group always gets
// the owner's bits and read access brings the execute bit (rw-r--r-- carried as a descriptor
// comes out rwxrwxr-x, rw------- comes out rwxrwx---). There the replacement takes the file's
// Unix owner, group and permission bits instead, by Linux's own calls on the descriptors that
// Wine keeps behind the two handles.

// What this process needs of Wine for that: only where it runs under Wine on Linux x86-64.
struct TWineOnLinux {
    // Gives the Unix descriptor behind a handle, which the caller closes; an NTSTATUS.
    LONG(CDECL* DescriptorOf)(HANDLE handle, unsigned access, int* fd, unsigned* options) = nullptr;
    ULONG(WINAPI* ErrorOfStatus)(LONG status) = nullptr;
};

// Null unless this runs under Wine on Linux x86-64.
const TWineOnLinux* WineOnLinux() {
    static const TWineOnLinux wine = [] {
        TWineOnLinux w;
#if defined(__x86_64__)
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        using THostVersion = void(CDECL*)(const char** system, const char** release);
        const auto host = reinterpret_cast<THostVersion>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_host_version")));
        const char *system = nullptr, *release = nullptr;
        if (host) host(&system, &release);
        if (system && lstrcmpA(system, "Linux") == 0) {
            w.DescriptorOf = reinterpret_cast<decltype(w.DescriptorOf)>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_server_handle_to_fd")));
            w.ErrorOfStatus = reinterpret_cast<decltype(w.ErrorOfStatus)>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
        }
#endif
        return w;
    }();
    return wine.DescriptorOf && wine.ErrorOfStatus ? &wine : nullptr;
}

#if defined(__x86_64__)
// Linux x86-64: the calls used below and the kernel's struct stat.
enum : long long { kLinuxClose = 3, kLinuxFstat = 5, kLinuxFchmod = 91, kLinuxFchown = 93 };
struct TLinuxStat {
    std::uint64_t Device, Inode, Links;
    std::uint32_t Mode, Owner, Group, Padding;
    std::uint64_t SpecialDevice;
    std::int64_t Size, BlockSize, Blocks, Times[6], Reserved[3];
};
static_assert(sizeof(TLinuxStat) == 144, "the layout of struct stat on Linux x86-64");

// One Linux system call: its result, or the negated error number.
long long LinuxCall(long long number, long long a, long long b = 0, long long c = 0) {
    long long result;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

// Gives the file made the target's Unix owner where this process may give it (as root), else
// its group where it may (one of the user's groups), else keeps its creator's; then the
// target's permission bits. 0 or the error.
int CarryUnixAccess(const TWineOnLinux& wine, HANDLE target, HANDLE made) {
    int from = -1, to = -1;
    unsigned options = 0;
    LONG status = wine.DescriptorOf(target, 0, &from, &options);
    if (status == 0) {
        status = wine.DescriptorOf(made, 0, &to, &options);
        if (status != 0) LinuxCall(kLinuxClose, from);
    }
    if (status != 0) return static_cast<int>(wine.ErrorOfStatus(status));
    TLinuxStat st{}, now{};
    int code = 0;
    if (LinuxCall(kLinuxFstat, from, reinterpret_cast<long long>(&st)) != 0 ||
        LinuxCall(kLinuxFstat, to, reinterpret_cast<long long>(&now)) != 0) {
        code = ERROR_ACCESS_DENIED;
    } else {
        if ((now.Owner != st.Owner || now.Group != st.Group) &&
            LinuxCall(kLinuxFchown, to, st.Owner, st.Group) != 0)
            LinuxCall(kLinuxFchown, to, -1, st.Group);
        // After the owner: a change of owner clears the set-user and set-group bits.
        if (LinuxCall(kLinuxFchmod, to, st.Mode & 07777) != 0) code = ERROR_ACCESS_DENIED;
    }
    LinuxCall(kLinuxClose, from);
    LinuxCall(kLinuxClose, to);
    return code;
}
#else
int CarryUnixAccess(const TWineOnLinux&, HANDLE, HANDLE) {
    return ERROR_NOT_SUPPORTED;
}
#endif

// What a new file is made with under Wine: an empty access list, which Wine makes no permission
// bits at all, so that nobody can open it before the target's are carried.
SECURITY_ATTRIBUTES* ClosedToAll() {
    struct TClosed {
        ACL List{};
        SECURITY_DESCRIPTOR Descriptor{};
        SECURITY_ATTRIBUTES Attributes{};
        bool Made = false;
        TClosed() {
            Made = InitializeAcl(&List, sizeof List, ACL_REVISION) &&
                   InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                   SetSecurityDescriptorDacl(&Descriptor, TRUE, &List, FALSE);
            Attributes.nLength = sizeof Attributes;
            Attributes.lpSecurityDescriptor = &Descriptor;
        }
    };
    static TClosed closed;
    return closed.Made ? &closed.Attributes : nullptr;
}

// Gives a new file the security descriptor of the target: owner where this process may assign
// it, group, access list, and the auditing list where this process may read it. A volume
// without access lists (FAT, exFAT) carries none of it, which is no failure. Under Wine on
// Linux the Unix owner, group and permission bits are carried instead. 0 or the error.
int CarrySecurity(HANDLE target, HANDLE made) {
    if (const TWineOnLinux* wine = WineOnLinux()) return CarryUnixAccess(*wine, target, made);
    DWORD volumeFlags = 0;
    if (GetVolumeInformationByHandleW(made, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0) &&
        !(volumeFlags & FILE_PERSISTENT_ACLS))
        return 0;
    SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (MaySetAuditing()) what |= SACL_SECURITY_INFORMATION;
    std::vector<char> descriptor(512);
    DWORD need = 0;
    while (!GetKernelObjectSecurity(target, what, descriptor.data(), static_cast<DWORD>(descriptor.size()),
                                    &need)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || need <= descriptor.size()) return LastError();
        descriptor.resize(need);
    }
    if (SetKernelObjectSecurity(made, what, descriptor.data())) return 0;
    const DWORD e = GetLastError();
    if (e != ERROR_INVALID_OWNER && e != ERROR_ACCESS_DENIED && e != ERROR_PRIVILEGE_NOT_HELD)
        return static_cast<int>(e);
    // The owner is one this process may not assign: the replacement keeps its creator as owner.
    if (!SetKernelObjectSecurity(made, what & ~OWNER_SECURITY_INFORMATION, descriptor.data()))
        return LastError();
    return 0;
}

// Makes a new file beside finalPath with the target's security descriptor, attributes and
// creation time; the handle, or INVALID_HANDLE_VALUE with the system's error in code.
HANDLE MakeBeside(const std::wstring& finalPath, HANDLE target, const BY_HANDLE_FILE_INFORMATION& info,
                  std::wstring& tempPath, int& code) {
    constexpr DWORD kCarried = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                               FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_ENCRYPTED;
    const DWORD attributes =
        info.dwFileAttributes & kCarried ? info.dwFileAttributes & kCarried : FILE_ATTRIBUTE_NORMAL;
    DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER;
    if (MaySetAuditing()) access |= ACCESS_SYSTEM_SECURITY;
    SECURITY_ATTRIBUTES* closed = WineOnLinux() ? ClosedToAll() : nullptr;
    HANDLE h = INVALID_HANDLE_VALUE;
    const std::wstring candidate = TakeNameBeside(finalPath, [&](const std::wstring& name) {
        h = CreateFileW(name.c_str(), access, 0, closed, CREATE_NEW, attributes, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    if (candidate.empty()) {
        code = LastError();
        return INVALID_HANDLE_VALUE;
    }
    code = CarrySecurity(target, h);
    if (!code) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) {
            USHORT format = COMPRESSION_FORMAT_DEFAULT;
            DWORD got = 0;
            DeviceIoControl(h, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &got, nullptr);
        }
        FILE_BASIC_INFO basic{}; // zero: unchanged
        basic.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
        basic.CreationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
        SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
        try {
            tempPath = candidate;
            return h;
        } catch (...) {
            code = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
}

// Gives the open file h the name path, by its handle (which needs DELETE access), replacing
// nothing: where path is taken, that fails.
bool RenameByHandle(HANDLE h, const std::wstring& path) {
    const std::size_t bytes = path.size() * sizeof(wchar_t);
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::copy(path.begin(), path.end(), info->FileName);
    return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buf.size()));
}

// Marks an open file (with DELETE access) for removal when its last handle closes.
bool RemoveOnClose(HANDLE h) {
    FILE_DISPOSITION_INFO gone{TRUE};
    return SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
}

// Whether path, opened afresh without asking for the content, leads to the file described.
bool LeadsTo(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& file) {
    BY_HANDLE_FILE_INFORMATION named{};
    THandleGuard fresh(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return fresh.Get() != INVALID_HANDLE_VALUE && GetFileInformationByHandle(fresh.Get(), &named) &&
           SameFile(file, named);
}

// Puts the save's Temp in the place of its target, both still open, by renames that replace
// nothing: the target moves aside to a hidden name on its own handle, Temp takes the name it
// left, and the target is removed. A rename over the target would replace whatever holds the
// name at that moment; here a file that another program has put there since the last check
// makes Temp's rename fail, and the save is refused. Neither file can be opened by another
// program meanwhile; only the name is missing for that moment. 0 or the error.
int PutInPlace(TOsSave& save) {
    const std::wstring finalPath = WideText(save.FinalPath);
    HANDLE temp = H(save.Temp), target = H(save.Target);
    BY_HANDLE_FILE_INFORMATION mine{};
    if (!GetFileInformationByHandle(target, &mine)) return LastError();
    const std::wstring aside = TakeNameBeside(
        finalPath, [target](const std::wstring& name) { return RenameByHandle(target, name); });
    if (aside.empty()) {
        const int code = LastError();
        return OsCheckUnchanged(save) ? kErrorChangedMeanwhile : code;
    }
    // Wine renames an open file by the name it was opened with, so what moved aside is whatever
    // holds that name now (a Linux program ignores share modes): when it is not the target, it
    // goes back.
    if (!LeadsTo(aside, mine)) {
        RenameByHandle(target, finalPath);
        return kErrorChangedMeanwhile;
    }
    if (!RenameByHandle(temp, finalPath)) {
        const DWORD e = GetLastError();
        RenameByHandle(target, finalPath); // where the name is taken, the old file keeps the hidden one
        return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? kErrorChangedMeanwhile
                                                                   : static_cast<int>(e);
    }
    if (!RemoveOnClose(target)) {
        CloseHandle(target);
        save.Target = kNoOsHandle;
        DeleteFileW(aside.c_str());
    }
    return 0;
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

int OsOpenRead(const std::string& path, TOsHandle& handle, TOsFileStamp& stamp, bool) {
    const std::wstring wpath = WideText(path);
    THandleGuard h(CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.Get() == INVALID_HANDLE_VALUE) return LastError();
    if (GetFileType(h.Get()) != FILE_TYPE_DISK) return kErrorNotRegularFile;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.Get(), &info)) return LastError();
    if (const int code = CheckInsideFolder(h.Get(), wpath)) return code;
    stamp = StampOf(info);
    handle = T(h.Release());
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

void OsSettleCloses() {}

int OsLetSaveBegin(TOsHandle) {
    return ERROR_NOT_SUPPORTED;
}

int OsBeginSave(const std::string& path, const TOsFileStamp* expected, TOsSave& save, TOsHandle) {
    save = TOsSave{};
    save.SystemPath = path;
    if (expected) save.Expected = *expected;
    const std::wstring wpath = WideText(path);
    // Open without truncating, so that a refusal found below leaves the file as it is, and for
    // this save alone: others can neither open, rename nor delete it meanwhile.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    // The auditing list, which the replacement takes too, can be read only where this process
    // may set auditing.
    const DWORD access = kAccess | (MaySetAuditing() ? ACCESS_SYSTEM_SECURITY : 0);
    THandleGuard h(
        CreateFileW(wpath.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.Get() == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND) return static_cast<int>(e);
        // A file removed since its load stays removed.
        if (save.Expected.Known) return kErrorChangedMeanwhile;
        HANDLE made =
            CreateFileW(wpath.c_str(), kAccess, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made == INVALID_HANDLE_VALUE) return LastError();
        save.Target = T(made);
        save.Created = true;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h.Get()) != FILE_TYPE_DISK) return kErrorNotRegularFile;
    if (!GetFileInformationByHandle(h.Get(), &info)) return LastError();
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        return ERROR_ACCESS_DENIED; // as creating the file anew would be refused
    if (save.Expected.Known && !(StampOf(info) == save.Expected)) return kErrorChangedMeanwhile;
    // A link stays a link: the replacement goes beside the file it leads to.
    std::wstring finalPath = FinalPathOf(h.Get());
    if (finalPath.empty()) finalPath = wpath;
    // One name: the new content goes into the replacement. Several: the file is written in
    // place, and the replacement holds a copy of the old content meanwhile.
    save.InPlace = info.nNumberOfLinks != 1;
    std::wstring tempPath;
    int code = 0;
    THandleGuard temp(MakeBeside(finalPath, h.Get(), info, tempPath, code));
    if (temp.Get() == INVALID_HANDLE_VALUE) return code;
    try {
        save.TempPath = Utf8Text(tempPath);
        save.FinalPath = Utf8Text(finalPath);
    } catch (...) {
        RemoveOnClose(temp.Get());
        throw;
    }
    save.Temp = T(temp.Release());
    save.Target = T(h.Release());
    return 0;
}

int OsCheckUnchanged(const TOsSave& save) {
    BY_HANDLE_FILE_INFORMATION mine{};
    if (!GetFileInformationByHandle(H(save.Target), &mine)) return LastError();
    // The name must still lead to the file held.
    if (!LeadsTo(WideText(save.SystemPath), mine)) return kErrorChangedMeanwhile;
    if (save.Expected.Known && !(StampOf(mine) == save.Expected)) return kErrorChangedMeanwhile;
    return 0;
}

int OsCommitTemp(TOsSave& save) {
    BY_HANDLE_FILE_INFORMATION mine{};
    if (!GetFileInformationByHandle(H(save.Target), &mine)) return LastError();
    if (save.Expected.Known && !(StampOf(mine) == save.Expected)) return kErrorChangedMeanwhile;
    // That the file's own name still leads to it is what the renames check; a link on the way
    // to it must still lead there too.
    const std::wstring given = Comparable(FullPathOf(WideText(save.SystemPath)));
    const std::wstring held = Comparable(WideText(save.FinalPath));
    if (!SamePath(given.data(), given.size(), held.data(), held.size()))
        if (const int code = OsCheckUnchanged(save)) return code;
    if (const int code = PutInPlace(save)) return code;
    CloseHandle(H(save.Temp));
    save.Temp = kNoOsHandle;
    save.TempPath.clear();
    OsClose(save.Target);
    save.Target = kNoOsHandle;
    return 0;
}

void OsDiscardSave(TOsSave& save, bool keepTemp) {
    // Temp goes by its own handle where it is still open, else by its name.
    bool removed = keepTemp || save.TempPath.empty();
    if (save.Temp != kNoOsHandle) {
        if (!removed) removed = RemoveOnClose(H(save.Temp));
        CloseHandle(H(save.Temp));
        save.Temp = kNoOsHandle;
    }
    if (!removed) DeleteFileW(WideText(save.TempPath).c_str());
    save.TempPath.clear();
    // The file made for this save goes by its own handle, so nothing that took its name since
    // is touched.
    if (save.Created && save.Target != kNoOsHandle) RemoveOnClose(H(save.Target));
    OsClose(save.Target);
    save.Target = kNoOsHandle;
}
