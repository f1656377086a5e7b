/*
 * Checks that RewriteFile applies each replacement pair, case-sensitively, to a file's text and
 * writes it back with every line ended by CRLF. It keeps a UTF-8 mark or a UTF-16 byte order and
 * leaves no extra entry in the folder. The inputs cover small cases, files of several megabytes,
 * hard-linked files, and paths with non-ASCII names, doubled separators or backslashes.
 */
#include "rtl/rewrite.h"
#include "rtl/strutils.h"
#include "rtl/unicode.h"

#include "testfs.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace std::string_literals;

// Matching is case-sensitive, so "TuELED" never contains "ueled", and the two pairs never overlap
// in these inputs.
constexpr TReplacement kUnitPairs[] = {{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}};
constexpr TReplacement kProjectPairs[] = {{"kq_BGRAuecontrols", "kq_BGRAextra"}};

TEST(RewriteFile, Table) {
    struct TCase {
        const char* Name;
        std::span<const TReplacement> Pairs;
        std::string In, Out;
    };
    // Each Out ends with CRLF even when In had no final newline. For example, "ueledueled" becomes
    // "bgraExLedbgraExLed\r\n", and in "Tueled" only the lower-case "ueled" matches, giving
    // "TbgraExLed". In the big-endian case nothing matches, so only a CRLF in big-endian units
    // (\0\r\0\n) is added after the mark.
    const TCase cases[] = {
        {"two pairs in order", kUnitPairs, "uses ueled;\nF: TuELED;",
         "uses bgraExLed;\r\nF: TbgraLedEx;\r\n"},
        {"two in a row", kUnitPairs, "ueledueled", "bgraExLedbgraExLed\r\n"},
        {"other capitals stay", kUnitPairs, "UELED tueled TUELED Tueled",
         "UELED tbgraExLed TUELED TbgraExLed\r\n"},
        {"at the very end", kProjectPairs, "x kq_BGRAuecontrols", "x kq_BGRAextra\r\n"},
        {"nothing to replace", kProjectPairs, "a\nb", "a\r\nb\r\n"},
        {"utf-8 mark kept", kUnitPairs, "\xEF\xBB\xBFueled\n",
         "\xEF\xBB\xBF"
         "bgraExLed\r\n"},
        {"utf-16 le", kUnitPairs, "\xFF\xFEu\0e\0l\0e\0d\0"s,
         "\xFF\xFE"
         "b\0g\0r\0a\0E\0x\0L\0e\0d\0\r\0\n\0"s},
        {"utf-16 be", kProjectPairs, "\xFE\xFF\0k\0q\0_"s, "\xFE\xFF\0k\0q\0_\0\r\0\n"s},
    };
    TTempFolder dir;
    // One list is reused for every case, so a case passes only if RewriteFile replaces the list's
    // earlier contents rather than adding to them.
    TStringList list;
    for (const auto& c : cases) {
        dir.Write("x.pas", c.In);
        RewriteFile(list, dir.Join("x.pas"), c.Pairs);
        EXPECT_EQ(dir.Read("x.pas"), c.Out) << c.Name;
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"x.pas"}) << "a save left something behind";
}

