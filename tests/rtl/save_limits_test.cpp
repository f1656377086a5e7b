// Signals and limits: a request to end waits for the save under way; the late closes of replaced
// files all come, and never take the descriptors or the space that a save needs.
#include "saves.h"

#ifndef _WIN32
namespace {

// Saves a file in a child process and sends the child SIGTERM half-way; the child then ends by
// that signal, but only after its save has completed (commit) or been rolled back.
void SaveInterruptedBySignal(const std::string& path, bool commit) {
    TFileStream stream(path, fmCreate);
    const std::string half(20000, 'n');
    stream.WriteBuffer(half.data(), half.size());
    kill(getpid(), SIGTERM);
    stream.WriteBuffer(half.data(), half.size());
    if (commit) stream.Commit();
    // Leaving the scope ends the save: commit, or roll back without Commit.
}

TEST(SaveLimits, EndSignalWaitsForTheSave) {
    for (const bool linked : {false, true}) {
        for (const bool commit : {true, false}) {
            TTempFolder dir;
            dir.Write("x.pas", "old\n");
            if (linked) fs::create_hard_link(dir.Native("x.pas"), dir.Native("y.pas"));
            const std::string path = dir.Join("x.pas");
            EXPECT_EXIT(
                {
                    SaveInterruptedBySignal(path, commit);
                    _exit(0); // not reached: the signal ends the process when the save ends
                },
                ::testing::KilledBySignal(SIGTERM), "")
                << linked << commit;
            EXPECT_TRUE(dir.Read("x.pas") == (commit ? std::string(40000, 'n') : "old\n"))
                << linked << commit;
            EXPECT_EQ(dir.Entries().size(), linked ? 2u : 1u) << linked << commit;
        }
    }
}

// The descriptors of the process that lead to a removed file.
std::vector<std::string> OpenRemovedFiles() {
    std::vector<std::string> removed;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.ends_with(" (deleted)")) removed.push_back(target);
    }
    return removed;
}

// The replaced files' last closes may come after RewriteFile has returned, but none is lost and
// SettleRewrites waits for all: more files than may wait at once, then nothing replaced is open.
TEST(SaveLimits, ReplacedFilesAreLetGoOf) {
    TTempFolder dir;
    SettleRewrites(); // what earlier cases in this process replaced
    const std::vector<std::string> before = OpenRemovedFiles();
    TStringList list;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "u" + std::to_string(i) + ".pas";
        dir.Write(name, "ueled\n");
        RewriteFile(list, dir.Join(name), kUnitPairs);
    }
    SettleRewrites();
    EXPECT_EQ(OpenRemovedFiles(), before);
    EXPECT_EQ(dir.Entries().size(), 200u);
    EXPECT_EQ(dir.Read("u199.pas"), "bgraExLed\r\n");
}

// What the late closes of replaced files hold, descriptors and the old files' space, is never
// what makes a save fail. A process that may open 40 descriptors, and keeps a dozen open as the
// program does, rewrites 300 units; it runs afresh (not a fork of this one, which closes at
// once) so that its closes are handed over.
TEST(SaveLimits, LateClosesNeverTakeWhatASaveNeeds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TTempFolder dir;
            const std::vector<std::string> names = UnitNames(300);
            for (const std::string& name : names)
                dir.Write(name, "ueled\n");
            for (int i = 0; i < 12; ++i)
                open("/dev/null", O_RDONLY);
            struct rlimit limit {};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 40;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
            const std::string failure = RewriteAll(dir, names);
            SettleRewrites();
            fprintf(stderr, "%s\n", failure.c_str());
            _exit(failure.empty() && dir.Read("u299.pas") == "bgraExLed\r\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A volume with 4 MiB free: forty units of 1 MiB are all saved, though each old file's space is
// taken until its late close.
TEST(SaveLimits, LateClosesNeverTakeTheSpaceASaveNeeds) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to mount a small volume";
    TTempFolder dir;
    TMount volume("-t tmpfs -o size=44m zrtest", dir.Path);
    if (!volume.Mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string line = "procedure TForm1.Button1Click(Sender: TObject);\r\n";
    std::string unit;
    while (unit.size() + line.size() <= (1u << 20))
        unit += line;
    const std::vector<std::string> names = UnitNames(40);
    for (const std::string& name : names)
        dir.Write(name, unit);
    const std::string failure = RewriteAll(dir, names);
    SettleRewrites();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(dir.Read("u39.pas"), unit);
}

} // namespace
#endif
