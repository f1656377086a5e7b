// The Qt widget set against a recording client: geometry, painting, text metrics, input
// translation, the close request, the clipboard, the popup menu, the error prompt and the
// folder picker.
#include "lcl/qt/qt_dialogs.h"
#include "lcl/qt/qt_widgetset.h"
#include "lcl/qt/qt_window.h"
#include "qt_modal.h"
#include "qt_test_client.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cstring>
#include <filesystem>

namespace {

// The function-local static makes the widget set and calls AppInit once per process, before
// anything uses it; it is never deleted, so every case shares one application object.
TQtWidgetSet& WS() {
    static TQtWidgetSet* ws = [] {
        auto* w = new TQtWidgetSet();
        w->AppInit();
        return w;
    }();
    return *ws;
}

// Each case may run in a process of its own: the widget set, and with it the application object
// that timers and dialogs need, comes up before the first case.
struct TWidgetSetEnvironment : ::testing::Environment {
    void SetUp() override { WS(); }
};
// The initializer runs before main, so the environment is registered before gtest starts the
// cases; gtest takes ownership of the environment object.
const auto* const kWidgetSetEnvironment = ::testing::AddGlobalTestEnvironment(new TWidgetSetEnvironment);

struct TWindowFixture : ::testing::Test {
    TTestClient Client;
    std::unique_ptr<INativeWindow> Window;
    QWidget* Host = nullptr;

