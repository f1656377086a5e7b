#include "scene/textlayout.h"

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0x3000;
}
bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}
bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The end of the break unit that starts at i: a run of non-blanks (ending after a path separator)
// and the blanks after it.
std::size_t UnitEnd(const std::u16string& s, std::size_t i, std::size_t& visibleEnd) {
    std::size_t j = i;
    while (j < s.size() && !IsBlank(s[j])) {
        bool sep = IsSeparator(s[j]);
        ++j;
        if (sep) break;
    }
    visibleEnd = j;
    while (j < s.size() && IsBlank(s[j]))
        ++j;
    return j;
}

// Length of the character at i (2 for a surrogate pair).
std::size_t CharLength(const std::u16string& s, std::size_t i) {
    return i + 1 < s.size() && IsHighSurrogate(s[i]) && IsLowSurrogate(s[i + 1]) ? 2 : 1;
}

} // namespace

bool HasControlChars(const std::u16string& text) {
    for (char16_t c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

std::u16string DisplayText(const std::u16string& text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c < 0x20)
            c = static_cast<char16_t>(0x2400 + c);
        else if (c == 0x7F)
            c = 0x2421;
    }
    return out;
}

bool InsideSurrogatePair(const std::u16string& text, std::size_t i) {
    return i > 0 && i < text.size() && IsHighSurrogate(text[i - 1]) && IsLowSurrogate(text[i]);
}

std::vector<int> WrapBreaks(const std::u16string& text, float width, ITextMetrics& metrics,
                            const TFontSpec& font) {
    std::vector<int> breaks;
    float x = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t visibleEnd;
        std::size_t end = UnitEnd(text, i, visibleEnd);
        float visible = metrics.TextWidth(text.substr(i, visibleEnd - i), font);
        if (x > 0 && x + visible > width) { // starts a new row
            breaks.push_back(static_cast<int>(i));
            x = 0;
        }
        if (x == 0 && visible > width) {
            // A word wider than a row: as many characters per row as fit, at least one.
            std::size_t j = i;
            while (j < visibleEnd) {
                std::size_t n = CharLength(text, j);
                float w = metrics.TextWidth(text.substr(j, n), font);
                if (x > 0 && x + w > width) {
                    breaks.push_back(static_cast<int>(j));
                    x = 0;
                }
                x += w;
                j += n;
            }
            if (end > visibleEnd) x += metrics.TextWidth(text.substr(visibleEnd, end - visibleEnd), font);
        } else {
            x += end > visibleEnd ? metrics.TextWidth(text.substr(i, end - i), font) : visible;
        }
        i = end;
    }
    return breaks;
}
