// The memo's document: its lines and the positions in them. A position is a line and a UTF-16
// column; the text that the lines stand for is them joined by CR LF.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <vector>

struct TD2TextPos {
    int Line = 0;
    int Col = 0;
    friend auto operator<=>(const TD2TextPos&, const TD2TextPos&) = default;
};

class TD2MemoDocument {
  public:
    // The lines added since the last clear.
    int Count() const { return static_cast<int>(FLines.size()); }
    // The lines a position can stand on: an empty document has one, empty.
    int LineCount() const { return FLines.empty() ? 1 : Count(); }
    // Line i, 0 <= i < LineCount().
    const std::u16string& Line(int i) const;
    int LineLength(int i) const { return static_cast<int>(Line(i).size()); }

    // Appends a line; its index.
    int Append(const std::u16string& line);
    void Clear() { FLines.clear(); }

    TD2TextPos End() const;
    // The nearest position that exists, never between the halves of a surrogate pair.
    TD2TextPos Clamp(TD2TextPos p) const;

    // One character on or back; a line break counts as one step.
    TD2TextPos Next(TD2TextPos p) const;
    TD2TextPos Prev(TD2TextPos p) const;
    // To the start of the next word, or of the word before.
    TD2TextPos NextWord(TD2TextPos p) const;
    TD2TextPos PrevWord(TD2TextPos p) const;
    // The word (or run of blanks, or single mark) around p, within its line.
    void WordAt(TD2TextPos p, TD2TextPos& start, TD2TextPos& end) const;

    // The text from a to b (a <= b), lines joined by CR LF.
    std::u16string Range(TD2TextPos a, TD2TextPos b) const;
    std::u16string Text() const { return Range({0, 0}, End()); }
    // Where p stands in Text(), CR LF counting two.
    std::size_t Offset(TD2TextPos p) const;
    // The position at offset in Text(); inside a CR LF it is the start of the next line.
    TD2TextPos PosAt(std::size_t offset) const;

  private:
    std::vector<std::u16string> FLines;
};
