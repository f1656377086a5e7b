// The application object and forms on the headless widget set: creation from the layout, the
// window's scaling, the message loop, the delivery guard and the error dialog.
#include "lcl/application.h"
#include "lcl/null/null_widgetset.h"
#include "lcl/resources.h"
#include "rtl/exceptions.h"
#include "rtl/sysutils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using ::testing::ElementsAre;

namespace {

// A control that records its input and can be told to fail.
class TProbe : public TControl {
  public:
    using TControl::TControl;
    // Each input callback appends one readable line here, with coordinates truncated to int, so
    // tests can compare the exact sequence of deliveries with ElementsAre.
    std::vector<std::string> Events;
    // Runs after the "down" entry is recorded, so a handler that throws still leaves the press in
    // Events; the failure tests install a throwing handler here.
    std::function<void()> OnMouseDown;

    void MouseDown(TMouseButton, TShiftState shift, float x, float y) override {
        // A press carrying ssDouble gets a " double" suffix, so a double click at 100,100 records
        // "down 100,100 double".
        Events.push_back("down " + std::to_string(int(x)) + "," + std::to_string(int(y)) +
                         (shift & ssDouble ? " double" : ""));
        if (OnMouseDown) OnMouseDown();
    }
    void MouseMove(TShiftState, float x, float y) override {
        Events.push_back("move " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void MouseUp(TMouseButton, TShiftState, float x, float y) override {
        Events.push_back("up " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void MouseLeave() override { Events.push_back("leave"); }
    void KeyDown(std::uint16_t key, TShiftState) override { Events.push_back("key " + std::to_string(key)); }
    void FocusChanged(bool focused) override { Events.push_back(focused ? "focus" : "unfocus"); }
    void Paint(IPainter& painter) override {
        // Fills a large rectangle in local coordinates with a colour that encodes the control's
        // width, so a recorded paint operation identifies its control: the pad, 30 wide, paints
        // 0xFF000000 + 30, and clipping cuts the rectangle down to the control's bounds.
        painter.FillRect(TRectF{0, 0, 1000, 1000}, 0xFF000000u + Width);
    }
    // Logged so the tests can see that handles exist as soon as CreateForm returns, before Run.
    void HandleCreated() override { Events.push_back("handle"); }
};

class TTestForm;
// The global form variable that CreateForm fills in; the fixture resets it before and after each
// test because it outlives the form.
TTestForm* TestForm1 = nullptr;

class TTestForm : public TForm {
  public:
    // Records whether the global variable already points at this object when the constructor runs,
    // which is only true if CreateForm assigns it before construction.
    explicit TTestForm(TComponent* owner) : TForm(owner), SetBeforeConstruction(TestForm1 == this) {}
    const char* ClassName() const override { return "TTestForm"; }

    TProbe* Host = nullptr;
    TProbe* Pad = nullptr;
    // Set in the member initialiser list, so it holds the state at construction and not a later
    // one.
    bool SetBeforeConstruction;
    bool SetInsideFormCreate = false;
    std::string CaptionInsideFormCreate;
    // Static hook that lets a single test add behaviour to FormCreate, such as throwing or reading
    // the client width; cleared in SetUp and TearDown so it never carries over between tests.
    static std::function<void()> FormCreateAction;

    // Bound through PublishedMethod from the layout's OnCreate line; it reads the caption so the
    // test can tell whether the layout was applied before this handler runs.
    void FormCreate(TObject*) {
        SetInsideFormCreate = TestForm1 == this;
        CaptionInsideFormCreate = TestForm1->Caption();
        if (FormCreateAction) FormCreateAction();
    }
    // Called by the layout reader for each child object; returns false for names the form has no
    // field for, and the dynamic_cast leaves the field null if the created component is not a
    // TProbe.
    bool AssignPublishedField(const std::string& name, TComponent* value) override {
        if (name == "Host")
            Host = dynamic_cast<TProbe*>(value);
        else if (name == "Pad")
            Pad = dynamic_cast<TProbe*>(value);
        else
            return false;
        return true;
    }
    // Resolves handler names from the layout; an empty TNotifyEvent means the name is unknown.
    TNotifyEvent PublishedMethod(const std::string& name) override {
        if (name == "FormCreate") return [this](TObject* s) { FormCreate(s); };
        return {};
    }
};
std::function<void()> TTestForm::FormCreateAction;

// The form at 726 by 545 with a client-aligned Host and an unaligned Pad at 10,20 sized 30 by 41;
// these are the design sizes the scaling cases start from.
const unsigned char kLayout[] = "object TestForm1: TTestForm\n"
                                "  Left = 315\n"
                                "  Height = 545\n"
                                "  Top = 257\n"
                                "  Width = 726\n"
                                "  Caption = 'Test form'\n"
                                "  ClientHeight = 545\n"
                                "  ClientWidth = 726\n"
                                "  OnCreate = FormCreate\n"
                                "  LCLVersion = '7.7'\n"
                                "  object Host: TProbe\n"
                                "    Left = 0\n"
                                "    Height = 545\n"
                                "    Top = 0\n"
                                "    Width = 726\n"
                                "    Align = alClient\n"
                                "  end\n"
                                "  object Pad: TProbe\n"
                                "    Left = 10\n"
                                "    Top = 20\n"
                                "    Width = 30\n"
                                "    Height = 41\n"
                                "  end\n"
                                "end\n";
const unsigned char kIcon[] = {0, 0, 1, 0, 42};
// Resource names are stored upper-case; the layout's length drops the string literal's terminating
// null, while the icon, a plain byte array, uses its full size.
const TResourceEntry kEntries[] = {{"TTESTFORM", kLayout, sizeof kLayout - 1},
                                   {"MAINICON", kIcon, sizeof kIcon}};
const TResourceTable kResources = {kEntries, 2};
// An empty table, installed inside single tests so that every resource lookup misses.
const TResourceTable kNoResources = {nullptr, 0};

// Every error dialog text ends with this tail after the message and its full stop.
const std::string kTail =
    "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";

class ApplicationTest : public ::testing::Test {
  protected:
    // Members are constructed in declaration order, so the headless widget set is in place before
    // the resource table and is torn down after it.
    TNullWidgetSetScope ws;
    TResourceTableScope resources{&kResources};

    void SetUp() override {
        // Registered so the layout reader can create the Host and Pad children from their class
        // name.
        RegisterComponentClass("TProbe", [](TComponent* owner) -> TComponent* { return new TProbe(owner); });
        CreateApplicationObjects();
        // A global switch, reset in TearDown because it outlives the fixture; the test that wants
        // a missing layout tolerated clears it itself.
        RequireDerivedFormResource = true;
        Application->Scaled = true;
        TestForm1 = nullptr;
        TTestForm::FormCreateAction = nullptr;
    }
    void TearDown() override {
        DestroyApplicationObjects();
        RequireDerivedFormResource = false;
        TestForm1 = nullptr;
        TTestForm::FormCreateAction = nullptr;
    }
    // The cast is valid only because the null widget set hands out TNullWindow objects.
    TNullWindow* MainWindow() { return static_cast<TNullWindow*>(TestForm1->Window()); }
    // Initialize comes before CreateForm; InitializeNeedsAWidgetSet shows Initialize failing when
    // no widget set is installed.
    void CreateTestForm() {
        Application->Initialize();
        Application->CreateForm(TestForm1);
    }
};

TEST_F(ApplicationTest, FormVariableIsSetBeforeConstructionAndInsideFormCreate) {
    CreateTestForm();
    ASSERT_NE(TestForm1, nullptr);
    EXPECT_TRUE(TestForm1->SetBeforeConstruction);
    EXPECT_TRUE(TestForm1->SetInsideFormCreate);
    EXPECT_EQ(TestForm1->CaptionInsideFormCreate, "Test form") << "FormCreate runs after the layout is read";
    EXPECT_EQ(Application->MainForm(), TestForm1);
    EXPECT_EQ(TestForm1->Owner(), Application);
    EXPECT_EQ(TestForm1->Name, "TestForm1");
    EXPECT_EQ(TestForm1->LCLVersion, "7.7");
    EXPECT_EQ(TestForm1->DesignTimePPI(), 96);
}

TEST_F(ApplicationTest, MainWindowCreatedAtOnceButShownOnlyByRun) {
    CreateTestForm();
    ASSERT_EQ(ws->Windows.size(), 1u);
    TNullWindow* w = MainWindow();
    EXPECT_FALSE(w->IsVisible);
    EXPECT_EQ(w->Caption, "Test form");
    EXPECT_EQ(w->Icon, std::string(reinterpret_cast<const char*>(kIcon), sizeof kIcon));
    EXPECT_EQ(w->Left, 315);
    EXPECT_EQ(w->Top, 257);
    EXPECT_THAT(TestForm1->Host->Events, ElementsAre("handle"));

    // Posted work runs inside Run, so this is where the window must already be visible and shown
    // exactly once; the close request then ends the loop.
    ws->Post([&] {
        EXPECT_EQ(ws->VisibleWindows().size(), 1u);
        EXPECT_EQ(w->ShowCount, 1);
        w->RequestClose();
    });
    // Queued after the close; if Run kept dispatching after the main window closed, this would
    // fail the test.
    ws->Post([] { ADD_FAILURE() << "the loop goes on after the close"; });
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(ws->Windows.size(), 1u) << "closing does not destroy the window";
}

TEST_F(ApplicationTest, MissingLayoutIsAnErrorNamingTheClass) {
    // Overrides the fixture's table for this test only, so the TTestForm layout cannot be found.
    TResourceTableScope none(&kNoResources);
    Application->Initialize();
    try {
        Application->CreateForm(TestForm1);
        FAIL() << "no error";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message,
                  "Form resource TTestForm not found. For resourceless forms CreateNew constructor must be "
                  "used. See the global variable RequireDerivedFormResource.");
    }
    // A failed CreateForm leaves nothing behind: no variable, no window, no main form and no
    // component owned by the application.
    EXPECT_EQ(TestForm1, nullptr);
    EXPECT_EQ(ws->WindowsCreated, 0);
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_TRUE(Application->Components().empty());
}

TEST_F(ApplicationTest, WithoutTheSwitchAMissingLayoutGivesAnEmptyForm) {
    TResourceTableScope none(&kNoResources);
    // With the switch off the form is built without a layout, so no child is created and
    // FormCreate, bound only from the layout's OnCreate line, never runs.
    RequireDerivedFormResource = false;
    CreateTestForm();
    ASSERT_NE(TestForm1, nullptr);
    EXPECT_EQ(TestForm1->Host, nullptr);
    EXPECT_FALSE(TestForm1->SetInsideFormCreate);
}

TEST_F(ApplicationTest, NoIconWithoutTheResource) {
    // Keeps only the layout entry, so MAINICON is missing while the form still loads.
    const TResourceEntry layoutOnly[] = {kEntries[0]};
    const TResourceTable table = {layoutOnly, 1};
    TResourceTableScope scope(&table);
    CreateTestForm();
    EXPECT_TRUE(Application->Icon().empty());
    EXPECT_TRUE(MainWindow()->Icon.empty());
}

// One density with its expected client size and pad bounds; each size is the design value times
// ppi/96, with halves rounded up.
struct ScaleCase {
    int ppi;
    int width, height;
    int padLeft, padTop, padWidth, padHeight;
};

class FormScaling : public ApplicationTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(FormScaling, ClientSizeAndControlsFollowTheDensity) {
    const ScaleCase& c = GetParam();
    ws->PixelsPerInch = c.ppi;
    CreateTestForm();
    EXPECT_EQ(TestForm1->ClientWidth(), c.width);
    EXPECT_EQ(TestForm1->ClientHeight(), c.height);
    EXPECT_EQ(TestForm1->Left(), 315) << "the position is not scaled";
    EXPECT_EQ(TestForm1->Top(), 257);
    EXPECT_EQ(TestForm1->PixelsPerInch(), c.ppi > 0 ? c.ppi : 96);
    EXPECT_EQ(TestForm1->DesignTimePPI(), 96);
    TNullWindow* w = MainWindow();
    EXPECT_EQ(w->ClientWidth, c.width);
    EXPECT_EQ(w->ClientHeight, c.height);
    EXPECT_EQ(w->Left, 315);
    EXPECT_EQ(w->Top, 257);
    TProbe* host = TestForm1->Host;
    EXPECT_EQ(host->Left, 0);
    EXPECT_EQ(host->Top, 0);
    EXPECT_EQ(host->Width, c.width);
    EXPECT_EQ(host->Height, c.height);
    TProbe* pad = TestForm1->Pad;
    EXPECT_EQ(pad->Left, c.padLeft);
    EXPECT_EQ(pad->Top, c.padTop);
    EXPECT_EQ(pad->Width, c.padWidth);
    EXPECT_EQ(pad->Height, c.padHeight);
}

// At 120 ppi the factor is 1.25: 726 becomes 907.5 and rounds to 908, 545 becomes 681.25 and
// rounds to 681, the pad's 10 and 30 become 12.5 and 37.5 and round to 13 and 38. At 144 ppi, 41
// becomes 61.5 and rounds to 62. A density of 0 is treated as 96, so nothing is scaled.
INSTANTIATE_TEST_SUITE_P(Densities, FormScaling,
                         ::testing::Values(ScaleCase{96, 726, 545, 10, 20, 30, 41},
                                           ScaleCase{120, 908, 681, 13, 25, 38, 51},  // 907.5, 681.25, 51.25
                                           ScaleCase{144, 1089, 818, 15, 30, 45, 62}, // 817.5, 61.5
                                           ScaleCase{192, 1452, 1090, 20, 40, 60, 82},
                                           ScaleCase{0, 726, 545, 10, 20, 30, 41}));

// With Application->Scaled off, even at 144 ppi the form keeps its design size and reports 96.
TEST_F(ApplicationTest, NoScalingWithoutEitherSwitch) {
    ws->PixelsPerInch = 144;
    Application->Scaled = false;
    CreateTestForm();
    EXPECT_EQ(TestForm1->ClientWidth(), 726);
    EXPECT_EQ(TestForm1->PixelsPerInch(), 96);
}

TEST_F(ApplicationTest, ScalingComesAfterFormCreate) {
    ws->PixelsPerInch = 144;
    int widthInFormCreate = 0;
    // Captures by reference; it runs during CreateTestForm while widthInFormCreate is still in
    // scope.
    TTestForm::FormCreateAction = [&] { widthInFormCreate = TestForm1->ClientWidth(); };
    CreateTestForm();
    // FormCreate sees the design width; the 1.5 factor at 144 ppi is applied only afterwards.
    EXPECT_EQ(widthInFormCreate, 726);
    EXPECT_EQ(TestForm1->ClientWidth(), 1089);
}

TEST_F(ApplicationTest, ResizeAlignsTheClientControl) {
    CreateTestForm();
    // Resizing the native window is passed back to the form, which realigns the alClient host to
    // the new client size.
    MainWindow()->Resize(300, 70);
    EXPECT_EQ(TestForm1->ClientWidth(), 300);
    EXPECT_EQ(TestForm1->Host->Width, 300);
    EXPECT_EQ(TestForm1->Host->Height, 70);
    EXPECT_EQ(TestForm1->Pad->Width, 30) << "a control that is not aligned keeps its bounds";
}

TEST_F(ApplicationTest, CaptionReachesTheWindow) {
    CreateTestForm();
    TestForm1->SetCaption("Neu \xC3\xA4");
    EXPECT_EQ(MainWindow()->Caption, "Neu \xC3\xA4");
}

TEST_F(ApplicationTest, MouseGoesToTheClientControlAndKeysToTheActiveOne) {
    CreateTestForm();
    TNullWindow* w = MainWindow();
    TProbe* host = TestForm1->Host;
    TProbe* pad = TestForm1->Pad; // on top of the host: the form does no hit test of its own
    host->Events.clear();
    pad->Events.clear();
    w->Focus(true);
    // The press at 15,25 lies inside the pad's bounds of 10..40 by 20..61, yet it still goes to
    // the host.
    w->Client->NativeMouseDown(TMouseButton::Left, 0, 15, 25);
    w->Client->NativeMouseMove(0, 500, 300);
    w->Client->NativeMouseUp(TMouseButton::Left, 0, 500, 300);
    // A move after the release still reaches the host, so delivery is not tied to a held button.
    w->Client->NativeMouseMove(0, 500, 300);
    // Arrives at the host as key code 13, since the host took the focus.
    w->Key(vk::Return);
    EXPECT_THAT(host->Events,
                ElementsAre("focus", "down 15,25", "move 500,300", "up 500,300", "move 500,300", "key 13"));
    EXPECT_TRUE(pad->Events.empty())
        << "neither the mouse nor the focus goes to the control under the pointer";
    w->DoubleClick(100, 100);
    EXPECT_THAT(host->Events, ::testing::Contains("down 100,100 double"));
}

TEST_F(ApplicationTest, ThePointerLeavingTheWindowIsToldToEveryControl) {
    CreateTestForm();
    TNullWindow* w = MainWindow();
    TestForm1->Host->Events.clear();
    TestForm1->Pad->Events.clear();
    // Unlike other mouse input, which goes to one control, a leave is sent to each control of the
    // form.
    w->Client->NativeMouseLeave();
    EXPECT_THAT(TestForm1->Host->Events, ElementsAre("leave"));
    EXPECT_THAT(TestForm1->Pad->Events, ElementsAre("leave"));
}

TEST_F(ApplicationTest, PaintTranslatesAndClipsEachControl) {
    CreateTestForm();
    // Operations follow the children's order: the host first, then the pad, recognised by its
    // width-coded colour.
    TRecordingPainter p = MainWindow()->Paint();
    ASSERT_EQ(p.Ops.size(), 2u);
    EXPECT_EQ(p.Ops[1].Color, 0xFF000000u + 30); // the pad
    // The pad's local rectangle starts at 0 and is moved by its Left of 10; the clip spans its
    // bounds, right 10 + 30 = 40 and bottom 20 + 41 = 61.
    EXPECT_FLOAT_EQ(p.Ops[1].Rect.Left, 10);
    EXPECT_FLOAT_EQ(p.Ops[1].Clip.Left, 10);
    EXPECT_FLOAT_EQ(p.Ops[1].Clip.Right, 40);
    EXPECT_FLOAT_EQ(p.Ops[1].Clip.Bottom, 61);
}

// ---- failures ----

TEST(ErrorDialogText, FullStopRule) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // Only a trailing full stop suppresses the added one: "!", "?", a blank or a line break still
    // get a full stop, while an empty message gets none but still gets the tail.
    const Case cases[] = {
        {"Stream write error", "Stream write error."},
        {"Out of memory", "Out of memory."},
        {"Already ends.", "Already ends."},
        {"Wow!", "Wow!."},
        {"Really?", "Really?."},
        {"Blank ", "Blank ."},
        {"Ellipsis...", "Ellipsis..."},
        {"Line\r\n", "Line\r\n."},
        {"\xC3\xA4", "\xC3\xA4."},
        {".", "."},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ErrorDialogText(c.message), std::string(c.shown) + kTail);
    }
}

TEST(ExceptionMessage, OfEveryKind) {
    // Runs thrower and returns the text ExceptionMessage derives from the exception in flight, or
    // "not thrown" if nothing was thrown.
    auto of = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return ExceptionMessage(std::current_exception());
        }
        return std::string("not thrown");
    };
    EXPECT_EQ(of([] { throw EFOpenError("Unable to open file \"x\": denied"); }),
              "Unable to open file \"x\": denied");
    EXPECT_EQ(of([] { throw EOutOfMemory(); }), "Out of memory");
    // The library's own exceptions and the standard ones map to the same texts, and a thrown value
    // that is not an exception object gets a generic text.
    EXPECT_EQ(of([] { throw std::bad_alloc(); }), "Out of memory");
    EXPECT_EQ(of([] { throw std::runtime_error("runtime"); }), "runtime");
    EXPECT_EQ(of([] { throw 42; }), "Unknown failure");
}

