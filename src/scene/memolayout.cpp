#include "scene/memolayout.h"

#include "scene/textlayout.h"

#include <algorithm>

// The font counts as unchanged when family, size and bold all match; otherwise the line height is
// measured again on next use and every line cache starts over.
void TD2MemoLayout::SetMetrics(ITextMetrics* metrics, const TFontSpec& font) {
    if (metrics == FMetrics && font.Family == FFont.Family && font.Size == FFont.Size &&
        font.Bold == FFont.Bold)
        return;
    FMetrics = metrics;
    FFont = font;
    FLineHeight = -1;
    Reset();
}

void TD2MemoLayout::SetWrapWidth(float width) {
    if (width == FWrapWidth) return;
    FWrapWidth = width;
    ++FGeneration;
    FKnown = 0;
}

float TD2MemoLayout::LineHeight() {
    if (FLineHeight < 0) FLineHeight = FMetrics ? FMetrics->LineHeight(FFont) : 15;
    return FLineHeight;
}

void TD2MemoLayout::Reset() {
    auto n = static_cast<std::size_t>(FDoc.LineCount());
    // An empty document still has one line, so there is at least one entry, and FRowStart[0] = 0
    // is the one total known.
    FCache.assign(n, TLineCache{});
    FRowStart.assign(n + 1, 0);
    FKnown = 0;
}

void TD2MemoLayout::Appended() {
    if (FDoc.Count() <= 1) { // the first line takes the place of the empty one
        Reset();
        return;
    }
    auto n = static_cast<std::size_t>(FDoc.LineCount());
    FCache.resize(n);
    FRowStart.resize(n + 1);
    FKnown = std::min(FKnown, static_cast<int>(n) - 1);
}

std::u16string TD2MemoLayout::Shown(int line) const {
    const std::u16string& s = FDoc.Line(line);
    return HasControlChars(s) ? DisplayText(s) : s;
}

float TD2MemoLayout::Width(const std::u16string& text) {
    return FMetrics && !text.empty() ? FMetrics->TextWidth(text, FFont) : 0;
}

const TD2MemoLayout::TLineCache& TD2MemoLayout::Cache(int line) {
    TLineCache& c = FCache[static_cast<std::size_t>(line)];
    if (c.Generation == FGeneration) return c;
    std::u16string shown = Shown(line);
    if (c.FullWidth < 0) c.FullWidth = Width(shown);
    // Breaks are the columns where each row after the first begins; an empty list means the line
    // is one row.
    if (FWrapWidth > 0 && c.FullWidth > FWrapWidth && FMetrics)
        c.Breaks = WrapBreaks(shown, FWrapWidth, *FMetrics, FFont);
    else
        c.Breaks.clear();
    c.Generation = FGeneration;
    return c;
}

int TD2MemoLayout::RowsOf(int line) {
    return static_cast<int>(Cache(line).Breaks.size()) + 1;
}

int TD2MemoLayout::FirstRow(int line) {
    line = std::clamp(line, 0, FDoc.LineCount());
    // Extends the running totals up to line. With 1, 3 and 2 rows per line, FRowStart becomes 0,
    // 1, 4, 6, and FirstRow(3) is 6, the row count.
    while (FKnown < line) {
        FRowStart[static_cast<std::size_t>(FKnown) + 1] =
            FRowStart[static_cast<std::size_t>(FKnown)] + RowsOf(FKnown);
        ++FKnown;
    }
    return FRowStart[static_cast<std::size_t>(line)];
}

TD2MemoLayout::TRow TD2MemoLayout::Row(int row) {
    int lines = FDoc.LineCount();
    // RowCount fills every total, so the search below sees the whole array.
    row = std::clamp(row, 0, RowCount() - 1);
    auto begin = FRowStart.begin();
    int line = static_cast<int>(std::upper_bound(begin, begin + lines + 1, row) - begin) - 1;
    line = std::clamp(line, 0, lines - 1);
    const std::vector<int>& breaks = Cache(line).Breaks;
    auto sub = static_cast<std::size_t>(row - FRowStart[static_cast<std::size_t>(line)]);
    TRow r;
    r.Line = line;
    r.Start = sub == 0 ? 0 : breaks[sub - 1];
    r.LastOfLine = sub >= breaks.size();
    r.End = r.LastOfLine ? FDoc.LineLength(line) : breaks[sub];
    return r;
}

int TD2MemoLayout::RowOf(TD2TextPos p) {
    p = FDoc.Clamp(p);
    const std::vector<int>& breaks = Cache(p.Line).Breaks;
    // Counts the breaks at or before Col: with breaks 10 and 20, column 10 is row 1 of the line.
    auto sub = std::upper_bound(breaks.begin(), breaks.end(), p.Col) - breaks.begin();
    return FirstRow(p.Line) + static_cast<int>(sub);
}

float TD2MemoLayout::XOf(TD2TextPos p) {
    p = FDoc.Clamp(p);
    TRow r = Row(RowOf(p));
    return Width(
        Shown(p.Line).substr(static_cast<std::size_t>(r.Start), static_cast<std::size_t>(p.Col - r.Start)));
}

float TD2MemoLayout::RowWidth(int row) {
    return Width(RowText(row));
}

std::u16string TD2MemoLayout::RowText(int row) {
    TRow r = Row(row);
    return Shown(r.Line).substr(static_cast<std::size_t>(r.Start), static_cast<std::size_t>(r.End - r.Start));
}

TD2TextPos TD2MemoLayout::PosAtRowX(int row, float x) {
    TRow r = Row(row);
    std::u16string shown = Shown(r.Line);
    int last = r.End;
    if (!r.LastOfLine) last = FDoc.Prev({r.Line, r.End}).Col; // stay on this row
    auto widthTo = [&](int col) {
        return Width(
            shown.substr(static_cast<std::size_t>(r.Start), static_cast<std::size_t>(col - r.Start)));
    };
    // The last column whose x is at most x.
    int lo = r.Start, hi = last;
    while (lo < hi) {
        // Rounding mid up lets lo = mid make progress.
        int mid = lo + (hi - lo + 1) / 2;
        // A column between the halves of a pair is never a result, so the column after the pair is
        // tried instead.
        if (InsideSurrogatePair(shown, static_cast<std::size_t>(mid))) {
            if (mid + 1 <= hi && widthTo(mid + 1) <= x)
                lo = mid + 1;
            else
                hi = mid - 1;
            continue;
        }
        if (widthTo(mid) <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    TD2TextPos p = FDoc.Clamp({r.Line, lo});
    // Moves to the next column when x is nearer its edge: with a at 40, b at 50 and x at 46, 6 > 4
    // picks next.
    if (p.Col < last) {
        TD2TextPos next = FDoc.Next(p);
        float a = widthTo(p.Col), b = widthTo(next.Col);
        if (x - a > b - x) p = next;
    }
    return p;
}
