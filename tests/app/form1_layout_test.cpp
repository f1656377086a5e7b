// The layout "TFORM1" as embedded in the program: exactly its ten objects with their stored
// values, bound to TForm1's fields and handlers, and the window's geometry once laid out.
#include "app/Unit1.h"
#include "app/embedded_resources.h"
#include "lcl/layoutreader.h"
#include "lcl/null/null_widgetset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

// All four side bits, 1 | 2 | 4 | 8 = 15, which is also the button's default.
const unsigned kAllSides = d2SideTop | d2SideLeft | d2SideBottom | d2SideRight;

// Members are built in declaration order, so the null widget set and the embedded resource table
// exist before the form, and the form is destroyed before them.
class Form1Layout : public ::testing::Test {
  protected:
    TNullWidgetSetScope ws;
    TResourceTableScope resources{&EmbeddedResources()};
    TForm1 form{nullptr};

    void SetUp() override {
        // Both class sets are registered before reading, so the reader can create the layout's
        // objects by their stored class names.
        RegisterSceneClasses();
        RegisterDialogClasses();
        // The layout alone: its OnCreate is bound but not run here.
        ASSERT_TRUE(ReadComponentResource(&form, "TForm1"));
    }
};

// Keeps the names in order, so ElementsAre checks the tree's order as well as its members.
std::vector<std::string> NamesOf(const std::vector<TD2Object*>& objects) {
    std::vector<std::string> names;
    for (TD2Object* o : objects)
        names.push_back(o->Name);
    return names;
}

TEST_F(Form1Layout, TheWindow) {
    // Stored window values as read; OnCreate is only checked to be bound.
    EXPECT_EQ(form.Name, "Form1");
    EXPECT_EQ(form.Left(), 315);
    EXPECT_EQ(form.Top(), 257);
    EXPECT_EQ(form.ClientWidth(), 726);
    EXPECT_EQ(form.ClientHeight(), 545);
    EXPECT_EQ(form.Caption(), "Form1");
    EXPECT_EQ(form.LCLVersion, "7.7");
    EXPECT_TRUE(static_cast<bool>(form.OnCreate));
    EXPECT_TRUE(form.Scaled);
    EXPECT_EQ(form.DesignTimePPI(), 96);
}

TEST_F(Form1Layout, NineComponentsOwnedByTheWindowAndBoundToItsFields) {
    // Ownership is flat: the form owns all nine in layout order, apart from the tree checked
    // below.
    std::vector<std::string> owned;
    for (TComponent* c : form.Components())
        owned.push_back(c->Name);
    EXPECT_THAT(owned, ElementsAre("D2Scene1", "Root1", "Memo1", "Panel1", "Label1", "ButtonDir",
                                   "ButtonUpdate", "LabelDir", "DirDialog1"));
    const std::vector<TComponent*> fields = {form.D2Scene1,     form.Root1,    form.Memo1,
                                             form.Panel1,       form.Label1,   form.ButtonDir,
                                             form.ButtonUpdate, form.LabelDir, form.DirDialog1};
    // Each field must point at the component with the same index, so a field bound to the wrong
    // object fails here.
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i], form.Components()[i]) << owned[i];

    // Of the nine, only the scene host is a control of the form; the others are reached through
    // the scene's tree.
    ASSERT_EQ(form.Controls().size(), 1u);
    EXPECT_EQ(form.Controls()[0], form.D2Scene1);
    EXPECT_THAT(NamesOf(form.D2Scene1->Objects()), ElementsAre("Root1"));
    EXPECT_THAT(NamesOf(form.Root1->Children()), ElementsAre("Memo1", "Panel1"));
    EXPECT_THAT(NamesOf(form.Panel1->Children()),
                ElementsAre("Label1", "ButtonDir", "ButtonUpdate", "LabelDir"));
}

TEST_F(Form1Layout, SceneHostAndRoot) {
    // Host geometry as stored; with Scale 1 on both axes the root's size equals the host's.
    TD2Scene* s = form.D2Scene1;
    EXPECT_EQ(s->Left, 0);
    EXPECT_EQ(s->Top, 0);
    EXPECT_EQ(s->Width, 726);
    EXPECT_EQ(s->Height, 545);
    EXPECT_EQ(s->Align, TAlign::alClient);
    EXPECT_FALSE(s->DesignSnapGridShow);
    EXPECT_FALSE(s->DesignSnapToGrid);
    EXPECT_TRUE(s->DesignSnapToLines);
    EXPECT_EQ(form.Root1->Width(), 726);
    EXPECT_EQ(form.Root1->Height(), 545);
    EXPECT_EQ(form.Root1->Scale().X(), 1.0f);
    EXPECT_EQ(form.Root1->Scale().Y(), 1.0f);
}