    // Each case gets a fresh 200 by 120 window at 315,257, shown and exposed; the events that
    // showing produced are cleared, so a case sees only the events it causes.
    void SetUp() override {
        Window = WS().CreateNativeWindow(&Client);
        Host = static_cast<QWidget*>(Window->Handle());
        Window->SetBounds(315, 257, 200, 120);
        Window->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Host));
        Client.Events.clear();
    }

    // update asks for a repaint and grab renders the host, which reaches the client's NativePaint;
    // converting to RGB32 gives pixels that the colour checks below can read.
    QImage Render() {
        Host->update();
        return Host->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// ARGB values with full alpha.
constexpr TAlphaColor Red = 0xFFFF0000, White = 0xFFFFFFFF, Black = 0xFF000000;

// The thresholds allow for anti-aliasing and colour conversion, so a pixel need not be exactly
// pure red or white.
bool IsRed(QRgb p) {
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}
bool IsWhite(QRgb p) {
    return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
}

// The span of columns holding dark pixels, or {-1, -1}.
std::pair<int, int> InkColumns(const QImage& img) {
    // Columns are scanned left to right, and one dark pixel is enough to mark a column, so the
    // inner loop breaks at the first; first keeps the earliest such column and last the latest.
    // Ink in columns 10 to 150 gives {10, 150}.
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 128) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

TEST_F(TWindowFixture, ClientGeometryCaptionAndCursor) {
    int w = 0, h = 0;
    w = Host->width();
    h = Host->height();
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(Host->pos(), QPoint(315, 257));
    EXPECT_TRUE(Window->Visible());

    // Changing the bounds of a shown window moves and resizes it; processEvents delivers the
    // resize, which reaches the client with the new size in X and Y.
    Window->SetBounds(10, 20, 300, 150);
    QApplication::processEvents();
    w = Host->width();
    h = Host->height();
    EXPECT_EQ(QSize(w, h), QSize(300, 150));
    ASSERT_FALSE(Client.Of("resize").empty());
    EXPECT_EQ(Client.Of("resize").back().X, 300);
    EXPECT_EQ(Client.Of("resize").back().Y, 150);

    // The caption is given as UTF-8 bytes and must reach the title as the same characters that
    // fromUtf8 makes of those bytes.
    Window->SetCaption("Zielordner \xC3\xA4\xE2\x82\xAC");
    EXPECT_EQ(Host->windowTitle(), QString::fromUtf8("Zielordner \xC3\xA4\xE2\x82\xAC"));

    // Each cursor kind must become the matching Qt shape on the host.
    Window->SetCursor(TCursorKind::IBeam);
    EXPECT_EQ(Host->cursor().shape(), Qt::IBeamCursor);
    Window->SetCursor(TCursorKind::Arrow);
    EXPECT_EQ(Host->cursor().shape(), Qt::ArrowCursor);

    Window->Hide();
    EXPECT_FALSE(Window->Visible());
}

// Save and Restore bracket each transform and each clip, so the fills after them are drawn
// untransformed and unclipped.
TEST_F(TWindowFixture, PainterFillsScalesAndClips) {
    Client.OnPaint = [](IPainter& p) {
        p.FillRect({0, 0, 200, 120}, White);
        p.FillRect({10, 10, 30, 30}, Red);
        p.Save();
        p.Translate(50, 0);
        p.Scale(2, 2);
        // Translated by 50 and then scaled by 2, x 0..10 becomes 50..70 and y 5..15 becomes
        // 10..30: (55,12) and (68,28) are red, (72,20) is white.
        p.FillRect({0, 5, 10, 15}, Red); // device 50..70 x 10..30
        p.Restore();
        p.Save();
        // With the clip at x 100..110, the fill from 90 to 130 leaves 95 white, 105 red and 115
        // white.
        p.ClipRect({100, 0, 110, 120});
        p.FillRect({90, 10, 130, 30}, Red); // only 100..110 survives
        p.Restore();
        p.FillRoundRect({140, 10, 180, 50}, 8, 8, Red);
        // A line of width 2 along y = 100 covers about rows 99 to 101, so (100,100) is red and
        // (100,104) is white.
        p.DrawLine({0, 100}, {200, 100}, Red, 2);
    };
    const QImage img = Render();
    EXPECT_TRUE(IsRed(img.pixel(20, 20)));
    EXPECT_TRUE(IsWhite(img.pixel(5, 5)));
    EXPECT_TRUE(IsRed(img.pixel(55, 12)));
    EXPECT_TRUE(IsRed(img.pixel(68, 28)));
    EXPECT_TRUE(IsWhite(img.pixel(72, 20)));
    EXPECT_TRUE(IsWhite(img.pixel(95, 20)));
    EXPECT_TRUE(IsRed(img.pixel(105, 20)));
    EXPECT_TRUE(IsWhite(img.pixel(115, 20)));
    // Rounded corners leave the very corner unpainted, the middle painted.
    EXPECT_TRUE(IsWhite(img.pixel(140, 10)));
    EXPECT_TRUE(IsRed(img.pixel(160, 30)));
    EXPECT_TRUE(IsRed(img.pixel(100, 100)));
    EXPECT_TRUE(IsWhite(img.pixel(100, 104)));
}

TEST_F(TWindowFixture, StrokeLeavesTheInsideAlone) {
    Client.OnPaint = [](IPainter& p) {
        p.FillRect({0, 0, 200, 120}, White);
        // The half-pixel coordinates put the 1-unit stroke on pixel centres, so row 10 is fully
        // red at x = 50 while (50,30) inside stays white.
        p.StrokeRoundRect({10.5f, 10.5f, 90.5f, 50.5f}, 3, 3, Red, 1);
    };
    const QImage img = Render();
    EXPECT_TRUE(IsRed(img.pixel(50, 10)));
    EXPECT_TRUE(IsWhite(img.pixel(50, 30)));
}

// Text drawn at a scale spans what the metrics measured, times that scale.
TEST_F(TWindowFixture, DrawnTextMatchesTheMetrics) {
    // The metrics must be sane for a 12-unit face: empty text is 0 wide, four W's are four times
    // one W within 0.5, and bold is wider than regular.
    const std::u16string text = u"Update Files Projektdateien";
    const TFontSpec font{"", 12, false};
    ITextMetrics& m = WS().TextMetrics();
    const float width = m.TextWidth(text, font);
    EXPECT_GT(width, 100.f);
    EXPECT_LT(width, 250.f);
    EXPECT_GE(m.LineHeight(font), 12.f);
    EXPECT_LE(m.LineHeight(font), 20.f);
    EXPECT_EQ(m.TextWidth(u"", font), 0.f);
    EXPECT_NEAR(m.TextWidth(u"WWWW", font), 4 * m.TextWidth(u"W", font), 0.5f);
    EXPECT_GT(m.TextWidth(text, {"", 12, true}), width);

    // At each scale, text drawn at x = 10 must begin near 10 times the scale and end near 10 plus
    // the measured width, times the scale, within 3 pixels; at 1.25 the ink starts near column
    // 12.5.
    for (float scale : {1.0f, 1.25f, 1.5f}) {
        Window->SetBounds(0, 0, 400, 60);
        // The lambda captures scale by reference and runs inside Render, while this iteration's
        // value is still current.
        Client.OnPaint = [&](IPainter& p) {
            p.FillRect({0, 0, 400, 60}, White);
            p.Scale(scale, scale);
            p.DrawText(text, 10, 5, font, Black);
        };
        const auto [first, last] = InkColumns(Render());
        ASSERT_GE(first, 0) << "no text drawn at scale " << scale;
        EXPECT_NEAR(first, 10 * scale, 3) << scale;
        EXPECT_NEAR(last + 1, (10 + width) * scale, 3) << scale;
    }
}

TEST_F(TWindowFixture, MouseReachesTheClient) {
    // Each click gives one press and one release, with the button and the modifiers translated and
    // the position unchanged.
    QTest::mouseClick(Host, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    QTest::mouseClick(Host, Qt::RightButton, Qt::ShiftModifier, QPoint(50, 60));
    QTest::mouseClick(Host, Qt::MiddleButton, Qt::ControlModifier, QPoint(5, 6));
    const auto downs = Client.Of("down"), ups = Client.Of("up");
    ASSERT_EQ(downs.size(), 3u);
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(downs[0].Button, int(TMouseButton::Left));
    EXPECT_EQ(downs[0].Shift, 0u);
    EXPECT_EQ(downs[0].X, 30);
    EXPECT_EQ(downs[0].Y, 40);
    EXPECT_EQ(downs[1].Button, int(TMouseButton::Right));
    EXPECT_EQ(downs[1].Shift, unsigned(ssShift));
    EXPECT_EQ(ups[1].X, 50);
    EXPECT_EQ(downs[2].Button, int(TMouseButton::Middle));
    EXPECT_EQ(downs[2].Shift, unsigned(ssCtrl));

    Client.Events.clear();
    // The move may be delivered after mouseMove returns, so processEvents runs before the check.
    QTest::mouseMove(Host, QPoint(70, 80));
    QApplication::processEvents();
    ASSERT_FALSE(Client.Of("move").empty());
    EXPECT_EQ(Client.Of("move").back().X, 70);
    EXPECT_EQ(Client.Of("move").back().Y, 80);
}

// The pointer leaving the window is reported, so that the scene ends a button's hover.
TEST_F(TWindowFixture, LeavingTheWindowIsReported) {
    QTest::mouseMove(Host, QPoint(70, 80));
    Client.Events.clear();
    // The Leave event is sent straight to the host after a move has put the pointer inside, and it
    // must produce exactly one leave record.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(Host, &leave);
    EXPECT_EQ(Client.Of("leave").size(), 1u);
}

// The second press of a double-click comes as a press marked double: two presses, two releases.
// Sent through the window, so Qt's own double-click detection makes the sequence.
TEST_F(TWindowFixture, DoubleClickGivesTwoPresses) {
    // Going through the window handle lets Qt's own double-click detection build the sequence;
    // moves that QTest adds are dropped before the kinds are compared.
    QTest::mouseDClick(Host->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 13));
    std::vector<std::string> kinds;
    for (const auto& e : Client.Events)
        if (e.Kind != "move") kinds.push_back(e.Kind);
    ASSERT_EQ(kinds, (std::vector<std::string>{"down", "up", "down", "up"}));
    const auto downs = Client.Of("down");
    EXPECT_EQ(downs[0].Shift & ssDouble, 0u);
    EXPECT_EQ(downs[1].Shift & ssDouble, unsigned(ssDouble));
}

TEST_F(TWindowFixture, WheelKeepsItsDeltaAndPosition) {
    for (int delta : {120, -240}) {
        // The event sits at 40,50 with a vertical angle delta; the client must get that delta
        // unchanged, including a negative one, along with the position and Ctrl.
        QWheelEvent e(QPointF(40, 50), Host->mapToGlobal(QPointF(40, 50)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Host, &e);
    }
    const auto wheels = Client.Of("wheel");
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(wheels[0].Value, 120);
    EXPECT_EQ(wheels[1].Value, -240);
    EXPECT_EQ(wheels[0].X, 40);
    EXPECT_EQ(wheels[0].Y, 50);
    EXPECT_EQ(wheels[0].Shift, unsigned(ssCtrl));
}

// A Vk of -1 means no key record is expected for the case; a Char of -1 means no character record.
struct TKeyCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    QString Text;
    int Vk;
    TShiftState Shift;
    int Char; // -1: no character
};

TEST_F(TWindowFixture, KeysBecomeVirtualKeysAndCharacters) {
    // Some rows have text but no character record, such as Delete and Alt+X; Backtab becomes Tab
    // with Shift; Enter becomes Return; and a key unknown to Qt gives only a character record,
    // with no key record.
    const TKeyCase cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", vk::KeyA, 0, 'a'},
        {Qt::Key_A, Qt::ControlModifier, QString(QChar(1)), vk::KeyA, ssCtrl, 1},
        {Qt::Key_C, Qt::ControlModifier, QString(QChar(3)), vk::KeyC, ssCtrl, 3},
        {Qt::Key_Insert, Qt::ControlModifier, "", vk::Insert, ssCtrl, -1},
        {Qt::Key_Insert, Qt::ShiftModifier, "", vk::Insert, ssShift, -1},
        {Qt::Key_Tab, Qt::NoModifier, "\t", vk::Tab, 0, '\t'},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", vk::Tab, ssShift, -1},
        {Qt::Key_Return, Qt::NoModifier, "\r", vk::Return, 0, '\r'},
        {Qt::Key_Enter, Qt::NoModifier, "\r", vk::Return, 0, '\r'},
        {Qt::Key_Space, Qt::NoModifier, " ", vk::Space, 0, ' '},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", vk::Escape, 0, 0x1b},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", vk::Delete, 0, -1},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", vk::Back, 0, '\b'},
        {Qt::Key_Menu, Qt::NoModifier, "", vk::Apps, 0, -1},
        {Qt::Key_F10, Qt::NoModifier, "", vk::F10, 0, -1},
        {Qt::Key_F4, Qt::AltModifier, "", vk::F4, ssAlt, -1},
        {Qt::Key_X, Qt::AltModifier, "x", vk::KeyX, ssAlt, -1},
        {Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier, "", vk::End, ssShift | ssCtrl, -1},
        {Qt::Key_PageDown, Qt::ShiftModifier, "", vk::Next, ssShift, -1},
        {Qt::Key_Home, Qt::NoModifier, "", vk::Home, 0, -1},
        {Qt::Key_Left, Qt::NoModifier, "", vk::Left, 0, -1},
        {Qt::Key_Down, Qt::NoModifier, "", vk::Down, 0, -1},
        {Qt::Key_7, Qt::NoModifier, "7", 0x37, 0, '7'},
        {Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x00E9)), -1, 0, 0x00E9},
    };
    // Each key goes straight to the host with the events cleared first; name is the key sequence
    // as text, used only in failure messages.
    for (const TKeyCase& c : cases) {
        Client.Events.clear();
        QKeyEvent e(QEvent::KeyPress, c.Key, c.Mods, c.Text);
        QApplication::sendEvent(Host, &e);
        const auto keys = Client.Of("key"), chars = Client.Of("char");
        const std::string name = QKeySequence(c.Key | c.Mods).toString().toStdString();
        if (c.Vk < 0) {
            EXPECT_TRUE(keys.empty()) << name;
        } else {
            ASSERT_EQ(keys.size(), 1u) << name;
            EXPECT_EQ(keys[0].Value, c.Vk) << name;
            EXPECT_EQ(keys[0].Shift, c.Shift) << name;
        }
        if (c.Char < 0) {
            EXPECT_TRUE(chars.empty()) << name;
        } else {
            ASSERT_EQ(chars.size(), 1u) << name;
            EXPECT_EQ(chars[0].Value, c.Char) << name;
        }
    }
}

