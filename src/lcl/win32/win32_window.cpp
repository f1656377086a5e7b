/*
 * Hosts one top-level window per TWin32Window and turns its messages into calls on the
 * INativeWindowClient. The constructor registers the class once and passes this through
 * CreateWindowExW. From WM_NCCREATE on, WindowProc recovers the object from GWLP_USERDATA, and
 * Dispatch offers each message to the paint, mouse, keyboard and frame handlers in that order.
 * Painting goes through an off-screen bitmap, kept between paints, that a GDI+ painter draws on.
 * Exceptions from the client are caught in WindowProc and held in a file-wide slot until
 * RethrowPendingWindowException raises them again on the message loop's side.
 */
#include "lcl/win32/win32_window.h"

#include "lcl/win32/win32_gdiplus.h"
#include "rtl/exceptions.h"
#include "rtl/win32_text.h"

#include <windowsx.h>

#include <cstring>
#include <exception>

namespace {

// Holds at most one exception for all windows. While it is set, later exceptions are dropped.
std::exception_ptr PendingException;

// Registers the host's window class once per process.
void RegisterHostClass(WNDPROC proc) {
    // Set only after registration succeeds, so a failed attempt is retried and throws again. The
    // proc passed on later calls is ignored.
    static bool registered = false;
    if (registered) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr; // the client paints every pixel
    wc.lpszClassName = TWin32Window::ClassName();
    // Both icons are shared system copies, never destroyed here. If MAINICON is missing, they stay
    // null and the class gets the system's default icon.
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_SHARED));
    wc.hIconSm =
        static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (!RegisterClassExW(&wc)) throw Exception("The main window's class cannot be registered");
    registered = true;
}