TEST_F(ApplicationTest, FailureInADeliveryIsReportedAndTheLoopGoesOn) {
    CreateTestForm();
    TNullWindow* w = MainWindow();
    TestForm1->Host->OnMouseDown = [] { throw EWriteError("Stream write error"); };
    // Queued answers for the coming prompts, used one per dialog in order.
    ws->AnswerPrompt(TModalResult::OK);
    ws->AnswerPrompt(TModalResult::Cancel); // Escape or the close box
    // Each click throws in MouseDown; the delivery guard reports it and returns, so the matching
    // release still reaches the host.
    ws->Post([&] { w->Click(15, 25); });
    ws->Post([&] { w->Click(15, 25); });
    ws->Post([&] { w->Click(15, 25); });
    ws->Post([&] { w->RequestClose(); });
    Application->Run();
    ASSERT_EQ(ws->PromptCalls.size(), 3u);
    for (const TPromptCall& call : ws->PromptCalls) {
        // The title is the executable's base name, and the owner is the main form's window.
        EXPECT_EQ(call.Title, ExtractBaseName(ExecutablePath()));
        EXPECT_EQ(call.Text, "Stream write error." + kTail);
        EXPECT_EQ(call.Owner, w);
    }
    EXPECT_EQ(std::count(TestForm1->Host->Events.begin(), TestForm1->Host->Events.end(), "up 15,25"), 3)
        << "each delivery returned normally and the next input came through";
    EXPECT_TRUE(w->IsVisible);
    // Once each dialog closes, the application has left its reporting state.
    EXPECT_FALSE(Application->Reporting());
}