TEST_F(TWindowFixture, FocusChangesButNotForPopups) {
    // Focus lost and gained is reported for window and mouse reasons, but not for a popup's, so a
    // popup menu opening and closing brings no focus records.
    const std::pair<Qt::FocusReason, bool> cases[] = {
        {Qt::ActiveWindowFocusReason, true}, {Qt::MouseFocusReason, true}, {Qt::PopupFocusReason, false}};
    for (auto [reason, reported] : cases) {
        Client.Events.clear();
        QFocusEvent out(QEvent::FocusOut, reason), in(QEvent::FocusIn, reason);
        QApplication::sendEvent(Host, &out);
        QApplication::sendEvent(Host, &in);
        const auto focus = Client.Of("focus");
        if (!reported) {
            EXPECT_TRUE(focus.empty()) << reason;
            continue;
        }
        ASSERT_EQ(focus.size(), 2u) << reason;
        EXPECT_EQ(focus[0].Value, 0);
        EXPECT_EQ(focus[1].Value, 1);
    }
}

// Closing only asks the client; the window stays until the class library decides.
TEST_F(TWindowFixture, CloseIsARequest) {
    // close() returns false because the host refuses the close event after passing the request to
    // the client, so the window stays visible.
    EXPECT_FALSE(Host->close());
    ASSERT_EQ(Client.Of("close").size(), 1u);
    EXPECT_TRUE(Host->isVisible());
}

