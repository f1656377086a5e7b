/*
 * Shows a document of lines through a layout that wraps and measures rows, with a selection and a
 * pixel scroll offset. The text changes only through TD2MemoLines, which forwards to AddLine and
 * ClearLines. Layout() refreshes font metrics and wrap width on every call, so geometry code calls
 * it before reading rows. Mouse, key and wheel handlers move the selection or the scroll, then
 * keep the caret visible and repaint. A row's top in memo coordinates is kBorder + kPadY + row ×
 * line height − FScrollY.
 */
#include "scene/memo.h"

#include "lcl/widgetset.h"

#include <algorithm>
#include <cmath>

namespace {

// Pixel sizes of the border and text padding; kWheelRows is the number of rows moved per wheel
// notch.
constexpr float kBorder = 1;
constexpr float kPadX = 4;
constexpr float kPadY = 2;
constexpr int kWheelRows = 3;

const char16_t* const kMenuCaptions[] = {u"Undo", u"Cut", u"Copy", u"Paste", u"Delete", u"Select All"};
// These indices follow the order of kMenuCaptions, and ContextMenuItems depends on that.
enum { miUndo, miCut, miCopy, miPaste, miDelete, miSelectAll };

} // namespace

// ---- TD2MemoLines

int TD2MemoLines::Add(const std::u16string& line) {
    // Goes through the memo so that the caret, the layout and the view follow the new line.
    return FMemo.AddLine(line);
}
void TD2MemoLines::Clear() {
    FMemo.ClearLines();
}
int TD2MemoLines::GetCount() const {
    return FMemo.FDoc.Count();
}
const std::u16string& TD2MemoLines::Get(int i) const {
    return FMemo.FDoc.Line(i);
}

// ---- TD2Memo

TD2Memo::TD2Memo(TComponent* owner) : TD2Object(owner), FLines(std::make_unique<TD2MemoLines>(*this)) {}

TD2Memo::~TD2Memo() = default;

TD2MemoLayout& TD2Memo::Layout() {
    FLayout.SetMetrics(&TD2Scene::Metrics(), DefaultStyle().Font);
    // A width of 0 turns wrapping off. With wrapping on, a text view 100 wide wraps at 92, after
    // padding on both sides.
    FLayout.SetWrapWidth(WordWrap ? std::max(0.f, TextViewRect().Width() - 2 * kPadX) : 0);
    return FLayout;
}

int TD2Memo::AddLine(const std::u16string& line) {
    // The caret moves on by what is appended, the line break included, so a caret at the end
    // stays at the end; the view then follows the caret.
    const bool atEnd = FSel.Caret == FDoc.End();
    const bool collapsed = FSel.Anchor == FSel.Caret;
    // The 2 is the CR LF before the new line, which the first line lacks: appending "xyz" to one
    // line gives 5.
    const std::size_t appended = line.size() + (FDoc.Count() > 0 ? 2 : 0);
    // The offset is taken from the document before the line is added.
    const std::size_t caret = atEnd ? 0 : FDoc.Offset(FSel.Caret) + appended;
    int index = FDoc.Append(line);
    // The layout learns of the line before PosAt and ScrollToCaret read rows.
    FLayout.Appended();
    FSel.Caret = atEnd ? FDoc.End() : FDoc.PosAt(caret);
    if (collapsed) FSel.Anchor = FSel.Caret;
    FSel.DesiredX = -1;
    ScrollToCaret();
    Repaint();
    return index;
}

void TD2Memo::ClearLines() {
    FDoc.Clear();
    FLayout.Reset();
    FSel = TD2MemoSelection{};
    FSelecting = false;
    FScrollY = 0;
    Repaint();
}

void TD2Memo::SetCaretPos(TD2TextPos p, bool extend) {
    // Clamp keeps the position inside the document and off the middle of a surrogate pair.
    FSel.Set(FDoc.Clamp(p), extend);
    FSel.DesiredX = -1;
    ScrollToCaret();
    Repaint();
}

void TD2Memo::SelectAll() {
    FSel.SelectAll(FDoc);
    Repaint();
}

void TD2Memo::CopyToClipboard() {
    if (FSel.Empty() || !WidgetSet) return;
    WidgetSet->ClipboardSetText(SelText());
}

TRectF TD2Memo::TextViewRect() const {
    // The scroll bar's width is always kept aside, and the right edge never goes left of the
    // border.
    float right = std::max(kBorder, Width() - kBorder - DefaultStyle().ScrollBarWidth);
    return {kBorder, kBorder, right, std::max(kBorder, Height() - kBorder)};
}

