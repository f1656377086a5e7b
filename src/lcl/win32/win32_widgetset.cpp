/*
 * Implements the widget set on Win32. AppInit runs once: it makes the process DPI-aware, starts
 * OLE and the common controls, reads the screen's density and colour depth and the system's major
 * version, and creates the GDI+ object that every window from CreateNativeWindow shares. AppRun
 * pumps the thread's queue and, after each dispatched message, raises any exception a window
 * procedure held back. AppTerminate sets a flag and posts WM_NULL so the waiting loop sees it. The
 * clipboard is reached through a hidden message-only window. The prompt and folder picker each
 * choose between a version 6 dialog and an older one, from the major version and the test flags.
 */
#include "lcl/win32/win32_widgetset.h"

#include "lcl/interfaces.h"
#include "lcl/win32/win32_gdiplus.h"
#include "lcl/win32/win32_window.h"
#include "rtl/exceptions.h"
#include "rtl/win32_text.h"

#include <commctrl.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>

namespace {

// A null window gives a null HWND. PopupMenu rejects it, and the prompt and the pickers pass it on
// as "no owner".
HWND HwndOf(INativeWindow* window) {
    return window ? static_cast<HWND>(window->Handle()) : nullptr;
}

// Opens the clipboard for owner, waiting briefly while another program holds it.
bool OpenClipboardFor(HWND owner) {
    // Makes up to 20 attempts, 10 ms apart, so about 200 ms in all. On failure, setting the text
    // does nothing and reading it returns an empty string.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner)) return true;
        Sleep(10);
    }
    return false;
}

// Makes the process DPI-aware when the manifest has not done so already.
void MakeDpiAware() {
    using TSetAware = BOOL(WINAPI*)();
    // Looked up at run time, so the call is skipped where user32 has no such export.
    if (HMODULE user = GetModuleHandleW(L"user32.dll"))
        if (auto fn = reinterpret_cast<TSetAware>(
                reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDPIAware"))))
            fn();
}

} // namespace

TWin32WidgetSet::TWin32WidgetSet() = default;

// The metrics go before GDI+ because they were built from *FGdi. OLE is undone only when
// OleInitialize succeeded, which also covers S_FALSE, its "already initialized" result.
TWin32WidgetSet::~TWin32WidgetSet() {
    FMetrics.reset();
    FGdi.reset();
    if (FUtility) DestroyWindow(FUtility);
    if (FOleInitialized) OleUninitialize();
}

// FInitialized is set only at the end, so a second call is a no-op.
void TWin32WidgetSet::AppInit() {
    if (FInitialized) return;
    MakeDpiAware();
    const HRESULT ole = OleInitialize(nullptr);
    FOleInitialized = SUCCEEDED(ole);

    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    // If the extended call fails, the older call registers the common classes instead.
    if (!InitCommonControlsEx(&icc)) InitCommonControls();

    // If GetDC fails, the defaults of 96, 96 and 32 stay.
    HWND desktop = GetDesktopWindow();
    if (HDC dc = GetDC(desktop)) {
        FPixelsPerInchX = GetDeviceCaps(dc, LOGPIXELSX);
        FPixelsPerInchY = GetDeviceCaps(dc, LOGPIXELSY);
        FColorDepth = GetDeviceCaps(dc, BITSPIXEL);
        ReleaseDC(desktop, dc);
    }

    // An unknown version leaves FMajorVersion at 0. The prompt and the folder picker then take
    // their older forms.
    if (WindowsVersion().Known) FMajorVersion = WindowsVersion().Major;

    // GDI+ is started here, so it is up before the first window.
    Gdi();
    FInitialized = true;
}

// FGdi and FMetrics are created together. Whenever FGdi exists, FMetrics does too, which
// TextMetrics relies on.
TGdiPlus& TWin32WidgetSet::Gdi() {
    if (!FGdi) {
        FGdi = std::make_unique<TGdiPlus>();
        FMetrics = std::make_unique<TGdiPlusTextMetrics>(*FGdi);
    }
    return *FGdi;
}

// A hidden message-only window: the clipboard's owner.
HWND TWin32WidgetSet::UtilityWindow() {
    // Created on first clipboard use. Its HWND_MESSAGE parent keeps it out of sight and out of any
    // window list.
    if (!FUtility)
        FUtility = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    return FUtility;
}

std::unique_ptr<INativeWindow> TWin32WidgetSet::CreateNativeWindow(INativeWindowClient* client) {
    return std::make_unique<TWin32Window>(client, Gdi());
}

// Leaves on WM_QUIT, on a GetMessageW error, or when FTerminated is seen after a dispatched
// message.
void TWin32WidgetSet::AppRun() {
    MSG msg;
    while (!FTerminated) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break; // WM_QUIT, or the queue is gone
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        RethrowPendingWindowException();
    }
    FTerminated = false; // a later run starts afresh
}

