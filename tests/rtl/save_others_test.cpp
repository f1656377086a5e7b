// Nobody else's change is overwritten: another program's change between the load and the save,
// while the file is read, or in the instant before the replacement takes the name, is noticed,
// and the save refused with what the other program left kept.
#include "saves.h"

namespace {

// Another program changes the file after the tool has loaded it: the save is refused, and
// what the other program left stays as it left it.
TEST(SaveOthers, OtherProgramBetweenLoadAndSave) {
    struct TCase {
        const char* What;
        std::function<void(const TTempFolder&)> Change;
        bool Exists;
        std::string After;
    };
    const TCase cases[] = {
        {"replaced by a rename",
         [](const TTempFolder& d) {
             d.Write("other.tmp", "theirs\n");
             fs::rename(d.Native("other.tmp"), d.Native("x.pas"));
         },
         true, "theirs\n"},
        {"deleted", [](const TTempFolder& d) { fs::remove(d.Native("x.pas")); }, false, ""},
        {"appended to",
         [](const TTempFolder& d) {
             std::ofstream out(d.Native("x.pas"), std::ios::binary | std::ios::app);
             out << "TuELED more\n";
         },
         true, "ueled\nTuELED more\n"},
    };
    for (const TCase& c : cases) {
        TTempFolder dir;
        dir.Write("x.pas", "ueled\n");
        const std::string path = dir.Join("x.pas");
        TStringList list;
        list.LoadFromFile(path);
        list.ReplaceAll("ueled", "bgraExLed");
        c.Change(dir);
        try {
            list.SaveToFile(path);
            ADD_FAILURE() << c.What << ": no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message, CreateMessage(path, kChanged)) << c.What;
        }
        EXPECT_EQ(fs::exists(dir.Native("x.pas")), c.Exists) << c.What;
        if (c.Exists) {
            EXPECT_EQ(dir.Read("x.pas"), c.After) << c.What;
        }
        EXPECT_EQ(dir.Entries().size(), c.Exists ? 1u : 0u) << c.What << ": a save left something behind";
    }
}

// A save that has not seen a load of the file is not checked: it writes what it is given.
TEST(SaveOthers, SaveWithoutLoadStillCreatesAndReplaces) {
    TTempFolder dir;
    TStringList list;
    list.SetText("a");
    list.SaveToFile(dir.Join("new.pas"));
    EXPECT_EQ(dir.Read("new.pas"), "a\r\n");
    list.LoadFromFile(dir.Join("new.pas"));
    list.SaveToFile(dir.Join("new.pas"));
    list.SaveToFile(dir.Join("new.pas")); // the second save of one load is not refused
    EXPECT_EQ(dir.Read("new.pas"), "a\r\n");
}

} // namespace

#ifndef _WIN32
namespace {

using namespace std::chrono_literals;

// A hard-linked file that another program changes half-way through its read keeps their bytes.
TEST(SaveOthers, HardLinkedFileChangedWhileRead) {
    TTestVolume vol({"read_marker_at=1000000", "read_pause_ms=500"});
    if (!vol.Mounted) GTEST_SKIP() << vol.Why;
    const std::string old = Lines({"uses ueled; TuELED ", "  x := 1; "}, 2000000);
    struct TCase {
        const char* What;
        std::function<void(const fs::path&)> Change;
        std::string After;
    };
    const TCase cases[] = {
        {"overwritten in place, same size",
         [](const fs::path& file) {
             const int fd = open(file.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(pwrite(fd, "theirs", 6, 0), 6);
             close(fd);
         },
         "theirs" + old.substr(6)},
        {"truncated to 1,000 bytes", [](const fs::path& file) { fs::resize_file(file, 1000); },
         old.substr(0, 1000)},
    };
    for (const TCase& c : cases) {
        vol.Write("x.pas", old);
        fs::create_hard_link(vol.Behind("x.pas"), vol.Behind("y.pas"));
        std::atomic<bool> done{false}, changed{false};
        std::thread other([&] {
            if (!WaitUntil([&] { return done || fs::exists(vol.ReadMarker); }, 10s) || done) return;
            c.Change(vol.Behind("x.pas"));
            changed = fs::exists(vol.ReadMarker); // before the read of the middle was served
        });
        const std::string message = RewriteFailure<EFCreateError>(vol.Join("x.pas"));
        done = true;
        other.join();
        SettleRewrites();
        EXPECT_TRUE(changed) << c.What << ": no change while the middle of the file was being read";
        EXPECT_EQ(message, CreateMessage(vol.Join("x.pas"), kChanged)) << c.What;
        EXPECT_TRUE(vol.Read("x.pas") == c.After) << c.What << ": not what the other program left";
        EXPECT_EQ(vol.Entries(), (std::vector<std::string>{"x.pas", "y.pas"})) << c.What;
        fs::remove(vol.Behind("y.pas"));
    }
}

// Another program's save just before our rename stays; without exchanges an undisturbed save works.
TEST(SaveOthers, OtherSaveJustBeforeOurRename) {
    struct TCase {
        const char* What;
        std::vector<std::string> Options;
        bool Interferes;
        std::string After;
    };
    const TCase cases[] = {
        {"other save in the rename's pause", {"rename_pause_ms=500"}, true, "theirs\n"},
        {"no exchange, nothing in the way", {"no_exchange"}, false, "uses bgraExLed;\r\n"},
    };
    for (const TCase& c : cases) {
        TTestVolume vol(c.Options);
        if (!vol.Mounted) GTEST_SKIP() << vol.Why;
        vol.Write("x.pas", "uses ueled;\n");
        std::atomic<bool> done{false}, saved{false};
        std::thread other([&] {
            if (!c.Interferes || !WaitUntil([&] { return done || fs::exists(vol.RenameMarker); }, 10s) ||
                done)
                return;
            // As sed -i saves: a new file, renamed over the old one.
            vol.Write("other.tmp", "theirs\n");
            fs::rename(vol.Behind("other.tmp"), vol.Behind("x.pas"));
            saved = fs::exists(vol.RenameMarker); // before our rename was done
        });
        const std::string message = RewriteFailure<EFCreateError>(vol.Join("x.pas"));
        done = true;
        other.join();
        SettleRewrites();
        EXPECT_EQ(saved, c.Interferes) << c.What << ": the other save did not come during our rename";
        EXPECT_EQ(message, c.Interferes ? CreateMessage(vol.Join("x.pas"), kChanged) : "no exception")
            << c.What;
        EXPECT_EQ(vol.Read("x.pas"), c.After) << c.What;
        EXPECT_EQ(vol.Entries(), std::vector<std::string>{"x.pas"}) << c.What;
    }
}

} // namespace
#endif

#ifdef _WIN32
namespace {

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
TEST(SaveOthers, NameTakenDuringTheSaveIsRefused) {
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

} // namespace
#endif
