// The Win32 widget set on its own: a native window driven by real window messages, painting,
// text metrics, the clipboard, the popup menu, the error prompt and the folder pickers.
#include "lcl/dialogs.h"
#include "lcl/win32/win32_widgetset.h"
#include "lcl/win32/win32_window.h"
#include "win32_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#undef DrawText

using namespace wintest;

namespace {

// Creates the one widget set on first use and calls AppInit once; the static pointer is never
// deleted, so it lives through every test, and flags set on it carry over to later tests unless a
// test resets them.
TWin32WidgetSet& Set() {
    static TWin32WidgetSet* set = [] {
        auto* s = new TWin32WidgetSet();
        s->AppInit();
        return s;
    }();
    return *set;
}

// A client that records what its window reports and paints a fixed picture.
struct TRecordingClient : INativeWindowClient {
    // Each entry is one line such as "down 0 1 30,40": the kind, then the button and shift state
    // as integers, then the point cast to int.
    std::vector<std::string> Events;
    int Width = 0, Height = 0;
    int Paints = 0;
    bool CloseRequested = false;
    std::string TextFamily;

    void NativePaint(IPainter& p) override {
        ++Paints;
        // The low 24 bits of each fill colour are what the capture tests compare, e.g. 0xFFFF0000
        // is read back as 0xFF0000 at (20, 20).
        p.FillRect({0, 0, 2000, 2000}, 0xFFFFFFFF);
        p.FillRect({10, 10, 30, 30}, 0xFFFF0000);
        p.Save();
        p.Translate(100, 0);
        p.Scale(2, 2);
        p.FillRoundRect({0, 5, 20, 15}, 3, 3, 0xFF0000FF); // drawn at x 100..140, y 10..30
        p.Restore();
        p.FillRect({200, 10, 220, 30}, 0xFF00FF00); // after Restore: untransformed
        // The clip is set inside Save/Restore, so the text drawn below is not clipped to 300..310.
        p.Save();
        p.ClipRect({300, 10, 310, 30});
        p.FillRect({300, 10, 330, 30}, 0xFF000000); // only 300..310 remains
        p.Restore();
        TFontSpec font;
        font.Family = TextFamily;
        font.Size = 20;
        // Text starts at y 50, inside the band 50..80 that the paint tests scan for dark pixels.
        p.DrawText(u"Update Files", 10, 50, font, 0xFF000000);
    }
    // Called with the client size, so the first test checks these against the size passed to
    // SetBounds.
    void NativeResized(int w, int h) override {
        Width = w;
        Height = h;
    }
    void NativeMouseDown(TMouseButton b, TShiftState s, float x, float y) override {
        Events.push_back("down " + std::to_string(int(b)) + " " + std::to_string(s) + " " +
                         std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void NativeMouseMove(TShiftState, float, float) override {}
    void NativeMouseUp(TMouseButton b, TShiftState s, float x, float y) override {
        Events.push_back("up " + std::to_string(int(b)) + " " + std::to_string(s) + " " +
                         std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void NativeMouseWheel(int d, TShiftState, float x, float y) override {
        Events.push_back("wheel " + std::to_string(d) + " " + std::to_string(int(x)) + "," +
                         std::to_string(int(y)));
    }
    void NativeKeyDown(std::uint16_t k, TShiftState s) override {
        Events.push_back("key " + std::to_string(k) + " " + std::to_string(s));
    }
    void NativeKeyPress(char16_t c) override { Events.push_back("char " + std::to_string(int(c))); }
    void NativeFocusChanged(bool) override {}
    void NativeCloseRequest() override { CloseRequested = true; }
};

// Each test gets a fresh window of this client, already shown and with its queued messages
// handled.
class Win32Window : public ::testing::Test {
  protected:
    void SetUp() override {
        Window = Set().CreateNativeWindow(&Client);
        // The last two values become the client size, 726 by 545, not the outer frame size.
        Window->SetBounds(315, 257, 726, 545);
        Window->Show();
        Hwnd = static_cast<HWND>(Window->Handle());
        // Handles the queued messages so the resize and first paint have reached the client before
        // the test body runs.
        AppProcess();
    }
    void AppProcess() { Set().ProcessMessages(); }
    // Posts messages to the window and handles them.
    void Post(UINT msg, WPARAM w, LPARAM l) {
        // Posting rather than sending puts the message in the queue, so it takes the same path
        // through the widget set's message loop as real input.
        PostMessageW(Hwnd, msg, w, l);
        AppProcess();
    }
    TRecordingClient Client;
    std::unique_ptr<INativeWindow> Window;
    HWND Hwnd = nullptr;
};

TEST_F(Win32Window, ClientAreaHasTheRequestedSizeAndFrameStyle) {
    int w = 0, h = 0;
    // GetClientSize is reached through the concrete window type.
    static_cast<TWin32Window&>(*Window).GetClientSize(w, h);
    EXPECT_EQ(w, 726);
    EXPECT_EQ(h, 545);
    EXPECT_EQ(Client.Width, 726);
    EXPECT_EQ(Client.Height, 545);
    const LONG_PTR style = GetWindowLongPtrW(Hwnd, GWL_STYLE);
    for (LONG_PTR bit : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_CAPTION})
        EXPECT_EQ(style & bit, bit);
    EXPECT_TRUE(Window->Visible());
    // The caption is UTF-8; the last four bytes are one character outside the 16-bit range, so the
    // window text must hold it as a surrogate pair, as the expected L"\U0001F600" shows.
    Window->SetCaption("Ä-tool \xF0\x9F\x98\x80");
    EXPECT_EQ(WindowText(Hwnd), L"\u00C4-tool \U0001F600");
    Window->Hide();
    EXPECT_FALSE(Window->Visible());
}

TEST_F(Win32Window, PaintsThroughGdiPlusWithTransformsAndClipping) {
    TCapture c;
    // The capture makes the window paint again into a bitmap, so the colours come from
    // NativePaint.
    CaptureClient(Hwnd, c);
    ASSERT_EQ(c.Width, 726);
    EXPECT_EQ(c.At(20, 20), 0xFF0000u);
    EXPECT_EQ(c.At(5, 5), 0xFFFFFFu);
    EXPECT_EQ(c.At(120, 20), 0x0000FFu); // translated and scaled
    // Pixel 139 is the last column of the scaled rectangle (100..140) and 145 lies past it.
    EXPECT_EQ(c.At(139, 20), 0x0000FFu);
    EXPECT_EQ(c.At(145, 20), 0xFFFFFFu);
    EXPECT_EQ(c.At(210, 20), 0x00FF00u); // restored
    EXPECT_EQ(c.At(305, 20), 0x000000u);
    EXPECT_EQ(c.At(320, 20), 0xFFFFFFu); // clipped away
    // Counts non-white pixels where the text is drawn; glyph shapes vary with the font, so only a
    // lower bound of 100 is checked.
    int dark = 0;
    for (int y = 50; y < 80; ++y)
        for (int x = 10; x < 200; ++x)
            dark += c.At(x, y) != 0xFFFFFFu;
    EXPECT_GT(dark, 100) << "the text was not drawn";
}

TEST_F(Win32Window, TextIsDrawnWhenTheFamilyIsUnknown) {
    // Set after SetUp, but the capture repaints the window, so this family is the one used.
    Client.TextFamily = "No Such Family Anywhere";
    TCapture c;
    CaptureClient(Hwnd, c);
    int dark = 0;
    for (int y = 50; y < 80; ++y)
        for (int x = 10; x < 200; ++x)
            dark += c.At(x, y) != 0xFFFFFFu;
    EXPECT_GT(dark, 100);
}

TEST_F(Win32Window, MouseMessagesBecomeClientInput) {
    // Shift is held, reported as shift value 1; the button-down must also capture the mouse,
    // checked on the next line.
    Post(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(30, 40));
    EXPECT_EQ(GetCapture(), Hwnd);
    Post(WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(31, 41));
    EXPECT_EQ(GetCapture(), nullptr);
    // A double click reaches the client as a plain down, with shift value 8 in its state.
    Post(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(30, 40));
    Post(WM_LBUTTONUP, 0, MAKELPARAM(30, 40));
    // Right button with Control: button 1 and shift value 2 in the expected list.
    Post(WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, MAKELPARAM(5, 6));
    Post(WM_RBUTTONUP, MK_CONTROL, MAKELPARAM(5, 6));
    // Captured and outside the client area: negative coordinates come through.
    Post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    // MAKELPARAM packs -5 and -7 into 16-bit words; the expected "-5,-7" shows the window reads
    // them back as signed values.
    Post(WM_LBUTTONUP, 0, MAKELPARAM(-5, -7));
    POINT origin{0, 0};
    ClientToScreen(Hwnd, &origin);
    // Wheel messages carry screen coordinates, so the client origin is added here and the client
    // must get back 50,60; the delta -120 travels in the high word as an unsigned WORD.
    Post(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(origin.x + 50, origin.y + 60));
    const std::vector<std::string> expected = {"down 0 1 30,40", "up 0 1 31,41", "down 0 8 30,40",
                                               "up 0 0 30,40",   "down 1 2 5,6", "up 1 2 5,6",
                                               "down 0 0 1,1",   "up 0 0 -5,-7", "wheel -120 50,60"};
    EXPECT_EQ(Client.Events, expected);
}

TEST_F(Win32Window, KeysCharactersAndF10ReachTheClient) {
    Post(WM_KEYDOWN, VK_HOME, 1);
    // F10 arrives as a system key; the client still gets it as key 121.
    Post(WM_SYSKEYDOWN, VK_F10, 1);
    // 0x00E4 is reported as "char 228".
    Post(WM_CHAR, 0x00E4, 1);
    const std::vector<std::string> expected = {"key 36 0", "key 121 0", "char 228"};
    EXPECT_EQ(Client.Events, expected);
    // F10 did not put the window into menu mode: a following key still reaches the client.
    Post(WM_KEYDOWN, VK_END, 1);
    EXPECT_EQ(Client.Events.back(), "key 35 0");
}

TEST_F(Win32Window, CloseIsAskedOfTheClientAndTheWindowStays) {
    // WM_CLOSE only asks the client; the window must still exist afterwards.
    Post(WM_CLOSE, 0, 0);
    EXPECT_TRUE(Client.CloseRequested);
    EXPECT_TRUE(IsWindow(Hwnd));
    // Sent, not posted, so it is handled at once without AppProcess.
    SendMessageW(Hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(Hwnd));
}

TEST_F(Win32Window, CursorFollowsTheClientsChoice) {
    Window->SetCursor(TCursorKind::IBeam);
    // WM_SETCURSOR with HTCLIENT asks the window to set the cursor for its client area; GetCursor
    // then reads it back on this same thread.
    SendMessageW(Hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(Hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
    Window->SetCursor(TCursorKind::Arrow);
    SendMessageW(Hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(Hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(Win32Window, PopupMenuReturnsTheChosenEntry) {
    // The first entry is disabled. From no highlight, one Down lands on it, two on "&Copy" (1) and
    // three on "Select &All" (2).
    const std::vector<TMenuItemSpec> items = {{u"Undo", false}, {u"&Copy", true}, {u"Select &All", true}};
    struct TCase {
        std::vector<WORD> Keys;
        int Expected;
    };
    // The arrow keys pass over a disabled entry too, but Enter on it chooses nothing.
    for (const TCase& t :
         {TCase{{VK_DOWN, VK_DOWN, VK_RETURN}, 1}, TCase{{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 2},
          TCase{{VK_DOWN, VK_RETURN}, -1}, TCase{{VK_ESCAPE}, -1}}) {
        // PopupMenu blocks this thread in the menu's modal loop, so the keys must come from
        // another thread.
        std::thread driver([&] {
            // #32768 is the system class of popup menu windows.
            HWND menu = WaitForWindow(L"", L"#32768");
            if (!menu) return;
            // Gives the menu loop time to start reading keys before they are posted.
            Sleep(50);
            for (WORD k : t.Keys)
                PressKey(Hwnd, k);
        });
        const int chosen = Set().PopupMenu(Window.get(), 20, 20, items);
        // Joined before the next case, so the thread never outlives the case it references.
        driver.join();
        EXPECT_EQ(chosen, t.Expected);
    }
}

// What a helper thread saw of an open prompt before it answered it.
struct TPromptSeen {
    bool Found = false;
    std::wstring Title;
    std::vector<std::wstring> Texts;
    HWND Owner = nullptr;
    // Read while the prompt is open; a modal prompt disables its owner.
    bool OwnerEnabled = true;
    std::wstring Focused;
    // Screen x positions, compared to check the button order left to right.
    int OkLeft = 0, AbortLeft = 0;
    bool ErrorIcon = false;
};

enum class TAnswer { Escape, Enter, Abort, Close };

// The parameter selects the path: true uses the task dialog, false forces the widget set's own
// prompt.
class Win32Prompt : public Win32Window, public ::testing::WithParamInterface<bool> {
  protected:
    // Shows the prompt, and answers it from a helper thread once it is up.
    TModalResult Prompt(TAnswer answer, TPromptSeen& seen) {
        const std::wstring title = L"zrupdate-prompt";
        // PromptError blocks this thread until the prompt closes, so a helper thread inspects and
        // answers it.
        std::thread driver([&] {
            HWND dlg = WaitForWindow(title);
            // With no prompt found, closing the other windows makes PromptError return, so the
            // join below ends.
            if (!dlg) return CloseOtherWindows(Hwnd);
            Sleep(50);
            seen.Found = true;
            seen.Title = WindowText(dlg);
            seen.Texts = ChildTexts(dlg);
            for (HWND c : ChildWindows(dlg))
                if (ClassOf(c) == L"Static" && reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0)) ==
                                                   LoadIconW(nullptr, IDI_ERROR))
                    seen.ErrorIcon = true;
            seen.Owner = GetWindow(dlg, GW_OWNER);
            seen.OwnerEnabled = IsWindowEnabled(Hwnd) != FALSE;
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            // Reads the focus in the prompt's thread, which is this test's thread, to see which
            // button has it.
            if (GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &info))
                seen.Focused = WindowText(info.hwndFocus);
            RECT r{};
            // The OK button's text carries the mnemonic marker; Abort has none, so each is looked
            // up by its exact text.
            if (HWND ok = ChildWithText(dlg, L"&OK"); ok && GetWindowRect(ok, &r)) seen.OkLeft = r.left;
            HWND abort = ChildWithText(dlg, L"Abort");
            if (abort && GetWindowRect(abort, &r)) seen.AbortLeft = r.left;
            switch (answer) {
            case TAnswer::Escape:
                PressKey(dlg, VK_ESCAPE);
                break;
            case TAnswer::Enter:
                PressKey(dlg, VK_RETURN);
                break;
            case TAnswer::Abort:
                PostMessageW(abort, BM_CLICK, 0, 0);
                break;
            case TAnswer::Close:
                PostMessageW(dlg, WM_CLOSE, 0, 0);
                break;
            }
        });
        // Set on the shared widget set before the call and reset after it, so later tests see the
        // default.
        Set().ForceOwnPrompt = !GetParam();
        const TModalResult result = Set().PromptError(Window.get(), "zrupdate-prompt", Text);
        Set().ForceOwnPrompt = false;
        driver.join();
        return result;
    }
    // Plain ASCII, so the byte-by-byte widening in the test below yields the same text the prompt
    // shows.
    const std::string Text =
        "Unable to open file \"C:\\p\\old.pas\": Access denied.\r\n\r\nPress OK to ignore and "
        "risk data corruption.\r\nPress Abort to kill the program.";
};

TEST_P(Win32Prompt, ShowsTitleTextAndButtonsWithOkTheDefault) {
    if (GetParam()) {
        // The task dialog path needs common controls 6 in the process.
        ASSERT_TRUE(Set().TaskDialogAvailable()) << "common controls 6 are not loaded";
    }
    TPromptSeen seen;
    EXPECT_EQ(Prompt(TAnswer::Enter, seen), TModalResult::OK);
    ASSERT_TRUE(seen.Found);
    EXPECT_EQ(seen.Title, L"zrupdate-prompt");
    EXPECT_TRUE(seen.ErrorIcon) << "the system's error icon";
    const std::wstring text(Text.begin(), Text.end());
    EXPECT_NE(std::find(seen.Texts.begin(), seen.Texts.end(), text), seen.Texts.end());
    EXPECT_LT(seen.OkLeft, seen.AbortLeft) << "\"&OK\" comes before \"Abort\"";
    EXPECT_EQ(seen.Focused, L"&OK");
    EXPECT_EQ(seen.Owner, Hwnd);
    EXPECT_FALSE(seen.OwnerEnabled) << "the owner takes no input while the prompt is up";
    // Once the prompt has closed, the owner takes input again.
    EXPECT_TRUE(IsWindowEnabled(Hwnd));
}

TEST_P(Win32Prompt, EachAnswerGivesItsResult) {
    // Escape and the close command both give Cancel; Enter giving OK is checked in the test above.
    const std::pair<TAnswer, TModalResult> cases[] = {{TAnswer::Escape, TModalResult::Cancel},
                                                      {TAnswer::Close, TModalResult::Cancel},
                                                      {TAnswer::Abort, TModalResult::Abort}};
    for (const auto& [answer, expected] : cases) {
        TPromptSeen seen;
        EXPECT_EQ(Prompt(answer, seen), expected) << static_cast<int>(answer);
        EXPECT_TRUE(seen.Found);
    }
}

// Names the two runs by the path they take.
INSTANTIATE_TEST_SUITE_P(TaskDialogAndOwn, Win32Prompt, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "TaskDialog" : "OwnPrompt"; });

// A fresh folder, with a subfolder "Sub \u00C4" (UTF-8), removed afterwards.
class Win32FolderPicker : public Win32Window {
  protected:
    void SetUp() override {
        Win32Window::SetUp();
        // On the system drive rather than under the (hidden) temporary folder, which folder trees skip.
        wchar_t windows[MAX_PATH];
        GetWindowsDirectoryW(windows, MAX_PATH);
        // The first three characters of the Windows folder give the system drive's root; the
        // process id keeps folders of parallel runs apart.
        Root = std::filesystem::path(std::wstring(windows, 3)) /
               ("zr-picker-" + std::to_string(GetCurrentProcessId()));
        // A non-ASCII name checks that paths go through UTF-8 to the picker and back.
        Sub = Root / L"Sub \u00C4";
        std::filesystem::create_directories(Sub);
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing in teardown.
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
        // Resets the shared flag that some tests set.
        Set().ForceOlderFolderPicker = false;
        Win32Window::TearDown();
    }
    static std::string Utf8(const std::filesystem::path& p) {
        auto u = p.u8string();
        // Copies the UTF-8 bytes into a std::string, which works whether u8string yields char or
        // char8_t elements.
        return std::string(u.begin(), u.end());
    }
    // Runs the picker; a helper thread finds it by its caption (or, for the older browser, as the
    // dialog owned by the window), notes the name field and the texts, then confirms or cancels.
    TDirPickResult Pick(const TDirPickRequest& request, bool confirm, std::vector<std::wstring>& texts) {
        std::thread driver([&] {
            HWND dlg = nullptr;
            // Polls up to 1000 times at 20 ms, about 20 seconds, for any visible dialog-class
            // window other than the test window.
            for (int i = 0; i < 1000 && !dlg; ++i, Sleep(20))
                for (HWND h : TopLevelWindows(GetCurrentProcessId()))
                    if (h != Hwnd && ClassOf(h) == L"#32770") dlg = h;
            if (!dlg) return CloseOtherWindows(Hwnd);
            Sleep(300); // let the picker settle on its start folder
            texts = ChildTexts(dlg);
            // The caption goes first, so texts[0] is the title the tests compare.
            texts.insert(texts.begin(), WindowText(dlg));
            // IDOK confirms what is in the name field; IDCANCEL closes with nothing chosen.
            PostMessageW(dlg, WM_COMMAND, confirm ? IDOK : IDCANCEL, 0);
        });
        TDirPickResult result = Set().SelectDirectory(Window.get(), request);
        driver.join();
        return result;
    }
    std::filesystem::path Root, Sub;
};

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

TEST_F(Win32FolderPicker, CurrentPickerShowsTitleAndPresetNameAndGivesTheChosenFolder) {
    // True here because no test has forced the older browser; teardown resets that flag.
    ASSERT_TRUE(Set().ModernFolderPicker());
    TDirPickRequest r;
    r.Title = "Select Directory";
    r.StartFolder = Utf8(Root);
    r.PresetName = Utf8(Sub);
    std::vector<std::wstring> texts;
    TDirPickResult result = Pick(r, true, texts);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], L"Select Directory");
    EXPECT_TRUE(Contains(texts, Sub.wstring())) << "the name field holds the preset name";
    EXPECT_TRUE(result.Confirmed);
    EXPECT_EQ(result.Path, Utf8(Sub));
}

TEST_F(Win32FolderPicker, CurrentPickerOpensInTheStartFolder) {
    TDirPickRequest r;
    r.Title = "Select Directory";
    r.StartFolder = Utf8(Root);
    r.PresetName = Utf8(Sub.filename());
    std::vector<std::wstring> texts;
    // A bare name in the name field is taken in the folder the picker stands in.
    TDirPickResult result = Pick(r, true, texts);
    EXPECT_TRUE(result.Confirmed);
    EXPECT_EQ(result.Path, Utf8(Sub));
}

TEST_F(Win32FolderPicker, CancelGivesNothing) {
    // Runs both pickers; TearDown resets the flag afterwards.
    for (bool older : {false, true}) {
        Set().ForceOlderFolderPicker = older;
        TDirPickRequest r;
        r.Title = "Select Directory";
        r.StartFolder = Utf8(Root);
        std::vector<std::wstring> texts;
        TDirPickResult result = Pick(r, false, texts);
        EXPECT_FALSE(result.Confirmed) << older;
        // A cancelled pick leaves the path empty.
        EXPECT_EQ(result.Path, "");
    }
}

TEST_F(Win32FolderPicker, OlderBrowserStartsAtFileNameOrInitialDir) {
    Set().ForceOlderFolderPicker = true;
    // The forced flag makes ModernFolderPicker report false.
    EXPECT_FALSE(Set().ModernFolderPicker());
    struct TCase {
        std::string InitialDir, FileName;
        std::filesystem::path Expected;
    };
    // The chooser's values, given to the picker as the chooser gives them. One trailing backslash
    // is dropped from the start folder.
    for (const TCase& t : {TCase{Utf8(Root) + "\\", "", Root}, TCase{Utf8(Root), Utf8(Sub), Sub},
                           TCase{"", Utf8(Sub) + "\\", Sub}}) {
        TDirPickRequest r;
        r.Title = "Select Directory";
        // Both values are worked out from the chooser's two fields, as the chooser gives them,
        // before the request is built.
        r.StartFolder = FolderPickerStart(t.InitialDir, t.FileName);
        r.PresetName = FolderPickerPresetName(t.FileName);
        std::vector<std::wstring> texts;
        TDirPickResult result = Pick(r, true, texts);
        EXPECT_TRUE(Contains(texts, L"Select Directory")) << "the title stands above the tree";
        EXPECT_TRUE(result.Confirmed);
        EXPECT_EQ(result.Path, Utf8(t.Expected));
    }
}

TEST(Win32TextMetrics, MeasuresAsThePainterDraws) {
    ITextMetrics& m = Set().TextMetrics();
    TFontSpec f;
    f.Size = 12;
    // An empty string measures zero.
    EXPECT_EQ(m.TextWidth(u"", f), 0);
    const float a = m.TextWidth(u"Update", f), b = m.TextWidth(u" Files", f),
                ab = m.TextWidth(u"Update Files", f);
    EXPECT_GT(a, 20);
    // Parts measured apart add up to the whole within 2 pixels.
    EXPECT_NEAR(ab, a + b, 2.0f);
    EXPECT_GT(m.TextWidth(u"x ", f), m.TextWidth(u"x", f)) << "a trailing blank counts";
    TFontSpec big = f;
    big.Size = 24;
    // Doubling the size roughly doubles the width, within 15 percent.
    EXPECT_NEAR(m.TextWidth(u"Update Files", big), 2 * ab, ab * 0.15f);
    EXPECT_GE(m.LineHeight(f), 12);
    EXPECT_LE(m.LineHeight(f), 20);
    // Line height scales with the size almost exactly, within 0.01.
    EXPECT_NEAR(m.LineHeight(big), 2 * m.LineHeight(f), 0.01f);
    TFontSpec bold = f;
    bold.Bold = true;
    EXPECT_GE(m.TextWidth(u"Update Files", bold), ab);
}

TEST(Win32Clipboard, KeepsUnicodeText) {
    // Holds a non-ASCII letter, a CRLF break and a character outside the 16-bit range, so a round
    // trip shows nothing is narrowed or cut.
    const std::u16string text = u"C:\\Pr\u00F6jekt\\x.pas updated.\r\nDone! \U0001F600";
    Set().ClipboardSetText(text);
    EXPECT_EQ(Set().ClipboardText(), text);
    // Setting empty text must read back as empty.
    Set().ClipboardSetText(u"");
    EXPECT_EQ(Set().ClipboardText(), u"");
}

TEST(Win32Process, ExitProcessEndsWithTheCode) {
    // EXPECT_EXIT runs the call in a child process, so only that process ends, and its exit code
    // must be 3.
    EXPECT_EXIT(Set().ExitProcess(3), ::testing::ExitedWithCode(3), "");
}

} // namespace
