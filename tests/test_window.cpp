// The main window's states, tray icon and exit, and the skin of the windows.
//
// The ways the program ends run in a child process, this test program started
// again with "--child <scenario> <program folder>": the real start-up, the
// real event loop and the real ending.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "app/form1.h"
#include "app/presentation.h"
#include "app/startup.h"
#include "editing/form2.h"
#include "prefs/form4.h"
#include "store/progfolder.h"
#include "store/recordset.h"
#include "tests/childrole.h"
#include "tests/eventcounter.h"
#include "tests/fixture.h"
#include "tests/testenv.h"
#include "ui/datagrid.h"
#include "ui/moviebutton.h"
#include "ui/msgbox.h"
#include "ui/skin.h"
#include "ui/systray.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

namespace {

// The notification area the program sees; a test can take it away.
bool g_trayThere = true;
// The installed check reads the global each time it is asked, so a later call of this function
// also changes the answer for code that already holds the earlier check. A test can thus lose the
// tray halfway through.
void fakeTray(TestEnvironment& env, bool there) {
    g_trayThere = there;
    env.trayCheck([] { return g_trayThere; });
}

// Settings that differ from the defaults in the mode alone. In the rows below mode 1 brings the
// window up on the screen, while mode 0 starts it in the tray, or minimised when there is no tray.
database::Defaults inMode(int mode) {
    database::Defaults d;
    d.mode = mode;
    return d;
}

// Lets the posted work of a state change (the hide into the tray) run.
void settle() {
    // Several rounds, because a handler run in one round may post more work for the next. Nothing
    // here waits for time to pass, so a timer that is not yet due stays pending.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Centred on the screen, give or take the window frame (which the platform
// may add only once the window shows) and a pixel of rounding.
bool centred(const QWidget* w) {
    // The inner area is compared with the free part of the screen, so half the frame may show up
    // as an offset. A frame that adds 2 pixels across and 30 down allows an offset of 2 across (2
    // / 2 + 1) and 16 down (30 / 2 + 1).
    const QRect area = w->screen()->availableGeometry();
    const QPoint off = w->geometry().center() - area.center();
    const QSize frame = w->frameGeometry().size() - w->size();
    return qAbs(off.x()) <= frame.width() / 2 + 1 && qAbs(off.y()) <= frame.height() / 2 + 1;
}

// Compares channel by channel and ignores alpha. The default leaves room for the small losses of a
// JPEG: against a red of 220, anything from 208 to 232 passes.
bool near(QRgb pixel, const QColor& c, int tolerance = 12) {
    return qAbs(qRed(pixel) - c.red()) <= tolerance && qAbs(qGreen(pixel) - c.green()) <= tolerance &&
           qAbs(qBlue(pixel) - c.blue()) <= tolerance;
}

QString describe(QRgb p) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

// Any two of these differ by at least 160 in some channel, far beyond the tolerance of near(), so
// a pixel can match only one of them.
const QColor kRed(220, 20, 20), kGreen(20, 200, 40), kBlue(20, 40, 220), kYellow(230, 220, 30);

// A picture in four plain quadrants split at `split`: red top-left, green
// top-right, blue bottom-left, yellow bottom-right.
void writeQuadrants(const QString& path, QSize size, QPoint split) {
    // A split on or beyond an edge leaves quadrants out. With a 1000x768 picture and a split at
    // (224,1000) no row counts as low, which gives red and green halves; a split at the full size
    // gives plain red.
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // The split column and row themselves belong to the right and the lower part: with a
            // split at x = 100, pixel 99 is still left and pixel 100 is right.
            const bool right = x >= split.x(), low = y >= split.y();
            img.setPixel(x, y, (low ? (right ? kYellow : kBlue) : (right ? kGreen : kRed)).rgb());
        }
    QImageWriter w(path, "jpeg");
    // Top quality keeps the stored colours close to the plain ones, so that near() can still tell
    // them by its tolerance.
    w.setQuality(100);
    // On failure this returns from the helper only. The calling test is marked as failed but goes
    // on with its next line.
    QVERIFY2(w.write(img), qPrintable(w.errorString()));
}

// --- the child process -----------------------------------------------------

using childrole::say;

// Starts the program the way main() does, plays the scenario, and reports
// what happened on stdout, one line per event.
int childMain(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString scenario = childrole::role(argc, argv);
    TestEnvironment env;
    // The first argument after the scenario is the program folder, which the parent filled through
    // its Fixture. The environment has to be set up before the start-up below runs.
    env.folder(childrole::arguments(argc, argv).value(0)).engine(false).tray(true);

    Form1* f = startup::run();
    say("loaded");
    // Connected only after the load, so these lines report what happens to the page list from here
    // on. A proper unload prints "closed" before "dropped", and the expected events rely on that
    // order.
    QObject::connect(f->pages.rs1, &Recordset::reset, [] { say("rs1 closed"); });
    QObject::connect(f->pages.rs1, &QObject::destroyed, [] { say("rs1 dropped"); });

    // The form is the context of each timer, so a step still waiting when the form is destroyed is
    // dropped and never touches a dead pointer. The steps fire once an event loop runs, not while
    // they are being set up.
    auto at = [&](int ms, std::function<void()> fn) { QTimer::singleShot(ms, f, std::move(fn)); };
    auto quitLater = [&] {
        // Well after the steps at 100 and 300 ms, so "still running" shows that the program
        // outlived the closing of its last visible window. The menu's quit then ends it in the
        // regular way.
        at(1200, [f] {
            say("still running");
            f->mnuTrayQuit->trigger();
        });
    };
    if (scenario == "exit") {
        // Raises the button's own signal, as an activation would. This scenario expects no line
        // after "loaded", so not even the report behind exec() may be reached.
        at(200, [f] { emit f->ShockwaveFlash8->Activate(); });
    } else if (scenario == "exit with a dialog open") {
        at(100, [f] {
            f->showForm4();
            say("dialog open");
        });
        // By 300 ms the dialog opened at 100 ms is still up, so the exit has to work with a second
        // window open.
        at(300, [f] { emit f->ShockwaveFlash8->Activate(); });
    } else if (scenario == "quit") {
        at(200, [f] { f->mnuTrayQuit->trigger(); });
    } else if (scenario == "dialog closes while in the tray") {
        at(100, [f] {
            // Printed before the dialog opens, to show that the main window really was in the
            // tray. Otherwise closing the dialog would not be closing the last window on the
            // screen.
            say(f->isVisible() ? "visible" : "hidden");
            f->showForm4();
        });
        at(300, [f] {
            f->form4->close();
            say("dialog closed");
        });
        quitLater();
    } else if (scenario == "notice answered while in the tray") {
        at(100, [f] {
            say(f->isVisible() ? "visible" : "hidden");
            // Has to be set up before the box is shown, because the call below returns only when
            // the box is answered. The timer fires inside the box's own event loop and closes it
            // from there.
            QTimer::singleShot(200, [] {
                if (QWidget* box = QApplication::activeModalWidget()) box->close();
            });
            msgbox::show(QStringLiteral("The task have been finished."), 6, QStringLiteral("Note！"));
            say("notice answered");
        });
        quitLater();
    }
    // The scenario's timers run in here. The line after it is printed only when the loop ends in
    // the regular way, which tells a quit from an exit.
    const int status = QApplication::exec();
    say("event loop ended");
    return status;
}

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT
    std::optional<TestEnvironment> env;  // each test's switches, put back after it

private slots:
    void init() {
        // The environment must stand before a test builds its Fixture. A tray is there by default;
        // a test that wants none calls fakeTray() again before it loads the window.
        env.emplace();
        fakeTray(*env, true);
    }
    // Runs after the test function has returned, so its windows and Fixture are already gone when
    // the switches are put back.
    void cleanup() { env.reset(); }

