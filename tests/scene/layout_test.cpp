// The window's scene layout: the stored geometry, the top-before-client rule, windows smaller and
// larger than the layout, the root's size over its scale, and the scale transform both ways.
#include "main_scene.h"
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Left and top of the mapped origin, and the extent between two mapped corners.
struct TBox {
    float Left, Top, Width, Height;
};

// An object's box in host coordinates.
TBox BoxOf(const TD2Object* o) {
    // Width and height are differences of mapped corners, so any scaling the mapping applies shows
    // in the size.
    TPointF a = o->LocalToScene({0, 0});
    TPointF b = o->LocalToScene({o->Width(), o->Height()});
    return {a.X, a.Y, b.X - a.X, b.Y - a.Y};
}

// Checks all four sides with float tolerance and names the object, so one call reports every side
// that differs.
void ExpectBox(const TD2Object* o, TBox want) {
    TBox got = BoxOf(o);
    EXPECT_FLOAT_EQ(got.Left, want.Left) << o->Name;
    EXPECT_FLOAT_EQ(got.Top, want.Top) << o->Name;
    EXPECT_FLOAT_EQ(got.Width, want.Width) << o->Name;
    EXPECT_FLOAT_EQ(got.Height, want.Height) << o->Name;
}

struct TSizeCase {
    int Width, Height;
};

class WindowSize : public ::testing::TestWithParam<TSizeCase> {};

// The root follows the host exactly, the top panel stays 84 high and the client memo takes the
// rest, clamped at zero; e.g. 60 high gives max(0, -24) = 0 at top 84.
TEST_P(WindowSize, PanelKeepsItsHeightAndThePaneTakesTheRest) {
    TMainScene m;
    const TSizeCase c = GetParam();
    m.Scene->SetBounds(0, 0, c.Width, c.Height);
    const float w = static_cast<float>(c.Width), h = static_cast<float>(c.Height);
    ExpectBox(m.Root, {0, 0, w, h});
    ExpectBox(m.Panel, {0, 0, w, 84});
    ExpectBox(m.Memo, {0, 84, w, std::max(0.f, h - 84)});
    // The objects that are not aligned keep their places, also where the window cuts them off.
    ExpectBox(m.Label1, {6, 8, 712, 15});
    ExpectBox(m.LabelDir, {6, 31, 712, 15});
    ExpectBox(m.ButtonDir, {6, 53, 80, 22});
    ExpectBox(m.ButtonUpdate, {118, 53, 80, 22});

    // Back at the designed size the layout is the stored one again.
    m.Scene->SetBounds(0, 0, 726, 545);
    // Only passes if the layout is recomputed from the new size, including after a case that had
    // squeezed the memo to zero.
    ExpectBox(m.Panel, {0, 0, 726, 84});
    ExpectBox(m.Memo, {0, 84, 726, 461});
}

// The sizes are the designed one, one lower than the panel, one smaller than the unaligned objects
// reach, one narrower and one larger.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowSize,
                         ::testing::Values(TSizeCase{726, 545}, TSizeCase{726, 60}, TSizeCase{300, 40},
                                           TSizeCase{600, 545}, TSizeCase{1280, 900}));

TEST(SceneLayout, LowWindowShowsNoPartOfThePane) {
    TMainScene m(726, 60);
    // 60 - 84 is negative, so the memo is clamped to zero height.
    EXPECT_EQ(m.Memo->Height(), 0);
    // A click below the panel reaches nothing; the pane cannot be tabbed into either.
    EXPECT_EQ(m.Scene->ObjectAt(300, 59), m.Panel);
    m.Key(vk::Tab);
    EXPECT_EQ(m.Scene->Focused(), m.ButtonDir);
}

// The same tree is built with the children added in both orders, each pass with its own owner, so
// the top child must be placed first whatever the order.
TEST(SceneLayout, TopAlignedChildIsPlacedBeforeTheClientOneInEitherOrder) {
    TNullWidgetSetScope ws;
    for (bool clientFirst : {true, false}) {
        TComponent owner(nullptr);
        auto* root = new TD2Background(&owner);
        auto* client = new TD2Memo(&owner);
        auto* top = new TD2Panel(&owner);
        client->SetAlign(TD2Align::vaClient);
        top->SetAlign(TD2Align::vaTop);
        top->SetHeight(84);
        // The root is sized before any child is added, so adding a child must itself apply the
        // alignment.
        root->SetSize(726, 545);
        if (clientFirst)
            root->AddObject(client), root->AddObject(top);
        else
            root->AddObject(top), root->AddObject(client);
        ExpectBox(top, {0, 0, 726, 84});
        ExpectBox(client, {0, 84, 726, 461});
    }
}

