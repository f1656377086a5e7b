/*
 * Implements the widget set on Qt by having each entry point first call EnsureApplication, which
 * either adopts an existing QCoreApplication or builds its own QApplication, and then installs the
 * destroy watch once. Building one needs a reachable display; without it the process exits with
 * status 1. AppRun and AppTerminate share FRunning and FTerminated, so a terminate that comes
 * before the loop starts makes the next AppRun return at once. Dialogs and the popup menu get
 * their owner's QWidget through the native window's handle, and the clipboard converts between
 * UTF-16 strings and QString.
 */
#include "lcl/qt/qt_widgetset.h"

#include "lcl/interfaces.h"
#include "lcl/qt/qt_dialogs.h"
#include "lcl/qt/qt_window.h"

#include <QApplication>
#include <QClipboard>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Handle() of a TQtNativeWindow is its TQtWindowHost, so the cast gives the top-level widget; a
// null owner gives nullptr.
QWidget* WidgetOf(INativeWindow* window) {
    return window ? static_cast<QWidget*>(window->Handle()) : nullptr;
}

// Whether Qt can reach a display: a chosen platform plugin, an X server or a Wayland compositor.
bool DisplayAvailable() {
    // Any one of the three variables being non-empty is enough; nothing here tries to connect, so
    // a DISPLAY that is set but unreachable still passes.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

TQtWidgetSet::TQtWidgetSet() = default;

TQtWidgetSet::~TQtWidgetSet() {
    // Members are destroyed after this body in reverse order, so FDestroyWatch goes before FOwnApp
    // and the application is still alive while the filter is removed.
    if (FDestroyWatch && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(FDestroyWatch.get());
}

void TQtWidgetSet::EnsureApplication() {
    // An application made elsewhere is adopted as it is: it is only told not to quit on its last
    // window, and it still gets the destroy watch.
    if (QCoreApplication::instance()) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            app->setQuitOnLastWindowClosed(false);
        WatchDestroyedWindows();
        return;
    }
    // The program scales its window itself.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // The check runs before QApplication is built, so a missing display ends the process with a
    // hint on stderr and status 1.
    if (!DisplayAvailable()) {
        std::fputs("zrupdate: there is no display to show the window on (DISPLAY is not set).\n"
                   "Start it under a virtual X server, e.g. \"xvfb-run -a zrupdate\", or without a screen\n"
                   "with QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        std::exit(1);
    }
    // QApplication keeps references to argc and argv for its whole life, so they are statics
    // rather than locals of this call.
    static int argc = 1;
    static char arg0[] = "zrupdate";
    static char* argv[] = {arg0, nullptr};
    FOwnApp = std::make_unique<QApplication>(argc, argv);
    // Closing windows must not end the event loop; only AppTerminate stops it.
    FOwnApp->setQuitOnLastWindowClosed(false);
    WatchDestroyedWindows();
}

void TQtWidgetSet::WatchDestroyedWindows() {
    // EnsureApplication calls this on every entry; the early return keeps it to one installed
    // filter.
    if (FDestroyWatch) return;
    FDestroyWatch = std::make_unique<TQtDestroyWatch>();
    QCoreApplication::instance()->installNativeEventFilter(FDestroyWatch.get());
}

void TQtWidgetSet::AppInit() {
    EnsureApplication();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The logical DPI is rounded, so 96.4 gives 96 and 120.6 gives 121; with no primary screen it
    // stays 96.
    FPixelsPerInch = screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 96;
}

int TQtWidgetSet::ScreenPixelsPerInch() {
    return FPixelsPerInch;
}

std::unique_ptr<INativeWindow> TQtWidgetSet::CreateNativeWindow(INativeWindowClient* client) {
    EnsureApplication();
    return std::make_unique<TQtNativeWindow>(client);
}

void TQtWidgetSet::AppRun() {
    EnsureApplication();
    // A terminate that came while no loop ran leaves FTerminated set, so this run returns at once;
    // either way the flag is cleared, so the next AppRun runs the loop again.
    if (!FTerminated) {
        FRunning = true;
        QApplication::exec();
        FRunning = false;
    }
    FTerminated = false;
}

void TQtWidgetSet::AppTerminate() {
    // With no running loop only the flag is set, for the next AppRun to see.
    FTerminated = true;
    // exit, not quit: quit would first ask every window to close, and the main window refuses.
    if (FRunning) QCoreApplication::exit(0);
}

ITextMetrics& TQtWidgetSet::TextMetrics() {
    EnsureApplication();
    return FMetrics;
}

void TQtWidgetSet::ClipboardSetText(const std::u16string& text) {
    EnsureApplication();
    QGuiApplication::clipboard()->setText(ToQString(text));
}

std::u16string TQtWidgetSet::ClipboardText() {
    EnsureApplication();
    const QString s = QGuiApplication::clipboard()->text();
    // QString holds UTF-16 code units, so they are copied as they are; size() counts code units,
    // not characters.
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

int TQtWidgetSet::PopupMenu(INativeWindow* owner, float x, float y, const std::vector<TMenuItemSpec>& items) {
    EnsureApplication();
    return QtPopupMenu(WidgetOf(owner), x, y, items);
}

TModalResult TQtWidgetSet::PromptError(INativeWindow* owner, const std::string& title,
                                       const std::string& text) {
    EnsureApplication();
    TQtErrorBox box(WidgetOf(owner), title, text);
    return box.Ask();
}

TDirPickResult TQtWidgetSet::SelectDirectory(INativeWindow* owner, const TDirPickRequest& request) {
    EnsureApplication();
    return QtSelectDirectory(WidgetOf(owner), request);
}

void TQtWidgetSet::ExitProcess(int code) {
    // Both streams are flushed before std::exit, which does not destroy objects on the stack.
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

TWidgetSet* CreatePlatformWidgetSet() {
    return new TQtWidgetSet();
}