    // --- window states and the tray icon ---

    void windowStates_data() {
        // The words in "steps" are matched by text in windowStates(), and an unknown one fails the
        // test. The four columns after it describe the state when all steps are done, not the
        // state in between.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("mustBeCentred");

        const QStringList none;
        // mode, tray, steps, visible, minimised, icon, centred
        QTest::newRow("manual start") << 1 << true << none << true << false << true << true;
        QTest::newRow("manual start, no tray") << 1 << false << none << true << false << false << true;
        // In the tray the window is hidden and minimised at once. Without a tray the same start
        // leaves it minimised but visible, so that the task bar can still bring it back.
        QTest::newRow("automatic start") << 0 << true << none << false << true << true << false;
        QTest::newRow("automatic start, no tray") << 0 << false << none << true << true << false << false;
        QTest::newRow("minimise") << 1 << true << QStringList{"minimise"} << false << true << true << false;
        QTest::newRow("minimise, no tray")
            << 1 << false << QStringList{"minimise"} << true << true << false << false;
        QTest::newRow("Restore(&R) from the tray")
            << 1 << true << QStringList{"minimise", "restore"} << true << false << false << true;
        QTest::newRow("double-click after an automatic start")
            << 0 << true << QStringList{"double-click"} << true << false << false << true;
        QTest::newRow("Restore(&R) while visible only centres")
            << 1 << true << QStringList{"move away", "restore"} << true << false << false << true;
        QTest::newRow("minimise again after a restore")
            << 1 << true << QStringList{"minimise", "double-click", "minimise"} << false << true << true
            << false;
        // Coming back this way passes by the tray's restore, which is what centres the window, so
        // no position is asked for.
        QTest::newRow("no tray: back from the task bar")
            << 1 << false << QStringList{"minimise", "task bar"} << true << false << false << false;
        // A hidden window without an icon could not be reached any more. The loss therefore has to
        // turn it into an ordinary minimised window: visible, still minimised, no icon.
        QTest::newRow("tray lost while hidden in it")
            << 0 << true << QStringList{"lose the tray"} << true << true << false << false;
        QTest::newRow("minimise after the tray was lost")
            << 1 << true << QStringList{"lose the tray", "minimise"} << true << true << false << false;
    }