// A close request that ends the loop, as the class library's main window does.
TEST_F(TWindowFixture, RunEndsOnTerminate) {
    // The close request calls AppTerminate, which ends AppRun; the single-shot timer fires only
    // once the loop runs, and the window is still shown afterwards because closing only asked.
    Client.OnClose = [] { WS().AppTerminate(); };
    QTimer::singleShot(0, Host, [this] { Host->close(); });
    WS().AppRun();
    EXPECT_EQ(Client.Of("close").size(), 1u);
    EXPECT_TRUE(Window->Visible());
    // Terminated before the loop runs: the loop returns at once.
    WS().AppTerminate();
    WS().AppRun();
}

TEST(QtWidgetSet, ClipboardKeepsUtf16) {
    // The text holds CRLF, a non-ASCII letter and a character outside the BMP, which takes a
    // surrogate pair, so the round trip must keep the UTF-16 units exactly.
    const std::u16string text = u"Projektdateien:\r\n/tmp/\u00e4\U0001F600.pas updated.";
    WS().ClipboardSetText(text);
    EXPECT_EQ(WS().ClipboardText(), text);
}

TEST(QtWidgetSet, ScreenDensityIsTheLogicalDpi) {
    // The expected density follows QT_FONT_DPI, and is 96 when the variable is unset.
    const QByteArray dpi = qgetenv("QT_FONT_DPI");
    EXPECT_EQ(WS().ScreenPixelsPerInch(), dpi.isEmpty() ? 96 : dpi.toInt());
}

