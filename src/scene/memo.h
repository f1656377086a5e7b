// The memo: a multi-line text pane with word wrap, a vertical scroll bar, a caret and a
// selection. Its text changes only through its Lines; the user can select, copy and scroll.
#pragma once

#include "scene/memodoc.h"
#include "scene/memolayout.h"
#include "scene/memoselection.h"
#include "scene/scene.h"
#include "scene/widestrings.h"

#include <memory>

class TD2Memo;

// The lines of a memo: adding and clearing go straight to the memo's document and view.
class TD2MemoLines : public TD2WideStrings {
  public:
    explicit TD2MemoLines(TD2Memo& memo) : FMemo(memo) {}
    int Add(const std::u16string& line) override;
    void Clear() override;

  protected:
    int GetCount() const override;
    const std::u16string& Get(int i) const override;

  private:
    TD2Memo& FMemo;
};

class TD2Memo : public TD2Object {
  public:
    explicit TD2Memo(TComponent* owner);
    ~TD2Memo() override;

    TD2WideStrings* Lines() { return FLines.get(); }
    const TD2MemoDocument& Document() const { return FDoc; }
    std::u16string Text() const { return FDoc.Text(); }

    // Stored settings. The pane is always read-only to the user; ReadOnly is kept as stored.
    bool ReadOnly = false;
    bool WordWrap = false;
    bool AutoSelect = true;
    bool DisableFocusEffect = false;
    int MaxLength = 0;

    TD2TextPos CaretPos() const { return FSel.Caret; }
    // The caret's place in Text(), CR LF counting two.
    std::size_t CaretOffset() const { return FDoc.Offset(FSel.Caret); }
    void SetCaretPos(TD2TextPos p, bool extend = false);
    TD2TextPos SelStart() const { return FSel.Start(); }
    TD2TextPos SelEnd() const { return FSel.End(); }
    bool SelectionEmpty() const { return FSel.Empty(); }
    std::u16string SelText() const { return FDoc.Range(FSel.Start(), FSel.End()); }
    void SelectAll();
    // Puts the selection on the clipboard; nothing when it is empty.
    void CopyToClipboard();

    // Vertical scrolling, in pixels of content.
    float ScrollY() const { return FScrollY; }
    void SetScrollY(float value);
    float MaxScrollY();
    float ViewHeight() const;
    // Scrolls just far enough for the caret's row to be visible.
    void ScrollToCaret();
    TD2MemoLayout& Layout();

    // Geometry, in the memo's coordinates.
    TRectF TextViewRect() const;
    TRectF ScrollTrackRect() const;
    // The thumb; empty when there is nothing to scroll.
    TRectF ScrollThumbRect();
    // The position shown at a point of the memo.
    TD2TextPos PosAt(float x, float y);
    // The point at the top-left of a position's glyph box.
    TPointF PointOf(TD2TextPos p);

    // The six entries of the context menu with their enabled states.
    std::vector<TMenuItemSpec> ContextMenuItems() const;
    // Shows the context menu at a point of the memo and carries out the choice.
    void ShowContextMenu(float x, float y);

    bool CanFocus() const override { return true; }
    void Paint(IPainter& painter, const TD2Style& style) override;
    void MouseDown(TMouseButton button, TShiftState shift, float x, float y) override;
    void MouseMove(TShiftState shift, float x, float y) override;
    void MouseUp(TMouseButton button, TShiftState shift, float x, float y) override;
    bool MouseWheel(int delta, TShiftState shift, float x, float y) override;
    bool KeyDown(std::uint16_t key, TShiftState shift) override;
    void EnterFocus() override;
    void KillFocus() override;
    void CancelMode() override;
    TCursorKind CursorAt(float x, float y) const override;
    void Resized() override;

    // TD2Object's and DisableFocusEffect, ReadOnly, WordWrap, AutoSelect, MaxLength.
    void ReadProperty(const std::string& name, const TLayoutValue& value, TLayoutContext& context) override;

  private:
    friend class TD2MemoLines;
    TD2MemoDocument FDoc;
    TD2MemoLayout FLayout{FDoc};
    TD2MemoSelection FSel;
    std::unique_ptr<TD2MemoLines> FLines;
    float FScrollY = 0;
    bool FSelecting = false;
    bool FThumbDragging = false;
    float FThumbGrab = 0;

    int AddLine(const std::u16string& line);
    void ClearLines();
    float ContentHeight();
    int PageRows();
    void ScrollByThumb(float y);
};
