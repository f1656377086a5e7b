/*
 * Turns navigation keys into new caret positions: character and word steps come from the document,
 * while row moves and row ends come from the layout. DesiredX is the x that consecutive vertical
 * moves share. It is set from the caret on the first such move and dropped by every other key, so
 * a run of Up or Down keeps returning to the x it started from.
 */
#include "scene/memoselection.h"

#include <algorithm>

namespace {

// Moves the caret by rows, keeping to the desired x.
TD2TextPos ByRows(int delta, TD2MemoLayout& layout, TD2MemoSelection& sel) {
    if (sel.DesiredX < 0) sel.DesiredX = layout.XOf(sel.Caret);
    int row = layout.RowOf(sel.Caret);
    int target = std::clamp(row + delta, 0, layout.RowCount() - 1);
    // At the first or last row the caret stays where it is, and DesiredX is still kept.
    if (target == row) return sel.Caret;
    return layout.PosAtRowX(target, sel.DesiredX);
}

// The end of the caret's row; on a row that a break ends, the column before the break.
TD2TextPos RowEnd(const TD2MemoDocument& doc, TD2MemoLayout& layout, TD2TextPos p) {
    TD2MemoLayout::TRow r = layout.Row(layout.RowOf(p));
    // A break column belongs to the next row, so the caret stops one character before it.
    return r.LastOfLine ? TD2TextPos{r.Line, r.End} : doc.Prev({r.Line, r.End});
}

} // namespace

bool NavigateKey(std::uint16_t key, TShiftState shift, int pageRows, const TD2MemoDocument& doc,
                 TD2MemoLayout& layout, TD2MemoSelection& sel) {
    const bool extend = (shift & ssShift) != 0;
    const bool ctrl = (shift & ssCtrl) != 0;
    const bool keepX = key == vk::Up || key == vk::Down || key == vk::Prior || key == vk::Next;
    TD2TextPos to;
    switch (key) {
    case vk::Left:
        // Without Shift or Ctrl, Left and Right collapse a selection to its near end instead of
        // moving.
        if (!extend && !sel.Empty() && !ctrl)
            to = sel.Start();
        else
            to = ctrl ? doc.PrevWord(sel.Caret) : doc.Prev(sel.Caret);
        break;
    case vk::Right:
        if (!extend && !sel.Empty() && !ctrl)
            to = sel.End();
        else
            to = ctrl ? doc.NextWord(sel.Caret) : doc.Next(sel.Caret);
        break;
    case vk::Up:
        to = ByRows(-1, layout, sel);
        break;
    case vk::Down:
        to = ByRows(1, layout, sel);
        break;
    case vk::Prior:
        // A page of zero or fewer rows still moves one row.
        to = ByRows(-std::max(1, pageRows), layout, sel);
        break;
    case vk::Next:
        to = ByRows(std::max(1, pageRows), layout, sel);
        break;
    case vk::Home: {
        TD2MemoLayout::TRow r = layout.Row(layout.RowOf(sel.Caret));
        to = ctrl ? TD2TextPos{} : TD2TextPos{r.Line, r.Start};
        break;
    }
    case vk::End:
        to = ctrl ? doc.End() : RowEnd(doc, layout, sel.Caret);
        break;
    default:
        return false;
    }
    if (!keepX) sel.DesiredX = -1;
    sel.Set(to, extend);
    return true;
}
