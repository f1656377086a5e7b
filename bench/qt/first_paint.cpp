// Time from the start of main to the end of the main window's first paint, for the real
// program on the Qt widget set. Prints the milliseconds and closes the window right after.
// Run it many times (first_paint.sh) and read the spread, not a single figure.
#include "app/program.h"
#include "lcl/interfaces.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

std::chrono::steady_clock::time_point Start;

// Waits for the first paint of a window, then reports once the paint has been flushed.
class TFirstPaintWatch : public QObject {
  public:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (FSeen || event->type() != QEvent::Paint || !widget || !widget->isWindow()) return false;
        FSeen = true;
        QTimer::singleShot(0, widget, [widget] {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
            std::printf("first paint %.1f ms after main\n", ms);
            std::fflush(stdout);
            widget->close();
        });
        return false;
    }

  private:
    bool FSeen = false;
};

void InstallWatch() {
    QCoreApplication::instance()->installEventFilter(new TFirstPaintWatch());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallWatch)

int main() {
    Start = std::chrono::steady_clock::now();
    WidgetSet = CreatePlatformWidgetSet();
    const int exitCode = RunProgram();
    delete WidgetSet;
    WidgetSet = nullptr;
    return exitCode;
}