TEST_F(ApplicationTest, FailureOutsideADeliveryIsReportedByTheLoop) {
    CreateTestForm();
    bool after = false;
    // This failure happens in posted work, not inside an input delivery, so the loop itself
    // reports it and then runs the next posted item.
    ws->Post([] { throw std::runtime_error("posted"); });
    ws->Post([&] { after = true; });
    Application->Run();
    ASSERT_EQ(ws->PromptCalls.size(), 1u);
    EXPECT_EQ(ws->PromptCalls[0].Text, "posted." + kTail);
    EXPECT_TRUE(after);
}

TEST_F(ApplicationTest, FailureInFormCreateIsReportedAndTheCreationGoesOn) {
    // Changes the caption, then fails halfway through FormCreate.
    TTestForm::FormCreateAction = [] {
        TestForm1->SetCaption("partly");
        throw EOutOfMemory();
    };
    ws->PixelsPerInch = 120;
    CreateTestForm();
    ASSERT_EQ(ws->PromptCalls.size(), 1u);
    EXPECT_EQ(ws->PromptCalls[0].Text, "Out of memory." + kTail);
    EXPECT_EQ(ws->PromptCalls[0].Owner, nullptr) << "the window does not exist yet";
    ASSERT_NE(TestForm1, nullptr);
    EXPECT_EQ(Application->MainForm(), TestForm1);
    EXPECT_EQ(MainWindow()->Caption, "partly");
    // 726 at 120 ppi is 907.5, rounded to 908, so scaling ran even though FormCreate threw.
    EXPECT_EQ(TestForm1->ClientWidth(), 908) << "scaling still follows";
}

