// The one seam between the class library and the operating system's window layer. A widget set
// only translates: native events become calls on an INativeWindowClient, and the client's
// requests become native calls. It never reaches into the form or the scene.
#pragma once

#include "lcl/graphics.h"
#include "lcl/input.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a native window reports. Coordinates are client pixels.
class INativeWindowClient {
  public:
    virtual ~INativeWindowClient() = default;
    virtual void NativePaint(IPainter& painter) = 0;
    virtual void NativeResized(int clientWidth, int clientHeight) = 0;
    // The second press of a double-click carries ssDouble.
    virtual void NativeMouseDown(TMouseButton button, TShiftState shift, float x, float y) = 0;
    virtual void NativeMouseMove(TShiftState shift, float x, float y) = 0;
    virtual void NativeMouseUp(TMouseButton button, TShiftState shift, float x, float y) = 0;
    // The pointer has left the client area (it may come back with a move).
    virtual void NativeMouseLeave() {}
    // delta: 120 per notch, positive when the wheel turns away from the user.
    virtual void NativeMouseWheel(int delta, TShiftState shift, float x, float y) = 0;
    virtual void NativeKeyDown(std::uint16_t key, TShiftState shift) = 0;
    // A typed character (after key translation).
    virtual void NativeKeyPress(char16_t ch) = 0;
    virtual void NativeFocusChanged(bool focused) = 0;
    // The user asked to close the window (close box, system menu, Alt+F4, the system's close).
    virtual void NativeCloseRequest() = 0;
};

class INativeWindow {
  public:
    virtual ~INativeWindow() = default;
    virtual void SetCaption(const std::string& utf8) = 0;
    virtual void SetBounds(int left, int top, int clientWidth, int clientHeight) = 0;
    // The bytes of a Windows .ico file; empty for none.
    virtual void SetIcon(const std::string& icoBytes) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool Visible() = 0;
    virtual void Invalidate() = 0;
    virtual void SetCursor(TCursorKind cursor) = 0;
    // The native handle (HWND, QWidget*), for the widget set's own use.
    virtual void* Handle() = 0;
};

enum class TModalResult { None, OK, Cancel, Abort };

struct TMenuItemSpec {
    std::u16string Caption; // '&' marks the access key
    bool Enabled = true;
};

// What the folder chooser asks of the system picker, worked out from its InitialDir and FileName.
// Paths are UTF-8.
struct TDirPickRequest {
    std::string Title;
    std::string StartFolder; // where the picker opens
    std::string PresetName;  // what its name field holds
};

struct TDirPickResult {
    bool Confirmed = false;
    std::string Path; // UTF-8, as the picker gives it
};

class TWidgetSet {
  public:
    virtual ~TWidgetSet() = default;

    // Makes the widget set ready (OLE, common controls, screen metrics on Windows).
    virtual void AppInit() = 0;
    // The screen's horizontal logical density, read once at AppInit.
    virtual int ScreenPixelsPerInch() = 0;
    virtual std::unique_ptr<INativeWindow> CreateNativeWindow(INativeWindowClient* client) = 0;
    // Runs the message loop until AppTerminate.
    virtual void AppRun() = 0;
    virtual void AppTerminate() = 0;

    virtual ITextMetrics& TextMetrics() = 0;

    virtual void ClipboardSetText(const std::u16string& text) = 0;

    // Shows a popup menu at client point (x, y) of owner and waits; the chosen index, or -1.
    virtual int PopupMenu(INativeWindow* owner, float x, float y,
                          const std::vector<TMenuItemSpec>& items) = 0;

    // The error prompt: title, error icon, text, buttons "&OK" and "Abort", OK the default.
    // Escape or closing the prompt answers Cancel.
    virtual TModalResult PromptError(INativeWindow* owner, const std::string& title,
                                     const std::string& text) = 0;

    // Shows the system's folder picker modally; which picker (an older one where the system has
    // no current one) is the widget set's own choice.
    virtual TDirPickResult SelectDirectory(INativeWindow* owner, const TDirPickRequest& request) = 0;

    // Normal exit processing, then the process ends with code.
    [[noreturn]] virtual void ExitProcess(int code) = 0;
};

// The process's widget set; set once before the application object is initialised.
extern TWidgetSet* WidgetSet;
// The process's widget set; raises Exception when there is none.
TWidgetSet& RequireWidgetSet();
