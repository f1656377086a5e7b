// The widget set on Qt 6 (Linux): one QApplication, top-level QWidget hosts, QPainter drawing,
// the system clipboard, QMenu, QMessageBox and QFileDialog.
#pragma once

#include "lcl/qt/qt_painter.h"
#include "lcl/widgetset.h"

#include <memory>

class QApplication;
class TQtDestroyWatch;

class TQtWidgetSet : public TWidgetSet {
  public:
    TQtWidgetSet();
    ~TQtWidgetSet() override;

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

    [[noreturn]] void ExitProcess(int code) override;

    // For tests: what the clipboard holds as text.
    std::u16string ClipboardText();

  private:
    // Makes the QApplication when there is none yet.
    void EnsureApplication();
    // Installs the watch for windows destroyed from outside, once.
    void WatchDestroyedWindows();

    std::unique_ptr<QApplication> FOwnApp;
    std::unique_ptr<TQtDestroyWatch> FDestroyWatch;
    int FPixelsPerInch = 96;
    bool FRunning = false;
    bool FTerminated = false;
    TQtTextMetrics FMetrics;
};