TRectF TD2Memo::ScrollTrackRect() const {
    TRectF view = TextViewRect();
    return {view.Right, kBorder, std::max(view.Right, Width() - kBorder), view.Bottom};
}

float TD2Memo::ViewHeight() const {
    return std::max(0.f, Height() - 2 * kBorder);
}

float TD2Memo::ContentHeight() {
    // Rows times line height plus padding above and below: 10 rows of 16 give 164.
    return 2 * kPadY + static_cast<float>(Layout().RowCount()) * FLayout.LineHeight();
}

float TD2Memo::MaxScrollY() {
    return std::max(0.f, ContentHeight() - ViewHeight());
}

void TD2Memo::SetScrollY(float value) {
    // Clamped to the range 0 to MaxScrollY; an unchanged value skips the repaint.
    value = std::clamp(value, 0.f, MaxScrollY());
    if (value == FScrollY) return;
    FScrollY = value;
    Repaint();
}

int TD2Memo::PageRows() {
    // At least one row: a view 100 high with rows of 16 gives 6.
    return std::max(1, static_cast<int>(std::floor(ViewHeight() / Layout().LineHeight())));
}

void TD2Memo::ScrollToCaret() {
    TD2MemoLayout& layout = Layout();
    float lh = layout.LineHeight();
    float top = kPadY + static_cast<float>(layout.RowOf(FSel.Caret)) * lh;
    float s = FScrollY;
    if (top + lh + kPadY > s + ViewHeight()) s = top + lh + kPadY - ViewHeight();
    // This runs after the bottom test, so when the view is shorter than a row, the row's top wins.
    if (top - kPadY < s) s = top - kPadY;
    SetScrollY(s);
}

TD2TextPos TD2Memo::PosAt(float x, float y) {
    TD2MemoLayout& layout = Layout();
    float lh = layout.LineHeight();
    // Point to row: at y 30 with scroll 0 and rows of 16, (30 − 1 − 2) / 16 gives row 1.
    int row = static_cast<int>(std::floor((y - kBorder - kPadY + FScrollY) / lh));
    row = std::clamp(row, 0, layout.RowCount() - 1);
    return layout.PosAtRowX(row, x - kBorder - kPadX);
}

TPointF TD2Memo::PointOf(TD2TextPos p) {
    TD2MemoLayout& layout = Layout();
    float y = kBorder + kPadY + static_cast<float>(layout.RowOf(p)) * layout.LineHeight() - FScrollY;
    return {kBorder + kPadX + layout.XOf(p), y};
}

TRectF TD2Memo::ScrollThumbRect() {
    TRectF track = ScrollTrackRect();
    float max = MaxScrollY();
    if (max <= 0 || track.Height() <= 0) return {};
    // The thumb's share of the track matches the view's share of the content, but it is never
    // below ScrollThumbMin or above the track.
    float h = std::max(track.Height() * ViewHeight() / ContentHeight(), DefaultStyle().ScrollThumbMin);
    h = std::min(h, track.Height());
    // Travels the track's spare room in step with the scroll: a track of 100 with a thumb of 25 at
    // half scroll puts the top 37.5 down.
    float top = track.Top + (track.Height() - h) * FScrollY / max;
    return {track.Left + 2, top, track.Right - 2, top + h};
}

void TD2Memo::ScrollByThumb(float y) {
    TRectF track = ScrollTrackRect();
    TRectF thumb = ScrollThumbRect();
    float room = track.Height() - thumb.Height();
    if (room <= 0) return;
    // The reverse of the thumb's placement; FThumbGrab keeps the grabbed point of the thumb under
    // the pointer.
    SetScrollY((y - FThumbGrab - track.Top) / room * MaxScrollY());
}

std::vector<TMenuItemSpec> TD2Memo::ContextMenuItems() const {
    std::vector<TMenuItemSpec> items;
    for (const char16_t* caption : kMenuCaptions)
        items.push_back({caption, false});
    // Only Copy and Select All can be enabled; the other entries always stay off.
    items[miCopy].Enabled = !FSel.Empty();
    items[miSelectAll].Enabled = !FSel.CoversAll(FDoc);
    return items;
}

