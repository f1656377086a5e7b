// Access stays exactly what it was: permission bits, owner, group, access lists, extended
// attributes, set-user-ID bits and capabilities on Linux (in place where the replacement could not
// carry them), the security descriptor and attributes on Windows and the Unix bits under Wine;
// what a volume cannot carry is skipped.
#include "saves.h"

namespace {

TEST(SaveAccess, KeepsModeAndOwner) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits and owners are Linux's; Win32Save covers the security descriptor";
#else
    TTempFolder dir;
    dir.Write("m.pas", "ueled");
    const std::string path = U8String(dir.Native("m.pas"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    TStringList list;
    RewriteFile(list, dir.Join("m.pas"), kUnitPairs);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(dir.Read("m.pas"), "bgraExLed\r\n");
    if (!root) std::cout << "[ note ] owner change not tried: not running as root\n";
#endif
}

} // namespace

#ifndef _WIN32
namespace {

bool HasAccessList(const fs::path& file) {
    return getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

// A folder whose default access list grants another user access: the saved file gets none of
// it, and a file with an access list of its own keeps exactly that list.
TEST(SaveAccess, AccessStaysAsItWas) {
    TTempFolder dir;
    dir.Write("plain.pas", "ueled\n");
    dir.Write("listed.pas", "ueled\n");
    const std::string folder = U8String(dir.Root);
    if (std::system(("setfacl -d -m u:nobody:rwx '" + folder + "' 2>/dev/null").c_str()) != 0 ||
        std::system(("setfacl -m u:nobody:r '" + folder + "/listed.pas' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no access lists here (setfacl missing, or the file system has none)";
    chmod(dir.Native("plain.pas").c_str(), 0640);
    std::string listBefore(256, '\0');
    listBefore.resize(static_cast<std::size_t>(getxattr(
        dir.Native("listed.pas").c_str(), "system.posix_acl_access", listBefore.data(), listBefore.size())));
    struct stat listedBefore {};
    stat(dir.Native("listed.pas").c_str(), &listedBefore);

    TStringList list;
    RewriteFile(list, dir.Join("plain.pas"), kUnitPairs);
    RewriteFile(list, dir.Join("listed.pas"), kUnitPairs);

    struct stat st {};
    ASSERT_EQ(stat(dir.Native("plain.pas").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(HasAccessList(dir.Native("plain.pas")));
    std::string listAfter(256, '\0');
    listAfter.resize(static_cast<std::size_t>(getxattr(
        dir.Native("listed.pas").c_str(), "system.posix_acl_access", listAfter.data(), listAfter.size())));
    EXPECT_EQ(listAfter, listBefore);
    ASSERT_EQ(stat(dir.Native("listed.pas").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, listedBefore.st_mode & 07777);
    EXPECT_EQ(dir.Read("plain.pas"), "bgraExLed\r\n");
}

// A small exFAT volume, mounted through FUSE for one test: no owners, modes, access lists or
// extended attributes. Mounted is false, with the reason in Why, where this machine cannot.
class TExfatVolume {
  public:
    TExfatVolume() {
        if (geteuid() != 0) {
            Why = "needs the superuser to attach and mount a volume";
            return;
        }
        const std::string image = U8String(FScratch.Native("volume.img"));
        Mount = U8String(FScratch.Native("mnt"));
        fs::create_directory(Mount);
        if (Run("truncate -s 8M '" + image + "' && mkfs.exfat '" + image + "'") != 0) {
            Why = "mkfs.exfat is missing";
            return;
        }
        FDevice = Capture("PATH=$PATH:/usr/sbin:/sbin losetup -f --show '" + image + "' 2>/dev/null");
        if (FDevice.empty()) {
            Why = "no loop device to attach the volume to";
            return;
        }
        Mounted = Run("mount.exfat-fuse -o quiet '" + FDevice + "' '" + Mount + "'") == 0;
        if (!Mounted) Why = "mount.exfat-fuse failed (no FUSE here?)";
    }
    ~TExfatVolume() {
        if (Mounted) Run("umount '" + Mount + "'");
        if (!FDevice.empty()) Run("losetup -d '" + FDevice + "'");
    }

    bool Mounted = false;
    std::string Why, Mount;

  private:
    static int Run(const std::string& command) {
        return std::system(("export PATH=$PATH:/usr/sbin:/sbin; " + command + " >/dev/null 2>&1").c_str());
    }
    static std::string Capture(const std::string& command) {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p))
                out += buf;
            pclose(p);
        }
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    TTempFolder FScratch;
    std::string FDevice;
};

// What such a volume cannot carry is skipped, never a reason to refuse the save.
TEST(SaveAccess, VolumeWithoutOwnersOrAccessLists) {
    TExfatVolume volume;
    if (!volume.Mounted) GTEST_SKIP() << volume.Why;
    const std::string path = volume.Mount + "/Unit1.pas";
    {
        std::ofstream out(path, std::ios::binary);
        out << "uses ueled;\nTuELED\n";
    }
    TStringList list;
    RewriteFile(list, path, kUnitPairs);
    SettleRewrites(); // FUSE keeps a replaced file that is still open under a hidden name
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "uses bgraExLed;\r\nTbgraLedEx\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(volume.Mount), fs::directory_iterator()), 1);
}

// The user may write a file whose owner or group a replacement cannot have (a file of their own
// in a group they are not in, another user's file open to all, the same with two names): it is
// written in place, and keeps its owner, group, mode and names.
TEST(SaveAccess, FileWhoseOwnerTheUserCannotGiveIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser, to run a child as another user";
    constexpr uid_t kUser = 65534;
    TTempFolder dir;
    const std::vector<std::string> names = {"group.pas", "theirs.pas", "linked.pas"};
    for (const std::string& name : names)
        dir.Write(name, "ueled\n");
    fs::create_hard_link(dir.Native("linked.pas"), dir.Native("other.pas"));
    chown(dir.Root.c_str(), kUser, kUser);
    chown(dir.Native("group.pas").c_str(), kUser, 0);
    chmod(dir.Native("group.pas").c_str(), 0640);
    chmod(dir.Native("theirs.pas").c_str(), 0666);
    chmod(dir.Native("linked.pas").c_str(), 0666);
    struct stat before[3] {};
    for (int i = 0; i < 3; ++i)
        stat(dir.Native(names[i]).c_str(), &before[i]);
    EXPECT_EXIT(
        {
            if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(3);
            const std::string failure = RewriteAll(dir, names);
            fprintf(stderr, "%s\n", failure.c_str());
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    for (int i = 0; i < 3; ++i) {
        struct stat after {};
        ASSERT_EQ(stat(dir.Native(names[i]).c_str(), &after), 0);
        EXPECT_EQ(dir.Read(names[i]), "bgraExLed\r\n") << names[i];
        EXPECT_EQ(after.st_ino, before[i].st_ino) << names[i] << ": not written in place";
        EXPECT_EQ(after.st_uid, before[i].st_uid) << names[i];
        EXPECT_EQ(after.st_gid, before[i].st_gid) << names[i];
        EXPECT_EQ(after.st_mode, before[i].st_mode) << names[i];
    }
    EXPECT_EQ(dir.Read("other.pas"), "bgraExLed\r\n");
    EXPECT_EQ(dir.Entries().size(), 4u) << "a copy was left behind";
}

// A file of the user's own that only its group may write is refused as opening it for writing
// would be, also where the save would only replace it, and keeps its bytes.
TEST(SaveAccess, OwnFileWithoutTheOwnersWriteBitIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser, to run a child as another user";
    constexpr uid_t kUser = 65534;
    TTempFolder dir;
    dir.Write("x.pas", std::string(300000, 'u') + "ueled\n"); // saved while it is read
    chown(dir.Root.c_str(), kUser, kUser);
    chown(dir.Native("x.pas").c_str(), kUser, kUser);
    chmod(dir.Native("x.pas").c_str(), 0464);
    const std::string path = dir.Join("x.pas");
    EXPECT_EXIT(
        {
            if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(3);
            const std::string failure = RewriteFailure<EFCreateError>(path);
            fprintf(stderr, "%s\n", failure.c_str());
            _exit(failure == CreateMessage(path, kDenied) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir.Read("x.pas"), std::string(300000, 'u') + "ueled\n");
    EXPECT_EQ(dir.Entries().size(), 1u);
}

// Set-user-ID and set-group-ID bits and the file capability attribute, which a write takes
// away, are what they were once the file is saved, replaced or written in place.
TEST(SaveAccess, PrivilegeBitsAndCapabilityAreKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to give a file a capability";
    // A version 2 capability set: effective, with CAP_NET_BIND_SERVICE permitted.
    const std::string capability("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
    for (const bool linked : {false, true}) {
        TTempFolder dir;
        dir.Write("x.pas", std::string(300000, 'u') + "ueled\n");
        if (linked) fs::create_hard_link(dir.Native("x.pas"), dir.Native("y.pas"));
        chmod(dir.Native("x.pas").c_str(), 06755);
        if (setxattr(dir.Native("x.pas").c_str(), "security.capability", capability.data(), capability.size(), 0) != 0)
            GTEST_SKIP() << "this file system takes no capabilities";
        TStringList list;
        RewriteFile(list, dir.Join("x.pas"), kUnitPairs);
        struct stat st {};
        ASSERT_EQ(stat(dir.Native("x.pas").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 06755u) << linked;
        std::string after(64, '\0');
        const ssize_t got = getxattr(dir.Native("x.pas").c_str(), "security.capability", after.data(), after.size());
        after.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        EXPECT_EQ(after, capability) << linked;
        EXPECT_EQ(dir.Read("x.pas"), std::string(300000, 'u') + "bgraExLed\r\n") << linked;
    }
}

} // namespace
#endif

#ifdef _WIN32
namespace {

// The access list of a file, as SDDL text.
std::wstring AccessListOf(const fs::path& file) {
    DWORD need = 0;
    GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &need);
    std::vector<char> sd(need ? need : 1);
    if (!GetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, sd.data(), need, &need)) return L"?";
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"?";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

// The SID of the user this process runs as, as SDDL text.
std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::vector<char> buf(256);
    DWORD need = 0;
    std::wstring result;
    wchar_t* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buf.data(), static_cast<DWORD>(buf.size()), &need) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) {
        result = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return result;
}

// The replacement takes the file's own access list (here one that lets only this user and the
// system in, and inherits nothing from the folder, which lets everyone read) and its
// attributes, and no other.
TEST(SaveAccess, ReplacementKeepsAccessAndAttributes) {
    TTempFolder dir;
    dir.Write("x.pas", "ueled\n");
    const fs::path file = dir.Native("x.pas");
    const std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;" + UserSid() + L")";
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
    const BOOL set = SetFileSecurityW(file.c_str(), DACL_SECURITY_INFORMATION, sd);
    LocalFree(sd);
    ASSERT_TRUE(set);
    const std::wstring access = AccessListOf(file);
    if (access.find(L";WD)") != std::wstring::npos)
        GTEST_SKIP() << "this file system keeps no access list of its own (seen: " << U8String(access) << ")";
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    const DWORD attributes = GetFileAttributesW(file.c_str());
    TStringList list;
    RewriteFile(list, dir.Join("x.pas"), kUnitPairs);
    EXPECT_EQ(dir.Read("x.pas"), "bgraExLed\r\n");
    EXPECT_EQ(AccessListOf(file), access);
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE,
              attributes & ~FILE_ATTRIBUTE_ARCHIVE);
}

// The Unix permission bits, owner and group of a file under Wine, as stat prints them ("644 0:0").
std::string UnixAccessOf(const fs::path& file) {
    TTempFolder out;
    if (RunLinux({"sh", "-c", "stat -c '%a %u:%g' \"$1\" >\"$2\"", "sh", UnixPath(file),
                  UnixPath(out.Native("access"))}) != 0)
        return "?";
    std::string text = out.Read("access");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Under Wine the replacement keeps the file's Unix permission bits, owner and group, which the
// security descriptor that Wine makes up from them cannot tell apart (rw-r--r-- and rw-rw-r--
// give the same one, and one set is mapped back with the owner's bits for the group).
TEST(SaveAccess, ReplacementKeepsTheUnixAccessUnderWine) {
    if (UnixPath(fs::temp_directory_path()).empty()) GTEST_SKIP() << "not Wine";
    struct TCase {
        const char* Mode;
        const char* Owner; // "" for the user's own
    };
    for (const TCase& c : {TCase{"644", ""}, TCase{"600", ""}, TCase{"640", ""}, TCase{"664", ""},
                           TCase{"751", ""}, TCase{"640", "4321:4322"}}) {
        TTempFolder dir;
        dir.Write("x.pas", "ueled\n");
        const std::string file = UnixPath(dir.Native("x.pas"));
        ASSERT_EQ(RunLinux({"chmod", c.Mode, file}), 0);
        if (*c.Owner && RunLinux({"chown", c.Owner, file}) != 0) continue; // not root: no other owner
        const std::string before = UnixAccessOf(dir.Native("x.pas"));
        ASSERT_EQ(before.substr(0, before.find(' ')), c.Mode);
        const std::uint64_t index = FileIndexOf(dir.Native("x.pas"));
        TStringList list;
        RewriteFile(list, dir.Join("x.pas"), kUnitPairs);
        EXPECT_EQ(dir.Read("x.pas"), "bgraExLed\r\n");
        EXPECT_NE(FileIndexOf(dir.Native("x.pas")), index) << "not saved through a replacement";
        EXPECT_EQ(UnixAccessOf(dir.Native("x.pas")), before) << c.Mode << " " << c.Owner;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"x.pas"});
    }
}

} // namespace
#endif
