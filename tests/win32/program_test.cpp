// The program on the real Win32 widget set: its one window at the screen's density, "Update Files"
// clicked on a fixture folder, the error dialog of a failed run, and the executable itself started
// as a child process (its window, closing it, and Abort in its error dialog).
#include "app/Unit1.h"
#include "app/program.h"
#include "lcl/application.h"
#include "lcl/dialogs.h"
#include "lcl/win32/win32_widgetset.h"
#include "rtl/sysutils.h"
#include "rtl/unicode.h"
#include "scene/d2.h"
#include "win32_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#undef DrawText

using namespace wintest;
namespace fs = std::filesystem;

namespace {

// The screen density the test's Wine prefix is set to (ZR_EXPECT_PPI, 96 when unset).
int ExpectedPpi() {
    const char* v = std::getenv("ZR_EXPECT_PPI");
    return v ? std::atoi(v) : 96;
}

int Scaled(double v) {
    return static_cast<int>(std::lround(v * ExpectedPpi() / 96.0));
}

// A Unix path of the build as Wine shows it.
std::wstring WinePath(const std::string& unix) {
    std::wstring w = L"Z:";
    for (char c : unix)
        w.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w)
        s.push_back(static_cast<char>(c)); // ASCII paths only
    return s;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The system's text for an error code, as the error dialog shows it inside a message.
std::string SystemText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer, n);
    LocalFree(buffer);
    if (text.size() >= 2 && text.substr(text.size() - 2) == L"\r\n") text.resize(text.size() - 2);
    return Narrow(text);
}

const std::string kTail =
    "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";

// The error dialog's text for the open error of path, with the system's text for code.
std::string OpenErrorText(const std::string& path, DWORD code) {
    std::string message = "Unable to open file \"" + path + "\": " + SystemText(code);
    if (message.back() != '.') message += '.';
    return message + kTail;
}

// A fresh folder on the system drive with one file of each kind; removed afterwards.
struct TFixture {
    fs::path Dir;
    explicit TFixture(const std::string& tag) {
        wchar_t windows[MAX_PATH];
        GetWindowsDirectoryW(windows, MAX_PATH);
        Dir =
            fs::path(std::wstring(windows, 3)) / ("zr-" + tag + "-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        WriteFile(Dir / "p.zrpr", "requires kq_BGRAuecontrols;\n");
        WriteFile(Dir / "p.ppr", "kq_BGRAuecontrols\r\n");
        WriteFile(Dir / "Main.frm", "object Led1: TuELED\nend\n");
        WriteFile(Dir / "Main.pas", "uses ueled;\nvar L: TuELED;\n");
        WriteFile(Dir / "notes.txt", "TuELED\n");
    }
    ~TFixture() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    std::string Path() const { return Narrow(Dir.wstring()); }
    std::string Line(const char* name) const { return Path() + "\\" + name + " updated."; }
};

void ExpectFixtureRewritten(const TFixture& f) {
    EXPECT_EQ(ReadFile(f.Dir / "p.zrpr"), "requires kq_BGRAextra;\r\n");
    EXPECT_EQ(ReadFile(f.Dir / "p.ppr"), "kq_BGRAextra\r\n");
    EXPECT_EQ(ReadFile(f.Dir / "Main.frm"), "object Led1: TbgraLedEx\r\nend\r\n");
    EXPECT_EQ(ReadFile(f.Dir / "Main.pas"), "uses bgraExLed;\r\nvar L: TbgraLedEx;\r\n");
    EXPECT_EQ(ReadFile(f.Dir / "notes.txt"), "TuELED\n");
}

std::vector<std::string> MemoLines() {
    std::vector<std::string> lines;
    TD2WideStrings* l = Form1->Memo1->Lines();
    for (int i = 0; i < l->Count(); ++i)
        lines.push_back(Utf16ToUtf8(l->Strings(i)));
    return lines;
}

// The start-up steps of the program on the Win32 widget set, with the message loop left to the
// test; the window is made, not yet shown.
class Win32Program : public ::testing::Test {
  protected:
    void SetUp() override {
        Ws = new TWin32WidgetSet();
        WidgetSet = Ws;
        InitializeUnits();
        CreateMainWindow();
    }
    void TearDown() override {
        DestroyApplicationObjects();
        Form1 = nullptr;
        delete Ws;
        WidgetSet = nullptr;
    }
    // Runs the message loop while driver works from another thread on the main window.
    void RunWith(const std::function<void(HWND)>& driver) {
        std::thread t([&] {
            HWND hwnd = WaitForWindow(L"", L"ZrUpdateWindow");
            if (!hwnd) return CloseOtherWindows(nullptr);
            driver(hwnd);
        });
        Application->Run();
        t.join();
    }
    TWin32WidgetSet* Ws = nullptr;
};

// Keeps a picture of the window as artifacts/win32-window-<ppi>[-suffix].png.
void SaveArtifact(const TCapture& picture, const std::string& suffix) {
    const fs::path artifacts = fs::path(WinePath(ZR_ARTIFACT_DIR));
    fs::create_directories(artifacts);
    const fs::path png = artifacts / ("win32-window-" + std::to_string(ExpectedPpi()) +
                                      (suffix.empty() ? "" : "-" + suffix) + ".png");
    EXPECT_TRUE(picture.Bitmap && SavePng(picture.Bitmap, png.wstring())) << png;
}

// Waits until pred holds, polling.
bool WaitFor(const std::function<bool()>& pred, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 20, Sleep(20))
        if (pred()) return true;
    return pred();
}

