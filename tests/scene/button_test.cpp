// The corner buttons' click rules and the scene's keyboard focus.
#include "main_scene.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Host points inside and outside ButtonUpdate (118, 53, 80 x 22).
constexpr TPointF kIn{150, 60}, kIn2{195, 73}, kOut{210, 60};

struct TPointerCase {
    const char* Name;
    std::vector<std::tuple<char, TPointF, TShiftState>> Steps; // 'd' press, 'm' move, 'u' release
    int Clicks;
};

class ButtonPointer : public ::testing::TestWithParam<TPointerCase> {};

TEST_P(ButtonPointer, ClicksOncePerLeftPressReleasedOverIt) {
    TMainScene m;
    for (auto [what, p, shift] : GetParam().Steps) {
        if (what == 'd')
            m.Press(TMouseButton::Left, p.X, p.Y, shift);
        else if (what == 'm')
            m.Scene->MouseMove(shift, p.X, p.Y);
        else if (what == 'u')
            m.Release(TMouseButton::Left, p.X, p.Y, shift);
        else if (what == 'r')
            m.Press(TMouseButton::Right, p.X, p.Y, shift), m.Release(TMouseButton::Right, p.X, p.Y);
    }
    EXPECT_EQ(m.Methods.Calls["ButtonUpdateClick"], GetParam().Clicks) << GetParam().Name;
    EXPECT_EQ(m.Methods.Calls["ButtonDirClick"], 0);
    EXPECT_FALSE(m.ButtonUpdate->Pressed());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonPointer,
    ::testing::Values(
        TPointerCase{"click", {{'d', kIn, 0}, {'u', kIn, 0}}, 1},
        TPointerCase{"moved within", {{'d', kIn, 0}, {'m', kIn2, 0}, {'u', kIn2, 0}}, 1},
        TPointerCase{"released outside", {{'d', kIn, 0}, {'m', kOut, 0}, {'u', kOut, 0}}, 0},
        TPointerCase{"out and back", {{'d', kIn, 0}, {'m', kOut, 0}, {'m', kIn, 0}, {'u', kIn, 0}}, 1},
        TPointerCase{"pressed outside", {{'d', kOut, 0}, {'m', kIn, 0}, {'u', kIn, 0}}, 0},
        TPointerCase{"right button", {{'r', kIn, 0}}, 0},
        // The second press of a double-click clicks at once; its release does not.
        TPointerCase{
            "double-click", {{'d', kIn, 0}, {'u', kIn, 0}, {'d', kIn, ssDouble}, {'u', kIn, 0}}, 2}));

TEST(Button, DoubleClickClicksAtTheSecondPress) {
    TMainScene m;
    m.Click(kIn.X, kIn.Y);
    m.Press(TMouseButton::Left, kIn.X, kIn.Y, ssDouble);
    EXPECT_EQ(m.Methods.Calls["ButtonUpdateClick"], 2);
    EXPECT_EQ(m.Scene->Captured(), nullptr);
}

TEST(Button, PressGivesTheFocusAndEnterOrSpaceClicks) {
    TMainScene m;
    m.Press(TMouseButton::Left, kIn.X, kIn.Y);
    EXPECT_EQ(m.Scene->Focused(), m.ButtonUpdate);
    m.Release(TMouseButton::Left, kOut.X, kOut.Y);
    EXPECT_EQ(m.Methods.Calls["ButtonUpdateClick"], 0);
    m.Key(vk::Return);
    m.Key(vk::Space);
    m.Key(vk::KeyA);
    EXPECT_EQ(m.Methods.Calls["ButtonUpdateClick"], 2);
    m.Press(TMouseButton::Right, 20, 60); // on ButtonDir
    EXPECT_EQ(m.Scene->Focused(), m.ButtonDir);
}

TEST(Button, AFailingHandlerLeavesTheSceneReadyForTheNextClick) {
    TMainScene m;
    m.Methods.OnCall = [](const std::string&) { throw std::runtime_error("boom"); };
    m.Press(TMouseButton::Left, kIn.X, kIn.Y);
    EXPECT_THROW(m.Release(TMouseButton::Left, kIn.X, kIn.Y), std::runtime_error);
    EXPECT_EQ(m.Scene->Captured(), nullptr);
    m.Methods.OnCall = nullptr;
    m.Click(20, 60);
    EXPECT_EQ(m.Methods.Calls["ButtonDirClick"], 1);
}

