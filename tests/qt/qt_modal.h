// Acting on a modal dialog or a popup from inside the loop that shows it.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Runs act on the next modal window (or, with popup, the next popup) once it is up. Gives up
// after a few seconds, so that a missing dialog fails its test instead of hanging it.
inline void WhenModalUp(std::function<void(QWidget*)> act, bool popup = false) {
    auto tries = std::make_shared<int>(0);
    auto timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act, popup] {
        QWidget* w = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if ((w && w->isVisible()) || ++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            if (w) act(w);
        }
    });
    timer->start();
}
