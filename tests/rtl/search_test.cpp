/*
 * Checks the folder search. FindFirstEntry opens a search on a folder-and-pattern path and fills a
 * TRawbyteSearchRec, FindNextEntry moves it on, and CloseSearch ends it; the start and the step
 * return 0 on success. The tests fix which names a pattern matches and how separators and
 * backslashes in the path are read. They also check that a failed start leaves nothing open, that
 * the end of a listing stays ended until the search is closed, and that rewriting files during a
 * listing brings no name twice.
 */
#include "rtl/search.h"

#include "rtl/rewrite.h"
#include "testfs.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Every name a search gives, in the order it gives them; the search is closed afterwards.
std::vector<std::string> Names(const std::string& path, std::int32_t attr = faAnyFile) {
    std::vector<std::string> names;
    TRawbyteSearchRec rec;
    // Only a successful start opens the search, so only this branch closes it; the IsOpen check
    // below covers both ways.
    if (FindFirstEntry(path, attr, rec) == 0) {
        do
            names.push_back(rec.Name);
        while (FindNextEntry(rec) == 0);
        CloseSearch(rec);
    }
    EXPECT_FALSE(rec.IsOpen());
    // Sorting makes the result independent of the order the file system lists entries in, so
    // callers compare against sorted lists.
    std::sort(names.begin(), names.end());
    return names;
}

using TNames = std::vector<std::string>;

TNames Sorted(TNames names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderSearch, NothingToList) {
    TTempFolder dir;
    dir.Write("a.txt", "");
    // The first path names a folder that is not there, the second a folder with no match for the
    // pattern; both must fail alike.
    for (const std::string& path : {dir.Join("missing") + kPathDelim + "*.pas", dir.Join("*.pas")}) {
        TRawbyteSearchRec rec;
        // Set beforehand so the test sees that a failed start clears the name instead of leaving
        // stale text.
        rec.Name = "left over";
        EXPECT_NE(FindFirstEntry(path, faAnyFile, rec), 0) << path;
        EXPECT_FALSE(rec.IsOpen());
        EXPECT_EQ(rec.Name, "");
        CloseSearch(rec); // harmless with nothing open
    }
}

TEST(FolderSearch, WhichEntriesCome) {
    TTempFolder dir;
    const std::string nonAscii = "Gr\xC3\xBC\xC3\x9F"
                                 "e\xE6\x97\xA5.pas";
    for (const std::string& name : TNames{"a.pas", "X.PAS", "b.Pas", ".dot.pas", nonAscii, "c.txt",
                                          "d.pas.txt", "pas", "e.zrpr", "f.zrprx", "g.zr"})
        dir.Write(name, "x");
    fs::create_directory(dir.Native("old.pas"));
    fs::create_directory(dir.Native("sub"));
    dir.Write("sub/deep.pas", "x");

    // Matching ignores case (X.PAS, b.Pas) and takes dot names and directories. It leaves out
    // d.pas.txt, the bare name pas, and deep.pas, which lies in sub, because the search does not
    // go into subfolders.
    EXPECT_EQ(Names(dir.Join("*.pas")), Sorted({".dot.pas", "X.PAS", "a.pas", "b.Pas", nonAscii, "old.pas"}));
    // An extension longer than the pattern's, as in f.zrprx, does not match.
    EXPECT_EQ(Names(dir.Join("*.zrpr")), TNames{"e.zrpr"});
    // Without the directory bit in the mask, directories are left out.
    const TNames plain = Names(dir.Join("*.pas"), 0);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "old.pas"), 0);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "a.pas"), 1);
}

TEST(FolderSearch, TrailingAndDoubledSeparators) {
    TTempFolder dir;
    dir.Write("a.pas", "x");
    // Both paths carry extra separators before the pattern; each must still list the folder's one
    // file.
    EXPECT_EQ(Names(dir.Join("") + kPathDelim + "*.pas"), TNames{"a.pas"});
    EXPECT_EQ(Names(dir.Path + "/" + kPathDelim + "*.pas"), TNames{"a.pas"});
}

TEST(FolderSearch, EmptyFolderTextSearchesTheRoot) {
    // The separator and * alone name the root folder; an entry such as usr or Windows shows that
    // it was listed.
    const TNames names = Names(kPathDelim + std::string("*"));
    bool found = false;
    for (const auto& n : names)
        found |= n == "usr" || n == "Windows" || n == "windows";
    EXPECT_TRUE(found) << names.size() << " entries";
}

TEST(FolderSearch, EndOfListingStaysEnded) {
    TTempFolder dir;
    dir.Write("a.pas", "x");
    TRawbyteSearchRec rec;
    ASSERT_EQ(FindFirstEntry(dir.Join("*.pas"), faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, "a.pas");
    EXPECT_EQ(rec.Attr & faDirectory, 0);
    // Past the last entry every further call fails again, yet the search stays open until
    // CloseSearch, and a second close does no harm.
    EXPECT_NE(FindNextEntry(rec), 0);
    EXPECT_NE(FindNextEntry(rec), 0);
    EXPECT_TRUE(rec.IsOpen());
    CloseSearch(rec);
    CloseSearch(rec);
    EXPECT_FALSE(rec.IsOpen());
}

// The job rewrites each entry while the search is open; no entry may come twice.
TEST(FolderSearch, RewritingBringsNoEntryTwice) {
    TTempFolder dir;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        dir.Write("u" + std::to_string(i) + ".pas", "ueled\n");
    constexpr TReplacement pairs[] = {{"ueled", "bgraExLed"}};
    std::map<std::string, int> seen;
    TStringList list;
    TRawbyteSearchRec rec;
    ASSERT_EQ(FindFirstEntry(dir.Join("*.pas"), faAnyFile, rec), 0);
    do {
        ++seen[rec.Name];
        // Each rewrite puts a replacement under the entry's name while the listing is open;
        // counting every name catches one that comes back.
        RewriteFile(list, dir.Join(rec.Name), pairs);
    } while (FindNextEntry(rec) == 0);
    CloseSearch(rec);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kFiles));
    for (const auto& [name, count] : seen)
        EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(dir.Read("u7.pas"), "bgraExLed\r\n");
}

// On Linux a backslash is an ordinary character: such a name comes like any other, and a folder
// whose name holds one is searched itself, not the path that a backslash separator would give.
TEST(FolderSearch, NameWithBackslashComesOnLinux) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows name cannot hold a backslash";
#else
    TTempFolder dir;
    dir.Write("a\\b.pas", "x");
    dir.Write("c.pas", "x");
    EXPECT_EQ(Names(dir.Join("*.pas")), (TNames{"a\\b.pas", "c.pas"}));
    fs::create_directories(dir.Native("w\\b"));
    fs::create_directories(dir.Native("w/b"));
    dir.Write("w\\b/in-w-backslash-b.pas", "x");
    dir.Write("w/b/in-w-slash-b.pas", "x");
    // w\b here is one folder name, so only the file inside it comes, not the one in w/b.
    EXPECT_EQ(Names(dir.Join("w\\b/*.pas")), TNames{"in-w-backslash-b.pas"});
    EXPECT_EQ(Names(dir.Join("w\\*.pas")), TNames{}) << "\"w\\*.pas\" is a pattern in the folder";
    EXPECT_EQ(Names(dir.Join("w\\b*")), TNames{"w\\b"});
#endif
}

} // namespace