// Shift state of a mouse message's key flags, with Alt read from the keyboard.
TShiftState MouseShift(WPARAM wParam) {
    // Mouse key flags carry no Alt bit, so Alt comes from GetKeyState, whose negative result means
    // "held down".
    TShiftState s = 0;
    if (wParam & MK_SHIFT) s |= ssShift;
    if (wParam & MK_CONTROL) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

TShiftState KeyShift() {
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

// What a mouse button message tells: its button, pressed or released, and a double click.
struct TButtonMessage {
    UINT msg;
    TMouseButton button;
    bool down, dbl;
};

// Each button has three rows: press, double click (which also counts as a press), and release.
constexpr TButtonMessage kButtonMessages[] = {
    {WM_LBUTTONDOWN, TMouseButton::Left, true, false},   {WM_LBUTTONDBLCLK, TMouseButton::Left, true, true},
    {WM_LBUTTONUP, TMouseButton::Left, false, false},    {WM_RBUTTONDOWN, TMouseButton::Right, true, false},
    {WM_RBUTTONDBLCLK, TMouseButton::Right, true, true}, {WM_RBUTTONUP, TMouseButton::Right, false, false},
    {WM_MBUTTONDOWN, TMouseButton::Middle, true, false}, {WM_MBUTTONDBLCLK, TMouseButton::Middle, true, true},
    {WM_MBUTTONUP, TMouseButton::Middle, false, false},
};

// The entry of a mouse button message; null for any other message.
const TButtonMessage* ButtonMessage(UINT msg) {
    // A linear search of the nine rows. Its result points into the constant table, so it stays
    // valid.
    for (const TButtonMessage& b : kButtonMessages)
        if (b.msg == msg) return &b;
    return nullptr;
}

// Makes an icon of about size pixels from the images of a .ico file; null when none fits.
HICON IconFromIcoBytes(const std::string& bytes, int size) {
    // Reads little-endian values from the .ico bytes, whatever the machine's byte order.
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // Checks the 6-byte header: reserved 0, type 1, then the image count. Each directory entry is
    // 16 bytes from offset 6 on.
    if (bytes.size() < 6 || u16(0) != 0 || u16(2) != 1) return nullptr;
    const unsigned count = u16(4);
    if (bytes.size() < 6 + 16ull * count) return nullptr;
    int best = -1, bestDiff = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = 6 + 16ull * i;
        // A width byte of 0 stands for 256.
        const int w = static_cast<unsigned char>(bytes[e]) ? static_cast<unsigned char>(bytes[e]) : 256;
        const unsigned length = u32(e + 8), offset = u32(e + 12);
        // Entries whose data would run past the end of the bytes are skipped.
        if (offset > bytes.size() || length > bytes.size() - offset) continue;
        // For size 32 and widths 16, 32 and 48, the differences are 64, 0 and 16, so 32 wins. With
        // only 16 and 48, 48 wins at 16 against 64. On a tie, the earlier entry stays.
        const int diff = w >= size ? w - size : (size - w) * 4; // prefer scaling down
        if (best < 0 || diff < bestDiff) best = static_cast<int>(i), bestDiff = diff;
    }
    if (best < 0) return nullptr;
    const std::size_t e = 6 + 16ull * static_cast<unsigned>(best);
    const unsigned length = u32(e + 8), offset = u32(e + 12);
    auto* data = reinterpret_cast<PBYTE>(const_cast<char*>(bytes.data() + offset));
    // The chosen image is scaled to size × size. The caller owns the icon and must destroy it.
    return CreateIconFromResourceEx(data, length, TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

} // namespace

// Cleared before the rethrow, so the same exception is never raised twice. The message loops call
// this after each dispatched message.
void RethrowPendingWindowException() {
    if (!PendingException) return;
    std::exception_ptr e = PendingException;
    PendingException = nullptr;
    std::rethrow_exception(e);
}

const wchar_t* TWin32Window::ClassName() {
    return L"ZrUpdateWindow";
}

TWin32Window::TWin32Window(INativeWindowClient* client, TGdiPlus& gdiplus) : FClient(client), FGdi(gdiplus) {
    RegisterHostClass(&TWin32Window::WindowProc);
    // Passing this as the creation parameter lets WindowProc attach the object at WM_NCCREATE.
    // FHandle is already set before CreateWindowExW returns.
    FHandle =
        CreateWindowExW(kZrWindowExStyle, ClassName(), L"", kZrWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!FHandle) throw Exception("The main window cannot be created");
}

TWin32Window::~TWin32Window() {
    if (FHandle) {
        // Messages sent during DestroyWindow then find no object and go to DefWindowProcW.
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0); // no message reaches the client any more
        DestroyWindow(FHandle);
    }
    if (FBuffer) DeleteObject(FBuffer);
    ReleaseIcons();
}

void TWin32Window::ReleaseIcons() {
    // Only icons built by IconFromIcoBytes are destroyed. Icons loaded with LR_SHARED belong to
    // the system.
    if (FOwnIcons) {
        if (FBigIcon) DestroyIcon(FBigIcon);
        if (FSmallIcon) DestroyIcon(FSmallIcon);
    }
    FBigIcon = FSmallIcon = nullptr;
    FOwnIcons = false;
}

void TWin32Window::SetCaption(const std::string& utf8) {
    SetWindowTextW(FHandle, WideText(utf8).c_str());
}

void TWin32Window::SetBounds(int left, int top, int clientWidth, int clientHeight) {
    RECT r{left, top, left + clientWidth, top + clientHeight};
    // Grows r by the frame and caption that the window's current styles add, and the resulting
    // width and height are then used for the outer frame.
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_EXSTYLE)));
    // The outer frame moves so that the client area's size is exact; the stored place is the frame's.
    SetWindowPos(FHandle, nullptr, left, top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Window::GetClientSize(int& width, int& height) {
    RECT r{};
    GetClientRect(FHandle, &r);
    width = r.right - r.left;
    height = r.bottom - r.top;
}

void TWin32Window::SetIcon(const std::string& icoBytes) {
    // The executable's own icon group serves first: the system picks each size from it.
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const int big = GetSystemMetrics(SM_CXICON), small = GetSystemMetrics(SM_CXSMICON);
    ReleaseIcons();
    // An empty byte string clears both icons, so the class icons show again.
    if (icoBytes.empty()) {
        SendMessageW(FHandle, WM_SETICON, ICON_BIG, 0);
        SendMessageW(FHandle, WM_SETICON, ICON_SMALL, 0);
        return;
    }
    FBigIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, big, big, LR_SHARED));
    FSmallIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, small, small, LR_SHARED));
    // If either MAINICON size fails to load, both icons are rebuilt from the given bytes. They are
    // then owned by this window.
    if (!FBigIcon || !FSmallIcon) {
        FBigIcon = IconFromIcoBytes(icoBytes, big);
        FSmallIcon = IconFromIcoBytes(icoBytes, small);
        FOwnIcons = true;
    }
    SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FBigIcon));
    SendMessageW(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(FSmallIcon));
}

