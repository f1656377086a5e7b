// The real program on the Qt widget set: start-up shows one window of the scaled size, clicks
// reach both buttons, and the window is kept as a PNG. The density comes from QT_FONT_DPI.
#include "app/Unit1.h"
#include "app/program.h"
#include "lcl/application.h"
#include "lcl/qt/qt_widgetset.h"
#include "qt_modal.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QTest>

#include <filesystem>

#ifndef ZR_ARTIFACT_DIR
#error "ZR_ARTIFACT_DIR names the folder that keeps the window's pictures"
#endif

namespace {

struct TDensityCase {
    int PixelsPerInch;
    QSize ClientSize;
};
constexpr TDensityCase DensityCases[] = {{96, {726, 545}}, {120, {908, 681}}, {144, {1089, 818}}};

int DensityFromEnvironment() {
    const QByteArray dpi = qgetenv("QT_FONT_DPI");
    return dpi.isEmpty() ? 96 : dpi.toInt();
}

QList<QWidget*> VisibleWindows() {
    QList<QWidget*> r;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible()) r << w;
    return r;
}

// A point of the layout (96 pixels per inch) in the scaled window.
QPoint Scaled(double x, double y, int ppi) {
    return QPoint(qRound(x * ppi / 96.0), qRound(y * ppi / 96.0));
}

// Everything the running program is checked for; the caller closes the window afterwards.
void CheckRunningWindow(QWidget* host, const TDensityCase& expected) {
    const int ppi = expected.PixelsPerInch;
    EXPECT_EQ(Screen->PixelsPerInch, ppi);
    EXPECT_EQ(VisibleWindows().size(), 1);
    EXPECT_EQ(host->size(), expected.ClientSize);
    EXPECT_EQ(host->pos(), QPoint(315, 257));
    EXPECT_EQ(host->windowTitle().toStdString(), Application->Title());
    EXPECT_EQ(host->windowIcon().availableSizes().size(), 7);

    const std::filesystem::path png =
        std::filesystem::path(ZR_ARTIFACT_DIR) / ("window-" + std::to_string(ppi) + ".png");
    std::filesystem::create_directories(png.parent_path());
    EXPECT_TRUE(host->grab().save(QString::fromStdString(png.string()), "PNG")) << png;

    // "Update Files" runs the job on the executable's folder.
    QTest::mouseClick(host, Qt::LeftButton, Qt::NoModifier, Scaled(118 + 40, 53 + 11, ppi));
    TD2WideStrings* lines = Form1->Memo1->Lines();
    ASSERT_GE(lines->Count(), 2);
    EXPECT_EQ(lines->Strings(0), u"Projektdateien:");
    EXPECT_EQ(lines->Strings(lines->Count() - 1), u"Done!");
    host->grab().save(QString::fromStdString(png.string()).replace(".png", "-after-update.png"), "PNG");

    // A right click on the log pane, which does not have the focus, gives it the focus and so
    // selects the whole text: of the menu's six entries only "Copy" is enabled; it copies the log.
    QStringList entries;
    QList<bool> enabled;
    WhenModalUp(
        [&](QWidget* w) {
            auto* menu = qobject_cast<QMenu*>(w);
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions())
                entries << a->text().remove('&'), enabled << a->isEnabled();
            if (menu->actions().size() > 2) menu->setActiveAction(menu->actions()[2]);
            QTest::keyClick(menu, Qt::Key_Return);
        },
        true);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(host, Qt::RightButton, Qt::NoModifier, Scaled(363, 300, ppi));
    EXPECT_EQ(entries, (QStringList{"Undo", "Cut", "Copy", "Paste", "Delete", "Select All"}));
    EXPECT_EQ(enabled, (QList<bool>{false, false, true, false, false, false}));
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith("Projektdateien:\r\n")) << copied.toStdString();
    EXPECT_TRUE(copied.endsWith("\r\nDone!")) << copied.toStdString();

    // "Project..." opens the folder chooser; closing it empties the log and keeps the folder.
    const std::string folder = Form1->LabelDir->Text();
    QString title, shownDir;
    WhenModalUp([&](QWidget* w) {
        title = w->windowTitle();
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) shownDir = dialog->directory().absolutePath();
        w->close();
    });
    QTest::mouseClick(host, Qt::LeftButton, Qt::NoModifier, Scaled(6 + 40, 53 + 11, ppi));
    EXPECT_EQ(title, "Select Directory");
    EXPECT_EQ(shownDir.toStdString(), folder);
    EXPECT_EQ(lines->Count(), 0);
    EXPECT_EQ(Form1->LabelDir->Text(), folder);
    EXPECT_EQ(VisibleWindows().size(), 1);
}

} // namespace

TEST(QtProgram, ShowsOneScaledWindowWhoseButtonsWork) {
    const int ppi = DensityFromEnvironment();
    const TDensityCase* expected = nullptr;
    for (const TDensityCase& c : DensityCases)
        if (c.PixelsPerInch == ppi) expected = &c;
    ASSERT_NE(expected, nullptr) << "no expected size for " << ppi << " pixels per inch";

    auto* ws = new TQtWidgetSet();
    WidgetSet = ws;
    ws->AppInit(); // the timers below need the QApplication now

    bool checked = false;
    auto* poll = new QTimer();
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (!Form1 || !Form1->Window() || !Form1->Window()->Visible()) return;
        poll->stop();
        auto* host = static_cast<QWidget*>(Form1->Window()->Handle());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        CheckRunningWindow(host, *expected);
        checked = true;
        host->close(); // the close box: ends the program
    });
    poll->start();
    // Should anything hang, the loop still ends.
    QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });

    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(Form1, nullptr);
    delete poll;
    WidgetSet = nullptr;
    delete ws;
}