TEST_F(ApplicationTest, DialogOwnerIsTheActiveFormsWindow) {
    CreateTestForm();
    TTestForm* second = nullptr;
    // A second CreateForm does not replace the main form, which stays the first one.
    Application->CreateForm(second);
    second->Show();
    static_cast<TNullWindow*>(second->Window())->Focus(true);
    EXPECT_EQ(Application->ActiveForm(), second);
    try {
        throw Exception("x");
    } catch (...) {
        // Called inside the catch block, so there is an exception being handled for it to report.
        Application->HandleException();
    }
    static_cast<TNullWindow*>(second->Window())->Focus(false);
    try {
        throw Exception("y");
    } catch (...) {
        Application->HandleException();
    }
    ASSERT_EQ(ws->PromptCalls.size(), 2u);
    EXPECT_EQ(ws->PromptCalls[0].Owner, second->Window());
    EXPECT_EQ(ws->PromptCalls[1].Owner, TestForm1->Window()) << "without an active form, the main form's";
    // A second form's close box only hides it.
    static_cast<TNullWindow*>(second->Window())->RequestClose();
    EXPECT_FALSE(second->Visible());
    // Only closing the main form ends the application.
    EXPECT_FALSE(Application->Terminated());
}

TEST_F(ApplicationTest, InitializeNeedsAWidgetSet) {
    // WidgetSet is global; it is put back at the end so the fixture's scope finds the value it
    // installed.
    TWidgetSet* saved = WidgetSet;
    WidgetSet = nullptr;
    EXPECT_THROW(Application->Initialize(), Exception);
    EXPECT_FALSE(Application->Initialized());
    WidgetSet = saved;
}