void TWin32Window::Show() {
    ShowWindow(FHandle, SW_SHOWNORMAL);
    // UpdateWindow paints at once instead of waiting for the queue.
    UpdateWindow(FHandle);
}

void TWin32Window::Hide() {
    ShowWindow(FHandle, SW_HIDE);
}

bool TWin32Window::Visible() {
    return IsWindowVisible(FHandle) != FALSE;
}

void TWin32Window::Invalidate() {
    // FALSE skips erasing, which the full paint does not need.
    InvalidateRect(FHandle, nullptr, FALSE);
}

void TWin32Window::SetCursor(TCursorKind cursor) {
    // Stored for WM_SETCURSOR, which picks the shape on each later pointer move.
    FCursor = cursor;
    // Takes effect at once when the pointer is over the client area.
    POINT p{};
    RECT r{};
    // Only when this window, and not another window on top of it, is under the pointer.
    if (!GetCursorPos(&p) || WindowFromPoint(p) != FHandle) return;
    ScreenToClient(FHandle, &p);
    GetClientRect(FHandle, &r);
    if (PtInRect(&r, p))
        ::SetCursor(LoadCursorW(nullptr, cursor == TCursorKind::IBeam ? IDC_IBEAM : IDC_ARROW));
}

void TWin32Window::PaintTo(HDC dc) {
    int w = 0, h = 0;
    GetClientSize(w, h);
    if (w <= 0 || h <= 0) return;
    // The bitmap is kept while the client size stays the same. If creation fails, FBuffer stays
    // null, so the next paint tries again.
    if (!FBuffer || w != FBufferW || h != FBufferH) {
        if (FBuffer) DeleteObject(FBuffer);
        FBuffer = CreateCompatibleBitmap(dc, w, h);
        FBufferW = w;
        FBufferH = h;
        if (!FBuffer) return;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, FBuffer);
    RECT all{0, 0, w, h};
    // The client draws on a white background each time.
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    {
        // The painter's scope ends before the bitmap is copied and deselected.
        TGdiPlusPainter painter(FGdi, mem);
        FClient->NativePaint(painter);
    }
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

void TWin32Window::MouseButton(TMouseButton button, bool down, bool dbl, WPARAM wParam, LPARAM lParam) {
    const float x = static_cast<float>(GET_X_LPARAM(lParam)), y = static_cast<float>(GET_Y_LPARAM(lParam));
    // One bit per button in FButtonsDown.
    const unsigned bit = 1u << static_cast<unsigned>(button);
    TShiftState shift = MouseShift(wParam);
    if (down) {
        if (GetFocus() != FHandle) SetFocus(FHandle);
        // Capture starts with the first button pressed and ends when the last is released. Left
        // down, right down, left up keeps capture for the right button.
        if (FButtonsDown == 0) SetCapture(FHandle);
        FButtonsDown |= bit;
        if (dbl) shift |= ssDouble;
        FClient->NativeMouseDown(button, shift, x, y);
    } else {
        FButtonsDown &= ~bit;
        // Only releases capture this window still holds. WM_CAPTURECHANGED clears the mask if
        // capture went elsewhere.
        if (FButtonsDown == 0 && GetCapture() == FHandle) ReleaseCapture();
        FClient->NativeMouseUp(button, shift, x, y);
    }
}

LRESULT CALLBACK TWin32Window::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_NCCREATE find no object and go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TWin32Window*>(cs->lpCreateParams);
        self->FHandle = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    try {
        return self->Dispatch(msg, wParam, lParam);
    } catch (...) {
        // No exception may cross the system's frames; the message loop raises it again.
        if (!PendingException) PendingException = std::current_exception();
        return 0;
    }
}

// Each message family's handler answers whether it takes the message (with the result, 0 unless it
// sets another); any other message, and one a handler leaves to the system after acting on it, goes
// to DefWindowProcW.
LRESULT TWin32Window::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The || chain stops at the first handler that takes the message, so the order decides which
    // handler sees it.
    const bool handled = PaintMessage(msg, wParam, result) || MouseMessage(msg, wParam, lParam, result) ||
                         KeyboardMessage(msg, wParam) || FrameMessage(msg, wParam, lParam);
    return handled ? result : DefWindowProcW(FHandle, msg, wParam, lParam);
}

