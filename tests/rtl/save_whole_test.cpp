// A save never leaves a file half-written: a complete replacement takes the file's name, or the
// save is refused before anything is made (a folder that may not be written, one marked
// append-only); a file is read whole, however the volume gives it; on Windows the file is held
// until the replacement has its name.
#include "saves.h"

namespace {

// A name as long as the system allows still gets a complete replacement beside it.
TEST(SaveWhole, LongestNameIsReplacedWhole) {
    TTempFolder dir;
#ifdef _WIN32
    const std::string name = std::string(251, 'n') + ".pas"; // 255 UTF-16 units
#else
    const std::string name = std::string(247, 'n') + "\xC3\xA4.pas"; // 255 bytes, a letter at the cut
#endif
    dir.Write(name, Repeated("uses ueled; TuELED\n", 100));
#ifndef _WIN32
    struct stat before {};
    stat(dir.Native(name).c_str(), &before);
#endif
    TStringList list;
    RewriteFile(list, dir.Join(name), kUnitPairs);
#ifndef _WIN32
    struct stat after {};
    stat(dir.Native(name).c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
#endif
    EXPECT_EQ(dir.Read(name), Repeated("uses bgraExLed; TbgraLedEx\r\n", 100));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
}

} // namespace

#ifndef _WIN32
namespace {

using namespace std::chrono_literals;

// A folder that the user may not write: no replacement can be made beside the file, so the
// save is refused, also though the file itself is writable.
TEST(SaveWhole, FolderThatMayNotBeWrittenRefusesTheSave) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser, to run a child as another user";
    TTempFolder dir;
    dir.Write("x.pas", "ueled\n");
    chmod(dir.Root.c_str(), 0755);
    chmod(dir.Native("x.pas").c_str(), 0666);
    const std::string path = dir.Join("x.pas");
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            _exit(RewriteFailure<EFCreateError>(path) == CreateMessage(path, kDenied) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir.Read("x.pas"), "ueled\n");
    EXPECT_EQ(dir.Entries().size(), 1u);
}

// A folder marked append-only lets files be made in it but not removed: a save is refused
// before anything is made there, for a file with one name and for one with two.
TEST(SaveWhole, AppendOnlyFolderRefusesTheSaveAndKeepsNothing) {
    TTempFolder dir;
    dir.Write("single.pas", "ueled\n");
    dir.Write("linked.pas", "ueled\n");
    fs::create_hard_link(dir.Native("linked.pas"), dir.Native("linked2.pas"));
    if (Quietly("chattr +a '" + dir.Path + "'") != 0)
        GTEST_SKIP() << "no append-only folders here (chattr missing, not the superuser, or the file system)";
    std::vector<std::string> failures;
    for (const char* name : {"single.pas", "linked.pas"})
        failures.push_back(RewriteFailure<EFCreateError>(dir.Join(name)));
    const std::vector<std::string> entries = dir.Entries();
    Quietly("chattr -a '" + dir.Path + "'");
    EXPECT_EQ(failures[0], CreateMessage(dir.Join("single.pas"), "Operation not permitted"));
    EXPECT_EQ(failures[1], CreateMessage(dir.Join("linked.pas"), "Operation not permitted"));
    EXPECT_EQ(entries, (std::vector<std::string>{"linked.pas", "linked2.pas", "single.pas"}));
    EXPECT_EQ(dir.Read("single.pas"), "ueled\n");
    EXPECT_EQ(dir.Read("linked.pas"), "ueled\n");
}

// Reads that give at most 100,000 bytes each are read on to the end of the file.
TEST(SaveWhole, ShortReadsAreReadToTheEnd) {
    TTestVolume vol({"most_per_read=100000"});
    if (!vol.Mounted) GTEST_SKIP() << vol.Why;
    constexpr TReplacement kFormPairs[] = {{"TuELED", "TbgraLedEx"}};
    struct TCase {
        const char* Name;
        std::span<const TReplacement> Pairs;
        std::string In;
    };
    const TCase cases[] = {
        {"unit.pas", kUnitPairs,
         Lines({"uses Classes, ueled; // ", "  Led: TuELED; { \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80 } ",
                "procedure TForm1.Paint; begin end; ", ""},
               1000000)},
        {"form.frm", kFormPairs,
         Lines({"object Led1: TuELED\n  Left = ", "  Caption = 'ueled \xC3\xB6'\nend // ", "    Top = "},
               440000)},
    };
    for (const TCase& c : cases) {
        vol.Write(c.Name, c.In);
        TStringList list;
        RewriteFile(list, vol.Join(c.Name), c.Pairs);
        const std::string want = Rewritten(c.In, c.Pairs);
        const std::string got = vol.Read(c.Name);
        EXPECT_EQ(got.size(), want.size()) << c.Name;
        EXPECT_TRUE(got == want) << c.Name << ": the bytes differ";
    }
    SettleRewrites();
    EXPECT_EQ(vol.Entries(), (std::vector<std::string>{"form.frm", "unit.pas"}));
}

} // namespace
#endif

#ifdef _WIN32
namespace {

// From the start of the save until the replacement has the file's name, nobody else can open
// the file; afterwards the new content is there for everyone.
TEST(SaveWhole, FileStaysHeldUntilReplaced) {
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
TEST(SaveWhole, LongNameGoesThroughAReplacement) {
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

} // namespace
#endif