TEST_F(Form1Layout, MemoAndPanel) {
    TD2Memo* m = form.Memo1;
    // Client-aligned, so the memo's size comes from the room the top-aligned panel leaves.
    EXPECT_EQ(m->Align(), TD2Align::vaClient);
    EXPECT_EQ(m->TabOrder(), 0);
    EXPECT_TRUE(m->DisableFocusEffect);
    EXPECT_TRUE(m->ReadOnly);
    EXPECT_TRUE(m->WordWrap);
    EXPECT_TRUE(m->AutoSelect) << "left at its default";
    EXPECT_EQ(m->MaxLength, 0);
    EXPECT_EQ(m->Lines()->Count(), 0);
    TD2Panel* p = form.Panel1;
    EXPECT_EQ(p->Align(), TD2Align::vaTop);
    EXPECT_EQ(p->TabOrder(), 2);
}

TEST_F(Form1Layout, Labels) {
    struct Case {
        TD2Label* label;
        int tabOrder;
        const char* text;
    };
    // Label1's text ends in a space and is compared exactly, since Text() gives back the bytes
    // last set.
    const Case cases[] = {
        {form.Label1, 1,
         "Choose folder with a ZR Version < 7.7 project and update. Fix for missing kq_BGRAuecontrols in ZR "
         "V7.7 "},
        {form.LabelDir, 4, "Dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label->Name);
        EXPECT_EQ(c.label->Text(), c.text);
        EXPECT_EQ(c.label->TabOrder(), c.tabOrder);
        EXPECT_EQ(c.label->Align(), TD2Align::vaNone);
        EXPECT_EQ(c.label->TextAlign, TD2TextAlign::d2TextAlignNear);
        EXPECT_EQ(c.label->VertTextAlign, TD2TextAlign::d2TextAlignCenter);
        EXPECT_TRUE(c.label->WordWrap);
        EXPECT_FALSE(c.label->AutoSize);
        // These match TD2Label's constructor and TD2Object's CanFocus default.
        EXPECT_FALSE(c.label->HitTest());
        EXPECT_FALSE(c.label->CanFocus());
    }
}

TEST_F(Form1Layout, Buttons) {
    struct Case {
        TD2CornerButton* button;
        int tabOrder;
        const char* text;
    };
    const Case cases[] = {{form.ButtonDir, 2, "Project..."}, {form.ButtonUpdate, 3, "Update Files"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->Name);
        TD2CornerButton* b = c.button;
        EXPECT_EQ(b->Text(), c.text);
        EXPECT_EQ(b->TabOrder(), c.tabOrder);
        EXPECT_TRUE(static_cast<bool>(b->OnClick));
        EXPECT_FALSE(b->StaysPressed);
        EXPECT_FALSE(b->IsPressed);
        EXPECT_TRUE(b->DisableFocusEffect);
        EXPECT_EQ(b->TextAlign, TD2TextAlign::d2TextAlignCenter);
        // Radius 3 with every corner set and the round type means the button is drawn rounded.
        EXPECT_EQ(b->xRadius, 3.0f);
        EXPECT_EQ(b->yRadius, 3.0f);
        EXPECT_EQ(b->Sides, kAllSides);
        EXPECT_EQ(b->Corners,
                  unsigned(d2CornerTopLeft | d2CornerTopRight | d2CornerBottomLeft | d2CornerBottomRight));
        EXPECT_EQ(b->CornerType, TD2CornerType::d2CornerRound);
    }
}

TEST_F(Form1Layout, FolderChooser) {
    // The dialog's stored place and title; its folder fields stay empty.
    EXPECT_EQ(form.DirDialog1->Left, 304);
    EXPECT_EQ(form.DirDialog1->Top, 32);
    EXPECT_EQ(form.DirDialog1->Title, "Select Directory");
    EXPECT_TRUE(form.DirDialog1->InitialDir.empty());
    EXPECT_TRUE(form.DirDialog1->FileName.empty());
}

TEST_F(Form1Layout, GeometryOnceLaidOut) {
    form.HandleNeeded(); // the scene lays its root out when its window exists
    struct Case {
        TD2Object* object;
        float left, top, width, height;
    };
    // Panel1 is top-aligned, so it is placed first at (0, 0) across the full width, keeping its
    // height 84; Memo1, client-aligned, gets the rest: top 84 and height 545 - 84 = 461.
    const Case cases[] = {
        {form.Root1, 0, 0, 726, 545},    {form.Panel1, 0, 0, 726, 84},
        {form.Label1, 6, 8, 712, 15},    {form.LabelDir, 6, 31, 712, 15},
        {form.ButtonDir, 6, 53, 80, 22}, {form.ButtonUpdate, 118, 53, 80, 22},
        {form.Memo1, 0, 84, 726, 461},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object->Name);
        // LocalToScene maps the local origin through every parent, so unaligned objects inside
        // Panel1 at (0, 0) with scale 1 report their own positions.
        TPointF topLeft = c.object->LocalToScene(TPointF{0, 0});
        EXPECT_FLOAT_EQ(topLeft.X, c.left);
        EXPECT_FLOAT_EQ(topLeft.Y, c.top);
        EXPECT_FLOAT_EQ(c.object->Width(), c.width);
        EXPECT_FLOAT_EQ(c.object->Height(), c.height);
    }
    // Laying out the root leaves the host's own size unchanged.
    EXPECT_EQ(form.D2Scene1->Width, 726);
    EXPECT_EQ(form.D2Scene1->Height, 545);
}

} // namespace
