/*
 * Bridges one top-level QWidget per native window to an INativeWindowClient by turning Qt's paint,
 * resize, mouse, wheel, key, focus and close events into the client's Native calls. Qt keys are
 * mapped to virtual-key codes and modifiers to TShiftState on the way. TQtNativeWindow owns the
 * host and clears its Client before deleting it. While EventDepth shows a handler of the host
 * still running, the delete is deferred, so a client that drops its window inside a callback does
 * not destroy the widget under Qt. TQtDestroyWatch turns an X destroy notice for one of these
 * windows into a queued close, and IconFromIcoBytes decodes .ico data for SetIcon.
 */
#include "lcl/qt/qt_window.h"

#include "lcl/qt/qt_painter.h"

#include <QBuffer>
#include <QByteArray>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWheelEvent>

#include <xcb/xproto.h>

namespace {

// Counts a handler under way for the host, so that the host outlives it.
class TEventScope {
  public:
    // It wraps the whole of event(), so EventDepth stays above zero during every handler below,
    // nested ones included.
    explicit TEventScope(TQtWindowHost& host) : FHost(host) { ++FHost.EventDepth; }
    ~TEventScope() { --FHost.EventDepth; }
    TEventScope(const TEventScope&) = delete;
    TEventScope& operator=(const TEventScope&) = delete;

  private:
    TQtWindowHost& FHost;
};

// The class library's button for a Qt button; false for buttons it does not know.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
    // For any other button, out is left untouched and the callers drop the event.
    switch (b) {
    case Qt::LeftButton:
        out = TMouseButton::Left;
        return true;
    case Qt::RightButton:
        out = TMouseButton::Right;
        return true;
    case Qt::MiddleButton:
        out = TMouseButton::Middle;
        return true;
    default:
        return false;
    }
}

struct TKeyPair {
    int Qt;
    std::uint16_t Vk;
};

// Searched linearly, and only after the letter, digit and function-key ranges. Backtab and Tab
// both give vk::Tab, as Return and Enter both give vk::Return, so the client tells them apart only
// by the shift state.
constexpr TKeyPair kKeyTable[] = {
    {Qt::Key_Backspace, vk::Back},  {Qt::Key_Tab, vk::Tab},       {Qt::Key_Backtab, vk::Tab},
    {Qt::Key_Return, vk::Return},   {Qt::Key_Enter, vk::Return},  {Qt::Key_Shift, vk::Shift},
    {Qt::Key_Control, vk::Control}, {Qt::Key_Alt, vk::Menu},      {Qt::Key_Escape, vk::Escape},
    {Qt::Key_Space, vk::Space},     {Qt::Key_PageUp, vk::Prior},  {Qt::Key_PageDown, vk::Next},
    {Qt::Key_End, vk::End},         {Qt::Key_Home, vk::Home},     {Qt::Key_Left, vk::Left},
    {Qt::Key_Up, vk::Up},           {Qt::Key_Right, vk::Right},   {Qt::Key_Down, vk::Down},
    {Qt::Key_Insert, vk::Insert},   {Qt::Key_Delete, vk::Delete}, {Qt::Key_Menu, vk::Apps},
    {Qt::Key_Pause, 0x13},          {Qt::Key_CapsLock, 0x14},     {Qt::Key_Print, 0x2C},
    {Qt::Key_Meta, 0x5B},           {Qt::Key_NumLock, 0x90},      {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Clear, 0x0C},
};

} // namespace

std::uint16_t QtKeyToVirtualKey(int qtKey) {
    // Qt's codes for A to Z, 0 to 9 and F1 to F24 are contiguous, so each range maps by offset:
    // Key_C gives vk::KeyA + 2, Key_7 gives 0x30 + 7 = 0x37, and Key_F3 gives 0x72.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<std::uint16_t>(vk::KeyA + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<std::uint16_t>(0x30 + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<std::uint16_t>(0x70 + (qtKey - Qt::Key_F1));
    for (const TKeyPair& p : kKeyTable)
        if (p.Qt == qtKey) return p.Vk;
    // Unknown keys give 0, which keyPressEvent takes as no key-down.
    return 0;
}

