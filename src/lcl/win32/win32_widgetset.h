// The Win32 widget set: native windows painted through GDI+, the system's clipboard, menus, task
// dialog and folder pickers.
#pragma once

#include "lcl/widgetset.h"

#include <windows.h>
// The painter's DrawText is ours, not the system's text macro.
#undef DrawText

#include <memory>

class TGdiPlus;
class TGdiPlusTextMetrics;

class TWin32WidgetSet : public TWidgetSet {
  public:
    TWin32WidgetSet();
    ~TWin32WidgetSet() override;

    void AppInit() override;
    int ScreenPixelsPerInch() override { return FPixelsPerInchX; }
    std::unique_ptr<INativeWindow> CreateNativeWindow(INativeWindowClient* client) override;
    void AppRun() override;
    void AppTerminate() override;

    ITextMetrics& TextMetrics() override;

    void ClipboardSetText(const std::u16string& text) override;

    int PopupMenu(INativeWindow* owner, float x, float y, const std::vector<TMenuItemSpec>& items) override;
    TModalResult PromptError(INativeWindow* owner, const std::string& title,
                             const std::string& text) override;
    TDirPickResult SelectDirectory(INativeWindow* owner, const TDirPickRequest& request) override;

    [[noreturn]] void ExitProcess(int code) override;

    // Screen values read at AppInit.
    int PixelsPerInchY() const { return FPixelsPerInchY; }
    int ColorDepth() const { return FColorDepth; }
    // The system's major version as GetVersionExA reports it to this process.
    DWORD MajorVersion() const { return FMajorVersion; }
    // Whether the task dialog of common controls 6 serves the error prompt.
    bool TaskDialogAvailable() const;

    // Whether SelectDirectory shows the current folder picker (Vista on) rather than the older
    // shell folder browser.
    bool ModernFolderPicker() const;

    // For tests: the prompt of our own in place of the task dialog, the older folder browser in place
    // of the current picker.
    bool ForceOwnPrompt = false;
    bool ForceOlderFolderPicker = false;
    // For tests: handles the messages waiting in the queue, then returns.
    void ProcessMessages();
    // For tests: what the clipboard holds as text.
    std::u16string ClipboardText();

  private:
    TGdiPlus& Gdi();
    HWND UtilityWindow();

    bool FInitialized = false;
    bool FOleInitialized = false;
    bool FTerminated = false;
    int FPixelsPerInchX = 96, FPixelsPerInchY = 96, FColorDepth = 32;
    DWORD FMajorVersion = 0;
    HWND FUtility = nullptr;
    std::unique_ptr<TGdiPlus> FGdi;
    std::unique_ptr<TGdiPlusTextMetrics> FMetrics;
};

// The error prompt of our own, for systems without the task dialog: a modal dialog with the error
// icon, the text, the buttons "&OK" (default) and "Abort"; Escape and the close box answer Cancel.
TModalResult ShowOwnErrorPrompt(HWND owner, const std::wstring& title, const std::wstring& text);
// The task dialog with the same content (common controls 6 only).
TModalResult ShowTaskDialogPrompt(HWND owner, const std::wstring& title, const std::wstring& text);
// The current folder picker (common item dialog, file-system folders only); an item without a
// file-system path counts as not confirmed.
TDirPickResult ShowFolderPicker(HWND owner, const TDirPickRequest& request);
// The older shell folder browser.
TDirPickResult ShowFolderBrowser(HWND owner, const TDirPickRequest& request);
