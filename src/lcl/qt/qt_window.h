// The native window host on Qt: one top-level QWidget whose client area the class library paints
// and whose input it receives.
#pragma once

#include "lcl/widgetset.h"

#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QWidget>

#include <cstdint>

class QKeyEvent;

// The Windows virtual-key code for a Qt key, or 0 for a key without one.
std::uint16_t QtKeyToVirtualKey(int qtKey);
TShiftState QtShiftState(Qt::KeyboardModifiers modifiers);

class TQtWindowHost : public QWidget {
  public:
    explicit TQtWindowHost(INativeWindowClient* client);

    INativeWindowClient* Client = nullptr;
    // Event handlers under way; the host is only deleted outside them.
    int EventDepth = 0;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    // Tab belongs to the client, not to Qt's focus chain.
    bool focusNextPrevChild(bool next) override;

  private:
    void MouseDown(QMouseEvent* e, TShiftState extra);
};

class TQtNativeWindow : public INativeWindow {
  public:
    explicit TQtNativeWindow(INativeWindowClient* client);
    ~TQtNativeWindow() override;

    void SetCaption(const std::string& utf8) override;
    void SetBounds(int left, int top, int clientWidth, int clientHeight) override;
    void SetIcon(const std::string& icoBytes) override;
    void Show() override;
    void Hide() override;
    bool Visible() override;
    void Invalidate() override;
    void SetCursor(TCursorKind cursor) override;
    void* Handle() override;

    TQtWindowHost* Host() const { return FHost; }

  private:
    TQtWindowHost* FHost;
    TCursorKind FCursor = TCursorKind::Arrow;
};

// Watches the X server's events for a top-level window of ours that something else destroyed
// (xdotool windowclose, a window manager or session going away) and asks it to close, as its close
// box does: the main window then ends the program, a dialog is cancelled. Other platforms send
// no such event.
class TQtDestroyWatch : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};

// Every image of a Windows .ico file as one icon; a null icon when none can be read.
QIcon IconFromIcoBytes(const std::string& icoBytes);
