/*
 * Implements the headless widget set that the window tests run against. The recording painter maps
 * each drawing call through its current scale and offset and stores it together with the clip in
 * force. Each window adds itself to the owning set's Windows list when built, removes itself when
 * destroyed, and passes test input to its client. The set runs posted actions in AppRun and
 * answers each menu, prompt and folder picker from the front of its queue, recording the call
 * first. A scope object swaps the process's WidgetSet for its lifetime.
 */
#include "lcl/null/null_widgetset.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// ---- painter ----

TRecordingPainter::TRecordingPainter(ITextMetrics& metrics, float width, float height) : FMetrics(metrics) {
    // The clip starts as the whole client area, so each ClipRect can only narrow it.
    FState.Clip = TRectF{0, 0, width, height};
}

// Matches by substring: part u"Form" finds an op whose text is u"Form1".
std::vector<TPaintOp> TRecordingPainter::TextOps(const std::u16string& part) const {
    std::vector<TPaintOp> found;
    for (const TPaintOp& op : Ops)
        if (op.OpKind == TPaintOp::Kind::Text && op.Text.find(part) != std::u16string::npos)
            found.push_back(op);
    return found;
}

void TRecordingPainter::Save() {
    FSaved.push_back(FState);
}

void TRecordingPainter::Restore() {
    // A Restore without a matching Save is ignored and leaves the state as it is.
    if (FSaved.empty()) return;
    FState = FSaved.back();
    FSaved.pop_back();
}

void TRecordingPainter::Translate(float dx, float dy) {
    // The offset is scaled first, so after Scale(2, 2) a Translate(10, 0) adds 20 to Dx, and a
    // later x of 5 maps to 5*2+20 = 30.
    FState.Dx += dx * FState.Sx;
    FState.Dy += dy * FState.Sy;
}

void TRecordingPainter::Scale(float sx, float sy) {
    // Scaling leaves Dx and Dy alone, so it scales about the current origin.
    FState.Sx *= sx;
    FState.Sy *= sy;
}

TRectF TRecordingPainter::Map(const TRectF& r) const {
    return TRectF{r.Left * FState.Sx + FState.Dx, r.Top * FState.Sy + FState.Dy,
                  r.Right * FState.Sx + FState.Dx, r.Bottom * FState.Sy + FState.Dy};
}

void TRecordingPainter::ClipRect(const TRectF& r) {
    TRectF m = Map(r);
    TRectF& c = FState.Clip;
    c = TRectF{std::max(c.Left, m.Left), std::max(c.Top, m.Top), std::min(c.Right, m.Right),
               std::min(c.Bottom, m.Bottom)};
    // A clip that falls outside the current one collapses to zero size instead of going negative:
    // clip 0..100 meets 150..200, giving Left 150 and Right 100, so Right becomes 150.
    if (c.Right < c.Left) c.Right = c.Left;
    if (c.Bottom < c.Top) c.Bottom = c.Top;
}

void TRecordingPainter::Add(TPaintOp::Kind kind, const TRectF& r, TAlphaColor c) {
    TPaintOp op;
    op.OpKind = kind;
    op.Rect = Map(r);
    // Each op keeps its own copy of the clip, so later ClipRect or Restore calls don't change ops
    // already recorded.
    op.Clip = FState.Clip;
    op.Color = c;
    Ops.push_back(std::move(op));
}

void TRecordingPainter::FillRect(const TRectF& r, TAlphaColor c) {
    Add(TPaintOp::Kind::FillRect, r, c);
}

// Only the box and the colour are recorded; radii and stroke widths are dropped.
void TRecordingPainter::FillRoundRect(const TRectF& r, float, float, TAlphaColor c) {
    Add(TPaintOp::Kind::FillRoundRect, r, c);
}

void TRecordingPainter::StrokeRoundRect(const TRectF& r, float, float, TAlphaColor c, float) {
    Add(TPaintOp::Kind::StrokeRoundRect, r, c);
}

void TRecordingPainter::DrawLine(TPointF a, TPointF b, TAlphaColor c, float) {
    Add(TPaintOp::Kind::Line, TRectF{a.X, a.Y, b.X, b.Y}, c);
}