// The designed 726 x 545 times ppi / 96, rounded; e.g. 120 gives 1.25, so 907.5 becomes 908 and
// 681.25 becomes 681. The last case is not a rounded multiple.
struct TDensityCase {
    int Ppi;
    int HostWidth, HostHeight; // the window's client size scaled to the density
};

class Density : public ::testing::TestWithParam<TDensityCase> {};

TEST_P(Density, RootIsTheHostOverTheScaleAndDrawsScaledContent) {
    const TDensityCase c = GetParam();
    TMainScene m;
    // Divided in double and then narrowed, so 120 gives exactly 1.25.
    const auto scale = static_cast<float>(static_cast<double>(c.Ppi) / 96.0);
    int notifications = 0;
    // The existing handler is kept and called from the counting one, so counting does not drop the
    // repaint.
    auto repaint = m.Root->Scale().OnChange;
    m.Root->Scale().OnChange = [&] {
        ++notifications;
        repaint();
    };
    m.Root->Scale().SetX(scale);
    m.Root->Scale().SetY(scale);
    // At 96 the scale stays 1 and neither setter sees a change; otherwise X and Y notify once
    // each.
    EXPECT_EQ(notifications, c.Ppi == 96 ? 0 : 2);
    // The scale alone does not lay the root out again.
    EXPECT_EQ(m.Root->Width(), 726);
    EXPECT_EQ(m.Root->Height(), 545);

    m.Scene->SetBounds(0, 0, c.HostWidth, c.HostHeight);
    // The host over the scale, e.g. 908 / 1.25 = 726.4 wide and 681 / 1.25 = 544.8 high.
    EXPECT_EQ(m.Root->Width(), static_cast<float>(c.HostWidth) / scale);
    EXPECT_EQ(m.Root->Height(), static_cast<float>(c.HostHeight) / scale);
    EXPECT_NEAR(m.Memo->Height(), m.Root->Height() - 84, 1e-3);

    // Drawn larger by the scale, and the pointer is mapped back: a click where the button is
    // drawn reaches it.
    TRecordingPainter p = m.Paint();
    bool drawn = false;
    for (const TPaintOp& t : p.TextOps(u"Update Files")) {
        drawn = true;
        // 12 units are 84 wide, centred in the 80-wide button at 118: 118 + (80 - 84) / 2 = 116,
        // then times the scale.
        EXPECT_NEAR(t.Rect.Left, (118 + (80 - UnitsWide(12)) / 2.f) * scale, 1e-3);
    }
    EXPECT_TRUE(drawn);
    // (197, 74) is the last point inside the 80 x 22 button at (118, 53), scaled to the host; the
    // next click at 199 falls outside, so exactly one click counts.
    m.Click((118 + 79) * scale, (53 + 21) * scale);
    m.Click((118 + 81) * scale, (53 + 11) * scale); // just right of it
    EXPECT_EQ(m.Methods.Calls["ButtonUpdateClick"], 1);
}

INSTANTIATE_TEST_SUITE_P(Ppi, Density,
                         ::testing::Values(TDensityCase{96, 726, 545}, TDensityCase{120, 908, 681},
                                           TDensityCase{144, 1089, 818}, TDensityCase{120, 900, 675}));

// Bounds set while the root is still being loaded leave its stored 726; only HandleCreated applies
// the host size to it.
TEST(SceneLayout, RootIsLaidOutOnlyOnceTheWindowExists) {
    TNullWidgetSetScope ws;
    TComponent owner(nullptr);
    auto* scene = new TD2Scene(&owner);
    auto* root = new TD2Background(&owner);
    root->SetSize(726, 545);
    scene->InsertLayoutChild(root); // loading: no layout
    scene->SetBounds(0, 0, 900, 675);
    EXPECT_EQ(root->Width(), 726);
    scene->HandleCreated();
    EXPECT_EQ(root->Width(), 900);
    EXPECT_EQ(root->Height(), 675);
}

