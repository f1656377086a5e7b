// The log pane: adding and clearing, the caret and the view that follows it, selection by mouse
// and keys, copying, the context menu, and the keys that must leave the text alone.
#include "main_scene.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The pane's text starts 5 right of its left edge and 3 below its top (a border of 1 and
// padding); units and rows are as wide and high as the headless widget set measures them (7 and
// 15 at the scene's font). The point is 1 right of the column's start and 7 below the row's top.
TPointF At(TMainScene& m, int row, int col) {
    return {5.f + UnitsWide(col) + 1.f,
            84.f + 3.f + LineHigh() * static_cast<float>(row) + 7.f - m.Memo->ScrollY()};
}

// Clicks the text at a row and column.
void ClickText(TMainScene& m, int row, int col, TShiftState shift = 0) {
    TPointF p = At(m, row, col);
    m.Click(p.X, p.Y, shift);
}

// The enabled states of the six entries, as a string of 0 and 1.
std::string Enabled(const std::vector<TMenuItemSpec>& items) {
    std::string s;
    for (const auto& i : items)
        s += i.Enabled ? '1' : '0';
    return s;
}

void RightClick(TMainScene& m, TPointF p) {
    m.Press(TMouseButton::Right, p.X, p.Y);
    m.Release(TMouseButton::Right, p.X, p.Y);
}

struct TAddCase {
    std::vector<std::optional<std::u16string>> Ops; // nullopt: clear
    std::u16string Text;
    int Count;
};

class MemoAddClear : public ::testing::TestWithParam<TAddCase> {};

TEST_P(MemoAddClear, BuildsTheTextAndKeepsTheCaretAtItsEnd) {
    TMainScene m;
    const TAddCase& c = GetParam();
    for (const auto& op : c.Ops) {
        std::size_t before = m.Memo->Text().size();
        if (op) {
            int index = m.Memo->Lines()->Add(*op);
            EXPECT_EQ(index, m.Memo->Lines()->Count() - 1);
            // The caret moved on by what was appended, CR LF included.
            EXPECT_EQ(m.Memo->CaretOffset(), before + (m.Memo->Lines()->Count() > 1 ? 2 : 0) + op->size());
        } else {
            m.Memo->Lines()->Clear();
        }
        EXPECT_EQ(m.Memo->CaretOffset(), m.Memo->Text().size());
        EXPECT_TRUE(m.Memo->SelectionEmpty());
    }
    EXPECT_EQ(m.Memo->Text(), c.Text);
    EXPECT_EQ(m.Memo->Lines()->Text(), c.Text);
    EXPECT_EQ(m.Memo->Lines()->Count(), c.Count);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoAddClear,
                         ::testing::Values(TAddCase{{u"a", u"b"}, u"a\r\nb", 2},
                                           TAddCase{{u"a", u""}, u"a\r\n", 2},
                                           TAddCase{{u"a", u"", u"b"}, u"a\r\n\r\nb", 3},
                                           TAddCase{{u"a", u"b", std::nullopt, u"c"}, u"c", 1},
                                           TAddCase{{u"a", std::nullopt}, u"", 0},
                                           TAddCase{{u"", u"b"}, u"\r\nb", 2},
                                           TAddCase{{u"\u00e4\U0001F600"}, u"\u00e4\U0001F600", 1}));

TEST(Memo, LinesOutOfRangeRaise) {
    TMainScene m;
    m.AddLines(2);
    EXPECT_EQ(m.Memo->Lines()->Strings(1), u"line");
    EXPECT_THROW(m.Memo->Lines()->Strings(2), Exception);
    EXPECT_THROW(m.Memo->Lines()->Strings(-1), Exception);
}

TEST(Memo, ViewFollowsTheCaretUntilTheUserMovesIt) {
    TMainScene m;
    m.AddLines(100);
    // 100 rows of 15 and 2 of padding above and below, in a view of 459.
    EXPECT_EQ(m.Memo->ScrollY(), 4 + 1500 - 459);

    // Scrolling away alone does not stop the following: the caret is still at the end.
    m.Scene->MouseWheel(240, 0, 300, 300);
    EXPECT_LT(m.Memo->ScrollY(), 1045);
    m.AddLines(1);
    EXPECT_EQ(m.Memo->ScrollY(), 1060);

    m.Key(vk::Tab);
    m.Key(vk::Home, ssCtrl);
    EXPECT_EQ(m.Memo->CaretPos(), (TD2TextPos{0, 0}));
    EXPECT_EQ(m.Memo->ScrollY(), 0);
    // A moved caret goes on by what each line appends, and the view keeps it in sight.
    m.AddLines(50);
    EXPECT_EQ(m.Memo->CaretPos(), (TD2TextPos{50, 0}));
    EXPECT_LE(m.Memo->ScrollY(), 2 + 50 * 15);
    EXPECT_GE(m.Memo->ScrollY() + 459, 2 + 51 * 15);

    m.Key(vk::End, ssCtrl);
    m.AddLines(1);
    EXPECT_EQ(m.Memo->CaretPos(), (TD2TextPos{151, 4}));
    EXPECT_EQ(m.Memo->ScrollY(), m.Memo->MaxScrollY());
}