void TRecordingPainter::DrawText(const std::u16string& text, float x, float top, const TFontSpec& f,
                                 TAlphaColor c) {
    // The box comes from the metrics: u"abc" at size 12 is 3*7 = 21 wide and 15 high, before
    // mapping.
    Add(TPaintOp::Kind::Text, TRectF{x, top, x + FMetrics.TextWidth(text, f), top + FMetrics.LineHeight(f)},
        c);
    Ops.back().Text = text;
    Ops.back().Font = f;
    // The recorded size follows the vertical scale only.
    Ops.back().Font.Size = f.Size * FState.Sy;
}

// ---- metrics ----

float TNullTextMetrics::TextWidth(const std::u16string& text, const TFontSpec& f) {
    // For example, 5 units at size 12 give 5*12*7/12 = 35.
    return static_cast<float>(text.size()) * f.Size * 7.0f / 12.0f;
}

float TNullTextMetrics::LineHeight(const TFontSpec& f) {
    return f.Size * 15.0f / 12.0f;
}

// ---- window ----

TNullWindow::TNullWindow(TNullWidgetSet& owner, INativeWindowClient* client) : Client(client), FOwner(owner) {
    // WindowsCreated counts every window ever made, while Windows holds only the ones alive now.
    FOwner.Windows.push_back(this);
    ++FOwner.WindowsCreated;
}