// A registered class, a property name and a value the reader must reject.
struct TBadProperty {
    const char* Class;
    const char* Name;
    TLayoutValue Value;
};

class BadProperty : public ::testing::TestWithParam<TBadProperty> {};

// The object comes from the registered factory, so the class names must be registered first.
TEST_P(BadProperty, IsAReadError) {
    RegisterSceneClasses();
    TNullWidgetSetScope ws;
    TComponent owner(nullptr);
    TCountingMethods ctx;
    const TBadProperty& c = GetParam();
    TComponent* obj = FindComponentClass(c.Class)(&owner);
    EXPECT_THROW(obj->ReadProperty(c.Name, c.Value, ctx), EReadError);
}

// Unknown properties, values of the wrong kind, malformed points, unknown identifiers and set
// members, a property the class rejects, and a handler name the counters do not know.
INSTANTIATE_TEST_SUITE_P(
    Reader, BadProperty,
    ::testing::Values(TBadProperty{"TD2Scene", "Colour", Int(1)},
                      TBadProperty{"TD2Background", "Text", Str("x")},
                      TBadProperty{"TD2Panel", "Text", Str("x")}, TBadProperty{"TD2Memo", "Lines", Str("x")},
                      TBadProperty{"TD2Label", "OnClick", Id("ButtonDirClick")},
                      TBadProperty{"TD2CornerButton", "Caption", Str("x")},
                      TBadProperty{"TD2Memo", "Align", Id("alClient")},
                      TBadProperty{"TD2Memo", "Align", Str("vaClient")},
                      TBadProperty{"TD2Memo", "Position.Point", Str("0,84")},
                      TBadProperty{"TD2Memo", "Position.Point", Str("(0;84)")},
                      TBadProperty{"TD2Memo", "Position.Point", Str("(0,84) x")},
                      TBadProperty{"TD2Memo", "ReadOnly", Id("Yes")},
                      TBadProperty{"TD2Label", "TextAlign", Id("d2TextAlignLeft")},
                      TBadProperty{"TD2CornerButton", "Sides", SetOf({"d2SideTop", "d2SideMiddle"})},
                      TBadProperty{"TD2CornerButton", "OnClick", Id("FormClose")}));

// Blanks around the parentheses, the numbers and the comma are all accepted, and the fraction and
// the sign are kept.
TEST(SceneLayout, ReadsPointsWhateverTheBlanks) {
    TNullWidgetSetScope ws;
    TComponent owner(nullptr);
    TCountingMethods ctx;
    auto* label = new TD2Label(&owner);
    label->ReadProperty("Position.Point", Str(" ( 1.5 , -2 ) "), ctx);
    EXPECT_EQ(label->Position().X(), 1.5f);
    EXPECT_EQ(label->Position().Y(), -2.f);
}

// SetPoint(1, 1) on (1, 1) and the repeated SetY(1.25) add nothing, so two real changes give two
// calls.
TEST(ScenePosition, StoresAndNotifiesOnlyOnChange) {
    TD2Position p(1, 1);
    int calls = 0;
    p.OnChange = [&] { ++calls; };
    p.SetX(1);
    p.SetY(1.0f);
    p.SetPoint(1, 1);
    EXPECT_EQ(calls, 0);
    p.SetX(1.25f);
    p.SetY(1.25f);
    p.SetY(1.25f);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(p.X(), 1.25f);
    p.SetX(std::nextafter(1.25f, 2.f)); // the nearest other single is a change
    EXPECT_EQ(calls, 3);
}

// The lowercase background name is found too, so lookup ignores case, and each factory must build
// an object.
TEST(SceneRegistry, KnowsEverySceneClassByName) {
    RegisterSceneClasses();
    TNullWidgetSetScope ws;
    TComponent owner(nullptr);
    for (const char* name :
         {"TD2Scene", "td2background", "TD2Panel", "TD2Label", "TD2CornerButton", "TD2Memo"}) {
        TComponentFactory f = FindComponentClass(name);
        ASSERT_TRUE(f) << name;
        EXPECT_NE(f(&owner), nullptr);
    }
}

} // namespace