TEST(Memo, ClearScrollsBackAndTheNextLineIsTheFirst) {
    TMainScene m;
    m.AddLines(100);
    m.Memo->Lines()->Clear();
    EXPECT_EQ(m.Memo->ScrollY(), 0);
    EXPECT_EQ(m.Memo->MaxScrollY(), 0);
    m.Memo->Lines()->Add(u"first");
    EXPECT_EQ(m.Memo->Text(), u"first");
    EXPECT_EQ(m.Memo->CaretPos(), (TD2TextPos{0, 5}));
}

TEST(Memo, FocusSelectsAllThenALeftPressPlacesTheCaret) {
    TMainScene m;
    m.AddLines(3, u"abc");
    m.Key(vk::Tab);
    ASSERT_EQ(m.Scene->Focused(), m.Memo);
    EXPECT_EQ(m.Memo->SelText(), u"abc\r\nabc\r\nabc");
    EXPECT_EQ(m.Memo->CaretPos(), (TD2TextPos{2, 3}));

    m.Key(vk::Tab);
    m.Key(vk::Tab);
    m.Key(vk::Tab); // round to the pane again
    EXPECT_EQ(m.Memo->SelText(), u"abc\r\nabc\r\nabc");

    m.Scene->SetFocused(m.ButtonDir);
    ClickText(m, 1, 2);
    EXPECT_EQ(m.Scene->Focused(), m.Memo);
    EXPECT_EQ(m.Memo->CaretPos(), (TD2TextPos{1, 2}));
    EXPECT_TRUE(m.Memo->SelectionEmpty());
}

TEST(Memo, MouseDragSelectsAndDoubleClickSelectsAWord) {
    TMainScene m;
    m.AddLines(3, u"abc def");
    TPointF a = At(m, 0, 1), b = At(m, 1, 2);
    m.Press(TMouseButton::Left, a.X, a.Y);
    m.Scene->MouseMove(0, b.X, b.Y);
    m.Release(TMouseButton::Left, b.X, b.Y);
    EXPECT_EQ(m.Memo->SelText(), u"bc def\r\nab");
    m.Scene->MouseMove(0, a.X, a.Y); // no button held: nothing changes
    EXPECT_EQ(m.Memo->SelText(), u"bc def\r\nab");

    ClickText(m, 2, 5);
    ClickText(m, 2, 5, ssDouble);
    EXPECT_EQ(m.Memo->SelText(), u"def");
}

struct TKeyCase {
    std::vector<std::pair<std::uint16_t, TShiftState>> Keys;
    TD2TextPos Start, End;
};

class MemoKeys : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(MemoKeys, MoveAndSelectFromAPlacedCaret) {
    TMainScene m;
    m.AddLines(40, u"abcdef");
    m.Memo->SetScrollY(0);
    ClickText(m, 1, 1);
    ASSERT_EQ(m.Memo->CaretPos(), (TD2TextPos{1, 1}));
    for (auto [key, shift] : GetParam().Keys)
        m.Key(key, shift);
    EXPECT_EQ(m.Memo->SelStart(), GetParam().Start);
    EXPECT_EQ(m.Memo->SelEnd(), GetParam().End);
    EXPECT_EQ(m.Memo->Lines()->Count(), 40);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoKeys,
    ::testing::Values(
        TKeyCase{{{vk::Right, ssShift}, {vk::Right, ssShift}}, {1, 1}, {1, 3}},
        TKeyCase{{{vk::Left, ssShift}, {vk::Left, ssShift}}, {0, 6}, {1, 1}},
        TKeyCase{{{vk::End, ssShift}}, {1, 1}, {1, 6}}, TKeyCase{{{vk::Home, ssShift}}, {1, 0}, {1, 1}},
        TKeyCase{{{vk::Down, ssShift}}, {1, 1}, {2, 1}}, TKeyCase{{{vk::Up, ssShift}}, {0, 1}, {1, 1}},
        // A page is the 30 whole rows of the 459 high view.
        TKeyCase{{{vk::Next, ssShift}}, {1, 1}, {31, 1}}, TKeyCase{{{vk::Prior, ssShift}}, {0, 1}, {1, 1}},
        TKeyCase{{{vk::End, ssShift | ssCtrl}}, {1, 1}, {39, 6}},
        TKeyCase{{{vk::Right, ssShift | ssCtrl}}, {1, 1}, {1, 6}},
        // Without Shift an arrow ends the selection at its side.
        TKeyCase{{{vk::Right, ssShift}, {vk::Right, ssShift}, {vk::Left, 0}}, {1, 1}, {1, 1}},
        TKeyCase{{{vk::Down, ssShift}, {vk::Right, 0}}, {2, 1}, {2, 1}}));

