// Windows side of a save's mechanics, for the README's "File handling":
// - the save holds the file open for its whole run with a handle that lets others do nothing
//   with it (share mode 0): neither open, rename nor delete it;
// - the replacement, a hidden `.<name>.XXXXXX.zrtmp` beside the file, gets its security
//   descriptor (the owner where this process may assign it; under Wine on Linux its Unix owner,
//   group and permission bits instead), attributes and creation time;
// - at the commit the old file moves aside on its own handle and the replacement takes the free
//   name by a rename on its own handle that replaces nothing, so that no file another program
//   has put at the name is ever replaced. At no moment can another program open either file for
//   reading or writing.
// Read-only, hidden and system files are refused, as the system refuses to make them anew.
#include "rtl/os.h"
#include "rtl/win32_file.h"

#include "rtl/win32_text.h"
#include "rtl/win32_wine.h"

#include <windows.h>
#include <winioctl.h>

#include <vector>

namespace {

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

// Gives a new file the security descriptor of the target: owner where this process may assign
// it, group, access list, and the auditing list where this process may read it. A volume
// without access lists (FAT, exFAT) carries none of it, which is no failure. Under Wine on
// Linux the Unix owner, group and permission bits are carried instead. 0 or the error.
int CarrySecurity(HANDLE target, HANDLE made) {
    if (UnderWineOnLinux()) return CarryUnixAccess(target, made);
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
    SECURITY_ATTRIBUTES* closed = UnderWineOnLinux() ? ClosedToAll() : nullptr;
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
        if (!RenameByHandle(target, finalPath)) save.Left = Utf8Text(aside);
        return kErrorChangedMeanwhile;
    }
    if (!RenameByHandle(temp, finalPath)) {
        const DWORD e = GetLastError();
        // Where the name is taken, the old file keeps the hidden one, which the error names.
        if (!RenameByHandle(target, finalPath)) save.Left = Utf8Text(aside);
        return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? kErrorChangedMeanwhile
                                                                   : static_cast<int>(e);
    }
    save.Taken = true;
    if (!RemoveOnClose(target)) {
        CloseHandle(target);
        save.Target = kNoOsHandle;
        DeleteFileW(aside.c_str());
    }
    return 0;
}

} // namespace

int OsOpenForSave(TOsSave& save, TOsSaveFacts& facts) {
    const std::wstring wpath = WideText(save.SystemPath);
    // Open without truncating, so that a refusal found below leaves the file as it is, and for
    // this save alone: others can neither open, rename nor delete it meanwhile.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    // The auditing list, which the replacement takes too, can be read only where this process
    // may set auditing.
    const DWORD access = kAccess | (MaySetAuditing() ? ACCESS_SYSTEM_SECURITY : 0);
    HANDLE h = CreateFileW(wpath.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    save.Target = T(h);
    facts.Exists = true;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        facts.NotRegular = kErrorNotRegularFile;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return LastError();
    save.Found = StampOf(info);
    facts.Writable = !(info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // The replacement keeps the owner where this process may assign it, its creator otherwise.
    facts.OwnerCarried = true;
    return 0;
}

// A load's share mode keeps the save out until the load is closed (TOsLoad::SaveMayBegin is
// false), so a save never works on a load's handle or its lock.
void OsFactsOfLoad(const TOsLoad&, TOsSave&, TOsSaveFacts&) {}
void OsYieldLock(const TOsLoad&) {}

// The share mode of the save's open keeps others out already.
int OsLockForSave(TOsSave&, const TOsLoad*) {
    return 0;
}

bool OsCopiedUp(const TOsSave&) {
    return false;
}

int OsFinalPath(TOsSave& save) {
    // A link stays a link: the replacement goes beside the file it leads to.
    const std::wstring finalPath = FinalPathOf(H(save.Target));
    save.FinalPath = finalPath.empty() ? save.SystemPath : Utf8Text(finalPath);
    return 0;
}

bool OsFolderForbidsRemoval(const TOsSave&) {
    return false;
}

namespace {

// Makes Temp beside FinalPath with the target's security descriptor and attributes.
int MakeTempBeside(TOsSave& save) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(H(save.Target), &info)) return LastError();
    std::wstring tempPath;
    int code = 0;
    THandleGuard temp(MakeBeside(WideText(save.FinalPath), H(save.Target), info, tempPath, code));
    if (temp.Get() == INVALID_HANDLE_VALUE) return code;
    try {
        save.TempPath = Utf8Text(tempPath);
    } catch (...) {
        RemoveOnClose(temp.Get());
        throw;
    }
    save.Temp = T(temp.Release());
    return 0;
}

} // namespace

int OsMakeReplacement(TOsSave& save, const TOsLoad*) {
    return MakeTempBeside(save);
}

int OsMakeCopy(TOsSave& save) {
    return MakeTempBeside(save);
}

int OsCreateNew(TOsSave& save) {
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    HANDLE made = CreateFileW(WideText(save.SystemPath).c_str(), kAccess, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) return LastError();
    save.Target = T(made);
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

int OsTakeName(TOsSave& save) {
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
    return 0;
}

void OsRestoreAfterWrites(const TOsSave&) {}

int OsRemoveTemp(TOsSave& save, bool keep) {
    // Temp goes by its own handle where it is still open, else by its name.
    bool removed = keep || save.TempPath.empty();
    if (save.Temp != kNoOsHandle) {
        if (!removed) removed = RemoveOnClose(H(save.Temp));
        CloseHandle(H(save.Temp));
        save.Temp = kNoOsHandle;
    }
    int kept = 0;
    if (!removed && !DeleteFileW(WideText(save.TempPath).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        kept = LastError();
    save.TempPath.clear();
    return kept;
}

void OsRemoveCreated(const TOsSave& save) {
    // The file made for this save goes by its own handle, so nothing that took its name since is
    // touched.
    if (save.Target != kNoOsHandle) RemoveOnClose(H(save.Target));
}
