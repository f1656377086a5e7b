/*
 * Tests TStringList's load, save and text handling. LoadFromFile reads a file whole, takes its
 * encoding and byte-order mark, and splits it into lines; SaveToFile writes the lines back in that
 * encoding with CR LF after each. Text joins the lines the same way, SetText splits text into
 * lines without touching the encoding, and Strings gives one line, throwing EStringListError past
 * the end. A failed load leaves the list as it was, while each successful load sets the encoding
 * and mark from that file alone.
 */
#include "rtl/stringlist.h"

#include "failures.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Load, then save unchanged: the byte contract of one rewrite without replacements.
TEST(TStringList, LoadThenSaveTable) {
    struct TCase {
        const char* Name;
        std::string In, Out;
        TTextEncoding Encoding;
        bool Mark;
    };
    const auto P = TTextEncoding::Plain, U8 = TTextEncoding::Utf8Bom, LE = TTextEncoding::Utf16LE,
               BE = TTextEncoding::Utf16BE;
    // Rules the table fixes: an empty or mark-only file stays as it is with no line end added, and
    // two bytes of the UTF-8 mark count as plain text. CR, LF and CR LF each end one line, so LF
    // CR and CR CR LF are two ends, and a last line without an end gets CR LF. Bytes that are not
    // UTF-8 are kept. In UTF-16 a trailing odd byte is dropped and an unpaired surrogate becomes
    // U+FFFD.
    const TCase cases[] = {
        {"empty", "", "", P, false},
        {"utf-8 mark only", "\xEF\xBB\xBF", "\xEF\xBB\xBF", U8, true},
        {"utf-16 le mark only", "\xFF\xFE", "\xFF\xFE", LE, true},
        {"utf-16 be mark only", "\xFE\xFF", "\xFE\xFF", BE, true},
        {"short of a mark", "\xEF\xBB", "\xEF\xBB\r\n", P, false},
        {"one byte", "x", "x\r\n", P, false},
        {"mixed line ends", "a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd\r\n", P, false},
        {"lf cr is two ends", "a\n\rb", "a\r\n\r\nb\r\n", P, false},
        {"cr cr lf is two ends", "a\r\r\nb", "a\r\n\r\nb\r\n", P, false},
        {"three lf", "\n\n\n", "\r\n\r\n\r\n", P, false},
        {"lone cr", "\r", "\r\n", P, false},
        {"already cr lf", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n", P, false},
        {"nul and non-utf-8 bytes", "\0\xE9\xFF\x80z\0"s, "\0\xE9\xFF\x80z\0\r\n"s, P, false},
        {"utf-8 mark, bytes kept", "\xEF\xBB\xBF\xE9\nx", "\xEF\xBB\xBF\xE9\r\nx\r\n", U8, true},
        {"utf-16 le",
         "\xFF\xFE"
         "a\0\n\0\xE9\0"s,
         "\xFF\xFE"
         "a\0\r\0\n\0\xE9\0\r\0\n\0"s,
         LE, true},
        {"utf-16 be",
         "\xFE\xFF"
         "\0a\0\r\0b"s,
         "\xFE\xFF"
         "\0a\0\r\0\n\0b\0\r\0\n"s,
         BE, true},
        {"utf-16 le odd length",
         "\xFF\xFE"
         "a\0b"s,
         "\xFF\xFE"
         "a\0\r\0\n\0"s,
         LE, true},
        {"utf-16 be odd length",
         "\xFE\xFF"
         "\0a\0"s,
         "\xFE\xFF"
         "\0a\0\r\0\n"s,
         BE, true},
        {"utf-16 le surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xFF\xFE\x3D\xD8\x00\xDE\r\0\n\0"s, LE,
         true},
        {"utf-16 le unpaired high", "\xFF\xFE\x3D\xD8x\0"s, "\xFF\xFE\xFD\xFFx\0\r\0\n\0"s, LE, true},
        {"utf-16 be unpaired low", "\xFE\xFF\xDE\x00"s, "\xFE\xFF\xFF\xFD\0\r\0\n"s, BE, true},
        {"utf-16 le nul unit", "\xFF\xFE\0\0"s, "\xFF\xFE\0\0\r\0\n\0"s, LE, true},
    };
    TTempFolder dir;
    TStringList list;
    // One list is reused across all cases, so each case also shows a load replacing whatever the
    // case before left.
    for (const auto& c : cases) {
        dir.Write("f.pas", c.In);
        list.LoadFromFile(dir.Join("f.pas"));
        EXPECT_EQ(list.Encoding(), c.Encoding) << c.Name;
        EXPECT_EQ(list.WriteBOM(), c.Mark) << c.Name;
        list.SaveToFile(dir.Join("f.pas"));
        EXPECT_EQ(dir.Read("f.pas"), c.Out) << c.Name;
    }
}

// Sizes around the boundaries of reads that double from 1 KiB, and of the 256 KiB chunks the
// file is read in.
TEST(TStringList, ReadsWholeFileAcrossChunkBoundaries) {
    TTempFolder dir;
    TStringList list;
    // 1024, 3072 and 7168 are the running totals of reads of 1, 2 and 4 KiB, and 262144 and 524288
    // are one and two 256 KiB chunks; the first three boundaries are also tried one byte either
    // side.
    for (size_t size : {1023u, 1024u, 1025u, 3071u, 3072u, 3073u, 7168u, 100000u, 262143u, 262144u, 262145u, 524288u}) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes.push_back(i % 61 == 60 ? '\n' : char('a' + i % 26));
        if (bytes.back() != '\n') bytes.back() = '\n';
        dir.Write("big.pas", bytes);
        list.LoadFromFile(dir.Join("big.pas"));
        std::string expected;
        for (char c : bytes)
            c == '\n' ? expected += "\r\n" : expected += c;
        EXPECT_EQ(list.Text(), expected) << size;
    }
}