TNullWindow::~TNullWindow() {
    auto& w = FOwner.Windows;
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

void TNullWindow::Click(float x, float y, TMouseButton button) {
    // A click is a press and a release at the same point, with no shift state.
    Client->NativeMouseDown(button, 0, x, y);
    Client->NativeMouseUp(button, 0, x, y);
}

void TNullWindow::DoubleClick(float x, float y) {
    Click(x, y);
    // A double click is a full click followed by a second press flagged ssDouble.
    Client->NativeMouseDown(TMouseButton::Left, ssDouble, x, y);
    Client->NativeMouseUp(TMouseButton::Left, 0, x, y);
}

void TNullWindow::Key(std::uint16_t key, TShiftState shift) {
    Client->NativeKeyDown(key, shift);
}

void TNullWindow::Type(const std::u16string& text) {
    // Each UTF-16 unit is sent on its own, so a surrogate pair arrives as two key presses.
    for (char16_t ch : text)
        Client->NativeKeyPress(ch);
}

void TNullWindow::Focus(bool focused) {
    Client->NativeFocusChanged(focused);
}

void TNullWindow::Resize(int clientWidth, int clientHeight) {
    ClientWidth = clientWidth;
    ClientHeight = clientHeight;
    Client->NativeResized(clientWidth, clientHeight);
}

void TNullWindow::RequestClose() {
    Client->NativeCloseRequest();
}

TRecordingPainter TNullWindow::Paint() {
    // The painter's clip is the client size at the moment of painting.
    TRecordingPainter painter(FOwner.FMetrics, static_cast<float>(ClientWidth),
                              static_cast<float>(ClientHeight));
    Client->NativePaint(painter);
    return painter;
}

void TNullWindow::SetCaption(const std::string& utf8) {
    Caption = utf8;
}

void TNullWindow::SetBounds(int left, int top, int clientWidth, int clientHeight) {
    Left = left;
    Top = top;
    // The position is always stored, but the client hears of a resize only when the size really
    // changes.
    if (clientWidth == ClientWidth && clientHeight == ClientHeight) return;
    Resize(clientWidth, clientHeight);
}

void TNullWindow::SetIcon(const std::string& icoBytes) {
    Icon = icoBytes;
}

void TNullWindow::Show() {
    // ShowCount counts changes from hidden to visible, not calls to Show.
    if (!IsVisible) ++ShowCount;
    IsVisible = true;
}

void TNullWindow::Hide() {
    IsVisible = false;
}

bool TNullWindow::Visible() {
    return IsVisible;
}

void TNullWindow::Invalidate() {
    ++Invalidations;
}

void TNullWindow::SetCursor(TCursorKind cursor) {
    Cursor = cursor;
}

void* TNullWindow::Handle() {
    // The window object itself serves as its native handle.
    return this;
}

// ---- widget set ----

TNullWidgetSet::TNullWidgetSet() = default;
TNullWidgetSet::~TNullWidgetSet() = default;

std::vector<TNullWindow*> TNullWidgetSet::VisibleWindows() const {
    std::vector<TNullWindow*> visible;
    for (TNullWindow* w : Windows)
        if (w->IsVisible) visible.push_back(w);
    return visible;
}

void TNullWidgetSet::Post(std::function<void()> action) {
    FPosted.push_back(std::move(action));
}

void TNullWidgetSet::AnswerPrompt(TModalResult answer) {
    PromptAnswers.push_back([answer](const TPromptCall&) { return answer; });
}

void TNullWidgetSet::AnswerPopup(int index) {
    PopupAnswers.push_back([index](const TPopupCall&) { return index; });
}

void TNullWidgetSet::AnswerDirPick(bool confirmed, const std::string& path) {
    DirPickAnswers.push_back([confirmed, path](const TDirPickCall&) {
        return TDirPickResult{confirmed, path};
    });
}

void TNullWidgetSet::AppInit() {
    AppInitialized = true;
}

int TNullWidgetSet::ScreenPixelsPerInch() {
    return PixelsPerInch;
}

std::unique_ptr<INativeWindow> TNullWidgetSet::CreateNativeWindow(INativeWindowClient* client) {
    return std::make_unique<TNullWindow>(*this, client);
}

void TNullWidgetSet::AppRun() {
    // Actions run in posting order, and any they post run in the same loop; after AppTerminate the
    // loop stops and the rest stay queued.
    while (!TerminateRequested && !FPosted.empty()) {
        std::function<void()> action = std::move(FPosted.front());
        FPosted.pop_front();
        action();
    }
}

void TNullWidgetSet::AppTerminate() {
    TerminateRequested = true;
}

ITextMetrics& TNullWidgetSet::TextMetrics() {
    return FMetrics;
}

void TNullWidgetSet::ClipboardSetText(const std::u16string& text) {
    Clipboard = text;
    ++ClipboardWrites;
}

int TNullWidgetSet::PopupMenu(INativeWindow* owner, float x, float y,
                              const std::vector<TMenuItemSpec>& items) {
    const TPopupCall call{owner, x, y, items};
    // The call is recorded before any answer, so it appears even when no answer is queued.
    PopupCalls.push_back(call);
    if (PopupAnswers.empty()) return -1;
    auto answer = std::move(PopupAnswers.front());
    // The answer is popped before it runs, so a scripted answer that opens another menu takes the
    // next answer in the queue.
    PopupAnswers.pop_front();
    return answer(call);
}

TModalResult TNullWidgetSet::PromptError(INativeWindow* owner, const std::string& title,
                                         const std::string& text) {
    const TPromptCall call{owner, title, text};
    PromptCalls.push_back(call);
    if (PromptAnswers.empty()) return TModalResult::OK;
    auto answer = std::move(PromptAnswers.front());
    PromptAnswers.pop_front();
    return answer(call);
}

TDirPickResult TNullWidgetSet::SelectDirectory(INativeWindow* owner, const TDirPickRequest& request) {
    const TDirPickCall call{owner, request};
    DirPickCalls.push_back(call);
    if (DirPickAnswers.empty()) return TDirPickResult{};
    auto answer = std::move(DirPickAnswers.front());
    DirPickAnswers.pop_front();
    return answer(call);
}

void TNullWidgetSet::ExitProcess(int code) {
    // The hook runs before the streams are flushed, so its output is flushed too.
    if (OnExitProcess) OnExitProcess(code);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

TNullWidgetSetScope::TNullWidgetSetScope() : FPrevious(WidgetSet) {
    // The previous widget set is kept and put back on destruction, so scopes can nest.
    WidgetSet = &FSet;
}

TNullWidgetSetScope::~TNullWidgetSetScope() {
    WidgetSet = FPrevious;
}
