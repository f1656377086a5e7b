// Helpers of the Win32 tests: finding and driving another thread's windows, reading their texts,
// pumping messages until a condition holds, and rendering a window into a bitmap.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace wintest {

inline std::wstring WindowText(HWND hwnd) {
    wchar_t buffer[4096] = {};
    GetWindowTextW(hwnd, buffer, 4096);
    return buffer;
}

inline std::wstring ClassOf(HWND hwnd) {
    wchar_t buffer[256] = {};
    GetClassNameW(hwnd, buffer, 256);
    return buffer;
}

// The visible top-level windows of this process that satisfy pred.
inline std::vector<HWND> TopLevelWindows(DWORD pid, const std::function<bool(HWND)>& pred = nullptr) {
    struct TCtx {
        DWORD Pid;
        const std::function<bool(HWND)>* Pred;
        std::vector<HWND> Found;
    } ctx{pid, &pred, {}};
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* c = reinterpret_cast<TCtx*>(l);
            DWORD p = 0;
            GetWindowThreadProcessId(h, &p);
            if (p == c->Pid && IsWindowVisible(h) && (!*c->Pred || (*c->Pred)(h))) c->Found.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return ctx.Found;
}

inline std::vector<HWND> ChildWindows(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM l) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The texts of a window's visible children, in order.
inline std::vector<std::wstring> ChildTexts(HWND parent) {
    std::vector<std::wstring> texts;
    for (HWND h : ChildWindows(parent))
        if (IsWindowVisible(h)) texts.push_back(WindowText(h));
    return texts;
}

// The first child whose text is text; null when none.
inline HWND ChildWithText(HWND parent, const std::wstring& text) {
    for (HWND h : ChildWindows(parent))
        if (WindowText(h) == text) return h;
    return nullptr;
}

// Waits up to timeout for a visible top-level window of this process with the given title (or
// of the given class when title is empty).
inline HWND WaitForWindow(const std::wstring& title, const std::wstring& cls = L"",
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        auto found = TopLevelWindows(GetCurrentProcessId(), [&](HWND h) {
            return (title.empty() || WindowText(h) == title) && (cls.empty() || ClassOf(h) == cls);
        });
        if (!found.empty()) return found.front();
        Sleep(20);
    }
    return nullptr;
}

// Asks every visible top-level window of this process but keep to close: a test that did not find
// the dialog it waited for ends it rather than hang.
inline void CloseOtherWindows(HWND keep) {
    for (HWND h : TopLevelWindows(GetCurrentProcessId(), [&](HWND w) { return w != keep; }))
        PostMessageW(h, WM_CLOSE, 0, 0);
}

// Posts a key press (down and up) to the window that has the focus in hwnd's thread.
inline void PressKey(HWND hwnd, WORD vk) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND target = hwnd;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info) && info.hwndFocus)
        target = info.hwndFocus;
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, vk, 1 | scan << 16);
    PostMessageW(target, WM_KEYUP, vk, 1 | scan << 16 | 3u << 30);
}

// Posts a left click at client point (x, y).
inline void PostClick(HWND hwnd, int x, int y) {
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

// Handles this thread's messages until done() holds or timeout passes; the last done().
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// A 32-bit top-down bitmap of a window's client area, rendered by the window itself.
struct TCapture {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels; // 0x00RRGGBB
    HBITMAP Bitmap = nullptr;
    ~TCapture() {
        if (Bitmap) DeleteObject(Bitmap);
    }
    std::uint32_t At(int x, int y) const {
        return Pixels[static_cast<std::size_t>(y) * Width + x] & 0xFFFFFF;
    }
};

// Renders hwnd's client area with PrintWindow.
inline void CaptureClient(HWND hwnd, TCapture& out) {
    RECT r{};
    GetClientRect(hwnd, &r);
    out.Width = r.right;
    out.Height = r.bottom;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = out.Width;
    bi.bmiHeader.biHeight = -out.Height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    out.Bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, out.Bitmap);
    PrintWindow(hwnd, mem, 1 /* PW_CLIENTONLY */);
    GdiFlush();
    auto* p = static_cast<std::uint32_t*>(bits);
    out.Pixels.assign(p, p + static_cast<std::size_t>(out.Width) * out.Height);
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

} // namespace wintest

// ---- PNG output through GDI+ (imported directly: the tests may link gdiplus.dll) ----
extern "C" {
int WINAPI GdiplusStartup(ULONG_PTR*, const void*, void*);
int WINAPI GdipCreateBitmapFromHBITMAP(HBITMAP, HPALETTE, void**);
int WINAPI GdipSaveImageToFile(void*, const WCHAR*, const CLSID*, const void*);
int WINAPI GdipDisposeImage(void*);
}

namespace wintest {

// Saves a bitmap as a PNG file; false when GDI+ refuses.
inline bool SavePng(HBITMAP bitmap, const std::wstring& path) {
    static ULONG_PTR token = 0;
    if (!token) {
        struct {
            UINT32 Version = 1;
            void* Callback = nullptr;
            BOOL NoThread = FALSE, NoCodecs = FALSE;
        } input;
        if (GdiplusStartup(&token, &input, nullptr) != 0) return false;
    }
    // The system's PNG encoder.
    const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    void* image = nullptr;
    if (GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &image) != 0) return false;
    const bool ok = GdipSaveImageToFile(image, path.c_str(), &png, nullptr) == 0;
    GdipDisposeImage(image);
    return ok;
}

} // namespace wintest