TEST(Memo, PageDownMovesTheCaretAndTheViewFollows) {
    TMainScene m;
    m.AddLines(100);
    m.Key(vk::Tab);
    m.Key(vk::Home, ssCtrl);
    m.Key(vk::Next);
    EXPECT_EQ(m.Memo->CaretPos(), (TD2TextPos{30, 0}));
    // Row 30 ends at 2 + 31 * 15 = 467, plus 2 of padding, in a view of 459.
    EXPECT_EQ(m.Memo->ScrollY(), 10);
}

struct TCopyKey {
    std::uint16_t Key;
    TShiftState Shift;
};

class MemoCopy : public ::testing::TestWithParam<TCopyKey> {};

TEST_P(MemoCopy, CopiesTheSelectionAndLeavesTheText) {
    TMainScene m;
    m.AddLines(2, u"abc");
    ClickText(m, 0, 1);
    m.Key(vk::Down, ssShift);
    m.Key(GetParam().Key, GetParam().Shift);
    EXPECT_EQ(m.Ws->Clipboard, u"bc\r\na");
    EXPECT_EQ(m.Memo->Text(), u"abc\r\nabc");
    EXPECT_EQ(m.Memo->SelText(), u"bc\r\na");

    // Nothing selected: the clipboard is left alone.
    m.Key(vk::Right);
    int writes = m.Ws->ClipboardWrites;
    m.Key(GetParam().Key, GetParam().Shift);
    EXPECT_EQ(m.Ws->ClipboardWrites, writes);
}

INSTANTIATE_TEST_SUITE_P(Keys, MemoCopy,
                         ::testing::Values(TCopyKey{vk::KeyC, ssCtrl}, TCopyKey{vk::Insert, ssCtrl},
                                           TCopyKey{vk::KeyX, ssCtrl}, TCopyKey{vk::Delete, ssShift}));

TEST(Memo, CtrlASelectsTheWholeText) {
    TMainScene m;
    m.AddLines(3, u"xy");
    ClickText(m, 1, 1);
    m.Key(vk::KeyA, ssCtrl);
    EXPECT_EQ(m.Memo->SelText(), m.Memo->Text());
}

TEST(Memo, NoKeyChangesTheText) {
    TMainScene m;
    m.AddLines(3, u"abc");
    m.Ws->Clipboard = u"PASTED";
    ClickText(m, 1, 1);
    m.Key(vk::Right, ssShift);
    const std::pair<std::uint16_t, TShiftState> keys[] = {
        {vk::Return, 0},       {vk::Back, 0},      {vk::Delete, 0},    {vk::KeyV, ssCtrl},
        {vk::Insert, ssShift}, {vk::KeyX, ssCtrl}, {vk::KeyZ, ssCtrl}, {vk::Delete, ssShift},
        {vk::Space, 0},        {vk::KeyA, 0}};
    for (auto [key, shift] : keys) {
        m.Key(key, shift);
        for (char16_t ch : {u'x', u'\r', u'\b', u'\t', char16_t(0x16)})
            m.Scene->KeyPress(ch);
    }
    EXPECT_EQ(m.Memo->Text(), u"abc\r\nabc\r\nabc");
    EXPECT_EQ(m.Memo->Lines()->Count(), 3);
}

TEST(Memo, ContextMenuStates) {
    TMainScene m;
    TPointF p = m.CentreOf(m.Memo);

    RightClick(m, p); // empty pane
    ASSERT_EQ(m.Ws->PopupCalls.size(), 1u);
    const auto& items = m.Ws->PopupCalls[0].Items;
    ASSERT_EQ(items.size(), 6u);
    const char16_t* captions[] = {u"Undo", u"Cut", u"Copy", u"Paste", u"Delete", u"Select All"};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(items[i].Caption, captions[i]);
    EXPECT_EQ(Enabled(items), "000000");

    m.AddLines(3, u"abc");
    m.Scene->SetFocused(m.ButtonDir);
    RightClick(m, p); // takes the focus and so selects everything
    EXPECT_EQ(m.Scene->Focused(), m.Memo);
    EXPECT_EQ(Enabled(m.Ws->PopupCalls.back().Items), "001000");

    ClickText(m, 1, 1);
    RightClick(m, At(m, 1, 1)); // focused, nothing selected
    EXPECT_EQ(Enabled(m.Ws->PopupCalls.back().Items), "000001");

    m.Key(vk::Right, ssShift);
    RightClick(m, At(m, 1, 1)); // a part selected
    EXPECT_EQ(Enabled(m.Ws->PopupCalls.back().Items), "001001");
    EXPECT_EQ(m.Memo->Text(), u"abc\r\nabc\r\nabc");
}