using ApplicationDeathTest = ApplicationTest;

// Answering Abort ends the process with code 0 from inside the dialog, so the posted exit(3) never
// runs; EXPECT_EXIT runs Run in a child process.
TEST_F(ApplicationDeathTest, AbortEndsTheProcessWithZero) {
    CreateTestForm();
    TNullWindow* w = MainWindow();
    TestForm1->Host->OnMouseDown = [] { throw Exception("fail"); };
    ws->AnswerPrompt(TModalResult::Abort);
    ws->Post([&] { w->Click(15, 25); });
    ws->Post([] { std::exit(3); }); // never reached
    EXPECT_EXIT(Application->Run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ApplicationDeathTest, FailureDuringAReportEndsTheProcessWithoutASecondDialog) {
    CreateTestForm();
    TNullWindow* w = MainWindow();
    int failures = 0;
    // The first call throws "first"; any later call throws "second failure", which the death test
    // expects to find on standard error.
    TestForm1->Host->OnMouseDown = [&] { throw Exception(++failures == 1 ? "first" : "second failure"); };
    // While the first report is up, a repaint or click inside its modal loop fails again.
    ws->PromptAnswers.push_back([&](const TPromptCall&) {
        // Fails again while the first report is still open, which ends the process instead of
        // opening a second dialog.
        w->Click(15, 25);
        std::exit(4); // not reached: the second failure ended the process
        return TModalResult::OK;
    });
    // Reached only if a second dialog were shown; its exit code 5 would then fail the expectation
    // of 0.
    ws->PromptAnswers.push_back([](const TPromptCall&) {
        std::exit(5); // a second dialog
        return TModalResult::OK;
    });
    ws->Post([&] { w->Click(15, 25); });
    EXPECT_EXIT(Application->Run(), ::testing::ExitedWithCode(0), "second failure");
}

} // namespace
