// The native window host of the Win32 widget set: one top-level window with a sizeable frame whose
// client area the class library paints through GDI+, double-buffered.
#pragma once

#include "lcl/widgetset.h"

#include <windows.h>
// The painter's DrawText is ours, not the system's text macro.
#undef DrawText

class TGdiPlus;

class TWin32Window : public INativeWindow {
  public:
    // Creates the window, hidden. Raises Exception when the system refuses it.
    TWin32Window(INativeWindowClient* client, TGdiPlus& gdiplus);
    ~TWin32Window() override;
    TWin32Window(const TWin32Window&) = delete;
    TWin32Window& operator=(const TWin32Window&) = delete;

    void SetCaption(const std::string& utf8) override;
    void SetBounds(int left, int top, int clientWidth, int clientHeight) override;
    void GetClientSize(int& width, int& height);
    void SetIcon(const std::string& icoBytes) override;
    void Show() override;
    void Hide() override;
    bool Visible() override;
    void Invalidate() override;
    void SetCursor(TCursorKind cursor) override;
    void* Handle() override { return FHandle; }

    HWND Hwnd() const { return FHandle; }
    // Paints the whole client area into dc through a memory bitmap.
    void PaintTo(HDC dc);

    static const wchar_t* ClassName();

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    // The message families: each returns whether it took msg; painting and the mouse may set a
    // result other than 0.
    bool PaintMessage(UINT msg, WPARAM wParam, LRESULT& result);
    bool MouseMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Keys, characters and the keyboard focus.
    bool KeyboardMessage(UINT msg, WPARAM wParam);
    // The frame: its size and its close box.
    bool FrameMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void Paint();
    void MouseMove(WPARAM wParam, LPARAM lParam);
    void MouseWheel(WPARAM wParam, LPARAM lParam);
    void MouseButton(TMouseButton button, bool down, bool dbl, WPARAM wParam, LPARAM lParam);
    void ReleaseIcons();

    INativeWindowClient* FClient;
    TGdiPlus& FGdi;
    HWND FHandle = nullptr;
    TCursorKind FCursor = TCursorKind::Arrow;
    HICON FBigIcon = nullptr, FSmallIcon = nullptr;
    bool FOwnIcons = false;
    // The back buffer, kept between paints while the client size stays.
    HBITMAP FBuffer = nullptr;
    int FBufferW = 0, FBufferH = 0;
    unsigned FButtonsDown = 0;
    // WM_MOUSELEAVE has been asked for (TrackMouseEvent) and has not come yet.
    bool FTrackingLeave = false;
};

// An exception that escaped the client inside the window procedure, kept for the message loop to
// raise again once the system's frames are left; none is pending after the call.
void RethrowPendingWindowException();

// Window style and extended style of the host window.
constexpr DWORD kZrWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kZrWindowExStyle = WS_EX_APPWINDOW;
