/*
 * Implements the scene's simple widgets through TD2Object's hooks: each draws itself with the
 * shared style in its own coordinates, and reads its own stored properties before passing the rest
 * to TD2Object. The label caches its wrapped rows for the width they were built at; text changes,
 * WordWrap and Resized mark that cache stale. The button keeps a press state across MouseDown,
 * MouseMove, MouseUp and CancelMode, and every click path ends in Click.
 */
#include "scene/widgets.h"

#include "rtl/exceptions.h"
#include "rtl/unicode.h"
#include "scene/textlayout.h"

#include <algorithm>

namespace {

// Kept in the enum's order, Center, Near, Far, so the index ReadIdentifier returns casts straight
// to TD2TextAlign.
const std::vector<const char*> kTextAligns = {"d2TextAlignCenter", "d2TextAlignNear", "d2TextAlignFar"};

// Where a run of width w starts in a box of width box.
float AlignedX(TD2TextAlign align, float box, float w) {
    // Center splits the spare room: box 100 and width 40 give 30, Far gives 60; a run wider than
    // the box gets a negative start.
    switch (align) {
    case TD2TextAlign::d2TextAlignNear:
        return 0;
    case TD2TextAlign::d2TextAlignFar:
        return box - w;
    case TD2TextAlign::d2TextAlignCenter:
        break;
    }
    return (box - w) / 2;
}

// The text without the blanks at its end, which hang past the row.
std::u16string TrimTrailingBlanks(const std::u16string& s) {
    std::size_t n = s.size();
    // Trims spaces and U+2409, which is what DisplayText turns a tab into, so hanging blanks
    // neither show nor count when the row is aligned.
    while (n > 0 && (s[n - 1] == u' ' || s[n - 1] == 0x2409))
        --n;
    return s.substr(0, n);
}

// Reads a set of names into a bit mask; bit i for names[i].
unsigned ReadSet(const std::string& prop, const TLayoutValue& value, const std::vector<const char*>& names) {
    unsigned mask = 0;
    // Each name sets the bit at its index in names, so names must be listed in bit order: for
    // Sides, [d2SideTop, d2SideBottom] gives 1 | 4 = 5; an empty set gives 0 and an unknown name
    // raises EReadError.
    for (const std::string& item : value.AsSet(prop)) {
        auto it = std::find_if(names.begin(), names.end(), [&](const char* n) { return SameText(item, n); });
        if (it == names.end()) throw EReadError("Invalid property value " + item + " for " + prop);
        mask |= 1u << static_cast<unsigned>(it - names.begin());
    }
    return mask;
}

} // namespace

// ---- TD2Background

TD2Background::TD2Background(TComponent* owner) : TD2Object(owner) {
    // A new scale redraws the content through the new transform; the root keeps its size.
    FScale.OnChange = [this] { Repaint(); };
}

void TD2Background::Paint(IPainter& painter, const TD2Style& style) {
    painter.FillRect(LocalRect(), style.WindowBack);
}

void TD2Background::ReadProperty(const std::string& name, const TLayoutValue& value,
                                 TLayoutContext& context) {
    // Scale.Point goes to the scale's ReadPoint; every other name, Position.Point included, goes
    // to TD2Object.
    if (SameText(name, "Scale.Point"))
        FScale.ReadPoint(name, value);
    else
        TD2Object::ReadProperty(name, value, context);
}

// ---- TD2Panel

void TD2Panel::Paint(IPainter& painter, const TD2Style& style) {
    TRectF r = LocalRect();
    painter.FillRect(r, style.PanelBack);
    // The rule sits half a unit above the bottom so its one-unit line covers the box's last row
    // instead of straddling the edge.
    painter.DrawLine({0, r.Bottom - 0.5f}, {r.Right, r.Bottom - 0.5f}, style.PanelRule, 1);
}

// ---- TD2Label

TD2Label::TD2Label(TComponent* owner) : TD2Object(owner) {
    // Labels do not take the mouse, so a press on one reaches whatever lies under it.
    SetHitTest(false);
}

void TD2Label::SetText(const std::string& utf8) {
    FTextUtf8 = utf8;
    FText = Utf8ToUtf16(utf8);
    // Marks the rows stale so the next RowStarts rebuilds them even at an unchanged width.
    FRowsWidth = -1;
    Repaint();
}

void TD2Label::SetTextW(const std::u16string& text) {
    FText = text;
    FTextUtf8 = Utf16ToUtf8(text);
    FRowsWidth = -1;
    Repaint();
}

