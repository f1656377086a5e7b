#include "lcl/qt/qt_dialogs.h"

#include "lcl/qt/qt_painter.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Windows line ends as the prompt's label shows them: one line break each.
QString DisplayText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

} // namespace

TQtErrorBox::TQtErrorBox(QWidget* owner, const std::string& title, const std::string& text)
    : QMessageBox(QMessageBox::Critical, QString::fromStdString(title), DisplayText(text),
                  QMessageBox::NoButton, owner),
      FText(QString::fromStdString(text)) {
    setTextFormat(Qt::PlainText);
    // One role for both keeps them in this order under every desktop's button layout.
    FOk = addButton(QStringLiteral("&OK"), QMessageBox::ActionRole);
    FAbort = addButton(QStringLiteral("Abort"), QMessageBox::ActionRole);
    setDefaultButton(FOk);
    setEscapeButton(FOk);
    setWindowModality(Qt::ApplicationModal);
}

TModalResult TQtErrorBox::Ask() {
    FCancelled = false;
    exec();
    if (FCancelled) return TModalResult::Cancel;
    if (clickedButton() == FAbort) return TModalResult::Abort;
    if (clickedButton() == FOk) return TModalResult::OK;
    return TModalResult::Cancel;
}

void TQtErrorBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        FCancelled = true;
        reject();
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(CopyText());
        return;
    }
    QMessageBox::keyPressEvent(e);
}

QString TQtErrorBox::CopyText() const {
    // The layout a Windows task dialog copies, so that a report reads the same on both systems.
    return QStringLiteral("[Window Title]\r\n") + windowTitle() + QStringLiteral("\r\n\r\n[Content]\r\n") +
           FText + QStringLiteral("\r\n\r\n[OK] [Abort]\r\n");
}

void TQtErrorBox::closeEvent(QCloseEvent* e) {
    if (!clickedButton()) FCancelled = true;
    QDialog::closeEvent(e);
}

int QtPopupMenu(QWidget* owner, float x, float y, const std::vector<TMenuItemSpec>& items) {
    QMenu menu(owner);
    QList<QAction*> actions;
    for (const TMenuItemSpec& item : items) {
        QAction* a = menu.addAction(ToQString(item.Caption));
        a->setEnabled(item.Enabled);
        actions.push_back(a);
    }
    const QPoint local(qRound(x), qRound(y));
    QAction* chosen = menu.exec(owner ? owner->mapToGlobal(local) : local);
    return chosen ? static_cast<int>(actions.indexOf(chosen)) : -1;
}

TDirPickResult QtSelectDirectory(QWidget* owner, const TDirPickRequest& request) {
    // Qt's own dialog reads its history from the user's QtProject.conf when it opens and writes it
    // back when it goes. The tool keeps nothing between runs: for this process Qt's settings live
    // in a scratch folder of the dialog's own, removed with everything in it once the dialog is
    // gone (declared first, so destroyed last); without a scratch folder, a place where no folder
    // can be made, so that the settings are not written at all. Nothing else of the process uses
    // QSettings.
    QTemporaryDir scratch;
    const QString settingsPlace = scratch.isValid() ? scratch.path() : QStringLiteral("/dev/null/zrupdate");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsPlace);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsPlace);
    QFileDialog dialog(owner, QString::fromStdString(request.Title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    const QString start = QString::fromStdString(request.StartFolder);
    const QString preset = QString::fromStdString(request.PresetName);
    // A native picker takes the preset through selectFile, which also opens its parent.
    if (!preset.isEmpty()) dialog.selectFile(preset);
    if (!start.isEmpty() && QFileInfo(start).isDir()) dialog.setDirectory(start);
    // Qt's own dialog: the name field holds the whole path, in the start folder.
    if (QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(preset);

    TDirPickResult result;
    if (dialog.exec() != QDialog::Accepted) return result;
    const QStringList chosen = dialog.selectedFiles();
    result.Confirmed = true;
    if (!chosen.isEmpty()) result.Path = chosen.front().toStdString();
    return result;
}
