// The text rewrite against its plain definitions, on many small texts, whole and in pieces.
#include "rtl/textrewrite.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Every line followed by CR LF, by the splitting rule: a line ends at CR, LF or CR LF.
std::string ReferenceWholeText(const std::string& text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        out.append(text, pos, end - pos).append("\r\n");
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    return out;
}

// Every occurrence from the left, never overlapping, the new text not searched again.
std::string ReferenceReplace(const std::string& text, const std::string& oldText,
                             const std::string& newText) {
    std::string out;
    size_t pos = 0;
    for (size_t at; (at = text.find(oldText, pos)) != std::string::npos; pos = at + oldText.size())
        out.append(text, pos, at - pos).append(newText);
    return out.append(text, pos, std::string::npos);
}

std::string RandomText(std::mt19937& rng, const char* alphabet, size_t maxLength) {
    const size_t letters = std::char_traits<char>::length(alphabet);
    std::string s(rng() % (maxLength + 1), ' ');
    for (char& c : s)
        c = alphabet[rng() % letters];
    return s;
}

TEST(RewriteText, LineEndsMatchTheSplittingRule) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = RandomText(rng, "ab\r\n", 24);
        TTextBuffer buffer;
        RewriteText(text, {}, true, buffer);
        ASSERT_EQ(buffer.View(), ReferenceWholeText(text)) << testing::PrintToString(text);
    }
}

// Pairs that meet (one old text inside or overlapping another, a new text that makes a later
// old one) and pairs that do not, given the text in pieces cut anywhere: the result is that of
// the line ends (as a load makes them), then one replacement after the other over the whole
// text.
TEST(TTextRewrite, InPiecesMatchesOneReplacementAfterAnother) {
    const char* const olds[] = {"a", "ab", "ba", "aa", "aba", "abb", "aab", "bab", "c"};
    const char* const news[] = {"", "c", "cc", "ccc", "ccccc", "a", "aaa", "ab", "b"};
    std::mt19937 rng(11);
    for (int i = 0; i < 40000; ++i) {
        const bool lineEnds = i % 2 == 0;
        const std::string text = RandomText(rng, lineEnds ? "abc\r\n" : "abc", 24);
        std::vector<std::string> o, n;
        for (size_t k = 0, count = 1 + rng() % 3; k < count; ++k)
            o.push_back(olds[rng() % std::size(olds)]), n.push_back(news[rng() % std::size(news)]);
        std::vector<TReplacement> pairs;
        std::string want = lineEnds ? ReferenceWholeText(text) : text;
        for (size_t k = 0; k < o.size(); ++k) {
            pairs.push_back({o[k], n[k]});
            want = ReferenceReplace(want, o[k], n[k]);
        }
        // Cut into up to three pieces at random places, empty pieces included.
        size_t cut1 = text.empty() ? 0 : rng() % (text.size() + 1),
               cut2 = text.empty() ? 0 : rng() % (text.size() + 1);
        if (cut1 > cut2) std::swap(cut1, cut2);
        TTextRewrite rewrite(pairs, lineEnds);
        TTextBuffer out;
        rewrite.Put(std::string_view(text).substr(0, cut1), out);
        rewrite.Put(std::string_view(text).substr(cut1, cut2 - cut1), out);
        rewrite.Put(std::string_view(text).substr(cut2), out);
        rewrite.Finish(out);
        std::string what =
            testing::PrintToString(text) + " cut at " + std::to_string(cut1) + "," + std::to_string(cut2);
        for (size_t k = 0; k < o.size(); ++k)
            what += " / " + o[k] + " -> " + n[k];
        ASSERT_EQ(out.View(), want) << what;
    }
}

// The unit files' pairs, which go in one pass, over a text long enough for the wide scan, cut
// at every place.
TEST(TTextRewrite, UnitPairsCutAnywhere) {
    const std::string text = "uses ueled;\r\nTuELED ueledTuELED\rTuEL\nueleTuELED\n\rueled";
    const TReplacement pairs[] = {{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}};
    const std::string want = ReferenceReplace(
        ReferenceReplace(ReferenceWholeText(text), "ueled", "bgraExLed"), "TuELED", "TbgraLedEx");
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        TTextRewrite rewrite(pairs, true);
        TTextBuffer out;
        rewrite.Put(std::string_view(text).substr(0, cut), out);
        rewrite.Put(std::string_view(text).substr(cut), out);
        rewrite.Finish(out);
        ASSERT_EQ(out.View(), want) << "cut at " << cut;
    }
}

TEST(TReplacement, HoldsLineEnd) {
    EXPECT_TRUE(HoldsLineEnd("a\rb"));
    EXPECT_TRUE(HoldsLineEnd("\n"));
    EXPECT_FALSE(HoldsLineEnd("ab"));
    EXPECT_FALSE(AnyHoldsLineEnd({}));
    const TReplacement plain[] = {{"ueled", "bgraExLed"}, {"TuELED", "TbgraLedEx"}};
    EXPECT_FALSE(AnyHoldsLineEnd(plain));
    // Either text of any of the replacements.
    const TReplacement inNew[] = {{"ueled", "bgraExLed"}, {"TuELED", "Tbgra\nLedEx"}};
    EXPECT_TRUE(AnyHoldsLineEnd(inNew));
    const TReplacement inOld[] = {{"ue\rled", "bgraExLed"}};
    EXPECT_TRUE(AnyHoldsLineEnd(inOld));
}

} // namespace
