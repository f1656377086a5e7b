// Windows side under Wine on Linux, where the replacement of a file takes the file's Unix owner,
// group and permission bits, for the README's "Access stays exactly what it was".
#include "rtl/win32_wine.h"

#include <windows.h>

#include <cstdint>

namespace {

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
int CarryUnixAccessWith(const TWineOnLinux& wine, HANDLE target, HANDLE made) {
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
int CarryUnixAccessWith(const TWineOnLinux&, HANDLE, HANDLE) {
    return ERROR_NOT_SUPPORTED;
}
#endif

} // namespace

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


bool UnderWineOnLinux() {
    return WineOnLinux() != nullptr;
}

int CarryUnixAccess(HANDLE target, HANDLE made) {
    const TWineOnLinux* wine = WineOnLinux();
    return wine ? CarryUnixAccessWith(*wine, target, made) : ERROR_NOT_SUPPORTED;
}