TEST(Button, ALostReleaseDoesNotKeepTheCapture) {
    TMainScene m;
    // A modal loop in a handler may swallow the release of the second press of a double-click.
    m.Click(kIn.X, kIn.Y);
    m.Press(TMouseButton::Left, kIn.X, kIn.Y, ssDouble);
    m.Click(20, 60);
    EXPECT_EQ(m.Methods.Calls["ButtonDirClick"], 1);
    // A press whose release never came is forgotten at the next press.
    m.Press(TMouseButton::Left, kIn.X, kIn.Y);
    m.Click(20, 60);
    EXPECT_EQ(m.Methods.Calls["ButtonDirClick"], 2);
    EXPECT_EQ(m.Methods.Calls["ButtonUpdateClick"], 2);
}

// The pointer leaving the window straight from a button ends its hover highlight, as a move off
// the button inside the window does; a button held down keeps the mouse until the release.
TEST(Button, HoverEndsWhenThePointerLeavesTheWindow) {
    TMainScene m;
    m.Scene->MouseMove(0, kIn.X, kIn.Y);
    EXPECT_EQ(m.Scene->Hovered(), m.ButtonUpdate);
    m.Scene->MouseLeave();
    EXPECT_EQ(m.Scene->Hovered(), nullptr);
    m.Scene->MouseLeave(); // twice is harmless
    m.Scene->MouseMove(0, kIn.X, kIn.Y);
    EXPECT_EQ(m.Scene->Hovered(), m.ButtonUpdate) << "coming back hovers again";

    m.Press(TMouseButton::Left, kIn.X, kIn.Y);
    m.Scene->MouseLeave();
    EXPECT_EQ(m.Scene->Captured(), m.ButtonUpdate);
    m.Release(TMouseButton::Left, kOut.X, kOut.Y);
    EXPECT_NE(m.Scene->Hovered(), m.ButtonUpdate);
    EXPECT_EQ(m.Methods.Calls["ButtonUpdateClick"], 0);
}

TEST(SceneFocus, TabCyclesThePaneAndTheTwoButtons) {
    TMainScene m;
    EXPECT_EQ(m.Scene->Focused(), nullptr);
    std::vector<TD2Object*> want = {m.Memo, m.ButtonDir, m.ButtonUpdate, m.Memo};
    for (TD2Object* o : want) {
        m.Key(vk::Tab);
        EXPECT_EQ(m.Scene->Focused(), o) << o->Name;
    }
    m.Key(vk::Tab, ssShift);
    EXPECT_EQ(m.Scene->Focused(), m.ButtonUpdate);
    EXPECT_EQ(m.Scene->TabList(), (std::vector<TD2Object*>{m.Memo, m.ButtonDir, m.ButtonUpdate}));
}

TEST(SceneFocus, LabelsAndThePanelNeverTakeIt) {
    TMainScene m;
    m.Scene->SetFocused(m.ButtonDir);
    for (const TD2Object* o :
         {static_cast<const TD2Object*>(m.Label1), static_cast<const TD2Object*>(m.LabelDir),
          static_cast<const TD2Object*>(m.Panel)}) {
        TPointF p = o == m.Panel ? TPointF{400, 80} : m.CentreOf(o);
        m.Click(p.X, p.Y);
        EXPECT_EQ(m.Scene->Focused(), m.ButtonDir) << o->Name;
    }
}

TEST(SceneFocus, ObjectsLeavingTheSceneAreForgotten) {
    TMainScene m;
    m.Scene->SetFocused(m.ButtonDir);
    m.Press(TMouseButton::Left, 20, 60);
    delete m.ButtonDir;
    EXPECT_EQ(m.Scene->Focused(), nullptr);
    EXPECT_EQ(m.Scene->Captured(), nullptr);
    m.Release(TMouseButton::Left, 20, 60);
    m.Key(vk::Tab);
    m.Key(vk::Tab);
    EXPECT_EQ(m.Scene->Focused(), m.ButtonUpdate);
    delete m.Panel; // its children stay owned but leave the tree
    EXPECT_EQ(m.Scene->TabList(), (std::vector<TD2Object*>{m.Memo}));
}

} // namespace