    void windowStates() {
        QFETCH(int, mode);
        QFETCH(bool, tray);
        QFETCH(QStringList, steps);
        // Set before the load, so that the window finds the right answer from its first question
        // on.
        fakeTray(*env, tray);
        Fixture fx(inMode(mode));
        auto f = fx.loadMain();
        f->showAfterLoad();
        settle();
        // Waits only for a window that is on view. One that is hidden or minimised may never be
        // exposed, and the wait would run into its timeout.
        if (f->isVisible() && !f->isMinimized()) QVERIFY(QTest::qWaitForWindowExposed(f.get()));

        for (const QString& step : steps) {
            if (step == "minimise") {
                f->showMinimized();
            } else if (step == "restore") {
                f->mnuTrayRestore->trigger();
            } else if (step == "double-click") {
                // The tray's signals are raised by hand, so the test needs no real click in the
                // notification area.
                emit f->cSysTray1->DblClick(QPoint());
            } else if (step == "move away") {
                // Puts the window near the top-left corner first, so that a restore which does not
                // centre it is noticed.
                f->move(f->screen()->availableGeometry().topLeft() + QPoint(40, 30));
            } else if (step == "task bar") {
                f->showNormal();
            } else if (step == "lose the tray") {
                // The check must already say "no tray" when the signal arrives, as a handler that
                // asks again would otherwise still see one.
                fakeTray(*env, false);
                emit f->cSysTray1->lost();
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
            // After every step, not just the last, so that a delayed hide cannot land in the
            // middle of the next step.
            settle();
        }

        // QTEST compares with the column of that name in the current row, so these three need no
        // QFETCH.
        QTEST(f->isVisible(), "visible");
        QTEST(f->isMinimized(), "minimised");
        QTEST(f->cSysTray1->iconVisible(), "icon");
        QFETCH(bool, mustBeCentred);
        if (mustBeCentred)
            QVERIFY2(centred(f.get()), qPrintable(QStringLiteral("at %1,%2").arg(f->x()).arg(f->y())));
        QCOMPARE(f->cSysTray1->TrayTip(), QStringLiteral("Zentrova"));
    }

    void rotationGoesOnWhileHidden() {
        Fixture fx(inMode(0));
        auto f = fx.loadMain();
        f->showAfterLoad();
        settle();
        QVERIFY(!f->isVisible());
        // Read right after the start, before the first second is over. The wait that follows needs
        // only one tick, and its 5 seconds leave room for a slow machine.
        QCOMPARE(f->Label5->text(), QStringLiteral("00:00:10"));
        QTRY_COMPARE_WITH_TIMEOUT(f->Label5->text(), QStringLiteral("00:00:09"), 5000);
        QVERIFY(!f->isVisible());
    }

    // Under the full-screen page the designed window draws nothing: its
    // movies stop and a label that changes is not painted. Shown over the
    // page again, in each way it can be, or with the page left, it draws.
    void designedWindowRestsUnderTheFullScreenPage() {
        Fixture fx(inMode(1));
        auto f = fx.loadMain();
        f->showAfterLoad();
        settle();
        QVERIFY(f->isVisible());
        auto paused = [&] {
            int n = 0;
            for (MovieButton* b : f->movieButtons()) n += b->isPaused();
            return n;
        };
        int paints = 0;
        EventCounter counter(f->Label5, QEvent::Paint, paints);
        int n = 0;
        // Whether a change of the countdown's label reaches the screen.
        auto labelDrawn = [&] {
            paints = 0;
            f->Label5->setText(QString::number(++n));
            settle();
            return paints > 0;
        };
        QCOMPARE(paused(), 0);
        QVERIFY(labelDrawn());
        f->presentation->enter();
        settle();
        QVERIFY(f->presentation->coversMain());
        QCOMPARE(paused(), 9);
        QVERIFY(!labelDrawn());
        // Shown again over the page.
        paints = 0;
        f->hide();
        f->show();
        settle();
        QCOMPARE(paused(), 0);
        QVERIFY(paints > 0);
        QVERIFY(labelDrawn());
        f->presentation->leave();
        // Brought over it while shown (Restore: no Show of its own), by a
        // window manager that does not activate it either.
        f->presentation->enter();
        settle();
        QCOMPARE(paused(), 9);
        QVERIFY(!labelDrawn());
        {
            struct NoActivation : QObject {
                QObject* window;
                bool eventFilter(QObject* o, QEvent* e) override {
                    return o == window && e->type() == QEvent::WindowActivate;
                }
            } noActivation;
            noActivation.window = f.get();
            qApp->installEventFilter(&noActivation);
            f->mnuTrayRestore_Click();
            settle();
        }
        QCOMPARE(paused(), 0);
        QVERIFY(labelDrawn());
        // The page left.
        f->presentation->leave();
        f->presentation->enter();
        settle();
        QVERIFY(!labelDrawn());
        f->presentation->leave();
        settle();
        QCOMPARE(paused(), 0);
        QVERIFY(labelDrawn());
        QCOMPARE(f->Label5->text(), QString::number(n));
    }

    void trayPressOpensTheMenu() {
        Fixture fx(inMode(0));
        auto f = fx.loadMain();
        f->showAfterLoad();
        emit f->cSysTray1->MouseDown(QPoint());
        // Polled, because the menu does not open on the press itself but only once the time for a
        // second click has passed.
        QTRY_VERIFY(f->mnuTray->isVisible());
        QStringList items;
        for (const QAction* a : f->mnuTray->actions()) items << a->text();
        QCOMPARE(items, (QStringList{"Restore(&R)", "Quit(&Q)"}));

        // Triggering the action from code does not close the popup as a real choice would, so the
        // menu is hidden by hand on the next line.
        f->mnuTrayRestore->trigger();  // as chosen from the menu
        f->mnuTray->hide();
        settle();
        QVERIFY(f->isVisible());
        QVERIFY(!f->cSysTray1->iconVisible());
    }

    void doubleClickOpensNoMenu() {
        Fixture fx(inMode(0));
        auto f = fx.loadMain();
        f->showAfterLoad();
        // The icon reports the first press of a double-click on its own. A
        // menu opened there would take the second click for itself.
        emit f->cSysTray1->MouseDown(QPoint());
        settle();
        QVERIFY(!f->mnuTray->isVisible());
        emit f->cSysTray1->DblClick(QPoint());
        // Checked without settle(): the double-click restores the window during the signal itself.
        QVERIFY(f->isVisible());
        // Waits past the time at which a menu delayed by the first press would have opened. If the
        // double-click failed to cancel that opening, the menu would be on view by now.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        QVERIFY(!f->mnuTray->isVisible());
    }

    // --- unload and exit ---

    void unloadClosesDialogsAndThePageList_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("how");
        QTest::newRow("Quit(&Q)") << 1 << "quit";
        QTest::newRow("Quit(&Q) while hidden in the tray") << 0 << "quit";
        QTest::newRow("the window's close command") << 1 << "close";
    }

