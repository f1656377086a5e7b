// The headless widget set: every test of the windows runs on it, without a display. Its windows
// record what is asked of them and let a test feed them input; its dialogs and menus answer from
// queues that the test fills, and record every call.
//
// Text metrics: each UTF-16 unit is 7/12 of the font size wide and a line is 15/12 of the font
// size high, so at the default 12 px font a unit is 7 px and a line 15 px.
#pragma once

#include "lcl/widgetset.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class TNullWidgetSet;

// One drawing call, with its coordinates in window pixels (the painter's transform applied).
struct TPaintOp {
    enum class Kind { FillRect, FillRoundRect, StrokeRoundRect, Line, Text };
    Kind OpKind = Kind::FillRect;
    TRectF Rect; // the shape's box; for a line, from (Left, Top) to (Right, Bottom); for text, its line box
    TRectF Clip; // the clip in force
    TAlphaColor Color = 0;
    std::u16string Text;
    TFontSpec Font; // the font size scaled like the coordinates
};

class TRecordingPainter : public IPainter {
  public:
    TRecordingPainter(ITextMetrics& metrics, float width, float height);
    std::vector<TPaintOp> Ops;

    // The text ops whose text contains part.
    std::vector<TPaintOp> TextOps(const std::u16string& part) const;

    void Save() override;
    void Restore() override;
    void Translate(float dx, float dy) override;
    void Scale(float sx, float sy) override;
    void ClipRect(const TRectF& r) override;
    void FillRect(const TRectF& r, TAlphaColor c) override;
    void FillRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c) override;
    void StrokeRoundRect(const TRectF& r, float rx, float ry, TAlphaColor c, float width) override;
    void DrawLine(TPointF a, TPointF b, TAlphaColor c, float width) override;
    void DrawText(const std::u16string& text, float x, float top, const TFontSpec& f, TAlphaColor c) override;

  private:
    struct TState {
        float Sx = 1, Sy = 1, Dx = 0, Dy = 0;
        TRectF Clip;
    };
    ITextMetrics& FMetrics;
    TState FState;
    std::vector<TState> FSaved;
    TRectF Map(const TRectF& r) const;
    void Add(TPaintOp::Kind kind, const TRectF& r, TAlphaColor c);
};

class TNullWindow : public INativeWindow {
  public:
    TNullWindow(TNullWidgetSet& owner, INativeWindowClient* client);
    ~TNullWindow() override;

    INativeWindowClient* Client;
    std::string Caption;
    int Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
    std::string Icon;
    bool IsVisible = false;
    int ShowCount = 0;
    TCursorKind Cursor = TCursorKind::Arrow;
    int Invalidations = 0;

    // Input, as the system would deliver it.
    void Click(float x, float y, TMouseButton button = TMouseButton::Left);
    void DoubleClick(float x, float y);
    void Key(std::uint16_t key, TShiftState shift = 0);
    void Type(const std::u16string& text);
    void Focus(bool focused);
    // The user resizes the window's client area.
    void Resize(int clientWidth, int clientHeight);
    // The user clicks the close box.
    void RequestClose();
    // Paints the window as the system would now.
    TRecordingPainter Paint();

    void SetCaption(const std::string& utf8) override;
    void SetBounds(int left, int top, int clientWidth, int clientHeight) override;
    void SetIcon(const std::string& icoBytes) override;
    void Show() override;
    void Hide() override;
    bool Visible() override;
    void Invalidate() override;
    void SetCursor(TCursorKind cursor) override;
    void* Handle() override;

  private:
    TNullWidgetSet& FOwner;
};

class TNullTextMetrics : public ITextMetrics {
  public:
    float TextWidth(const std::u16string& text, const TFontSpec& f) override;
    float LineHeight(const TFontSpec& f) override;
};

struct TPromptCall {
    INativeWindow* Owner;
    std::string Title;
    std::string Text;
};

struct TPopupCall {
    INativeWindow* Owner;
    float X, Y;
    std::vector<TMenuItemSpec> Items;
};

struct TDirPickCall {
    INativeWindow* Owner;
    TDirPickRequest Request;
};

class TNullWidgetSet : public TWidgetSet {
  public:
    TNullWidgetSet();
    ~TNullWidgetSet() override;

    // Settings a test may change.
    int PixelsPerInch = 96;

    // The windows that exist now, oldest first.
    std::vector<TNullWindow*> Windows;
    int WindowsCreated = 0;
    // The windows that are visible now.
    std::vector<TNullWindow*> VisibleWindows() const;

    // Actions that AppRun runs in order, each after the ones before it.
    void Post(std::function<void()> action);
    bool AppInitialized = false;
    bool TerminateRequested = false;

    // Scripted answers, taken from the front; without one: Prompt answers OK, a popup menu -1,
    // the folder picker cancel. A scripted function may act (feed input, say) before it answers.
    std::deque<std::function<TModalResult(const TPromptCall&)>> PromptAnswers;
    std::deque<std::function<int(const TPopupCall&)>> PopupAnswers;
    std::deque<std::function<TDirPickResult(const TDirPickCall&)>> DirPickAnswers;
    void AnswerPrompt(TModalResult answer);
    void AnswerPopup(int index);
    void AnswerDirPick(bool confirmed, const std::string& path = std::string());
    std::vector<TPromptCall> PromptCalls;
    std::vector<TPopupCall> PopupCalls;
    std::vector<TDirPickCall> DirPickCalls;

    std::u16string Clipboard;
    int ClipboardWrites = 0;

    // Runs before the process ends in ExitProcess (to print what a death test should see).
    std::function<void(int code)> OnExitProcess;

    void AppInit() override;
    int ScreenPixelsPerInch() override;
    std::unique_ptr<INativeWindow> CreateNativeWindow(INativeWindowClient* client) override;
    void AppRun() override;
    void AppTerminate() override;
    ITextMetrics& TextMetrics() override;
    void ClipboardSetText(const std::u16string& text) override;
    int PopupMenu(INativeWindow* owner, float x, float y, const std::vector<TMenuItemSpec>& items) override;
    TModalResult PromptError(INativeWindow* owner, const std::string& title,
                             const std::string& text) override;
    TDirPickResult SelectDirectory(INativeWindow* owner, const TDirPickRequest& request) override;
    // Flushes the standard streams and ends the process with std::exit(code).
    [[noreturn]] void ExitProcess(int code) override;

  private:
    friend class TNullWindow;
    std::deque<std::function<void()>> FPosted;
    TNullTextMetrics FMetrics;
};

// Makes a headless widget set the process's WidgetSet for as long as it lives.
class TNullWidgetSetScope {
  public:
    TNullWidgetSetScope();
    ~TNullWidgetSetScope();
    TNullWidgetSetScope(const TNullWidgetSetScope&) = delete;
    TNullWidgetSetScope& operator=(const TNullWidgetSetScope&) = delete;
    TNullWidgetSet& Set() { return FSet; }
    TNullWidgetSet* operator->() { return &FSet; }

  private:
    TNullWidgetSet FSet;
    TWidgetSet* FPrevious;
};
