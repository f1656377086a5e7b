// A file with several hard links stays one file, written in place after a copy of its old bytes;
// a symbolic link stays a link and is followed only inside its folder; an overlay's copy-up of a
// hard-linked file is named.
#include "saves.h"

namespace {

TEST(SaveLinks, HardLinkedFileStaysOneFile) {
    TTempFolder dir;
    dir.Write("a.pas", "ueled");
    std::error_code ec;
    fs::create_hard_link(dir.Native("a.pas"), dir.Native("b.pas"), ec);
    if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
    TStringList list;
    RewriteFile(list, dir.Join("a.pas"), kUnitPairs);
    EXPECT_EQ(dir.Read("a.pas"), "bgraExLed\r\n");
    EXPECT_EQ(dir.Read("b.pas"), "bgraExLed\r\n");
    dir.Write("b.pas", "still one file");
    EXPECT_EQ(dir.Read("a.pas"), "still one file");
}

// A hard-linked file is written in place; until its new bytes are safe, a copy of the old ones
// waits beside it, and both names show the new content afterwards.
TEST(SaveLinks, HardLinkedFileKeepsACopyWhileWritten) {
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
TEST(SaveLinks, LinksStayInsideTheFolder) {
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

TEST(SaveLinks, SymbolicLinkStaysALink) {
#ifdef _WIN32
    GTEST_SKIP() << "making symbolic links needs a privilege on Windows";
#else
    TTempFolder dir;
    fs::create_directory(dir.Native("real"));
    dir.Write("real/target.txt", "ueled");
    fs::create_symlink("real/target.txt", dir.Native("link.pas"));
    TStringList list;
    RewriteFile(list, dir.Join("link.pas"), kUnitPairs);
    EXPECT_TRUE(fs::is_symlink(dir.Native("link.pas")));
    EXPECT_EQ(fs::read_symlink(dir.Native("link.pas")), "real/target.txt");
    EXPECT_EQ(dir.Read("real/target.txt"), "bgraExLed\r\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link.pas", "real"}));
#endif
}

} // namespace

#ifndef _WIN32
namespace {

// A hard-linked file in a lower layer of an overlay mount is copied up by the system when opened
// for writing, parting this name from the others: the save says so and writes nothing.
TEST(SaveLinks, OverlayCopyUpOfAHardLinkedFileIsNamed) {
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

#ifdef _WIN32
namespace {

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
TEST(SaveLinks, LinksAreFollowedOnlyInsideTheFolder) {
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
