#include "rtl/strutils.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(StringReplaceAll, Table) {
    struct TCase {
        std::string Text, Old, New, Result;
    };
    const TCase cases[] = {
        {"aaa", "aa", "b", "ba"}, // leftmost, no overlap
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "a", "aa", "aaaaaa"},                   // the new text is not searched again
        {"xueled", "ueled", "bgraExLed", "xbgraExLed"}, // at the very end
        {"ueledueled", "ueled", "bgraExLed", "bgraExLedbgraExLed"},
        {"UELED Ueled ueleD", "ueled", "bgraExLed", "UELED Ueled ueleD"}, // case counts
        {"", "ueled", "x", ""},
        {"uele", "ueled", "x", "uele"}, // shorter than the old text
        {"a-b-c", "-", "", "abc"},
        {"TuELEDTuELED", "TuELED", "T", "TT"},
        {"\0\xE9ueled\0"s, "ueled", "y", "\0\xE9y\0"s}, // bytes of any value pass through
        {"abc", "", "x", "abc"},                        // an empty old text changes nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringReplaceAll(c.Text, c.Old, c.New), c.Result) << c.Text << " / " << c.Old;
}

} // namespace
