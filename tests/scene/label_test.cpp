// Labels: word wrap, the vertically centred block drawn past the box, and exact text round trips.
#include "main_scene.h"
#include "scene/textlayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Paints the scene and gives where each of texts was drawn; a text not drawn has NaN.
std::vector<TPointF> WhereDrawn(TMainScene& m, const std::vector<std::u16string>& texts) {
    TRecordingPainter p = m.Paint();
    std::vector<TPointF> at(texts.size(), TPointF{NAN, NAN});
    for (const TPaintOp& t : p.Ops)
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (t.OpKind == TPaintOp::Kind::Text && t.Text == texts[i]) at[i] = {t.Rect.Left, t.Rect.Top};
    return at;
}

TEST(Label, LongFolderWrapsCentredOnItsBoxAndDrawnPastIt) {
    TMainScene m;
    // 712 wide holds 101 units of the headless widget set (7 wide at the scene's font); the path
    // breaks after its separators.
    ASSERT_EQ(static_cast<int>(712 / UnitsWide(1)), 101);
    std::string path =
        "/home/" + std::string(90, 'a') + "/" + std::string(90, 'b') + "/" + std::string(20, 't');
    m.LabelDir->SetText(path);
    EXPECT_EQ(m.LabelDir->Text(), path);
    EXPECT_EQ(m.LabelDir->RowStarts(), (std::vector<int>{0, 97, 188}));
    const float lh = LineHigh();
    EXPECT_EQ(m.LabelDir->BlockTop(), (15 - 3 * lh) / 2.f);
    EXPECT_EQ(m.LabelDir->Height(), 15); // the label keeps its size

    auto at = WhereDrawn(m, {u"/home/" + std::u16string(90, u'a') + u"/", std::u16string(90, u'b') + u"/",
                             std::u16string(20, u't')});
    const float top = 31 + (15 - 3 * lh) / 2.f; // over the instruction above ...
    EXPECT_LT(top, 8 + 15);
    for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(at[i].X, 6) << i;
        EXPECT_EQ(at[i].Y, top + lh * static_cast<float>(i)) << i;
    }
    EXPECT_GT(at[2].Y + lh, 53); // ... and the buttons below
}

TEST(Label, ShortTextIsOneRowCentredOnTheBox) {
    TMainScene m;
    auto at = WhereDrawn(m, {u"Dir"});
    EXPECT_EQ(at[0].X, 6);
    EXPECT_EQ(at[0].Y, 31);
    m.LabelDir->VertTextAlign = TD2TextAlign::d2TextAlignFar;
    m.LabelDir->TextAlign = TD2TextAlign::d2TextAlignFar;
    at = WhereDrawn(m, {u"Dir"});
    EXPECT_EQ(at[0].X, 6 + 712 - UnitsWide(3));
}

TEST(Label, TextRoundTripsByteForByte) {
    TMainScene m;
    for (std::string s :
         {std::string("C:\\Werkst\xc3\xa4tten\\\xe6\x97\xa5\xe6\x9c\xac"),
          std::string("/srv/\xf0\x9f\x98\x80/x"), std::string("/bad/\xff\xfe/seq\xc3"), std::string()}) {
        m.LabelDir->SetText(s);
        EXPECT_EQ(m.LabelDir->Text(), s);
    }
    m.LabelDir->SetText("/home/j\xc3\xbcrgen");
    EXPECT_EQ(m.LabelDir->TextW(), u"/home/j\u00fcrgen");
}

struct TWrapCase {
    std::u16string Text;
    float Width;
    std::vector<int> Breaks;
};

class Wrap : public ::testing::TestWithParam<TWrapCase> {};

TEST_P(Wrap, BreaksAtBlanksSeparatorsOrWithinTooLongWords) {
    TNullTextMetrics metrics;
    EXPECT_EQ(WrapBreaks(GetParam().Text, GetParam().Width, metrics, TFontSpec{}), GetParam().Breaks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wrap,
    ::testing::Values(TWrapCase{u"", 10, {}}, TWrapCase{u"aaa bbb ccc", 77, {}},
                      TWrapCase{u"aaa bbb ccc", 40, {4, 8}},           // breaks after the blanks
                      TWrapCase{u"aaaa    ", 28, {}},                  // blanks at the end hang past the row
                      TWrapCase{u"xxxxxxxxxx", 35, {5}},               // a word too long breaks inside
                      TWrapCase{u"ab xxxxxxxxxx", 35, {3, 8}},         // onto its own row first
                      TWrapCase{u"/usr/local/bin", 50, {5, 11}},       // after separators
                      TWrapCase{u"x\U0001F600\U0001F600", 20, {1, 3}}, // never inside a surrogate pair
                      TWrapCase{u"abc", 1, {1, 2}}));                  // at least one character a row

} // namespace