std::vector<int> TD2Label::RowStarts() {
    // Rebuilds only when the width differs from the cached one; the first row always starts at 0,
    // and with WordWrap off or a width of 0 or less that is the only row.
    if (FRowsWidth != Width()) {
        FRows.assign(1, 0);
        if (WordWrap && Width() > 0) {
            // Breaks are found on the displayed text that Paint measures; DisplayText maps one
            // unit to one unit, so the starts index FText as well.
            std::vector<int> breaks =
                WrapBreaks(DisplayText(FText), Width(), TD2Scene::Metrics(), DefaultStyle().Font);
            FRows.insert(FRows.end(), breaks.begin(), breaks.end());
        }
        FRowsWidth = Width();
    }
    return FRows;
}

float TD2Label::BlockTop() {
    // One line height per row: a 15-high box holding two rows of line height 15 makes a 30-high
    // block, so Center starts it at -7.5 and Far at -15.
    float block =
        static_cast<float>(RowStarts().size()) * TD2Scene::Metrics().LineHeight(DefaultStyle().Font);
    switch (VertTextAlign) {
    case TD2TextAlign::d2TextAlignNear:
        return 0;
    case TD2TextAlign::d2TextAlignFar:
        return Height() - block;
    case TD2TextAlign::d2TextAlignCenter:
        break;
    }
    return (Height() - block) / 2;
}

void TD2Label::Paint(IPainter& painter, const TD2Style& style) {
    if (FText.empty()) return;
    ITextMetrics& metrics = TD2Scene::Metrics();
    std::u16string shown = DisplayText(FText);
    std::vector<int> rows = RowStarts();
    float lh = metrics.LineHeight(style.Font);
    float top = BlockTop();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::size_t start = static_cast<std::size_t>(rows[i]);
        std::size_t end = i + 1 < rows.size() ? static_cast<std::size_t>(rows[i + 1]) : shown.size();
        std::u16string row = TrimTrailingBlanks(shown.substr(start, end - start));
        // A row of blanks only draws nothing but keeps its slot, because the y offset counts by
        // the row index i.
        if (row.empty()) continue;
        float x = AlignedX(TextAlign, Width(), metrics.TextWidth(row, style.Font));
        painter.DrawText(row, x, top + static_cast<float>(i) * lh, style.Font, style.Text);
    }
}

void TD2Label::ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) {
    if (SameText(name, "Text"))
        SetText(value.AsString(name));
    else if (SameText(name, "TextAlign"))
        TextAlign = static_cast<TD2TextAlign>(ReadIdentifier(name, value, kTextAligns));
    else if (SameText(name, "VertTextAlign"))
        VertTextAlign = static_cast<TD2TextAlign>(ReadIdentifier(name, value, kTextAligns));
    else if (SameText(name, "WordWrap")) {
        WordWrap = value.AsBoolean(name);
        // Switching wrapping changes the rows without changing the width, so the cache is marked
        // stale here.
        FRowsWidth = -1;
    } else if (SameText(name, "AutoSize"))
        AutoSize = value.AsBoolean(name);
    else
        TD2Object::ReadProperty(name, value, context);
}

// ---- TD2CornerButton

TD2CornerButton::TD2CornerButton(TComponent* owner) : TD2Object(owner) {}

void TD2CornerButton::SetText(const std::string& utf8) {
    FTextUtf8 = utf8;
    FText = Utf8ToUtf16(utf8);
    Repaint();
}

void TD2CornerButton::Click() {
    // The toggle happens before OnClick, so the handler sees the new IsPressed.
    if (StaysPressed) {
        IsPressed = !IsPressed;
        Repaint();
    }
    if (OnClick) OnClick(this);
}

void TD2CornerButton::Paint(IPainter& painter, const TD2Style& style) {
    // Shown pressed while a held press is still over the button, or while a staying button is
    // latched down.
    const bool down = (FPressed && FPointerInside) || IsPressed;
    const bool hover = Scene() && Scene()->Hovered() == this;
    TAlphaColor face = down ? style.ButtonFacePressed : hover ? style.ButtonFaceHover : style.ButtonFace;
    TAlphaColor border = down || hover ? style.ButtonBorderHover : style.ButtonBorder;
    // Radii apply only with the round corner type and at least one corner bit; any other type is
    // drawn square.
    const bool round = Corners != 0 && CornerType == TD2CornerType::d2CornerRound;
    float rx = round ? xRadius : 0, ry = round ? yRadius : 0;
    TRectF r = LocalRect();
    painter.FillRoundRect(r, rx, ry, face);
    TRectF edge{0.5f, 0.5f, r.Right - 0.5f, r.Bottom - 0.5f};
    const unsigned all = d2SideTop | d2SideLeft | d2SideBottom | d2SideRight;
    // With all four sides set the outline is one rounded stroke; with fewer, each chosen side is a
    // straight line end to end, without rounded corners.
    if ((Sides & all) == all) {
        painter.StrokeRoundRect(edge, rx, ry, border, 1);
    } else {
        if (Sides & d2SideTop) painter.DrawLine({edge.Left, edge.Top}, {edge.Right, edge.Top}, border, 1);
        if (Sides & d2SideBottom)
            painter.DrawLine({edge.Left, edge.Bottom}, {edge.Right, edge.Bottom}, border, 1);
        if (Sides & d2SideLeft) painter.DrawLine({edge.Left, edge.Top}, {edge.Left, edge.Bottom}, border, 1);
        if (Sides & d2SideRight)
            painter.DrawLine({edge.Right, edge.Top}, {edge.Right, edge.Bottom}, border, 1);
    }
    if (!DisableFocusEffect && IsFocused())
        painter.StrokeRoundRect({2.5f, 2.5f, r.Right - 2.5f, r.Bottom - 2.5f}, rx, ry,
                                style.ButtonBorderHover, 1);
    if (FText.empty()) return;
    ITextMetrics& metrics = TD2Scene::Metrics();
    std::u16string shown = DisplayText(FText);
    float w = metrics.TextWidth(shown, style.Font);
    float top = (r.Height() - metrics.LineHeight(style.Font)) / 2;
    painter.DrawText(shown, AlignedX(TextAlign, r.Width(), w), top, style.Font, style.ButtonText);
}

