// Saves in a hostile world: size limits, signals, other programs, links, access lists, long
// names and folders that may not be written. Each case looks at the bytes and the entries that
// a save leaves.
#include "failures.h"
#include "rtl/os.h"
#include "rtl/rewrite.h"
#include "rtl/streams.h"

#include <gtest/gtest.h>

#include <functional>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

const std::string kChanged = "The file was changed by another program after it was read";
const std::string kOutside = "The link leads outside the folder";
const std::string kCopiedUp = "The file has other names in a lower layer of an overlay mount, and the system gave "
                              "this name a copy of its own when it was opened for writing";

std::string Repeated(const std::string& line, int count) {
    std::string text;
    while (count-- > 0)
        text += line;
    return text;
}

// Another program changes the file after the tool has loaded it: the save is refused, and
// what the other program left stays as it left it.
TEST(SaveSafety, OtherProgramBetweenLoadAndSave) {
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
TEST(SaveSafety, SaveWithoutLoadStillCreatesAndReplaces) {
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

// A name as long as the system allows still gets a complete replacement beside it.
TEST(SaveSafety, LongestNameIsReplacedWhole) {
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

// A hard-linked file is written in place; until its new bytes are safe, a copy of the old ones
// waits beside it, and both names show the new content afterwards.
TEST(SaveSafety, HardLinkedFileKeepsACopyWhileWritten) {
    TTempFolder dir;
    dir.Write("x.pas", "old\n");
    fs::create_hard_link(dir.Native("x.pas"), dir.Native("y.pas"));
    {
        TFileStream stream(dir.Join("x.pas"), fmCreate);
        const auto entries = dir.Entries();
        ASSERT_EQ(entries.size(), 3u);
        const std::string copy = entries[0]; // hidden names sort first
        EXPECT_EQ(copy.front(), '.');
#ifdef _WIN32
        // Held by the save for itself alone, the copy cannot be read meanwhile; its size shows it.
        EXPECT_EQ(SizeOf(dir.Native(copy)), 4u);
#else
        EXPECT_EQ(dir.Read(copy), "old\n");
#endif
        stream.WriteBuffer("new\r\n", 5);
        stream.Commit();
    }
    EXPECT_EQ(dir.Read("x.pas"), "new\r\n");
    EXPECT_EQ(dir.Read("y.pas"), "new\r\n");
    EXPECT_EQ(LinkCount(dir.Native("x.pas")), 2u);
    EXPECT_EQ(dir.Entries().size(), 2u);
}

// A link is followed to a file inside its folder (it stays a link, and its target is
// rewritten), never out of it.
TEST(SaveSafety, LinksStayInsideTheFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "the standard library makes no links on Windows; Win32Save makes its own and tries them";
#endif
    TTempFolder dir, elsewhere;
    elsewhere.Write("profile", "ueled\n");
    dir.Write("real.pas", "ueled\n");
    fs::create_directory(dir.Native("sub"));
    dir.Write("sub/deep.pas", "ueled\n");
    std::error_code ec;
    fs::create_symlink(elsewhere.Native("profile"), dir.Native("evil.pas"), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    fs::create_symlink("real.pas", dir.Native("good.pas"));
    fs::create_symlink(U8Path("sub") / "deep.pas", dir.Native("deep.pas"));
    fs::create_symlink(U8Path("..") / elsewhere.Root.filename() / "profile", dir.Native("sneaky.pas"));

    for (const char* name : {"evil.pas", "sneaky.pas"}) {
        const std::string path = dir.Join(name);
        EXPECT_EQ(RewriteFailure<EFOpenError>(path), OpenMessage(path, kOutside)) << name;
    }
    // A link to the folder itself leads nowhere outside: it is a folder like any other.
    fs::create_symlink(".", dir.Native("self.pas"));
    EXPECT_EQ(RewriteFailure<EFOpenError>(dir.Join("self.pas")), OpenMessage(dir.Join("self.pas"), kFolder));
    EXPECT_EQ(elsewhere.Read("profile"), "ueled\n");

    TStringList list;
    for (const char* name : {"good.pas", "deep.pas"})
        RewriteFile(list, dir.Join(name), kUnitPairs);
    EXPECT_TRUE(fs::is_symlink(dir.Native("good.pas")));
    EXPECT_TRUE(fs::is_symlink(dir.Native("deep.pas")));
    EXPECT_EQ(dir.Read("real.pas"), "bgraExLed\r\n");
    EXPECT_EQ(dir.Read("sub/deep.pas"), "bgraExLed\r\n");
}

#ifndef _WIN32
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

TEST(SaveSafety, EndSignalWaitsForTheSave) {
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

bool HasAccessList(const fs::path& file) {
    return getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

// A folder whose default access list grants another user access: the saved file gets none of
// it, and a file with an access list of its own keeps exactly that list.
TEST(SaveSafety, AccessStaysAsItWas) {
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

// A folder that the user may not write: no replacement can be made beside the file, so the
// save is refused, also though the file itself is writable.
TEST(SaveSafety, FolderThatMayNotBeWrittenRefusesTheSave) {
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
TEST(SaveSafety, ReplacedFilesAreLetGoOf) {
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
TEST(SaveSafety, VolumeWithoutOwnersOrAccessLists) {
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
#endif

} // namespace

#ifndef _WIN32
namespace {

// Runs a shell command quietly, with the system folders on the path; its exit code.
int Quietly(const std::string& command) {
    return std::system(("export PATH=$PATH:/usr/sbin:/sbin; " + command + " >/dev/null 2>&1").c_str());
}

// Rewrites every unit named, and gives the first failure's message, or "" when all were saved.
std::string RewriteAll(const TTempFolder& dir, const std::vector<std::string>& names) {
    TStringList list;
    try {
        for (const std::string& name : names)
            RewriteFile(list, dir.Join(name), kUnitPairs);
    } catch (const Exception& e) {
        return e.Message;
    }
    return "";
}

// A file system mounted on a folder for one test, unmounted when it ends.
class TMount {
  public:
    TMount(const std::string& options, const std::string& folder) : FFolder(folder) {
        Mounted = Quietly("mount " + options + " '" + folder + "'") == 0;
    }
    ~TMount() {
        if (Mounted) Quietly("umount '" + FFolder + "'");
    }
    bool Mounted;

  private:
    std::string FFolder;
};

std::vector<std::string> UnitNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("u" + std::to_string(i) + ".pas");
    return names;
}

// What the late closes of replaced files hold, descriptors and the old files' space, is never
// what makes a save fail. A process that may open 40 descriptors, and keeps a dozen open as the
// program does, rewrites 300 units; it runs afresh (not a fork of this one, which closes at
// once) so that its closes are handed over.
TEST(SaveSafety, LateClosesNeverTakeWhatASaveNeeds) {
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
TEST(SaveSafety, LateClosesNeverTakeTheSpaceASaveNeeds) {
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

// The user may write a file whose owner or group a replacement cannot have (a file of their own
// in a group they are not in, another user's file open to all, the same with two names): it is
// written in place, and keeps its owner, group, mode and names.
TEST(SaveSafety, FileWhoseOwnerTheUserCannotGiveIsWrittenInPlace) {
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

// A folder marked append-only lets files be made in it but not removed: a save is refused
// before anything is made there, for a file with one name and for one with two.
TEST(SaveSafety, AppendOnlyFolderRefusesTheSaveAndKeepsNothing) {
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

// Set-user-ID and set-group-ID bits and the file capability attribute, which a write takes
// away, are what they were once the file is saved, replaced or written in place.
TEST(SaveSafety, PrivilegeBitsAndCapabilityAreKept) {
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

// A hard-linked file in a lower layer of an overlay mount is copied up by the system when opened
// for writing, parting this name from the others: the save says so and writes nothing.
TEST(SaveSafety, OverlayCopyUpOfAHardLinkedFileIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to mount an overlay";
    TTempFolder dir;
    for (const char* sub : {"lower", "upper", "work", "merged"})
        fs::create_directory(dir.Native(sub));
    dir.Write("lower/x.pas", "ueled\n");
    fs::create_hard_link(dir.Native("lower/x.pas"), dir.Native("lower/y.pas"));
    TMount overlay("-t overlay zrtest -o lowerdir='" + dir.Join("lower") + "',upperdir='" + dir.Join("upper") +
                       "',workdir='" + dir.Join("work") + "'",
                   dir.Join("merged"));
    if (!overlay.Mounted) GTEST_SKIP() << "no overlay can be mounted here";
    const std::string path = dir.Join("merged/x.pas");
    EXPECT_EQ(RewriteFailure<EFCreateError>(path), CreateMessage(path, kCopiedUp));
    SettleRewrites();
    EXPECT_EQ(dir.Read("merged/x.pas"), "ueled\n");
    EXPECT_EQ(dir.Read("merged/y.pas"), "ueled\n");
}

} // namespace
#endif
