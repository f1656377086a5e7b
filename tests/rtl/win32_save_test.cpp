// Saving on Windows: the exclusive handle, the check at the commit that the name still leads to
// the file, the replacement's name and access, and links.
#include "failures.h"
#include "rtl/filesave.h"
#include "rtl/os.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <sddl.h>

namespace {

// The index of a file on its volume, which a replacement changes; 0 when it cannot be opened.
std::uint64_t FileIndexOf(const fs::path& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!ReadAttributes(file, [&](HANDLE h) { return GetFileInformationByHandle(h, &info) != 0; })) return 0;
    return (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// The Linux path of a file under Wine; empty elsewhere.
std::string UnixPath(const fs::path& file) {
    using TUnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(file.c_str()) : nullptr;
    if (!name) return {};
    const std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Runs a Linux program under Wine and waits for it to end: 0 when it succeeded, -1 where this
// is not Wine.
long RunLinux(std::vector<std::string> args) {
    using TSpawn = LONG(WINAPI*)(char* const* argv, int wait);
    const auto spawn = reinterpret_cast<TSpawn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
    if (!spawn) return -1;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return spawn(argv.data(), TRUE);
}

// Loads a file through the file layer as the text list does, and returns the load's stamp.
TFileStamp LoadStamp(const std::string& path) {
    const TFileLoad load(path, false);
    EXPECT_TRUE(load.Stamp().Known);
    return load.Stamp();
}

// Another program's save lands after the last check before the commit: it moves the held file
// aside and renames its own to the name (an editor that keeps a backup), or renames its own over
// the held one (sed -i). While the save holds the file no Windows program can rename it or
// replace it; a Linux program under Wine, which knows no share modes, can, and the commit then
// replaces nothing of theirs and writes nothing.
TEST(Win32Save, NameTakenDuringTheSaveIsRefused) {
    struct TCase {
        bool Backup;
        std::vector<std::string> Entries;
    };
    for (const TCase& c : {TCase{true, {"moved.pas", "x.pas"}}, TCase{false, {"x.pas"}}}) {
        TTempFolder dir;
        dir.Write("x.pas", "ueled\n");
        dir.Write("theirs.tmp", "theirs\r\n");
        const std::string path = dir.Join("x.pas");
        const TFileStamp stamp = LoadStamp(path);
        std::string message = "no exception";
        {
            TFileSave save(path, &stamp);
            save.Write("mine", 4);
            const fs::path file = dir.Native("x.pas"), theirs = dir.Native("theirs.tmp");
            const fs::path from = c.Backup ? file : theirs, to = c.Backup ? dir.Native("moved.pas") : file;
            EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) << c.Backup;
            if (RunLinux({"mv", UnixPath(from), UnixPath(to)}) != 0 ||
                (c.Backup && RunLinux({"mv", UnixPath(theirs), UnixPath(file)}) != 0))
                GTEST_SKIP() << "only Linux programs under Wine can take the name of a held file";
            try {
                save.Commit();
            } catch (const EFCreateError& e) {
                message = e.Message;
            }
        }
        EXPECT_EQ(message, CreateMessage(path, OsErrorText(kErrorChangedMeanwhile))) << c.Backup;
        EXPECT_EQ(dir.Read("x.pas"), "theirs\r\n") << c.Backup;
        if (c.Backup) {
            EXPECT_EQ(dir.Read("moved.pas"), "ueled\n");
        }
        EXPECT_EQ(dir.Entries(), c.Entries);
    }
}

// From the start of the save until the replacement has the file's name, nobody else can open
// the file; afterwards the new content is there for everyone.
TEST(Win32Save, FileStaysHeldUntilReplaced) {
    TTempFolder dir;
    dir.Write("x.pas", "ueled\n");
    const std::string path = dir.Join("x.pas");
    const std::uint64_t before = FileIndexOf(dir.Native("x.pas"));
    const auto openByAnother = [&] {
        HANDLE h = CreateFileW(dir.Native("x.pas").c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD e = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return e;
    };
    {
        TFileSave save(path, nullptr);
        EXPECT_EQ(save.Way(), TSaveWay::Replace);
        EXPECT_EQ(openByAnother(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        save.Write("new\r\n", 5);
        EXPECT_EQ(openByAnother(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        save.Commit();
    }
    EXPECT_EQ(openByAnother(), 0u);
    EXPECT_EQ(dir.Read("x.pas"), "new\r\n");
    EXPECT_NE(FileIndexOf(dir.Native("x.pas")), before) << "not saved through a replacement";
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"x.pas"});
}

// Names as long as the system allows (255 UTF-16 units; under Wine also 255 bytes of UTF-8)
// are saved through a replacement too, never in place.
TEST(Win32Save, LongNameGoesThroughAReplacement) {
    std::string accented;
    for (int i = 0; i < 125; ++i)
        accented += "\xC3\xA9"; // U+00E9, two bytes in UTF-8
    for (const std::string& name : {std::string(251, 'a') + ".pas", accented + ".pas"}) {
        TTempFolder dir;
        dir.Write(name, "uses ueled;\n");
        ASSERT_EQ(dir.Read(name), "uses ueled;\n")
            << "the system refuses a name of " << name.size() << " bytes";
        const std::uint64_t before = FileIndexOf(dir.Native(name));
        TStringList list;
        RewriteFile(list, dir.Join(name), kUnitPairs);
        EXPECT_EQ(dir.Read(name), "uses bgraExLed;\r\n");
        EXPECT_NE(FileIndexOf(dir.Native(name)), before) << "written in place";
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
    }
}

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
TEST(Win32Save, ReplacementKeepsAccessAndAttributes) {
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
TEST(Win32Save, ReplacementKeepsTheUnixAccessUnderWine) {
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

// Makes a symbolic link at link to the absolute path target. Windows needs a privilege or
// developer mode for it; Wine's CreateSymbolicLinkW makes nothing, so there the link is made by
// Linux's ln. False when neither works.
bool MakeSymbolicLink(const fs::path& link, const fs::path& target) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        fs::exists(link))
        return true;
    return RunLinux({"ln", "-s", UnixPath(target), UnixPath(link)}) == 0 && fs::exists(link);
}

// A link that leads out of the folder is refused at the load and nothing is written; a link
// to a file inside the folder is followed, and its target rewritten.
TEST(Win32Save, LinksAreFollowedOnlyInsideTheFolder) {
    TTempFolder dir, elsewhere;
    elsewhere.Write("profile", "ueled\n");
    fs::create_directory(dir.Native("real"));
    dir.Write("real/target.txt", "ueled\n");
    if (!MakeSymbolicLink(dir.Native("out.pas"), elsewhere.Native("profile")) ||
        !MakeSymbolicLink(dir.Native("in.pas"), dir.Native("real/target.txt")))
        GTEST_SKIP() << "no symbolic links can be made here (no privilege, no developer mode, no Linux ln)";
    const std::string out = dir.Join("out.pas");
    EXPECT_EQ(RewriteFailure<EFOpenError>(out), OpenMessage(out, OsErrorText(kErrorLinkOutside)));
    EXPECT_EQ(elsewhere.Read("profile"), "ueled\n");
    TStringList list;
    RewriteFile(list, dir.Join("in.pas"), kUnitPairs);
    EXPECT_EQ(dir.Read("real/target.txt"), "bgraExLed\r\n") << "the link's target was not rewritten";
    EXPECT_EQ(dir.Read("in.pas"), "bgraExLed\r\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.pas", "out.pas", "real"}));
    EXPECT_EQ(elsewhere.Entries(), std::vector<std::string>{"profile"});
}

} // namespace
#endif