// Files larger than what is read at once, cut between chunks anywhere: plain, UTF-16 in both
// byte orders with characters of every length, and a hard-linked file written in place.
TEST(RewriteFile, LargeFiles) {
    std::string text;
    // The text grows past 3 MiB plus 7 bytes, so it spans several reads, and a match can fall
    // across a chunk boundary.
    for (int i = 0; text.size() < (3u << 20) + 7; ++i)
        text += i % 3 ? "uses ueled; // \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\r\n" : "TuELED ueledTuELED\r\n";
    // The expected text applies the same two pairs in the same order with plain string
    // replacement.
    const std::string want =
        StringReplaceAll(StringReplaceAll(text, "ueled", "bgraExLed"), "TuELED", "TbgraLedEx");
    const auto utf16 = [](const std::string& utf8, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        // Each UTF-16 unit is written as two bytes in the chosen order, after the matching
        // byte-order mark, so characters outside the basic plane become two units.
        for (const char16_t u : Utf8ToUtf16(utf8))
            out +=
                big ? std::string{char(u >> 8), char(u & 0xFF)} : std::string{char(u & 0xFF), char(u >> 8)};
        return out;
    };
    struct TCase {
        const char* Name;
        std::string In, Out;
        bool Linked;
    };
    const TCase cases[] = {
        {"plain, shifted by a byte", "x" + text, "x" + want, false},
        {"plain, LF only", StringReplaceAll(text, "\r\n", "\n"), want, false},
        {"utf-16 le", utf16(text, false), utf16(want, false), false},
        {"utf-16 be, shifted by a unit", utf16("x" + text, true), utf16("x" + want, true), false},
        {"hard-linked", text, want, true},
    };
    for (const auto& c : cases) {
        TTempFolder dir;
        dir.Write("x.pas", c.In);
        if (c.Linked) fs::create_hard_link(dir.Native("x.pas"), dir.Native("y.pas"));
        TStringList list;
        RewriteFile(list, dir.Join("x.pas"), kUnitPairs);
        // EXPECT_TRUE on == keeps gtest from printing megabytes of text when the comparison fails.
        EXPECT_TRUE(dir.Read("x.pas") == c.Out) << c.Name;
        if (c.Linked) {
            // The second name must show the new bytes too. That holds only if the shared file was
            // written in place, not swapped for a new one.
            EXPECT_TRUE(dir.Read("y.pas") == c.Out) << c.Name;
        }
        EXPECT_EQ(dir.Entries().size(), c.Linked ? 2u : 1u) << c.Name << ": a save left something behind";
    }
}

TEST(RewriteFile, NonAsciiPath) {
    TTempFolder dir;
    const std::string name = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE6\x97\xA5.pas";
    dir.Write(name, "ueled");
    TStringList list;
    RewriteFile(list, dir.Join(name), kUnitPairs);
    EXPECT_EQ(dir.Read(name), "bgraExLed\r\n");
}

// The system's separator doubled counts as one (on Windows a slash separates folders too).
TEST(RewriteFile, DoubledSeparators) {
    TTempFolder dir;
    fs::create_directory(dir.Native("sub"));
    dir.Write("sub/x.pas", "ueled");
    TStringList list;
    // The path is built with the platform's own separator doubled between "sub" and "x.pas".
    RewriteFile(list, dir.Join("sub") + kPathDelim + kPathDelim + "x.pas", kUnitPairs);
    EXPECT_EQ(dir.Read("sub/x.pas"), "bgraExLed\r\n");
}

// On Linux a backslash is part of a name: "w\b" is one folder, never "w" and "b".
TEST(RewriteFile, BackslashIsPartOfALinuxName) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows name cannot hold a backslash";
#else
    TTempFolder dir;
    fs::create_directories(dir.Native("w\\b"));
    fs::create_directories(dir.Native("w/b"));
    dir.Write("w\\b/f.pas", "ueled");
    dir.Write("w/b/f.pas", "ueled");
    dir.Write("x\\y.pas", "ueled");
    TStringList list;
    RewriteFile(list, dir.Join("w\\b/f.pas"), kUnitPairs);
    RewriteFile(list, dir.Join("x\\y.pas"), kUnitPairs);
    EXPECT_EQ(dir.Read("w\\b/f.pas"), "bgraExLed\r\n");
    EXPECT_EQ(dir.Read("x\\y.pas"), "bgraExLed\r\n");
    EXPECT_EQ(dir.Read("w/b/f.pas"), "ueled") << "a folder that was never named";
    // A backslash names a single entry at the top level, and the real "w/b" folder is the only
    // child of "w" that gets written.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"w", "w\\b", "x\\y.pas"}));
#endif
}

} // namespace