TEST_F(Win32Program, ShowsOneWindowOfTheDesignSizeScaledToTheScreen) {
    ASSERT_EQ(Ws->ScreenPixelsPerInch(), ExpectedPpi()) << "the prefix's LogPixels setting";
    std::vector<HWND> windows;
    LRESULT bigIcon = 0, smallIcon = 0;
    RECT client{};
    TCapture picture;
    RunWith([&](HWND hwnd) {
        Sleep(300); // the first paint
        windows = TopLevelWindows(GetCurrentProcessId());
        bigIcon = SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0);
        smallIcon = SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0);
        GetClientRect(hwnd, &client);
        CaptureClient(hwnd, picture);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(Application->Icon().substr(0, 6), std::string("\0\0\1\0\7\0", 6))
        << "the seven images of MAINICON";
    EXPECT_NE(bigIcon, 0);
    EXPECT_NE(smallIcon, 0);
    EXPECT_EQ(client.right, Scaled(726));
    EXPECT_EQ(client.bottom, Scaled(545));
    ASSERT_EQ(picture.Width, client.right);
    SaveArtifact(picture, "");
    // The instruction is drawn: dark pixels on the label's row, left of the end of its text.
    int dark = 0;
    for (int y = Scaled(8); y < Scaled(23); ++y)
        for (int x = Scaled(6); x < Scaled(300); ++x)
            dark += (picture.At(x, y) & 0xFF) < 0x80;
    EXPECT_GT(dark, Scaled(100));
}

