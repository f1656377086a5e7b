// The in-place edits of a whole text against their plain definitions, on many small texts.
#include "rtl/strutils.h"
#include "rtl/textbuffer.h"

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

std::string RandomText(std::mt19937& rng, const char* alphabet, size_t maxLength) {
    const size_t letters = std::char_traits<char>::length(alphabet);
    std::string s(rng() % (maxLength + 1), ' ');
    for (char& c : s)
        c = alphabet[rng() % letters];
    return s;
}

TEST(TTextBuffer, NormalizeLineEndsMatchesTheSplittingRule) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = RandomText(rng, "ab\r\n", 24);
        // Both with room to spare and with none, so that both ways of growing are taken.
        for (const bool ample : {false, true}) {
            TTextBuffer buffer;
            if (ample) buffer.Reserve(3 * text.size() + 2);
            buffer.Assign(text);
            NormalizeLineEnds(buffer);
            ASSERT_EQ(buffer.View(), ReferenceWholeText(text)) << testing::PrintToString(text);
        }
    }
}

TEST(TTextBuffer, ReplaceAllInPlaceMatchesStringReplaceAll) {
    const char* const olds[] = {"a", "ab", "ba", "aa", "aba", "abb", "aab", "bab"};
    const char* const news[] = {"", "c", "cc", "ccc", "ccccc", "a", "aaa", "ab"};
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = RandomText(rng, "ab", 20);
        const std::string oldText = olds[rng() % std::size(olds)], newText = news[rng() % std::size(news)];
        for (const bool ample : {false, true}) {
            TTextBuffer buffer;
            if (ample) buffer.Reserve(6 * text.size() + 1);
            buffer.Assign(text);
            ReplaceAllInPlace(buffer, oldText, newText);
            ASSERT_EQ(buffer.View(), StringReplaceAll(text, oldText, newText))
                << text << " / " << oldText << " -> " << newText << (ample ? " (ample)" : "");
        }
    }
}

} // namespace