void TD2Memo::ShowContextMenu(float x, float y) {
    TD2Scene* scene = Scene();
    if (!scene) return;
    std::vector<TMenuItemSpec> items = ContextMenuItems();
    TPointF at = LocalToScene({x, y});
    int chosen = scene->PopupMenu(at.X, at.Y, items);
    // Negative, out-of-range or disabled choices do nothing.
    if (chosen < 0 || chosen >= static_cast<int>(items.size()) ||
        !items[static_cast<std::size_t>(chosen)].Enabled)
        return;
    if (chosen == miCopy)
        CopyToClipboard();
    else if (chosen == miSelectAll)
        SelectAll();
}

void TD2Memo::Paint(IPainter& painter, const TD2Style& style) {
    TRectF box = LocalRect();
    // The selection colour and the caret need the host window focused as well, but the border
    // looks at IsFocused alone.
    bool focusShown = IsFocused() && Scene() && Scene()->HostFocused();
    TAlphaColor border = !DisableFocusEffect && IsFocused() ? style.ButtonBorderHover : style.MemoBorder;
    painter.FillRoundRect(box, 2, 2, style.MemoBack);
    // A half-pixel inset keeps the 1-pixel stroke on whole pixels.
    painter.StrokeRoundRect({0.5f, 0.5f, box.Right - 0.5f, box.Bottom - 0.5f}, 2, 2, border, 1);

    TD2MemoLayout& layout = Layout();
    float lh = layout.LineHeight();
    TRectF view = TextViewRect();
    float textLeft = kBorder + kPadX;
    painter.Save();
    painter.ClipRect(view);
    int rows = layout.RowCount();
    // Only rows in view are drawn: with scroll 40, rows of 16 and a view 100 high, rows 2 to 9.
    int first = std::max(0, static_cast<int>(std::floor((FScrollY - kPadY) / lh)));
    int last = std::min(rows - 1, static_cast<int>(std::ceil((FScrollY + ViewHeight()) / lh)));
    TD2TextPos selA = FSel.Start(), selB = FSel.End();
    TAlphaColor selColour = focusShown ? style.Selection : style.SelectionInactive;
    for (int row = first; row <= last; ++row) {
        TD2MemoLayout::TRow r = layout.Row(row);
        float y = kBorder + kPadY + static_cast<float>(row) * lh - FScrollY;
        TD2TextPos rowA{r.Line, r.Start}, rowB{r.Line, r.End};
        // A selection that starts exactly at the end of a wrapped row that isn't its line's last
        // is shown on the next row instead.
        if (!FSel.Empty() && selA <= rowB && selB >= rowA && !(selA == rowB && !r.LastOfLine)) {
            float x0 = selA <= rowA ? 0 : layout.XOf(selA);
            float x1 = selB >= rowB ? layout.RowWidth(row) : layout.XOf(selB);
            if (r.LastOfLine && selB > rowB) x1 += lh / 3; // the line break is selected too
            if (x1 > x0) painter.FillRect({textLeft + x0, y, textLeft + x1, y + lh}, selColour);
        }
        std::u16string text = layout.RowText(row);
        if (!text.empty()) painter.DrawText(text, textLeft, y, style.Font, style.MemoText);
    }
    if (focusShown) {
        TPointF c = PointOf(FSel.Caret);
        painter.DrawLine({c.X + 0.5f, c.Y}, {c.X + 0.5f, c.Y + lh}, style.Caret, 1);
    }
    painter.Restore();

    // The scroll bar shows only when there is something to scroll; its room is always kept.
    TRectF thumb = ScrollThumbRect();
    if (thumb.Height() > 0) {
        painter.FillRect(ScrollTrackRect(), style.ScrollTrack);
        painter.FillRoundRect(thumb, thumb.Width() / 2, thumb.Width() / 2,
                              FThumbDragging ? style.ScrollThumbActive : style.ScrollThumb);
    }
}

void TD2Memo::MouseDown(TMouseButton button, TShiftState shift, float x, float y) {
    if (button != TMouseButton::Left) return;
    // On the track, a press on the thumb starts a drag, and a press elsewhere pages by one view
    // height toward the pointer.
    if (ScrollTrackRect().Contains({x, y})) {
        TRectF thumb = ScrollThumbRect();
        if (thumb.Height() > 0 && y >= thumb.Top && y < thumb.Bottom) {
            FThumbDragging = true;
            FThumbGrab = y - thumb.Top;
            Repaint();
        } else if (thumb.Height() > 0) {
            SetScrollY(FScrollY + (y < thumb.Top ? -ViewHeight() : ViewHeight()));
        }
        return;
    }
    TD2TextPos p = PosAt(x, y);
    // A double click selects the word under the pointer, with the anchor at its start and the
    // caret at its end.
    if (shift & ssDouble) {
        TD2TextPos a, b;
        FDoc.WordAt(p, a, b);
        FSel.Anchor = a;
        FSel.Caret = b;
    } else {
        FSel.Set(p, (shift & ssShift) != 0);
    }
    FSel.DesiredX = -1;
    // Until MouseUp or CancelMode, MouseMove drags the caret and extends the selection.
    FSelecting = true;
    Repaint();
}