TEST_F(Win32Program, UpdateFilesClickedRewritesTheFolderAndLogsIt) {
    TFixture f("update");
    Form1->LabelDir->SetText(f.Path());
    TCapture picture;
    RunWith([&](HWND hwnd) {
        // A click at the centre of "Update Files" (118, 53, 80 x 22 at 96 pixels per inch).
        PostClick(hwnd, Scaled(158), Scaled(64));
        // The log as the window shows it, once the last file is rewritten and the pane repainted.
        WaitFor([&] { return ReadFile(f.Dir / "Main.pas").find("bgraExLed") != std::string::npos; });
        Sleep(300);
        CaptureClient(hwnd, picture);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    SaveArtifact(picture, "after-update");
    ExpectFixtureRewritten(f);
    const std::vector<std::string> lines = MemoLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Projektdateien:");
    EXPECT_EQ(lines[1], f.Line("p.zrpr"));
    EXPECT_EQ(lines[2], f.Line("p.ppr"));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Formulare und Units:");
    EXPECT_EQ(lines[5], f.Line("Main.frm"));
    EXPECT_EQ(lines[6], f.Line("Main.pas"));
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "Done!");
}

// The pointer put on "Update Files" hovers it; put straight from there to a point outside the
// window (no move inside it in between), the hover ends: WM_MOUSELEAVE, asked for by TrackMouseEvent.
TEST_F(Win32Program, HoverEndsWhenThePointerLeavesTheWindowStraightFromTheButton) {
    bool hovered = false, left = false;
    RunWith([&](HWND hwnd) {
        Sleep(300);
        POINT on{Scaled(158), Scaled(64)};
        ClientToScreen(hwnd, &on);
        SetCursorPos(on.x, on.y);
        hovered = WaitFor([] { return Form1->D2Scene1->Hovered() == Form1->ButtonUpdate; }, 5000);
        RECT r{};
        GetWindowRect(hwnd, &r);
        const int outX = r.right + 40 < GetSystemMetrics(SM_CXSCREEN) ? r.right + 40 : r.left - 40;
        SetCursorPos(outX, on.y);
        left = WaitFor([] { return Form1->D2Scene1->Hovered() == nullptr; }, 5000);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(hovered) << "the pointer on the button did not hover it";
    EXPECT_TRUE(left) << "the hover stayed after the pointer left the window";
}

TEST_F(Win32Program, DoubleClickOnUpdateFilesRunsTheJobTwice) {
    TFixture f("double");
    Form1->LabelDir->SetText(f.Path());
    RunWith([&](HWND hwnd) {
        // What the system sends for a double-click on a window class with double-clicks.
        const LPARAM at = MAKELPARAM(Scaled(158), Scaled(64));
        PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
        PostMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    const std::vector<std::string> lines = MemoLines();
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[8], "Done!");
    EXPECT_EQ(lines[9], "Projektdateien:");
    EXPECT_EQ(lines[17], "Done!");
    ExpectFixtureRewritten(f);
}

// Real keyboard input (through the system's input queue, so that the key state holds Ctrl).
void SendKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    std::vector<INPUT> in;
    for (auto [vk, down] : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        in.push_back(i);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

TEST_F(Win32Program, TheLogIsCopiedWithTheKeyboard) {
    TFixture f("copy");
    Form1->LabelDir->SetText(f.Path());
    Ws->ClipboardSetText(u"");
    RunWith([&](HWND hwnd) {
        PostClick(hwnd, Scaled(158), Scaled(64));
        // A click in the log pane gives it the focus; Ctrl+A selects everything, Ctrl+C copies it.
        PostClick(hwnd, Scaled(300), Scaled(300));
        Sleep(300);
        SendKeys(
            {{VK_CONTROL, true}, {'A', true}, {'A', false}, {'C', true}, {'C', false}, {VK_CONTROL, false}});
        WaitFor([&] { return !Ws->ClipboardText().empty(); }, 5000);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    const std::u16string copied = Ws->ClipboardText();
    EXPECT_EQ(Utf16ToUtf8(copied), Utf16ToUtf8(Form1->Memo1->Lines()->Text()));
    EXPECT_EQ(Utf16ToUtf8(copied).substr(0, 17), "Projektdateien:\r\n");
}

TEST_F(Win32Program, DirectoryNamedLikeAUnitBringsUpTheErrorDialogAndEscapeKeepsTheWindow) {
    TFixture f("failure");
    fs::create_directory(f.Dir / "old.pas");
    Form1->LabelDir->SetText(f.Path());
    HWND dialog = nullptr, owner = nullptr;
    std::wstring title;
    std::vector<std::wstring> texts;
    bool windowStayed = false;
    RunWith([&](HWND hwnd) {
        PostClick(hwnd, Scaled(158), Scaled(64));
        dialog = WaitForWindow(L"", L"#32770");
        if (!dialog) return CloseOtherWindows(nullptr);
        Sleep(100);
        title = WindowText(dialog);
        texts = ChildTexts(dialog);
        owner = GetWindow(dialog, GW_OWNER);
        PressKey(dialog, VK_ESCAPE);
        windowStayed =
            WaitFor([&] { return !IsWindow(dialog); }) && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Narrow(title), Application->Title());
    EXPECT_EQ(owner, static_cast<HWND>(Form1->Window()->Handle()));
    auto has = [&](const std::wstring& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    const std::string expected = OpenErrorText(f.Path() + "\\old.pas", ERROR_ACCESS_DENIED);
    EXPECT_TRUE(has(std::wstring(expected.begin(), expected.end()))) << expected;
    EXPECT_TRUE(has(L"&OK"));
    EXPECT_TRUE(has(L"Abort"));
    EXPECT_TRUE(windowStayed);
    // The project files were rewritten before the unit pass failed; the run did not finish.
    EXPECT_EQ(ReadFile(f.Dir / "p.zrpr"), "requires kq_BGRAextra;\r\n");
    const std::vector<std::string> lines = MemoLines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[4], "Formulare und Units:");
    EXPECT_NE(lines.back(), "Done!");
}

// ---- the executable itself, started as a child process ----

class TChild {
  public:
    // Copies the executable into dir and starts it there, so that its own folder is dir.
    explicit TChild(const fs::path& dir) {
        const fs::path exe = dir / "zrupdate.exe";
        fs::copy_file(fs::path(WinePath(ZR_EXE_PATH)), exe, fs::copy_options::overwrite_existing);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring cmd = L"\"" + exe.wstring() + L"\"";
        if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                            &Info))
            Info = {};
    }
    ~TChild() {
        if (!Info.hProcess) return;
        if (WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(Info.hProcess, 99);
        CloseHandle(Info.hProcess);
        CloseHandle(Info.hThread);
    }
    bool Started() const { return Info.hProcess != nullptr; }
    // The child's visible top-level windows of class cls, once there is one.
    std::vector<HWND> Windows(const std::wstring& cls) {
        std::vector<HWND> found;
        WaitFor([&] {
            found = TopLevelWindows(Info.dwProcessId, [&](HWND h) { return ClassOf(h) == cls; });
            return !found.empty();
        });
        return found;
    }
    // The exit code once the child has ended; -1 while it still runs after the wait.
    long ExitCode(DWORD waitMs = 20000) {
        if (WaitForSingleObject(Info.hProcess, waitMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(Info.hProcess, &code);
        return static_cast<long>(code);
    }

  private:
    PROCESS_INFORMATION Info{};
};

TEST(Win32Executable, ShowsExactlyOneWindowAndClosingItEndsWithZero) {
    TFixture f("exe");
    TChild child(f.Dir);
    ASSERT_TRUE(child.Started());
    std::vector<HWND> main = child.Windows(L"ZrUpdateWindow");
    ASSERT_EQ(main.size(), 1u);
    Sleep(300);
    DWORD pid = 0;
    GetWindowThreadProcessId(main[0], &pid);
    EXPECT_EQ(TopLevelWindows(pid).size(), 1u) << "no other window comes up";
    EXPECT_EQ(WindowText(main[0]), L"zrupdate");
    RECT client{};
    GetClientRect(main[0], &client);
    EXPECT_EQ(client.right, Scaled(726));
    EXPECT_EQ(client.bottom, Scaled(545));
    PostMessageW(main[0], WM_CLOSE, 0, 0);
    EXPECT_EQ(child.ExitCode(), 0);
}

TEST(Win32Executable, AbortInTheErrorDialogEndsTheProcessWithZero) {
    TFixture f("abort");
    fs::create_directory(f.Dir / "old.pas");
    TChild child(f.Dir);
    ASSERT_TRUE(child.Started());
    std::vector<HWND> main = child.Windows(L"ZrUpdateWindow");
    ASSERT_EQ(main.size(), 1u);
    Sleep(300);
    PostClick(main[0], Scaled(158), Scaled(64));
    std::vector<HWND> dialogs = child.Windows(L"#32770");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(WindowText(dialogs[0]), L"zrupdate");
    EXPECT_EQ(GetWindow(dialogs[0], GW_OWNER), main[0]);
    const std::string expected = OpenErrorText(f.Path() + "\\old.pas", ERROR_ACCESS_DENIED);
    EXPECT_NE(ChildWithText(dialogs[0], std::wstring(expected.begin(), expected.end())), nullptr);
    HWND abort = ChildWithText(dialogs[0], L"Abort");
    ASSERT_NE(abort, nullptr);
    PostMessageW(abort, BM_CLICK, 0, 0);
    EXPECT_EQ(child.ExitCode(), 0);
    EXPECT_EQ(ReadFile(f.Dir / "p.zrpr"), "requires kq_BGRAextra;\r\n") << "rewritten before the failure";
}

} // namespace