TEST(Memo, ContextMenuOpensAtThePointerOrThePaneCentreAndActs) {
    TMainScene m;
    m.AddLines(3, u"abc");
    RightClick(m, {200, 300});
    EXPECT_EQ(m.Ws->PopupCalls.back().X, 200);
    EXPECT_EQ(m.Ws->PopupCalls.back().Y, 300);

    m.Ws->AnswerPopup(2); // Copy
    m.Key(vk::Apps);
    EXPECT_EQ(m.Ws->PopupCalls.back().X, 363);
    EXPECT_EQ(m.Ws->PopupCalls.back().Y, 84 + 461 / 2.f);
    EXPECT_EQ(m.Ws->Clipboard, m.Memo->Text());

    ClickText(m, 0, 1);
    m.Ws->AnswerPopup(5); // Select All
    m.Key(vk::F10, ssShift);
    EXPECT_EQ(m.Ws->PopupCalls.size(), 3u);
    EXPECT_EQ(m.Memo->SelText(), m.Memo->Text());

    ClickText(m, 0, 1);
    m.Ws->AnswerPopup(1); // Cut: disabled, nothing happens
    m.Key(vk::Apps);
    EXPECT_EQ(m.Memo->Text(), u"abc\r\nabc\r\nabc");
    EXPECT_TRUE(m.Memo->SelectionEmpty());
}

TEST(Memo, PointerIsTheTextCursorOverThePane) {
    TMainScene m;
    m.Scene->MouseMove(0, 300, 300);
    EXPECT_EQ(m.Scene->Cursor(), TCursorKind::IBeam);
    m.Scene->MouseMove(0, 720, 300); // the scroll bar
    EXPECT_EQ(m.Scene->Cursor(), TCursorKind::Arrow);
    m.Scene->MouseMove(0, 300, 300);
    m.Scene->MouseMove(0, 300, 40); // the panel
    EXPECT_EQ(m.Scene->Cursor(), TCursorKind::Arrow);
}

TEST(Memo, WheelAndScrollBarScroll) {
    TMainScene m;
    m.AddLines(100);
    const float max = m.Memo->MaxScrollY();
    m.Scene->MouseWheel(120, 0, 300, 300);
    EXPECT_EQ(m.Memo->ScrollY(), max - 45); // three rows a notch
    m.Scene->MouseWheel(-1200, 0, 300, 300);
    EXPECT_EQ(m.Memo->ScrollY(), max);

    TRectF thumb = m.Memo->ScrollThumbRect();
    ASSERT_GT(thumb.Height(), 0);
    float x = (thumb.Left + thumb.Right) / 2, y = 84 + (thumb.Top + thumb.Bottom) / 2;
    m.Press(TMouseButton::Left, x, y);
    m.Scene->MouseMove(0, x, y - 1000); // dragged past the top
    m.Release(TMouseButton::Left, x, y - 1000);
    EXPECT_EQ(m.Memo->ScrollY(), 0);
    EXPECT_EQ(m.Memo->Text().size(), 100u * 6 - 2);

    m.Click(x, 84 + 400); // in the track below the thumb: a page on
    EXPECT_EQ(m.Memo->ScrollY(), m.Memo->ViewHeight());
    EXPECT_EQ(m.Scene->Focused(), m.Memo);
}

TEST(Memo, LongLinesWrapAtThePaneWidth) {
    TMainScene m;
    // 704 of text width hold 100 units.
    m.Memo->Lines()->Add(std::u16string(250, u'x'));
    std::u16string words;
    for (int i = 0; i < 30; ++i)
        words += u"word ";
    m.Memo->Lines()->Add(words);
    TD2MemoLayout& layout = m.Memo->Layout();
    EXPECT_EQ(layout.RowsOf(0), 3);
    EXPECT_EQ(layout.RowsOf(1), 2);
    EXPECT_EQ(layout.Row(4).Start, 100); // the second row of words starts at a word
    EXPECT_EQ(m.Memo->ScrollY(), 0);

    m.Key(vk::Tab);
    m.Key(vk::Home, ssCtrl);
    m.Key(vk::Down);
    EXPECT_EQ(m.Memo->CaretPos(), (TD2TextPos{0, 100}));
    m.Key(vk::End);
    EXPECT_EQ(m.Memo->CaretPos(), (TD2TextPos{0, 199})); // before the break, on the same row

    // A narrower window wraps again.
    m.Scene->SetBounds(0, 0, 376, 545); // text width 354: 50 units
    EXPECT_EQ(m.Memo->Layout().RowsOf(0), 5);
}

} // namespace
