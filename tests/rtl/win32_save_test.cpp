// Saving on Windows: the replacement and its name, the check that the file is still the one
// loaded, links, hard links, access, and the exclusive handle.
#include "rtl/exceptions.h"
#include "rtl/os.h"
#include "rtl/rewrite.h"
#include "testfs.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <sddl.h>

namespace {

constexpr TReplacement kUnitPairs[] = {{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}};

// Volume serial, index and link count of a file, or all zero when it cannot be opened.
struct TIdentity {
    std::uint64_t Volume = 0, Index = 0;
    DWORD Links = 0;
    bool operator==(const TIdentity&) const = default;
};

TIdentity IdentityOf(const fs::path& file) {
    TIdentity id;
    HANDLE h = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        id.Volume = info.dwVolumeSerialNumber;
        id.Index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        id.Links = info.nNumberOfLinks;
    }
    CloseHandle(h);
    return id;
}

// Loads a file through the file layer as the text list does, and returns the load's stamp.
TOsFileStamp LoadStamp(const std::string& path) {
    TOsHandle handle = kNoOsHandle;
    TOsFileStamp stamp;
    EXPECT_EQ(OsOpenRead(path, handle, stamp), 0) << path;
    OsClose(handle);
    EXPECT_TRUE(stamp.Known);
    return stamp;
}

// Writes content through the file layer's replacement and commits it; the first failure's code.
int SaveThroughLayer(const std::string& path, const TOsFileStamp* expected, const std::string& content) {
    TOsSave save;
    if (const int code = OsBeginSave(path, expected, save)) return code;
    std::size_t written = 0;
    int code = OsWriteAt(save.Temp, 0, content.data(), content.size(), written);
    if (!code && written != content.size()) code = kErrorNothingWritten;
    if (!code) code = OsCommitTemp(save);
    OsDiscardSave(save);
    return code;
}

// Another program's save of the file: a new file written beside it and renamed over it.
void SaveByAnother(const TTempFolder& dir, const std::string& name, const std::string& content) {
    dir.Write("other.tmp", content);
    ASSERT_TRUE(
        MoveFileExW(dir.Native("other.tmp").c_str(), dir.Native(name).c_str(), MOVEFILE_REPLACE_EXISTING));
}

TEST(Win32Save, StampOfTheLoadDescribesTheFile) {
    TTempFolder dir;
    dir.Write("x.pas", "ueled\n");
    const TOsFileStamp first = LoadStamp(dir.Join("x.pas"));
    EXPECT_EQ(first.Size, 6);
    EXPECT_EQ(first.Index, IdentityOf(dir.Native("x.pas")).Index);
    EXPECT_EQ(LoadStamp(dir.Join("x.pas")), first) << "an unchanged file gives the same stamp";
    SaveByAnother(dir, "x.pas", "ueled\n");
    EXPECT_NE(LoadStamp(dir.Join("x.pas")), first) << "a file put in its place gives another";
}

// Another program changes the file between the load and the save: nothing is written, the
// other program's file stays as it left it, and a removed file is not made anew.
TEST(Win32Save, ChangedBetweenLoadAndSaveIsRefused) {
    struct TCase {
        const char* Name;
        void (*Change)(const TTempFolder& dir);
        std::vector<std::string> Entries;
        const char* Left; // nullptr: gone
    };
    const TCase cases[] = {
        {"replaced by a rename",
         [](const TTempFolder& d) { SaveByAnother(d, "x.pas", "theirs\r\n"); },
         {"x.pas"},
         "theirs\r\n"},
        {"deleted",
         [](const TTempFolder& d) { ASSERT_TRUE(DeleteFileW(d.Native("x.pas").c_str())); },
         {},
         nullptr},
        {"written in place",
         [](const TTempFolder& d) { d.Write("x.pas", "theirs, longer\r\n"); },
         {"x.pas"},
         "theirs, longer\r\n"},
    };
    for (const auto& c : cases) {
        TTempFolder dir;
        dir.Write("x.pas", "ueled\n");
        const std::string path = dir.Join("x.pas");
        const TOsFileStamp stamp = LoadStamp(path);
        c.Change(dir);
        EXPECT_EQ(SaveThroughLayer(path, &stamp, "bgraExLed\r\n"), kErrorChangedMeanwhile) << c.Name;
        EXPECT_EQ(dir.Entries(), c.Entries) << c.Name;
        if (c.Left) {
            EXPECT_EQ(dir.Read("x.pas"), c.Left) << c.Name;
        }
    }
    EXPECT_EQ(OsErrorText(kErrorChangedMeanwhile),
              "The file was changed by another program after it was read");
}