// UTF-16 text of surrogate pairs only, larger than a read or a written piece: wherever a chunk
// ends, it ends between the two units of a pair (or, shifted by one unit, between two pairs).
// Loaded and saved through the list and rewritten in one go, the file comes back byte for byte
// with a line end added.
TEST(TStringList, Utf16SurrogatePairsAcrossChunkEdges) {
    for (const bool big : {false, true}) {
        for (const bool shifted : {false, true}) {
            const auto unit = [&](char16_t u) {
                return big ? std::string{char(u >> 8), char(u & 0xFF)}
                           : std::string{char(u & 0xFF), char(u >> 8)};
            };
            std::string body = shifted ? unit(u'x') : "";
            const std::string pair = unit(0xD83D) + unit(0xDE00); // U+1F600
            // The body grows by 4-byte pairs until it reaches 2.5 MiB: unshifted it is exactly
            // 2621440 bytes, while shifted it starts with the 2-byte x and ends at 2621442, moving
            // every pair by one unit.
            while (body.size() < (5u << 20) / 2)
                body += pair;
            const std::string file = (big ? "\xFE\xFF" : "\xFF\xFE") + body;
            const std::string saved = file + unit(u'\r') + unit(u'\n');
            const std::string what = std::string(big ? "be" : "le") + (shifted ? ", shifted" : "");

            TTempFolder dir;
            dir.Write("a.pas", file);
            TStringList list;
            list.LoadFromFile(dir.Join("a.pas"));
            EXPECT_EQ(list.Count(), 1u) << what;
            // Each pair becomes 4 bytes of UTF-8 and the x one byte: 655360 pairs give 2621440
            // bytes, or 2621441 when shifted.
            EXPECT_EQ(list.Strings(0).size(), (body.size() / 4) * 4 + (shifted ? 1 : 0)) << what;
            list.SaveToFile(dir.Join("b.pas"));
            EXPECT_TRUE(dir.Read("b.pas") == saved) << what;
            // No replacement pair occurs in this text, so the rewrite must give the same bytes as
            // the plain save.
            RewriteFile(list, dir.Join("a.pas"), kUnitPairs);
            EXPECT_TRUE(dir.Read("a.pas") == saved) << what;
        }
    }
}