namespace {

// A .ico with a 16x16 bitmap image (and its mask) and a 32x32 PNG image.
std::string SmallIco() {
    // The 32 by 32 image is stored as PNG bytes, which the directory entry below points at
    // unchanged.
    QImage png(32, 32, QImage::Format_ARGB32);
    png.fill(QColor(0, 0, 255, 200));
    QByteArray pngBytes;
    QBuffer buf(&pngBytes);
    buf.open(QIODevice::WriteOnly);
    png.save(&buf, "PNG");

    std::string bmp;
    // Little-endian writers: the low byte goes first, so put32(40) appends 28 00 00 00 in hex.
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [](std::string& s, std::uint16_t v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    };
    // A 40-byte bitmap header for 16 wide, 32 high (the colour rows and the mask rows together),
    // one plane and 32 bits per pixel; the six zero words complete the header.
    put32(bmp, 40), put32(bmp, 16), put32(bmp, 32), put16(bmp, 1), put16(bmp, 32);
    for (int i = 0; i < 6; ++i)
        put32(bmp, 0);
    for (int i = 0; i < 16 * 16; ++i)
        put32(bmp, 0xFF00FF00);
    // Each mask row has 16 bits, which is 2 bytes padded to 4, so the 16 rows take 64 bytes.
    bmp.append(16 * 4, '\0'); // mask rows, padded to four bytes

    std::string ico;
    // The ICO header has three 16-bit fields: 0, then 1, then the image count of 2.
    put16(ico, 0), put16(ico, 1), put16(ico, 2);
    // The first image begins after the 6-byte header and two 16-byte directory entries, at offset
    // 38.
    const std::uint32_t first = 6 + 2 * 16;
    auto entry = [&](int size, std::uint32_t bytes, std::uint32_t offset) {
        // Each entry holds width, height, a colour count of 0, a reserved 0, 1 plane, 32 bits, the
        // image's byte count and its offset.
        ico.push_back(char(size)), ico.push_back(char(size)), ico.push_back(0), ico.push_back(0);
        put16(ico, 1), put16(ico, 32), put32(ico, bytes), put32(ico, offset);
    };
    entry(16, std::uint32_t(bmp.size()), first);
    // The bitmap takes 40 + 1024 + 64 = 1128 bytes, so the PNG starts at 38 + 1128 = 1166.
    entry(32, std::uint32_t(pngBytes.size()), first + std::uint32_t(bmp.size()));
    return ico + bmp + std::string(pngBytes.constData(), std::size_t(pngBytes.size()));
}

} // namespace

