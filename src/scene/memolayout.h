// The memo's layout: its lines broken into rows at a width, with a cache per line that is
// filled lazily, so that adding a line costs the layout of that line alone. Positions reach
// geometry only through the text metrics given.
#pragma once

#include "lcl/graphics.h"
#include "scene/memodoc.h"

#include <string>
#include <vector>

class TD2MemoLayout {
  public:
    explicit TD2MemoLayout(const TD2MemoDocument& document) : FDoc(document) { Reset(); }

    // Drops every cache when the metrics or the font differ from the ones in use.
    void SetMetrics(ITextMetrics* metrics, const TFontSpec& font);
    // The width rows are broken at; not positive: no breaking.
    void SetWrapWidth(float width);
    float WrapWidth() const { return FWrapWidth; }
    float LineHeight();

    // The document got one more line at its end.
    void Appended();
    // The document changed as a whole (cleared, say).
    void Reset();

    struct TRow {
        int Line = 0;
        int Start = 0; // first column
        int End = 0;   // column after the last
        bool LastOfLine = true;
    };
    int RowCount() { return FirstRow(FDoc.LineCount()); }
    // The first row of line i; i == LineCount() gives the row count.
    int FirstRow(int line);
    int RowsOf(int line);
    TRow Row(int row);
    // The row that shows position p; a column at a row break belongs to the later row.
    int RowOf(TD2TextPos p);
    // The x of p from its row's left edge.
    float XOf(TD2TextPos p);
    // The position of a row nearest to x; on a row that a break ends, never the break itself.
    TD2TextPos PosAtRowX(int row, float x);
    // The width of a row's text, blanks included.
    float RowWidth(int row);
    // The text of a row as it is drawn.
    std::u16string RowText(int row);

  private:
    struct TLineCache {
        unsigned Generation = 0; // breaks valid when equal to FGeneration
        float FullWidth = -1;    // the unbroken line's width; -1 unknown
        std::vector<int> Breaks;
    };
    const TD2MemoDocument& FDoc;
    ITextMetrics* FMetrics = nullptr;
    TFontSpec FFont;
    float FWrapWidth = 0;
    float FLineHeight = -1;
    unsigned FGeneration = 1;
    std::vector<TLineCache> FCache;
    std::vector<int> FRowStart; // FRowStart[i]: first row of line i, known for i <= FKnown
    int FKnown = 0;

    const TLineCache& Cache(int line);
    // The display text of a line: the line itself unless it holds control characters.
    std::u16string Shown(int line) const;
    float Width(const std::u16string& text);
};