// The name is taken from the held file between the start of the save and its commit (others may
// rename and delete it, nothing else): the commit notices and writes nothing.
TEST(Win32Save, NameTakenDuringTheSaveIsRefused) {
    TTempFolder dir;
    dir.Write("x.pas", "ueled\n");
    const std::string path = dir.Join("x.pas");
    const TOsFileStamp stamp = LoadStamp(path);
    TOsSave save;
    ASSERT_EQ(OsBeginSave(path, &stamp, save), 0);
    ASSERT_TRUE(MoveFileExW(dir.Native("x.pas").c_str(), dir.Native("moved.pas").c_str(), 0))
        << GetLastError();
    dir.Write("x.pas", "theirs\r\n");
    std::size_t written = 0;
    ASSERT_EQ(OsWriteAt(save.Temp, 0, "mine", 4, written), 0);
    EXPECT_EQ(OsCheckUnchanged(save), kErrorChangedMeanwhile);
    EXPECT_EQ(OsCommitTemp(save), kErrorChangedMeanwhile);
    OsDiscardSave(save);
    EXPECT_EQ(dir.Read("x.pas"), "theirs\r\n");
    EXPECT_EQ(dir.Read("moved.pas"), "ueled\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"moved.pas", "x.pas"}));
}

// From the start of the save until the replacement has the file's name, nobody else can open
// the file; afterwards the new content is there for everyone.
TEST(Win32Save, FileStaysHeldUntilReplaced) {
    TTempFolder dir;
    dir.Write("x.pas", "ueled\n");
    const std::string path = dir.Join("x.pas");
    const TIdentity before = IdentityOf(dir.Native("x.pas"));
    const auto openByAnother = [&] {
        HANDLE h = CreateFileW(dir.Native("x.pas").c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD e = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return e;
    };
    TOsSave save;
    ASSERT_EQ(OsBeginSave(path, nullptr, save), 0);
    ASSERT_NE(save.Temp, kNoOsHandle);
    EXPECT_FALSE(save.InPlace);
    EXPECT_EQ(openByAnother(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    std::size_t written = 0;
    ASSERT_EQ(OsWriteAt(save.Temp, 0, "new\r\n", 5, written), 0);
    EXPECT_EQ(openByAnother(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(OsCheckUnchanged(save), 0);
    ASSERT_EQ(OsCommitTemp(save), 0);
    EXPECT_EQ(save.Target, kNoOsHandle);
    EXPECT_EQ(save.Temp, kNoOsHandle);
    OsDiscardSave(save);
    EXPECT_EQ(openByAnother(), 0u);
    EXPECT_EQ(dir.Read("x.pas"), "new\r\n");
    EXPECT_NE(IdentityOf(dir.Native("x.pas")).Index, before.Index) << "not saved through a replacement";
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
        const TIdentity before = IdentityOf(dir.Native(name));
        TStringList list;
        RewriteFile(list, dir.Join(name), kUnitPairs);
        EXPECT_EQ(dir.Read(name), "uses bgraExLed;\r\n");
        EXPECT_NE(IdentityOf(dir.Native(name)).Index, before.Index) << "written in place";
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
    }
}

// A file with several names stays one file, each name showing the new content.
TEST(Win32Save, HardLinksStayOneFile) {
    TTempFolder dir;
    dir.Write("x.pas", "ueled\n");
    ASSERT_TRUE(CreateHardLinkW(dir.Native("y.pas").c_str(), dir.Native("x.pas").c_str(), nullptr));
    const TIdentity before = IdentityOf(dir.Native("x.pas"));
    ASSERT_EQ(before.Links, 2u);
    TStringList list;
    RewriteFile(list, dir.Join("x.pas"), kUnitPairs);
    EXPECT_EQ(dir.Read("x.pas"), "bgraExLed\r\n");
    EXPECT_EQ(dir.Read("y.pas"), "bgraExLed\r\n");
    EXPECT_EQ(IdentityOf(dir.Native("y.pas")), before);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"x.pas", "y.pas"}));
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

// Makes a symbolic link at link to the absolute path target. Windows needs a privilege or
// developer mode for it; Wine's CreateSymbolicLinkW makes nothing, so there the link is made by
// Linux's ln. False when neither works.
bool MakeSymbolicLink(const fs::path& link, const fs::path& target) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        fs::exists(link))
        return true;
    using TUnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    const auto unixPath = [&](const fs::path& p) {
        char* name = unixName(p.c_str());
        if (!name) return std::wstring();
        const std::string text = name;
        HeapFree(GetProcessHeap(), 0, name);
        return U8Path(text).wstring();
    };
    std::wstring command = L"ln -s \"" + unixPath(target) + L"\" \"" + unixPath(link) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(L"Z:\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Wine hands a Linux program over without waiting for it to end: wait for the link itself.
    for (int tries = 0; tries < 500; ++tries) {
        if (std::ifstream(link, std::ios::binary).good()) return true;
        Sleep(10);
    }
    return false;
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
    TStringList list;
    try {
        RewriteFile(list, out, kUnitPairs);
        ADD_FAILURE() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message, "Unable to open file \"" + out + "\": The link leads outside the folder");
    }
    EXPECT_EQ(elsewhere.Read("profile"), "ueled\n");
    RewriteFile(list, dir.Join("in.pas"), kUnitPairs);
    EXPECT_EQ(dir.Read("real/target.txt"), "bgraExLed\r\n") << "the link's target was not rewritten";
    EXPECT_EQ(dir.Read("in.pas"), "bgraExLed\r\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.pas", "out.pas", "real"}));
    EXPECT_EQ(elsewhere.Entries(), std::vector<std::string>{"profile"});
}

} // namespace
#endif
