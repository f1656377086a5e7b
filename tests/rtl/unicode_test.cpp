#include "rtl/unicode.h"

#include "rtl/textbuffer.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(Utf8ToUtf16, Table) {
    struct TCase {
        std::string In;
        std::u16string Out;
    };
    const TCase cases[] = {
        {"", u""},
        {"abc"s, u"abc"},
        {"a\0b"s, u"a\0b"s},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // Ill-formed input: one U+FFFD per maximal subpart.
        {"\x80", u"\uFFFD"},
        {"\xE9x", u"\uFFFDx"},
        {"\xC0\x80", u"\uFFFD\uFFFD"},                     // overlong
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE2\x82", u"\uFFFD"},                           // truncated at the end
        {"\xE2\x82x", u"\uFFFDx"},                         // truncated before ASCII
        {"\xF0\x9F\x98\r\n", u"\uFFFD\r\n"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.In), c.Out) << c.In;
}

TEST(Utf16ToUtf8, Table) {
    struct TCase {
        std::u16string In;
        std::string Out;
    };
    const TCase cases[] = {
        {u"", ""},
        {u"a\0b"s, "a\0b"s},
        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"}, // lone high surrogate
        {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"}, // lone low surrogate
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"}, // reversed pair
        {std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.In), c.Out);
}

TEST(Unicode, ValidTextRoundTrips) {
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC \xF0\x9F\x98\x80 \0end"s;
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
}

TEST(Unicode, AppendFormsKeepWhatOutHeld) {
    std::u16string u16 = u"ab";
    AppendUtf8AsUtf16(u16, "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(u16, u"ab\u00E9\U0001F600");
    std::string utf8 = "ab";
    AppendUtf16AsUtf8(utf8, u"\u00E9\U0001F600");
    EXPECT_EQ(utf8, "ab\xC3\xA9\xF0\x9F\x98\x80");
}

// UTF-16 units as bytes in the given order.
std::string Bytes(std::u16string_view units, bool bigEndian) {
    std::string out;
    for (const char16_t u : units) {
        out.push_back(static_cast<char>(bigEndian ? u >> 8 : u & 0xFF));
        out.push_back(static_cast<char>(bigEndian ? u & 0xFF : u >> 8));
    }
    return out;
}

const std::u16string kHigh(1, char16_t(0xD83D)), kLow(1, char16_t(0xDE00));

using TStreamConvert = std::size_t (*)(std::string_view, bool, bool, TTextBuffer&);

// The input converted whole and cut in two at every place: the first piece leaves at most three
// bytes, and with them the second one gives what is wanted.
void ExpectCutAnywhere(TStreamConvert convert, std::string_view in, bool big, std::string_view want) {
    TTextBuffer whole;
    EXPECT_EQ(convert(in, big, true, whole), in.size());
    EXPECT_EQ(whole.View(), want) << big;
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        TTextBuffer out;
        const size_t taken = convert(in.substr(0, cut), big, false, out);
        ASSERT_TRUE(taken <= cut && cut <= taken + 3) << big << " cut at " << cut << " took " << taken;
        EXPECT_EQ(convert(in.substr(taken), big, true, out), in.size() - taken);
        ASSERT_EQ(out.View(), want) << big << " cut at " << cut;
    }
}

// Runs long enough for the wide paths and others broken by a wide character, surrogate pairs
// and unpaired surrogates, whole and in two pieces; what waits for the second piece is an odd
// byte and a high surrogate at most.
TEST(DecodeUtf16, InPiecesMatchesWhole) {
    const std::u16string units = u"0123456789abcdef\u00E9abcdefg\u20AC\U0001F600x" + kHigh + u"abcdefgh" +
                                 kLow + u"\0\u07FF\u0800\uFFFF\U0010FFFF\U0001F600"s;
    const std::string want = "0123456789abcdef\xC3\xA9"
                             "abcdefg\xE2\x82\xAC\xF0\x9F\x98\x80x\xEF\xBF\xBD"
                             "abcdefgh\xEF\xBF\xBD\0\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"
                             "\xF0\x9F\x98\x80"s;
    for (const bool big : {false, true}) {
        ExpectCutAnywhere(DecodeUtf16, Bytes(units, big), big, want);
        // At the end, an odd byte is dropped and a high surrogate stands alone.
        TTextBuffer end;
        EXPECT_EQ(DecodeUtf16(Bytes(u"a" + kHigh, big) + "b", big, true, end), 5u);
        EXPECT_EQ(end.View(), "a\xEF\xBF\xBD") << big;
    }
}

// Well-formed and ill-formed UTF-8, whole and in two pieces (what waits for the second one is a
// cut sequence), gives Utf8ToUtf16's units in the given order.
TEST(EncodeUtf16, InPiecesMatchesUtf8ToUtf16) {
    const std::string text =
        "0123456789abcdef\xC3\xA9"
        "abcdefghijklmno\xE2\x82\xAC\xF0\x9F\x98\x80x"
        "\xE0\x80\xF4\x90\x80\x80\xED\xA0\x80\xC0\x80\xF0\x9F\x98y\0\xDF\xBF\xF4\x8F\xBF\xBF"
        "0123456789abcdef\xF0\x9F\x98"s;
    for (const bool big : {false, true})
        ExpectCutAnywhere(EncodeUtf16, text, big, Bytes(Utf8ToUtf16(text), big));
}

} // namespace
