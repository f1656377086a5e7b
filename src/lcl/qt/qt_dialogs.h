// The modal pieces of the Qt widget set: the popup menu, the error prompt and the folder picker.
#pragma once

#include "lcl/widgetset.h"

#include <QMessageBox>

class QWidget;
class QPushButton;

// The error prompt: OK (default) and Abort; Escape and the window's close box answer Cancel.
// Ctrl+C copies its title, text and buttons.
class TQtErrorBox : public QMessageBox {
  public:
    TQtErrorBox(QWidget* owner, const std::string& title, const std::string& text);

    // Runs the prompt modally and gives the answer.
    TModalResult Ask();

    QPushButton* OkButton() const { return FOk; }
    QPushButton* AbortButton() const { return FAbort; }
    // What Ctrl+C puts on the clipboard.
    QString CopyText() const;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    QPushButton* FOk;
    QPushButton* FAbort;
    QString FText; // as given, line ends included
    bool FCancelled = false;
};

int QtPopupMenu(QWidget* owner, float x, float y, const std::vector<TMenuItemSpec>& items);
TDirPickResult QtSelectDirectory(QWidget* owner, const TDirPickRequest& request);