TShiftState QtShiftState(Qt::KeyboardModifiers modifiers) {
    // Only Shift, Ctrl and Alt are carried; Meta and keypad modifiers are dropped.
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    return s;
}

// The widget has no parent and the Qt::Window flag, so it is top-level; StrongFocus lets it take
// the keyboard by click as well as by Tab.
TQtWindowHost::TQtWindowHost(INativeWindowClient* client) : QWidget(nullptr, Qt::Window), Client(client) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The client paints every pixel of the client area.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool TQtWindowHost::event(QEvent* e) {
    TEventScope scope(*this);
    return QWidget::event(e);
}

void TQtWindowHost::paintEvent(QPaintEvent*) {
    QPainter qp(this);
    // The window colour is laid first, so that with opaque painting on there is still a background
    // when no client is attached.
    qp.fillRect(rect(), palette().window());
    if (!Client) return;
    TQtPainter painter(qp);
    Client->NativePaint(painter);
}

void TQtWindowHost::resizeEvent(QResizeEvent*) {
    // The size is the widget's, so it is client-area pixels without the frame.
    if (Client) Client->NativeResized(width(), height());
}

void TQtWindowHost::MouseDown(QMouseEvent* e, TShiftState extra) {
    TMouseButton b;
    if (!Client || !ButtonOf(e->button(), b)) return;
    const QPointF p = e->position();
    Client->NativeMouseDown(b, QtShiftState(e->modifiers()) | extra, static_cast<float>(p.x()),
                            static_cast<float>(p.y()));
}

void TQtWindowHost::mousePressEvent(QMouseEvent* e) {
    MouseDown(e, 0);
}

void TQtWindowHost::mouseDoubleClickEvent(QMouseEvent* e) {
    // For the second click Qt sends this instead of a press, so the client gets it as a down with
    // ssDouble added.
    MouseDown(e, ssDouble);
}

void TQtWindowHost::mouseMoveEvent(QMouseEvent* e) {
    if (!Client) return;
    const QPointF p = e->position();
    Client->NativeMouseMove(QtShiftState(e->modifiers()), static_cast<float>(p.x()),
                            static_cast<float>(p.y()));
}

void TQtWindowHost::mouseReleaseEvent(QMouseEvent* e) {
    TMouseButton b;
    if (!Client || !ButtonOf(e->button(), b)) return;
    const QPointF p = e->position();
    Client->NativeMouseUp(b, QtShiftState(e->modifiers()), static_cast<float>(p.x()),
                          static_cast<float>(p.y()));
}

void TQtWindowHost::wheelEvent(QWheelEvent* e) {
    // Only vertical wheel movement is passed on, in Qt's angle units; a purely horizontal scroll
    // gives 0 and is dropped.
    const int delta = e->angleDelta().y();
    if (!Client || delta == 0) return;
    const QPointF p = e->position();
    Client->NativeMouseWheel(delta, QtShiftState(e->modifiers()), static_cast<float>(p.x()),
                             static_cast<float>(p.y()));
}

void TQtWindowHost::keyPressEvent(QKeyEvent* e) {
    if (!Client) return;
    const TShiftState shift = QtShiftState(e->modifiers());
    if (const std::uint16_t key = QtKeyToVirtualKey(e->key())) Client->NativeKeyDown(key, shift);
    // Characters as a Windows window gets them: none for Delete and none while Alt is held.
    if (!Client || e->key() == Qt::Key_Delete || (shift & ssAlt)) return;
    const QString text = e->text();
    for (QChar ch : text) {
        // Client is checked again for each unit, since each NativeKeyPress can also end the
        // window; a surrogate pair arrives as two calls.
        if (!Client) break;
        Client->NativeKeyPress(ch.unicode());
    }
}

void TQtWindowHost::focusInEvent(QFocusEvent* e) {
    // A popup menu borrows the keyboard only for its own life; the window keeps its focus.
    if (Client && e->reason() != Qt::PopupFocusReason) Client->NativeFocusChanged(true);
}

void TQtWindowHost::focusOutEvent(QFocusEvent* e) {
    if (Client && e->reason() != Qt::PopupFocusReason) Client->NativeFocusChanged(false);
}