TEST(QtWidgetSet, IconTakesEveryImageOfAnIcoFile) {
    // Both image sizes must be kept; empty bytes and bytes that are not an icon must both give a
    // null icon.
    const QIcon icon = IconFromIcoBytes(SmallIco());
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(IconFromIcoBytes("").isNull());
    EXPECT_TRUE(IconFromIcoBytes("not an icon").isNull());
}

TEST(QtWidgetSet, PopupMenuShowsEntriesAndGivesTheChoice) {
    TTestClient client;
    auto window = WS().CreateNativeWindow(&client);
    auto* host = static_cast<QWidget*>(window->Handle());
    window->SetBounds(100, 100, 300, 200);
    window->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    // The texts keep their ampersands as mnemonics; only the first item is disabled.
    const std::vector<TMenuItemSpec> items = {{u"&Undo", false}, {u"&Copy", true}, {u"Select &All", true}};

    QStringList texts;
    QList<bool> enabled;
    QPoint where;
    WhenModalUp(
        [&](QWidget* w) {
            auto* menu = qobject_cast<QMenu*>(w);
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions())
                texts << a->text(), enabled << a->isEnabled();
            where = menu->pos();
            // U names the disabled Undo and does nothing; A picks Select All, so PopupMenu returns
            // its index, 2.
            QTest::keyClick(menu, Qt::Key_U); // disabled: nothing happens
            QTest::keyClick(menu, Qt::Key_A);
        },
        true);
    EXPECT_EQ(WS().PopupMenu(window.get(), 40, 30, items), 2);
    EXPECT_EQ(texts, (QStringList{"&Undo", "&Copy", "Select &All"}));
    EXPECT_EQ(enabled, (QList<bool>{false, true, true}));
    // The menu must open within 2 pixels of window point 40,30, taken in global coordinates.
    EXPECT_LE((where - host->mapToGlobal(QPoint(40, 30))).manhattanLength(), 2);

    // Escape dismisses the menu without a choice, which PopupMenu reports as -1.
    WhenModalUp([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, true);
    EXPECT_EQ(WS().PopupMenu(window.get(), 40, 30, items), -1);
}