    void unloadClosesDialogsAndThePageList() {
        QFETCH(int, mode);
        QFETCH(QString, how);
        Fixture fx(inMode(mode));
        auto f = fx.loadMain();
        f->showAfterLoad();
        settle();
        f->showForm4();
        QVERIFY(f->form4);
        // Taken before the unload, since the form clears its own pointer to the page list. The
        // QPointer turns null when the object is destroyed, which tells a real deletion from a
        // mere reset of the member.
        const QPointer<Recordset> rs1 = f->pages.rs1;
        QSignalSpy closed(rs1.data(), &Recordset::reset);

        if (how == "quit")
            f->mnuTrayQuit->trigger();
        else
            QVERIFY(f->close());

        // The list has to be closed exactly once and be gone as soon as the call returns. The
        // dialog further down is polled instead, because its deletion may wait for the event loop.
        QCOMPARE(closed.count(), 1);
        QVERIFY(rs1.isNull());
        QVERIFY(f->pages.rs1 == nullptr);
        QTRY_VERIFY(f->form4.isNull());
        QVERIFY(!f->isVisible());
        QVERIFY(!f->cSysTray1->iconVisible());
        // A timer still enabled could fire into a form whose page list no longer exists.
        QVERIFY(!f->Timer1->Enabled() && !f->Timer2->Enabled());
    }

    // The row names are also the scenario names handed to the child, so they must match the
    // branches in childMain() letter by letter. The events are compared as a whole list: order
    // counts, and an extra line fails.
    void programEnds_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("events");