void TD2Memo::MouseMove(TShiftState, float x, float y) {
    if (FThumbDragging) {
        ScrollByThumb(y);
    } else if (FSelecting) {
        FSel.Set(PosAt(x, y), true);
        ScrollToCaret();
        Repaint();
    }
}

void TD2Memo::MouseUp(TMouseButton button, TShiftState, float x, float y) {
    if (button == TMouseButton::Left) {
        CancelMode();
    } else if (button == TMouseButton::Right && LocalRect().Contains({x, y})) {
        ShowContextMenu(x, y);
    }
}

bool TD2Memo::MouseWheel(int delta, TShiftState, float, float) {
    // 120 units make one notch: a delta of 120 with rows of 16 scrolls up 48 pixels.
    SetScrollY(FScrollY - static_cast<float>(delta) / 120.f * kWheelRows * Layout().LineHeight());
    return true;
}

bool TD2Memo::KeyDown(std::uint16_t key, TShiftState shift) {
    const bool ctrl = (shift & ssCtrl) != 0, sh = (shift & ssShift) != 0;
    // The Apps key or Shift+F10 opens the menu at the memo's centre.
    if (key == vk::Apps || (key == vk::F10 && sh && !ctrl)) {
        ShowContextMenu(Width() / 2, Height() / 2);
        return true;
    }
    // Ctrl+C, Ctrl+Insert, Ctrl+X and Shift+Delete all copy.
    if ((ctrl && (key == vk::KeyC || key == vk::Insert || key == vk::KeyX)) ||
        (sh && !ctrl && key == vk::Delete)) {
        CopyToClipboard(); // cutting copies: the text stays as it is
        return true;
    }
    if (ctrl && key == vk::KeyA) {
        SelectAll();
        return true;
    }
    // A key that NavigateKey handles moves the caret, by PageRows for paging.
    if (NavigateKey(key, shift, PageRows(), FDoc, Layout(), FSel)) {
        ScrollToCaret();
        Repaint();
        return true;
    }
    // Editing keys have nothing to do in a read-only pane.
    return key == vk::Back || key == vk::Delete || key == vk::Return || key == vk::Insert ||
           (ctrl && (key == vk::KeyV || key == vk::KeyZ));
}

void TD2Memo::EnterFocus() {
    // With AutoSelect, focus selects all the text.
    if (AutoSelect) FSel.SelectAll(FDoc);
    Repaint();
}

void TD2Memo::KillFocus() {
    CancelMode();
    Repaint();
}

void TD2Memo::CancelMode() {
    FSelecting = false;
    if (FThumbDragging) {
        FThumbDragging = false;
        Repaint();
    }
}

TCursorKind TD2Memo::CursorAt(float x, float y) const {
    // An arrow over the scroll bar, a text cursor elsewhere.
    return ScrollTrackRect().Contains({x, y}) ? TCursorKind::Arrow : TCursorKind::IBeam;
}

void TD2Memo::Resized() {
    // Resizing can rewrap rows, so a caret at the end is brought back into view; then the scroll
    // is clamped again to the new maximum.
    if (FSel.Caret == FDoc.End()) ScrollToCaret();
    SetScrollY(FScrollY);
}

void TD2Memo::ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) {
    // Names not listed here go on to TD2Object.
    if (SameText(name, "DisableFocusEffect"))
        DisableFocusEffect = value.AsBoolean(name);
    else if (SameText(name, "ReadOnly"))
        ReadOnly = value.AsBoolean(name);
    else if (SameText(name, "WordWrap"))
        WordWrap = value.AsBoolean(name);
    else if (SameText(name, "AutoSelect"))
        AutoSelect = value.AsBoolean(name);
    else if (SameText(name, "MaxLength"))
        MaxLength = static_cast<int>(value.AsInteger(name));
    else
        TD2Object::ReadProperty(name, value, context);
}