void TWin32WidgetSet::AppTerminate() {
    FTerminated = true;
    // GetMessageW blocks on an empty queue. The posted message makes it return, so the loop
    // condition reads the flag.
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0); // wakes the loop
}

void TWin32WidgetSet::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Breaking right after reposting keeps this loop from taking the same WM_QUIT again.
            PostQuitMessage(static_cast<int>(msg.wParam)); // left for the loop that owns it
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        RethrowPendingWindowException();
    }
}

ITextMetrics& TWin32WidgetSet::TextMetrics() {
    // Makes sure FMetrics exists even when AppInit has not run.
    Gdi();
    return *FMetrics;
}

void TWin32WidgetSet::ClipboardSetText(const std::u16string& text) {
    if (!OpenClipboardFor(UtilityWindow())) return;
    EmptyClipboard();
    // Counts the terminating NUL from c_str. For example, "ab" gives 3 units × 2 = 6 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* p = GlobalLock(mem)) {
            std::memcpy(p, text.c_str(), bytes);
            GlobalUnlock(mem);
            // Once SetClipboardData succeeds, the system owns the block. It is freed here only on
            // failure.
            if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
        } else {
            GlobalFree(mem);
        }
    }
    CloseClipboard();
}

std::u16string TWin32WidgetSet::ClipboardText() {
    std::u16string text;
    if (!OpenClipboardFor(UtilityWindow())) return text;
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const char16_t*>(GlobalLock(mem))) {
            // The block may be larger than the text. The scan stops at the first NUL or at the
            // block's end, so 10 bytes holding "hi" and a NUL give 5 units and n = 2.
            const std::size_t units = GlobalSize(mem) / sizeof(char16_t);
            std::size_t n = 0;
            while (n < units && p[n] != 0)
                ++n;
            text.assign(p, n);
            GlobalUnlock(mem);
        }
    }
    CloseClipboard();
    return text;
}

int TWin32WidgetSet::PopupMenu(INativeWindow* owner, float x, float y,
                               const std::vector<TMenuItemSpec>& items) {
    HWND hwnd = HwndOf(owner);
    if (!hwnd || items.empty()) return -1;
    HMENU menu = CreatePopupMenu();
    if (!menu) return -1;
    // Ids are index + 1 because TPM_RETURNCMD returns 0 when nothing is chosen. The third item
    // gets id 3 and comes back as 2. A dismissed menu gives 0, which becomes -1.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::wstring caption(items[i].Caption.begin(), items[i].Caption.end());
        AppendMenuW(menu, MF_STRING | (items[i].Enabled ? MF_ENABLED : MF_GRAYED), i + 1, caption.c_str());
    }
    // x and y are client coordinates, truncated toward zero, then made screen coordinates for the
    // menu.
    POINT p{static_cast<LONG>(x), static_cast<LONG>(y)};
    ClientToScreen(hwnd, &p);
    SetForegroundWindow(hwnd); // so that a click elsewhere closes the menu
    const int chosen = static_cast<int>(TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, p.x, p.y, hwnd, nullptr));
    // The posted WM_NULL goes with SetForegroundWindow above, as the usual step after a tracked
    // popup menu.
    PostMessageW(hwnd, WM_NULL, 0, 0);
    DestroyMenu(menu);
    return chosen > 0 ? chosen - 1 : -1;
}

bool TWin32WidgetSet::TaskDialogAvailable() const {
    // Below major version 6, the own prompt serves.
    if (ForceOwnPrompt || FMajorVersion < 6) return false;
    // Only the common controls of version 6 export the task dialog; the 5.x library that serves a
    // process without the manifest's dependency lacks it. (Wine's library reports 5.81 in either role.)
    HMODULE module = GetModuleHandleW(L"comctl32.dll");
    return module && GetProcAddress(module, "TaskDialogIndirect") != nullptr;
}

TModalResult TWin32WidgetSet::PromptError(INativeWindow* owner, const std::string& title,
                                          const std::string& text) {
    HWND hwnd = HwndOf(owner);
    if (TaskDialogAvailable()) return ShowTaskDialogPrompt(hwnd, WideText(title), WideText(text));
    return ShowOwnErrorPrompt(hwnd, WideText(title), WideText(text));
}

bool TWin32WidgetSet::ModernFolderPicker() const {
    return !ForceOlderFolderPicker && FMajorVersion >= 6;
}

TDirPickResult TWin32WidgetSet::SelectDirectory(INativeWindow* owner, const TDirPickRequest& request) {
    if (ModernFolderPicker()) return ShowFolderPicker(HwndOf(owner), request);
    return ShowFolderBrowser(HwndOf(owner), request);
}

// stdio buffers are written out first. ::ExitProcess does not unwind the stack, so no local
// destructors run.
void TWin32WidgetSet::ExitProcess(int code) {
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(code));
}

// The caller takes ownership of the object returned by new.
TWidgetSet* CreatePlatformWidgetSet() {
    return new TWin32WidgetSet();
}
