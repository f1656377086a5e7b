// The program's start-up on the headless widget set: one window of the design size scaled to
// the screen, closing it ends the run with 0, and a missing or broken layout ends it with 217
// after OK and with 0 after Abort.
#include "app/Unit1.h"
#include "app/embedded_resources.h"
#include "app/program.h"
#include "lcl/application.h"
#include "lcl/null/null_widgetset.h"
#include "rtl/sysutils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Every error prompt in this file is expected to end with this text, so checks compare the whole
// prompt as the message followed by it.
const std::string kTail =
    "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";

// Each test runs on the headless widget set with the embedded resource table installed, both held
// for the fixture's lifetime.
class StartupTest : public ::testing::Test {
  protected:
    TNullWidgetSetScope ws;
    // The test executable has no resources of its own on Windows.
    TResourceTableScope resources{&EmbeddedResources()};
};

struct DensityCase {
    int ppi, width, height;
};

// Each case gives a screen density and the client size the window must have there.
class StartupAtDensity : public StartupTest, public ::testing::WithParamInterface<DensityCase> {};

TEST_P(StartupAtDensity, ShowsExactlyOneWindowAndClosingItEndsWithZero) {
    const DensityCase& c = GetParam();
    ws->PixelsPerInch = c.ppi;
    bool seen = false;
    // Posted callbacks run from the program's message loop; this one checks the state and then
    // closes the window.
    ws->Post([&] {
        seen = true;
        ASSERT_EQ(ws->VisibleWindows().size(), 1u);
        EXPECT_EQ(ws->WindowsCreated, 1);
        TNullWindow* w = ws->VisibleWindows().front();
        EXPECT_EQ(w->ShowCount, 1);
        EXPECT_EQ(w->ClientWidth, c.width);
        EXPECT_EQ(w->ClientHeight, c.height);
        // The position is the same at every density; only the size scales.
        EXPECT_EQ(w->Left, 315);
        EXPECT_EQ(w->Top, 257);
        ASSERT_NE(Form1, nullptr);
        EXPECT_EQ(Form1->Window(), w);
        EXPECT_EQ(Application->MainForm(), Form1);
        EXPECT_EQ(Form1->PixelsPerInch(), c.ppi);
        EXPECT_EQ(Form1->DesignTimePPI(), 96);
        ASSERT_NE(Form1->D2Scene1, nullptr);
        EXPECT_EQ(Form1->D2Scene1->Width, c.width);
        EXPECT_EQ(Form1->D2Scene1->Height, c.height);
        // The standard .ico header: a zero reserved word, type 1 for icons, then an image count of
        // 7.
        EXPECT_EQ(w->Icon.substr(0, 6), std::string("\0\0\1\0\7\0", 6)) << "the seven images of MAINICON";
        EXPECT_TRUE(ws->PromptCalls.empty());
        w->RequestClose();
    });
    // If closing the main window ends the loop, this second callback never runs.
    ws->Post([] { ADD_FAILURE() << "the loop went on after the close"; });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(ws->Windows.empty()) << "the window went with the application";
    EXPECT_EQ(Application, nullptr);
}

// Sizes are the 96 ppi design size times ppi / 96, rounded: at 120 ppi 726 × 1.25 = 907.5 gives
// 908 and 545 × 1.25 = 681.25 gives 681; at 144 ppi 545 × 1.5 = 817.5 gives 818.
INSTANTIATE_TEST_SUITE_P(Densities, StartupAtDensity,
                         ::testing::Values(DensityCase{96, 726, 545}, DensityCase{120, 908, 681},
                                           DensityCase{144, 1089, 818}));

struct BrokenLayoutCase {
    const char* name;
    const TResourceTable* table;
    const char* message;
};

// The size below subtracts 1 so the string's terminating zero is not part of the layout.
const unsigned char kUnknownProperty[] = "object Form1: TForm1\n  Colour = 1\nend\n";
const TResourceEntry kUnknownPropertyEntries[] = {{"TFORM1", kUnknownProperty, sizeof kUnknownProperty - 1}};
const TResourceTable kUnknownPropertyTable = {kUnknownPropertyEntries, 1};
const TResourceTable kNoResources = {nullptr, 0};

const char kMissing[] =
    "Form resource TForm1 not found. For resourceless forms CreateNew constructor must be used. "
    "See the global variable RequireDerivedFormResource.";

class StartupFailure : public StartupTest, public ::testing::WithParamInterface<TModalResult> {};

TEST_P(StartupFailure, MissingLayoutIsReportedNamingTForm1AndEndsWith217) {
    TResourceTableScope none(&kNoResources);
    // Both OK and Cancel still end the run with 217.
    ws->AnswerPrompt(GetParam());
    EXPECT_EQ(RunProgram(), 217);
    ASSERT_EQ(ws->PromptCalls.size(), 1u);
    EXPECT_EQ(ws->PromptCalls[0].Text, kMissing + kTail);
    // No form exists yet, so the prompt has no owner and takes the executable's base name as its
    // title.
    EXPECT_EQ(ws->PromptCalls[0].Title, ExtractBaseName(ExecutablePath()));
    EXPECT_EQ(ws->PromptCalls[0].Owner, nullptr);
    EXPECT_EQ(ws->WindowsCreated, 0) << "no window is shown";
    EXPECT_EQ(Form1, nullptr);
}

TEST_P(StartupFailure, BrokenLayoutIsReportedAndEndsWith217) {
    TResourceTableScope broken(&kUnknownPropertyTable);
    ws->AnswerPrompt(GetParam());
    EXPECT_EQ(RunProgram(), 217);
    ASSERT_EQ(ws->PromptCalls.size(), 1u);
    EXPECT_NE(ws->PromptCalls[0].Text.find("Colour"), std::string::npos) << ws->PromptCalls[0].Text;
    EXPECT_EQ(ws->WindowsCreated, 0);
}

// OK, and Escape or the dialog's close box.
INSTANTIATE_TEST_SUITE_P(Answers, StartupFailure, ::testing::Values(TModalResult::OK, TModalResult::Cancel));

using StartupDeathTest = StartupTest;

TEST_F(StartupDeathTest, AbortOnAMissingLayoutEndsWithZero) {
    TResourceTableScope none(&kNoResources);
    ws->AnswerPrompt(TModalResult::Abort);
    // The child exits with 3 or 4 if RunProgram returns, so exit code 0 can only come from Abort
    // ending the process inside it.
    EXPECT_EXIT(std::exit(RunProgram() == 217 ? 3 : 4), ::testing::ExitedWithCode(0), "");
}

TEST_F(StartupTest, NoWidgetSetEndsStartUpWithoutAWindow) {
    TWidgetSet* saved = WidgetSet;
    // With no widget set no dialog can be shown, so the report is looked for on stderr.
    WidgetSet = nullptr;
    testing::internal::CaptureStderr();
    const int code = RunProgram();
    const std::string err = testing::internal::GetCapturedStderr();
    // The pointer is put back before any check, so the rest of the test and the fixture see the
    // widget set again.
    WidgetSet = saved;
    EXPECT_EQ(code, 217);
    EXPECT_NE(err.find("widget set"), std::string::npos) << err;
    EXPECT_EQ(ws->WindowsCreated, 0);
}

} // namespace