void TD2CornerButton::MouseDown(TMouseButton button, TShiftState shift, float x, float y) {
    if (button != TMouseButton::Left) return;
    if (shift & ssDouble) {
        // The second press of a double-click is a click of its own, at once; its release is not.
        FPressed = false;
        FPointerInside = false;
        // Releasing the capture ends the press here; with FPressed cleared, the coming MouseUp
        // returns without a second click.
        if (TD2Scene* scene = Scene()) scene->ReleaseCapture();
        Repaint();
        Click();
        return;
    }
    FPressed = true;
    FPointerInside = true;
    Repaint();
}

void TD2CornerButton::MouseMove(TShiftState, float x, float y) {
    if (!FPressed) return;
    bool inside = LocalRect().Contains({x, y});
    if (inside == FPointerInside) return;
    FPointerInside = inside;
    Repaint();
}

void TD2CornerButton::MouseUp(TMouseButton button, TShiftState, float x, float y) {
    if (button != TMouseButton::Left || !FPressed) return;
    FPressed = false;
    FPointerInside = false;
    Repaint();
    // The click needs the release inside the box; releasing outside just cancels.
    if (LocalRect().Contains({x, y})) Click();
}

bool TD2CornerButton::KeyDown(std::uint16_t key, TShiftState shift) {
    // Shift does not stop Enter or Space; only Ctrl and Alt do.
    if ((key != vk::Return && key != vk::Space) || (shift & (ssCtrl | ssAlt))) return false;
    Click();
    return true;
}

void TD2CornerButton::CancelMode() {
    if (!FPressed) return;
    FPressed = false;
    FPointerInside = false;
    Repaint();
}

void TD2CornerButton::ReadProperty(const std::string& name, const TLayoutValue& value,
                                   TLayoutContext& context) {
    // Sides and Corners go through ReadSet with names in bit order, CornerType and TextAlign
    // through ReadIdentifier with names in enum order; IsPressed is set without a repaint.
    if (SameText(name, "Text"))
        SetText(value.AsString(name));
    else if (SameText(name, "OnClick"))
        OnClick = context.FindMethod(value.AsIdentifier(name));
    else if (SameText(name, "xRadius"))
        xRadius = static_cast<float>(value.AsFloat(name));
    else if (SameText(name, "yRadius"))
        yRadius = static_cast<float>(value.AsFloat(name));
    else if (SameText(name, "Sides"))
        Sides = ReadSet(name, value, {"d2SideTop", "d2SideLeft", "d2SideBottom", "d2SideRight"});
    else if (SameText(name, "Corners"))
        Corners =
            ReadSet(name, value,
                    {"d2CornerTopLeft", "d2CornerTopRight", "d2CornerBottomLeft", "d2CornerBottomRight"});
    else if (SameText(name, "CornerType"))
        CornerType = static_cast<TD2CornerType>(ReadIdentifier(
            name, value, {"d2CornerRound", "d2CornerBevel", "d2CornerInnerRound", "d2CornerInnerLine"}));
    else if (SameText(name, "TextAlign"))
        TextAlign = static_cast<TD2TextAlign>(ReadIdentifier(name, value, kTextAligns));
    else if (SameText(name, "StaysPressed"))
        StaysPressed = value.AsBoolean(name);
    else if (SameText(name, "IsPressed"))
        IsPressed = value.AsBoolean(name);
    else if (SameText(name, "DisableFocusEffect"))
        DisableFocusEffect = value.AsBoolean(name);
    else
        TD2Object::ReadProperty(name, value, context);
}