void TQtWindowHost::leaveEvent(QEvent*) {
    if (Client) Client->NativeMouseLeave();
}

void TQtWindowHost::closeEvent(QCloseEvent* e) {
    // The class library decides what closing means; the window itself stays.
    e->ignore();
    if (Client) Client->NativeCloseRequest();
}

void TQtWindowHost::contextMenuEvent(QContextMenuEvent* e) {
    // The right button and the menu key already reached the client as input.
    e->accept();
}

bool TQtWindowHost::focusNextPrevChild(bool) {
    // Returning false keeps Tab and Shift+Tab as key events, so they reach keyPressEvent.
    return false;
}

// The host is created without a parent, so this object alone deletes it.
TQtNativeWindow::TQtNativeWindow(INativeWindowClient* client) : FHost(new TQtWindowHost(client)) {}

TQtNativeWindow::~TQtNativeWindow() {
    // Client is cleared first, so no callback reaches a client that is going away, including from
    // events that the hide or the deferred delete still lets through.
    FHost->Client = nullptr;
    FHost->hide();
    // Deleting inside a handler of this host would free the widget while Qt is still in its code;
    // deleteLater frees it once control is back in the event loop.
    if (FHost->EventDepth > 0)
        FHost->deleteLater();
    else
        delete FHost;
}

void TQtNativeWindow::SetCaption(const std::string& utf8) {
    FHost->setWindowTitle(QString::fromStdString(utf8));
}

void TQtNativeWindow::SetBounds(int left, int top, int clientWidth, int clientHeight) {
    // resize sets the client area and move sets the frame's corner, so SetBounds(100, 50, 400,
    // 300) puts the frame at 100,50 around a 400 by 300 client area.
    FHost->resize(clientWidth, clientHeight);
    // The position is the whole window's, frame included, as on Windows.
    FHost->move(left, top);
}

bool TQtDestroyWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Only the xcb platform hands over events of this type; on any other, every event passes
    // through untouched.
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // QWidget::find maps the X window id back to a widget. The second test keeps only top-level
    // widgets whose own native id matches, so destroy notices for other windows are ignored.
    QWidget* widget = QWidget::find(static_cast<WId>(destroyed->window));
    if (!widget || !widget->isWindow() || widget->internalWinId() != static_cast<WId>(destroyed->window))
        return false;
    // Closed once the event is handled; Qt still takes the window for alive, so nothing is
    // drawn into it meanwhile that would matter.
    QPointer<QWidget> guard(widget);
    // The close is queued rather than done during native dispatch, and the QPointer makes it do
    // nothing if the widget is deleted first. The filter returns false, so Qt still handles the
    // event itself.
    QMetaObject::invokeMethod(
        widget,
        [guard] {
            if (guard) guard->close();
        },
        Qt::QueuedConnection);
    return false;
}

QIcon IconFromIcoBytes(const std::string& icoBytes) {
    QIcon icon;
    // Empty input gives a null icon without creating a reader.
    if (icoBytes.empty()) return icon;
    QByteArray data(icoBytes.data(), static_cast<qsizetype>(icoBytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    // Each image that decodes is added as its own pixmap, so one icon carries every size; a failed
    // jump stops the loop, while a null image is only skipped.
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void TQtNativeWindow::SetIcon(const std::string& icoBytes) {
    FHost->setWindowIcon(IconFromIcoBytes(icoBytes));
}

void TQtNativeWindow::Show() {
    FHost->show();
    FHost->activateWindow();
}

void TQtNativeWindow::Hide() {
    FHost->hide();
}

bool TQtNativeWindow::Visible() {
    return FHost->isVisible();
}

void TQtNativeWindow::Invalidate() {
    FHost->update();
}

void TQtNativeWindow::SetCursor(TCursorKind cursor) {
    // An unchanged kind skips setCursor; any kind but IBeam shows the arrow.
    if (cursor == FCursor) return;
    FCursor = cursor;
    FHost->setCursor(cursor == TCursorKind::IBeam ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void* TQtNativeWindow::Handle() {
    // The opaque handle is the TQtWindowHost, which WidgetOf in the widget set casts back to a
    // QWidget.
    return FHost;
}