struct TPromptCase {
    const char* Name;
    std::function<void(TQtErrorBox*)> Answer;
    TModalResult Expected;
};

TEST(QtWidgetSet, ErrorPromptAnswers) {
    // The message uses CRLF; the box shows it with LF only, while the copy made with Ctrl+C keeps
    // CRLF.
    const std::string text =
        "Unable to open file \"/x/old.pas\": Is a directory.\r\n\r\n"
        "Press OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";
    const TPromptCase cases[] = {
        {"OK clicked", [](TQtErrorBox* b) { QTest::mouseClick(b->OkButton(), Qt::LeftButton); },
         TModalResult::OK},
        {"Enter", [](TQtErrorBox* b) { QTest::keyClick(b, Qt::Key_Return); }, TModalResult::OK},
        {"Abort clicked", [](TQtErrorBox* b) { QTest::mouseClick(b->AbortButton(), Qt::LeftButton); },
         TModalResult::Abort},
        {"Escape", [](TQtErrorBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, TModalResult::Cancel},
        {"closed", [](TQtErrorBox* b) { b->close(); }, TModalResult::Cancel},
    };
    for (const TPromptCase& c : cases) {
        bool checked = false;
        // The check runs while the box is modal: Ctrl+C copies the title, the content and the
        // buttons in bracketed sections and leaves the box open, and only then does the case's
        // answer close it.
        WhenModalUp([&](QWidget* w) {
            auto* box = dynamic_cast<TQtErrorBox*>(w);
            ASSERT_NE(box, nullptr) << c.Name;
            EXPECT_EQ(box->windowTitle(), "zrupdate");
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(box->text(),
                      "Unable to open file \"/x/old.pas\": Is a directory.\n\nPress OK to ignore and "
                      "risk data corruption.\nPress Abort to kill the program.");
            EXPECT_EQ(box->OkButton()->text(), "&OK");
            EXPECT_EQ(box->AbortButton()->text(), "Abort");
            EXPECT_EQ(box->buttons().size(), 2);
            EXPECT_EQ(box->defaultButton(), box->OkButton());
            EXPECT_LT(box->OkButton()->mapToGlobal(QPoint()).x(),
                      box->AbortButton()->mapToGlobal(QPoint()).x());
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
                      "[Window Title]\r\nzrupdate\r\n\r\n[Content]\r\n" + text + "\r\n\r\n[OK] [Abort]\r\n");
            EXPECT_TRUE(box->isVisible());
            checked = true;
            c.Answer(box);
        });
        // Escape and closing the box both give Cancel, which stays apart from Abort.
        EXPECT_EQ(WS().PromptError(nullptr, "zrupdate", text), c.Expected) << c.Name;
        EXPECT_TRUE(checked) << c.Name;
    }
}

