// Line breaking and text helpers shared by the label and the memo.
#pragma once

#include "lcl/graphics.h"

#include <string>
#include <vector>

// The text as it is drawn: control characters become their visible pictures (U+2400 block), so
// that a line break or tab inside one line shows and measures as one character.
std::u16string DisplayText(const std::u16string& text);
bool HasControlChars(const std::u16string& text);

// Whether position i of text sits between the two halves of a surrogate pair.
bool InsideSurrogatePair(const std::u16string& text, std::size_t i);

// Breaks text into rows no wider than width: the start of every row after the first. A row
// breaks after blanks and after a path separator; a word wider than a row is broken between
// characters; every row holds at least one character. Blanks at a row's end hang past it.
std::vector<int> WrapBreaks(const std::u16string& text, float width, ITextMetrics& metrics,
                            const TFontSpec& font);