bool TWin32Window::PaintMessage(UINT msg, WPARAM wParam, LRESULT& result) {
    switch (msg) {
    case WM_ERASEBKGND:
        // A nonzero result tells the system the background counts as erased.
        result = 1; // the paint covers the whole client area
        return true;
    case WM_PAINT:
        Paint();
        return true;
    case WM_PRINTCLIENT:
        // Paints into the device context given in wParam, without BeginPaint.
        PaintTo(reinterpret_cast<HDC>(wParam));
        return true;
    default:
        return false;
    }
}

void TWin32Window::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(FHandle, &ps);
    try {
        PaintTo(dc);
    } catch (...) {
        // BeginPaint must still be paired with EndPaint when painting throws. The exception then
        // goes on to WindowProc.
        EndPaint(FHandle, &ps);
        throw;
    }
    EndPaint(FHandle, &ps);
}

bool TWin32Window::MouseMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (const TButtonMessage* b = ButtonMessage(msg)) {
        MouseButton(b->button, b->down, b->dbl, wParam, lParam);
        return true;
    }
    switch (msg) {
    case WM_CAPTURECHANGED:
        // Capture taken away elsewhere leaves no button counted as held.
        FButtonsDown = 0;
        return true;
    case WM_MOUSEMOVE:
        MouseMove(wParam, lParam);
        return true;
    case WM_MOUSELEAVE:
        // The leave request fires once, so clearing the flag lets the next move request it again.
        FTrackingLeave = false;
        FClient->NativeMouseLeave();
        return true;
    case WM_MOUSEWHEEL:
        MouseWheel(wParam, lParam);
        return true;
    case WM_SETCURSOR:
        // Outside the client area, the system sets its own cursor for frame and borders.
        if (LOWORD(lParam) != HTCLIENT) return false;
        ::SetCursor(LoadCursorW(nullptr, FCursor == TCursorKind::IBeam ? IDC_IBEAM : IDC_ARROW));
        result = TRUE;
        return true;
    default:
        return false;
    }
}

void TWin32Window::MouseMove(WPARAM wParam, LPARAM lParam) {
    if (!FTrackingLeave) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, FHandle, 0};
        // The flag stays false if the request fails, so the next move tries again.
        FTrackingLeave = TrackMouseEvent(&track) != FALSE;
    }
    FClient->NativeMouseMove(MouseShift(wParam), static_cast<float>(GET_X_LPARAM(lParam)),
                             static_cast<float>(GET_Y_LPARAM(lParam)));
}

void TWin32Window::MouseWheel(WPARAM wParam, LPARAM lParam) {
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; // screen coordinates
    ScreenToClient(FHandle, &p);
    // The delta comes as sent, normally in multiples of 120, with positive meaning the wheel
    // turned away from the user.
    FClient->NativeMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam), MouseShift(GET_KEYSTATE_WPARAM(wParam)),
                              static_cast<float>(p.x), static_cast<float>(p.y));
}

bool TWin32Window::KeyboardMessage(UINT msg, WPARAM wParam) {
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // The key code is the virtual key in wParam, and the shift state is read from the keyboard
        // now.
        FClient->NativeKeyDown(static_cast<std::uint16_t>(wParam), KeyShift());
        // F10 alone would enter the (absent) menu bar; Alt combinations keep the system's meaning.
        return msg == WM_KEYDOWN || wParam == VK_F10;
    case WM_CHAR:
        FClient->NativeKeyPress(static_cast<char16_t>(wParam));
        return true;
    case WM_CONTEXTMENU:
        // The scene opens its own menu from the right button and the menu key.
        return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // True for gaining focus, false for losing it.
        FClient->NativeFocusChanged(msg == WM_SETFOCUS);
        return true;
    default:
        return false;
    }
}

bool TWin32Window::FrameMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE:
        // Minimizing reports a zero size, which is not passed on. The client keeps its last size.
        if (wParam != SIZE_MINIMIZED) FClient->NativeResized(LOWORD(lParam), HIWORD(lParam));
        return true;
    case WM_CLOSE:
        // The class library decides what closing means; the window stays until it is freed.
        FClient->NativeCloseRequest();
        return true;
    default:
        return false;
    }
}