TEST(QtWidgetSet, FolderPickerStartsAtTheStartFolderWithThePresetName) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string root = tmp.path().toStdString();
    // One folder has a non-ASCII name given as UTF-8 bytes; u8path below makes the filesystem read
    // those bytes as UTF-8.
    const std::string work = root + "/Work", proj = work + "/Pr\xC3\xB6j", other = root + "/Other";
    // On Linux a backslash is part of a folder's name.
    const std::string slashed = root + "/w\\b";
    for (const std::string& d : {work, proj, other, slashed})
        std::filesystem::create_directories(std::filesystem::u8path(d));

    struct TCase {
        std::string Start, Preset;
        std::string Typed; // empty: confirm what the dialog shows; "-": cancel
        bool Confirmed;
        std::string Path;
    };
    // Typing another folder returns it; confirming a preset returns the preset; cancelling gives
    // no path; a start folder that does not exist, or one whose name has a backslash, must still
    // let the dialog open.
    const TCase cases[] = {
        {root, "", other, true, other},     {work, proj, "", true, proj},
        {work, proj, "-", false, ""},       {root + "/missing", "", "-", false, ""},
        {root, slashed, "", true, slashed}, {slashed, "", "-", false, ""},
    };
    for (const TCase& c : cases) {
        QString shownDir, shownName, title;
        bool dirsOnly = false;
        WhenModalUp([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            shownDir = dialog->directory().absolutePath();
            dirsOnly =
                dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            shownName = name->text();
            // reject returns void, so this returns from the lambda without typing or confirming
            // anything.
            if (c.Typed == "-") return dialog->reject();
            if (!c.Typed.empty()) name->setText(QString::fromStdString(c.Typed));
            QTest::keyClick(name, Qt::Key_Return);
        });
        TDirPickRequest request;
        request.Title = "Select Directory";
        request.StartFolder = c.Start;
        request.PresetName = c.Preset;
        const TDirPickResult result = WS().SelectDirectory(nullptr, request);
        EXPECT_EQ(title, "Select Directory");
        EXPECT_TRUE(dirsOnly);
        // The shown folder is checked only when the start folder exists, since for a missing one
        // the dialog picks its own.
        if (std::filesystem::is_directory(std::filesystem::u8path(c.Start))) {
            EXPECT_EQ(shownDir.toStdString(), c.Start);
        }
        // The name field must hold the preset exactly, including an empty one.
        EXPECT_EQ(shownName.toStdString(), c.Preset);
        EXPECT_EQ(result.Confirmed, c.Confirmed) << c.Start << " " << c.Typed;
        EXPECT_EQ(result.Path, c.Path);
    }
}

// Qt's own dialog keeps its history in QtProject.conf; the picker leaves the user's file alone.
TEST(QtWidgetSet, FolderPickerWritesNoQtSettings) {
    // QStandardPaths follows HOME, and the path must lie under the private root, so removing the
    // file touches only this test's copy; it is removed first so that a file found afterwards can
    // only come from the picker.
    const QString conf =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/QtProject.conf";
    const QString privateRoot = qEnvironmentVariable("ZR_TEST_HOME_ROOT");
    ASSERT_FALSE(privateRoot.isEmpty()) << "ctest gives every test a private HOME";
    ASSERT_TRUE(conf.startsWith(privateRoot)) << conf.toStdString();
    QFile::remove(conf);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Both the confirmed and the cancelled path must leave the settings file unwritten.
    for (bool confirm : {true, false}) {
        WhenModalUp([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            if (!confirm) return dialog->reject();
            QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
        });
        TDirPickRequest request;
        request.StartFolder = tmp.path().toStdString();
        request.PresetName = tmp.path().toStdString();
        WS().SelectDirectory(nullptr, request);
    }
    EXPECT_FALSE(QFile::exists(conf)) << conf.toStdString();
}

// The default face is the one whose widths are close to Tahoma's (the Windows build's), so that
// "Update Files" fits its 80-unit button with room on both sides, at 96 and at 120 ppi.
TEST(QtWidgetSet, DefaultFaceLeavesRoomAroundTheCaptions) {
    WS();
    // The message after the check names the font package to install when this face is not found.
    EXPECT_EQ(QtDefaultFontFamily().toStdString(), "DejaVu Sans Condensed")
        << "fonts-dejavu-extra (scripts/deps.sh)";
    for (const float scale : {1.0f, 1.25f}) {
        // The budget is the 80-unit button less 6 units on each side: 68 pixels at scale 1 and 85
        // at scale 1.25.
        const QFontMetricsF metrics(QtFontOf(TFontSpec{"", 12 * scale, false}));
        for (const char* caption : {"Update Files", "Project..."})
            EXPECT_LE(metrics.horizontalAdvance(QString::fromUtf8(caption)), (80 - 2 * 6) * scale)
                << caption << " at scale " << scale;
    }
}
