#include "rtl/unicode.h"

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

} // namespace