        // The exit button ends the program at once: no unload, no end of the
        // event loop.
        QTest::newRow("exit") << 1 << QStringList{"loaded"};
        QTest::newRow("exit with a dialog open") << 1 << QStringList{"loaded", "dialog open"};
        QTest::newRow("quit") << 1 << QStringList{"loaded", "rs1 closed", "rs1 dropped", "event loop ended"};
        // The last window on screen closing must not end a program that lives
        // in the tray.
        QTest::newRow("dialog closes while in the tray")
            << 0 << QStringList{"loaded",     "hidden",      "dialog closed",   "still running",
                                "rs1 closed", "rs1 dropped", "event loop ended"};
        QTest::newRow("notice answered while in the tray")
            << 0 << QStringList{"loaded",     "hidden",      "notice answered", "still running",
                                "rs1 closed", "rs1 dropped", "event loop ended"};
    }

    void programEnds() {
        QFETCH(int, mode);
        Fixture fx(inMode(mode));
        // The database file must be the same, byte for byte, after each of these endings, so its
        // hash is taken before the child starts and compared at the end.
        const QByteArray before = fileHash(fx.dbPath());

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), QString::fromLatin1(QTest::currentDataTag()), fx.folder()});
        QVERIFY(child.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        // A crash is told apart from an ordinary end first, because the exit code means something
        // only after a normal exit. The child's error output goes into the failure message.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(errors));
        const QStringList events = QString::fromLocal8Bit(child.readAllStandardOutput())
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QTEST(events, "events");
        QCOMPARE(fileHash(fx.dbPath()), before);
    }

    // --- the main window's layout ---

    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");   // null: shows no text of its own
        QTest::addColumn<QColor>("colour");  // invalid: none given
        QTest::addColumn<bool>("hidden");

        const QColor white(255, 255, 255), yellow(255, 255, 128), none;
        // The name serves both as the row's tag and as the object name to look up. Controls are
        // expected on view unless the last argument says otherwise.
        auto row = [](const char* name, const QString& text, QColor c, bool hidden = false) {
            QTest::newRow(name) << QString::fromLatin1(name) << text << c << hidden;
        };
        row("DataGrid1", {}, none);
        row("Label3", "Cycle number", white);
        row("Label8", "3", yellow);
        row("Label4", "Switching Time(second)", white);
        row("Label9", "5", yellow);
        row("Label10", "Operation Mode", white);
        row("Label11", "3", yellow);
        row("Label5", "", yellow);
        row("Label2", "Label1", white);
        row("ShockwaveFlash0", "Login our homepage", none);
        row("ShockwaveFlash1", "Start", none);
        row("ShockwaveFlash2", "Stop", none);
        row("ShockwaveFlash3", "Add", none);
        row("ShockwaveFlash4", "Modify", none);
        row("ShockwaveFlash5", "Delete", none);
        row("ShockwaveFlash6", "Preferences", none);
        row("ShockwaveFlash7", "Help", none);
        row("ShockwaveFlash8", "Exit", none);
        row("WebBrowser1", {}, none);
        row("Text1", "Text1", none);
        row("Label1", "Label1", white);
        row("Label6", "", none, true);
        row("Label7", "Label7", none, true);
        row("Command8", "Command8", none, true);
        row("Command7", "Next", none, true);
    }

    void layout() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(bool, hidden);
        Fixture fx;
        // Built directly, not through loadMain(), so the texts are those of the design. It is
        // declared after the Fixture and so is destroyed before it.
        Form1 f;  // as designed, before the load writes its texts
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));

        auto* w = f.findChild<QWidget*>(name);
        QVERIFY(w);
        // Inside the window, and clear of every other control on view: the
        // focus box alone lies over the browser, as designed. A pixel of
        // rounding between neighbours is no overlap a user sees.
        const QRect g = w->geometry();
        QVERIFY2(f.rect().contains(g),
                 qPrintable(
                     QStringLiteral("at %1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
        if (!hidden) {
            // Direct children only: their geometries share the window's coordinates, while those
            // of deeper widgets count from their own parents. Widgets without a name are inner
            // parts and are passed over.
            for (QWidget* other : f.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (other == w || !other->isVisible() || other->objectName().isEmpty()) continue;
                const QStringList pair{name, other->objectName()};
                if (pair.contains("Text1") && pair.contains("WebBrowser1")) continue;
                const QRect both = g & other->geometry();
                // Widgets that do not meet give an empty rectangle and pass. A shared strip of
                // 1x20 passes as rounding, one of 2x20 fails.
                QVERIFY2(both.width() <= 1 || both.height() <= 1,
                         qPrintable(QStringLiteral("overlaps %1 by %2x%3")
                                        .arg(other->objectName())
                                        .arg(both.width())
                                        .arg(both.height())));
            }
        }

        // Stays null for a control of none of these types, such as the grid, and so matches a row
        // without text.
        QString shown;
        if (auto* l = qobject_cast<QLabel*>(w))
            shown = l->text();
        else if (auto* m = qobject_cast<MovieButton*>(w))
            shown = m->designedText();
        else if (auto* t = qobject_cast<QLineEdit*>(w))
            shown = t->text();
        else if (auto* b = qobject_cast<QPushButton*>(w))
            shown = b->text();
        QCOMPARE(shown, text);

        if (colour.isValid()) {
            // A row without a colour skips this block. The label must not fill its own background,
            // or the main picture would not show behind the text.
            QCOMPARE(w->palette().color(QPalette::WindowText), colour);
            QVERIFY(!w->autoFillBackground());
        }
        // The text is not cut short.
        if (qobject_cast<QLabel*>(w) && !hidden)
            QVERIFY2(w->fontMetrics().horizontalAdvance(text) <= w->width(), qPrintable(w->font().family()));
        QCOMPARE(w->isVisible(), !hidden);
    }

    void windowSkin() {
        Fixture fx(inMode(1));
        // Red left of x = 224, green right of it: the split falls in the gap
        // between the grid and the labels.
        writeQuadrants(fx.folder() + "/pic/main.jpg", QSize(1000, 768), QPoint(224, 1000));
        auto f = fx.loadMain();
        f->showAfterLoad();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));

        QCOMPARE(f->windowTitle(), QStringLiteral("Zentrova"));
        // The client area, one pixel narrower and lower than the main picture.
        QCOMPARE(f->size(), QSize(999, 767));
        // Equal limits mean that the user cannot resize the window, so the picture always fits it.
        QCOMPARE(f->minimumSize(), f->maximumSize());
        QVERIFY(!f->windowIcon().isNull());

        // The picture at its own size from the top-left corner, under the
        // controls: the split falls where the picture has it.
        const QImage shot = f->grab().toImage();
        // The probes lie 10 pixels left and 4 pixels right of the split at 224. A picture moved 5
        // pixels to the right would turn the one at 228 red; the one near the far corner shows
        // that the picture reaches that far.
        for (auto [at, colour] : {std::pair{QPoint(214, 20), kRed}, std::pair{QPoint(228, 20), kGreen},
                                  std::pair{QPoint(990, 760), kGreen}, std::pair{QPoint(3, 3), kRed}})
            QVERIFY2(near(shot.pixel(at), colour), qPrintable(describe(shot.pixel(at))));

        const QFontInfo countdown(f->Label5->font());
        QVERIFY2(countdown.exactMatch(), qPrintable(countdown.family()));
        QCOMPARE(countdown.pointSize(), 12);
        const QFontInfo grid(f->DataGrid1->font());
        QCOMPARE(grid.pointSize(), 9);
        // Only a machine with a font for Chinese can pass the glyph check, so it is left out
        // elsewhere.
        if (!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
            QVERIFY2(QFontMetrics(f->DataGrid1->font()).inFont(QChar(0x5B8B)), qPrintable(grid.family()));
    }

    void focusOrder() {
        Fixture fx;
        auto f = fx.loadMain();
        f->showAfterLoad();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));

        // The chain as designed, the browser first.
        const QStringList designed{"WebBrowser1",     "DataGrid1",       "ShockwaveFlash0", "ShockwaveFlash2",
                                   "ShockwaveFlash3", "ShockwaveFlash4", "ShockwaveFlash5", "ShockwaveFlash6",
                                   "ShockwaveFlash7", "ShockwaveFlash8", "ShockwaveFlash1", "Text1"};
        QStringList chain;
        QWidget* w = f->WebBrowser1;
        // The focus chain is a ring through all widgets of the window, hidden and inner ones too.
        // Only the designed names are kept, each once, and the walk ends when it is back at the
        // browser.
        do {
            if (designed.contains(w->objectName()) && !chain.contains(w->objectName()))
                chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != f->WebBrowser1);
        QCOMPARE(chain, designed);

        // Tab by Tab: the hidden controls never take the focus, and the focus
        // box passes it on to the browser at the top. The buttons' actions
        // are held back.
        std::vector<std::unique_ptr<QSignalBlocker>> quiet;
        // A button acts when Tab reaches it, so without the blockers this walk would start dialogs
        // or even end the program. They must live until the last Tab, hence the vector in the
        // function's scope.
        for (MovieButton* b : f->movieButtons()) quiet.push_back(std::make_unique<QSignalBlocker>(b));
        f->DataGrid1->setFocus(Qt::OtherFocusReason);
        QStringList visited;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        }
        // Twelve Tabs from the grid make one full round: the ten names from ShockwaveFlash0 to
        // Text1, then the browser, then the grid again.
        QCOMPARE(visited, designed.mid(2) << "WebBrowser1"
                                          << "DataGrid1");

        // The focus box stays usable, above the browser it lies in.
        QVERIFY(f->Text1->isVisible() && f->Text1->isEnabled());
        // childAt() gives the topmost child at a point, so this fails if the browser covers the
        // box.
        QCOMPARE(f->childAt(f->Text1->geometry().center()), f->Text1);
    }

    // --- the skin helper the windows share ---

    void background_data() {
        QTest::addColumn<QSize>("picture");  // empty: no file
        QTest::addColumn<QPoint>("split");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<QColor>("expected");

        const QSize large(200, 200), small(60, 40);
        const QColor plain = skin::plainBackground;
        QTest::newRow("the picture's top-left corner") << large << QPoint(100, 100) << QPoint(10, 10) << kRed;
        QTest::newRow("unscaled: right of the split")
            << large << QPoint(100, 100) << QPoint(110, 10) << kGreen;
        // This row catches scaling. The window is 120x80, so a 200x200 picture squeezed into it
        // would have its split at (60,40) and show yellow at (110,70). At its own size the split
        // is at (100,100) and the point is green.
        QTest::newRow("unscaled: above the split") << large << QPoint(100, 100) << QPoint(110, 70) << kGreen;
        QTest::newRow("missing picture") << QSize() << QPoint() << QPoint(60, 40) << plain;
        QTest::newRow("inside a small picture") << small << QPoint(30, 20) << QPoint(40, 30) << kYellow;
        // Past the picture's 60x40 the plain colour has to show. A repeated picture would put one
        // of the four colours there.
        QTest::newRow("beyond a small picture") << small << QPoint(30, 20) << QPoint(100, 70) << plain;
    }

    void background() {
        QFETCH(QSize, picture);
        QFETCH(QPoint, split);
        QFETCH(QPoint, probe);
        QFETCH(QColor, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("picture.jpg");
        // The "missing picture" row has an empty size, so no file is written and the skin gets a
        // path that leads nowhere.
        if (!picture.isEmpty()) writeQuadrants(path, picture, split);

        QWidget w;
        w.setFixedSize(120, 80);
        skin::setBackground(&w, path);
        const QRgb got = w.grab().toImage().pixel(probe);
        QVERIFY2(near(got, expected), qPrintable(describe(got)));
    }

    void labelDrawsOnThePicture() {
        QTemporaryDir dir;
        const QString path = dir.filePath("picture.jpg");
        writeQuadrants(path, QSize(200, 200), QPoint(200, 200));  // all red
        QWidget w;
        w.setFixedSize(120, 60);
        skin::setBackground(&w, path);
        QLabel label(QStringLiteral("HHH"), &w);
        // The label covers the whole window, so any background it painted would hide the red at
        // the probe near the right edge.
        label.setGeometry(0, 0, 120, 60);
        skin::styleLabel(&label, skin::lightYellow, skin::font(QStringLiteral("Times New Roman"), 24, true));

        const QImage shot = w.grab().toImage();
        QVERIFY2(near(shot.pixel(116, 3), kRed), "the label hides the picture");
        // Counts only pixels close to the pure text colour. The blended edges of the letters
        // mostly fall out, which is why a low limit of 20 is enough to prove that text was drawn.
        int inColour = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) inColour += near(shot.pixel(x, y), skin::lightYellow, 8);
        QVERIFY2(inColour > 20, "no text in the label's colour");
    }

    // The countdown's badge over the full-screen page: a dark box that lets
    // the page show through, light text in it, the whole at the badge's
    // opacity as it fades, and its size following the text.
    void overlayBadge_data() {
        QTest::addColumn<double>("opacity");
        QTest::newRow("shown") << 1.0;
        QTest::newRow("half faded") << 0.5;
        QTest::newRow("faded out") << 0.0;
    }
    void overlayBadge() {
        QFETCH(double, opacity);
        const QColor page(0, 200, 0);
        QWidget w;
        w.setFixedSize(300, 100);
        w.setAutoFillBackground(true);
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, page);
        w.setPalette(pal);
        OverlayBadge badge(&w);
        badge.setText(QStringLiteral("5"));
        const int narrow = badge.width();
        badge.setText(QStringLiteral("15   10 / 20"));
        QVERIFY2(badge.width() > narrow + 40, qPrintable(QString::number(badge.width())));
        QCOMPARE(badge.text(), QStringLiteral("15   10 / 20"));
        badge.move(10, 10);
        badge.setOpacity(opacity);

        const QImage shot = w.grab().toImage();
        // Inside the box, left of the text: the page darkened by the box.
        const double a = 160.0 / 255.0 * opacity;
        const QColor box(0, int(page.green() * (1 - a) + 0.5), 0);
        const QRgb inBox = shot.pixel(10 + 4, 10 + badge.height() / 2);
        QVERIFY2(near(inBox, box, 4), qPrintable(describe(inBox)));
        QVERIFY2(near(shot.pixel(5, 5), page, 0), "the badge draws outside itself");
        // The text: light where shown, at the opacity's share where fading.
        int brightest = 0;
        for (int y = 10; y < 10 + badge.height(); ++y)
            for (int x = 10; x < 10 + badge.width(); ++x)
                brightest = std::max(brightest, qRed(shot.pixel(x, y)));
        QVERIFY2(qAbs(brightest - int(0xf0 * opacity)) <= 16, qPrintable(QString::number(brightest)));
    }

    // Each window's buttons act on a click, again on a second click at once,
    // and on Tab: every handler that leaves its window open ends by giving
    // the focus box the focus, which re-arms the button for Tab.
    void buttonsActAgain_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("main window, Start") << "main";
        QTest::newRow("add dialog, submit") << "add";
        QTest::newRow("preferences, submit") << "preferences";
    }
    void buttonsActAgain() {
        QFETCH(QString, window);
        Fixture fx(inMode(1));
        auto main = fx.loadMain();
        // Stopped so that it cannot act between the three activations counted below.
        main->Timer2->setEnabled(false);
        QWidget* w = nullptr;
        MovieButton* button = nullptr;
        QLineEdit* focusBox = nullptr;
        QWidget* before = nullptr;       // Tab (Backtab for Start) from here reaches the button
        std::function<void(int)> enter;  // what to submit the n-th time
        if (window == "main") {
            main->show();
            w = main.get();
            button = main->ShockwaveFlash1;
            focusBox = main->Text1;
            // Start comes just before the focus box in the focus order, so Backtab from the box
            // reaches it. In the dialogs the button follows an input field, and Tab is used.
            before = main->Text1;
            // Stops the timer before each activation, so that finding it ticking at the end proves
            // that the last one ran its handler.
            enter = [&](int) { main->Timer1->setEnabled(false); };
        } else if (window == "add") {
            Form2& f = main->showForm2();
            w = &f;
            button = f.ShockwaveFlash1;
            focusBox = f.Text1;
            before = f.Text20;
            enter = [&f](int n) { f.Text20->setText(QString("http://%1.test/").arg(n)); };
        } else {
            Form4& f = main->showForm4();
            w = &f;
            button = f.ShockwaveFlash1;
            focusBox = f.Text1;
            before = f.Option1;
            // Gives 11, 12 and 13 in turn, so the stored value tells which submit came last. Here
            // the input field and the focus box are the same control.
            enter = [&f](int n) { f.Text1->setText(QString::number(10 + n)); };
        }
        QVERIFY(QTest::qWaitForWindowActive(w));
        QSignalSpy acts(button, &MovieButton::Activate);

        // Two clicks in a row, then the keyboard. The count must equal n each time: a click that
        // also acted through the focus it gives would count twice, and a button not re-armed would
        // miss the third.
        for (int n = 1; n <= 3; ++n) {
            enter(n);
            if (n < 3) {
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                before->setFocus();
                QTest::keyClick(before, window == "main" ? Qt::Key_Backtab : Qt::Key_Tab);
            }
            QCOMPARE(acts.count(), n);
            QCOMPARE(QApplication::focusWidget(), focusBox);
        }
        // Each activation ran the whole handler.
        if (window == "main") {
            QVERIFY(main->Timer1->isTicking());
            // The banner takes the focus and does nothing.
            QTest::mouseClick(main->ShockwaveFlash0, Qt::LeftButton);
            QVERIFY(main->ShockwaveFlash0->hasFocus());
            QVERIFY(main->Timer1->isTicking());
        } else if (window == "add") {
            // Each submit added its own page, in order. Only the last three are compared, since
            // the list may hold pages from before.
            QCOMPARE(fx.pages().mid(fx.pages().size() - 3),
                     QStringList({"http://1.test/", "http://2.test/", "http://3.test/"}));
        } else {
            QCOMPARE(fx.settings().value(1).toInt(), 13);
            QCOMPARE(msgbox::shown().size(), 3);  // "Cycle number is already set successful!"
        }
    }

    // A label box taller than one line draws its text where a one-line box
    // would: from the top, as the layouts place the labels.
    void labelsDrawFromTheTop_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("label");
        QTest::newRow("main Label1") << "Form1"
                                     << "Label1";
        QTest::newRow("main Label5") << "Form1"
                                     << "Label5";
        QTest::newRow("preferences Automatic") << "Form4"
                                               << "Label2";
    }
    void labelsDrawFromTheTop() {
        QFETCH(QString, window);
        QFETCH(QString, label);
        Fixture fx;
        std::unique_ptr<QWidget> w;
        if (window == "Form1")
            w = std::make_unique<Form1>();
        else
            w = std::make_unique<Form4>();
        auto* l = w->findChild<QLabel*>(label);
        if (!l) {
            // The preferences dialog's labels carry their texts, not names.
            for (auto* candidate : w->findChildren<QLabel*>())
                if (candidate->text() == "Automatic") l = candidate;
        }
        QVERIFY(l);
        // Label5 is empty as designed, and without any text there would be no ink to measure.
        if (l->text().isEmpty()) l->setText("00:00:10");
        const QColor colour = l->palette().color(QPalette::WindowText);
        // Gives the first row from the top with a pixel in the text's colour, or -1 if there is
        // none.
        auto inkTop = [&] {
            const QImage shot = l->grab().toImage();
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (near(shot.pixel(x, y), colour.rgb(), 8)) return y;
            return -1;
        };
        const int tall = inkTop();
        // Without spare height the comparison would prove nothing. At least 5 pixels more than a
        // line mean that centred text would move down by about 2, which is more than the 1 pixel
        // allowed below.
        QVERIFY(l->height() > l->fontMetrics().height() + 4);  // taller than a line
        // Only the height changes, so the text breaks and lies across the box as before.
        l->resize(l->width(), l->fontMetrics().height());
        const int oneLine = inkTop();
        QVERIFY(oneLine >= 0);
        QVERIFY2(qAbs(tall - oneLine) <= 1,
                 qPrintable(QString("text from %1 px, one line from %2 px").arg(tall).arg(oneLine)));
    }

    void fontFallback_data() {
        QTest::addColumn<QString>("designed");
        QTest::addColumn<QString>("probe");  // a character the face must draw itself
        QTest::addColumn<int>("writingSystem");
        QTest::newRow("宋体") << QStringLiteral("宋体") << QStringLiteral("宋")
                              << int(QFontDatabase::SimplifiedChinese);
        QTest::newRow("Times New Roman")
            << QStringLiteral("Times New Roman") << QStringLiteral("T") << int(QFontDatabase::Latin);
        QTest::newRow("MS Sans Serif")
            << QStringLiteral("MS Sans Serif") << QStringLiteral("M") << int(QFontDatabase::Latin);
    }

    void fontFallback() {
        QFETCH(QString, designed);
        QFETCH(QString, probe);
        QFETCH(int, writingSystem);
        // Without any font for the script no choice of face could succeed, so the row is skipped,
        // not failed.
        if (QFontDatabase::families(QFontDatabase::WritingSystem(writingSystem)).isEmpty())
            QSKIP("no face for this script is installed");
        const QFont f = skin::font(designed, 9);
        // QFontInfo tells which face is really drawn with, while QFont only repeats the request.
        // An exact match therefore means that skin::font() itself names a face that is installed,
        // even where the designed one is not.
        const QFontInfo used(f);
        // The face asked for is the face drawn with, not a guess of the font
        // matching that may lack the script.
        QVERIFY2(used.exactMatch(), qPrintable(used.family()));
        QVERIFY(QFontDatabase::families().contains(used.family()));
        QVERIFY2(QFontMetrics(f).inFont(probe.at(0)), qPrintable(used.family()));
        QCOMPARE(used.pointSize(), 9);
    }

    void programIcon_data() {
        QTest::addColumn<QString>("file");   // in pic/; empty: none
        QTest::addColumn<QColor>("colour");  // invalid: any image will do
        QTest::newRow("icon file") << "zentrova.ico" << kBlue;
        QTest::newRow("large picture only") << "zentrova.png" << kGreen;
        QTest::newRow("neither") << QString() << QColor();
    }

    void programIcon() {
        QFETCH(QString, file);
        QFETCH(QColor, colour);
        // Comes first, because programIcon() takes no path: it looks in the program folder, which
        // the Fixture provides.
        Fixture fx;
        if (!file.isEmpty()) {
            QImage img(32, 32, QImage::Format_ARGB32);
            img.fill(colour);
            QVERIFY(img.save(fx.folder() + "/pic/" + file));
        }
        // The icon must never be null. In the row with no file some other image has to stand in,
        // and any will do.
        const QIcon icon = skin::programIcon();
        QVERIFY(!icon.isNull());
        const QImage shown = icon.pixmap(32, 32).toImage();
        QVERIFY(!shown.isNull());
        // One plain colour at the icon's own size, in lossless formats, so the tolerance can be 2
        // and not the 12 used for JPEG pictures.
        if (colour.isValid())
            QVERIFY2(near(shown.pixel(16, 16), colour, 2), qPrintable(describe(shown.pixel(16, 16))));
    }
};

int main(int argc, char** argv) {
    // Has to come before the QApplication below: childMain() makes its own, and a process can have
    // only one. It also keeps the child's arguments away from the test runner.
    if (!childrole::role(argc, argv).isEmpty()) return childMain(argc, argv);
    QApplication app(argc, argv);
    // Fixes the font resolution at 96 dpi, so that point sizes give the same pixel sizes on every
    // screen and the checks of text widths and heights hold.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestWindow tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_window.moc"
