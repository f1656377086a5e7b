/*
 * Holds the memo's text as a list of UTF-16 lines, with positions given as line and column in
 * UTF-16 units, and maps them to and from offsets in the text where each line break counts as CR
 * LF, two units. Each position-taking method first passes its input through Clamp, so out-of-range
 * positions are folded into the document and a column never lands between the two halves of a
 * surrogate pair. The word moves and word selection sort each unit into blank, word or mark.
 */
#include "scene/memodoc.h"

#include "scene/textlayout.h"

#include <algorithm>

namespace {

enum class TCharClass { Blank, Word, Mark };

// Space, tab and U+3000 are blanks. ASCII letters, digits, underscore and every unit from 0x80 up
// are word units, so non-ASCII text, including both halves of a surrogate pair, joins the
// surrounding word.
TCharClass ClassOf(char16_t c) {
    if (c == u' ' || c == u'\t' || c == 0x3000) return TCharClass::Blank;
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
        c >= 0x80)
        return TCharClass::Word;
    return TCharClass::Mark;
}

} // namespace

const std::u16string& TD2MemoDocument::Line(int i) const {
    static const std::u16string empty;
    // An empty document answers any index with one shared empty string; otherwise i is not checked
    // here.
    return FLines.empty() ? empty : FLines[static_cast<std::size_t>(i)];
}

int TD2MemoDocument::Append(const std::u16string& line) {
    FLines.push_back(line);
    return Count() - 1;
}

TD2TextPos TD2MemoDocument::End() const {
    // The end is the last line's length, e.g. {1, 2} for lines "ab" and "cd".
    int last = LineCount() - 1;
    return {last, LineLength(last)};
}

TD2TextPos TD2MemoDocument::Clamp(TD2TextPos p) const {
    // Line first, since the column's range depends on that line's length. Then a column between
    // the halves of a pair steps back to before the pair: in "a" followed by a pair, column 2
    // becomes 1.
    p.Line = std::clamp(p.Line, 0, LineCount() - 1);
    p.Col = std::clamp(p.Col, 0, LineLength(p.Line));
    if (InsideSurrogatePair(Line(p.Line), static_cast<std::size_t>(p.Col))) --p.Col;
    return p;
}

TD2TextPos TD2MemoDocument::Next(TD2TextPos p) const {
    p = Clamp(p);
    if (p.Col < LineLength(p.Line)) {
        ++p.Col;
        // Steps over both halves of a pair in one move.
        if (InsideSurrogatePair(Line(p.Line), static_cast<std::size_t>(p.Col))) ++p.Col;
        return p;
    }
    // At a line's end the position moves to the next line's start; the document's end stays where
    // it is.
    return p.Line + 1 < LineCount() ? TD2TextPos{p.Line + 1, 0} : p;
}

TD2TextPos TD2MemoDocument::Prev(TD2TextPos p) const {
    p = Clamp(p);
    if (p.Col > 0) {
        --p.Col;
        if (InsideSurrogatePair(Line(p.Line), static_cast<std::size_t>(p.Col))) --p.Col;
        return p;
    }
    return p.Line > 0 ? TD2TextPos{p.Line - 1, LineLength(p.Line - 1)} : p;
}

TD2TextPos TD2MemoDocument::NextWord(TD2TextPos p) const {
    p = Clamp(p);
    const std::u16string& s = Line(p.Line);
    auto n = static_cast<int>(s.size());
    // From a line's end the move is a plain Next onto the following line.
    if (p.Col >= n) return Next(p);
    TCharClass c = ClassOf(s[static_cast<std::size_t>(p.Col)]);
    // Skips the run of the starting class, unless that class is blank, then any blanks after it:
    // in "foo  bar", column 0 goes to 5.
    while (p.Col < n && c != TCharClass::Blank && ClassOf(s[static_cast<std::size_t>(p.Col)]) == c)
        ++p.Col;
    while (p.Col < n && ClassOf(s[static_cast<std::size_t>(p.Col)]) == TCharClass::Blank)
        ++p.Col;
    return p;
}

TD2TextPos TD2MemoDocument::PrevWord(TD2TextPos p) const {
    p = Clamp(p);
    if (p.Col == 0) return Prev(p);
    const std::u16string& s = Line(p.Line);
    auto at = [&](int i) { return ClassOf(s[static_cast<std::size_t>(i)]); };
    // Skips blanks leftwards, then the run of the class before them: in "foo  bar", column 5 goes
    // to 0.
    while (p.Col > 0 && at(p.Col - 1) == TCharClass::Blank)
        --p.Col;
    if (p.Col == 0) return p;
    TCharClass c = at(p.Col - 1);
    while (p.Col > 0 && at(p.Col - 1) == c)
        --p.Col;
    return p;
}

void TD2MemoDocument::WordAt(TD2TextPos p, TD2TextPos& start, TD2TextPos& end) const {
    p = Clamp(p);
    start = end = p;
    const std::u16string& s = Line(p.Line);
    auto n = static_cast<int>(s.size());
    if (n == 0) return;
    // A position at the line's end takes the last unit. A mark is selected alone, while a run of
    // blanks or word units is selected whole.
    int i = std::min(p.Col, n - 1);
    TCharClass c = ClassOf(s[static_cast<std::size_t>(i)]);
    int a = i, b = i + 1;
    if (c != TCharClass::Mark) {
        while (a > 0 && ClassOf(s[static_cast<std::size_t>(a - 1)]) == c)
            --a;
        while (b < n && ClassOf(s[static_cast<std::size_t>(b)]) == c)
            ++b;
    }
    start = Clamp({p.Line, a});
    end = {p.Line, b};
    // If the end lands between the halves of a pair, it moves past the pair.
    if (InsideSurrogatePair(s, static_cast<std::size_t>(b))) ++end.Col;
}

std::u16string TD2MemoDocument::Range(TD2TextPos a, TD2TextPos b) const {
    a = Clamp(a);
    b = Clamp(b);
    // Either order of a and b gives the same text.
    if (b < a) std::swap(a, b);
    if (a.Line == b.Line)
        return Line(a.Line).substr(static_cast<std::size_t>(a.Col), static_cast<std::size_t>(b.Col - a.Col));
    std::u16string out = Line(a.Line).substr(static_cast<std::size_t>(a.Col));
    for (int i = a.Line + 1; i < b.Line; ++i) {
        // Lines are joined with CR LF, matching the two units per break that Offset and PosAt
        // count.
        out += u"\r\n";
        out += Line(i);
    }
    out += u"\r\n";
    out += Line(b.Line).substr(0, static_cast<std::size_t>(b.Col));
    return out;
}

std::size_t TD2MemoDocument::Offset(TD2TextPos p) const {
    p = Clamp(p);
    std::size_t offset = 0;
    for (int i = 0; i < p.Line; ++i)
        offset += Line(i).size() + 2;
    return offset + static_cast<std::size_t>(p.Col);
}

TD2TextPos TD2MemoDocument::PosAt(std::size_t offset) const {
    for (int i = 0; i < Count(); ++i) {
        const std::size_t length = FLines[i].size();
        // An offset on the CR or LF of a break maps to the next line's start: offset 3 in "ab",
        // "cd" gives {1, 0}. Past the last line it gives End().
        if (offset <= length) return Clamp({i, static_cast<int>(offset)});
        if (offset <= length + 2) return i + 1 < Count() ? TD2TextPos{i + 1, 0} : End();
        offset -= length + 2;
    }
    return End();
}