TEST(TStringList, SetTextSplitsAndTextJoins) {
    TStringList list;
    // LF CR and CR CR LF each make two ends, giving the empty second and fourth lines.
    list.SetText("a\n\rb\r\r\nc");
    ASSERT_EQ(list.Count(), 5u);
    const char* lines[] = {"a", "", "b", "", "c"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(list.Strings(i), lines[i]);
    EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n\r\nc\r\n");
    EXPECT_THROW(list.Strings(5), EStringListError);

    // Empty text gives no lines and an empty Text, while a lone LF gives one empty line whose Text
    // is CR LF.
    list.SetText("");
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Text(), "");
    list.SetText("\n");
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Strings(0), "");
    EXPECT_EQ(list.Text(), "\r\n");
}

TEST(TStringList, SetTextKeepsEncodingAndMark) {
    TTempFolder dir;
    dir.Write("u.pas", "\xFE\xFF\0a"s);
    TStringList list;
    list.LoadFromFile(dir.Join("u.pas"));
    // The UTF-8 text is saved as UTF-16 BE with its mark, since SetText kept the encoding from the
    // load; é becomes the unit 00 E9.
    list.SetText("b\xC3\xA9");
    EXPECT_EQ(list.Encoding(), TTextEncoding::Utf16BE);
    EXPECT_TRUE(list.WriteBOM());
    list.SaveToFile(dir.Join("u.pas"));
    EXPECT_EQ(dir.Read("u.pas"), "\xFE\xFF\0b\0\xE9\0\r\0\n"s);
}

// Each load sets the encoding and the mark flag from that file alone.
TEST(TStringList, EncodingComesFromEachLoad) {
    TTempFolder dir;
    dir.Write("a.pas", "\xEF\xBB\xBFone");
    dir.Write("b.pas", "two");
    dir.Write("c.pas", "\xFF\xFEt\0"s);
    TStringList list;
    list.LoadFromFile(dir.Join("a.pas"));
    // Loading the plain b.pas after the marked a.pas clears the mark, so the save of b.pas carries
    // none.
    list.LoadFromFile(dir.Join("b.pas"));
    list.SaveToFile(dir.Join("b.pas"));
    EXPECT_EQ(dir.Read("b.pas"), "two\r\n");
    list.LoadFromFile(dir.Join("c.pas"));
    list.SaveToFile(dir.Join("c.pas"));
    EXPECT_EQ(dir.Read("c.pas"), "\xFF\xFEt\0\r\0\n\0"s);
}

TEST(TStringList, SaveCreatesAMissingFile) {
    TTempFolder dir;
    TStringList list;
    list.SetText("new\nfile");
    // The folder is left holding only the new file.
    list.SaveToFile(dir.Join("made.pas"));
    EXPECT_EQ(dir.Read("made.pas"), "new\r\nfile\r\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"made.pas"});
}

TEST(TStringList, FailedLoadLeavesListAsItWas) {
    TTempFolder dir;
    dir.Write("a.pas", "\xEF\xBB\xBFkept");
    TStringList list;
    list.LoadFromFile(dir.Join("a.pas"));
    // The missing file throws before anything changes: the text, encoding and mark are still those
    // of a.pas.
    EXPECT_THROW(list.LoadFromFile(dir.Join("missing.pas")), EFOpenError);
    EXPECT_EQ(list.Text(), "kept\r\n");
    EXPECT_EQ(list.Encoding(), TTextEncoding::Utf8Bom);
    EXPECT_TRUE(list.WriteBOM());
}

} // namespace
