// The controls that stand in for the platform's: movie button, data grid,
// message box, timer and the two error styles.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>

#include "app/form5.h"
#include "store/dberror.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "tests/eventcounter.h"
#include "tests/fixture.h"
#include "tests/testenv.h"
#include "ui/datagrid.h"
#include "ui/guard.h"
#include "ui/moviebutton.h"
#include "ui/msgbox.h"
#include "ui/rendering.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

namespace {

const char* kAnimatedSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' version='1.2' baseProfile='tiny' width='50' height='50'>"
    "<rect x='5' y='5' width='40' height='40' fill='#2a6f8f'>"
    "<animate attributeName='fill' values='#2a6f8f;#3fa7c9;#2a6f8f' dur='2s' repeatCount='indefinite'/>"
    "</rect></svg>";

// A window with a movie button and a focus box, shown and active so that
// focus moves as it does for a user.
struct ButtonWindow {
    QWidget w;
    QLineEdit* text1 = new QLineEdit(&w);
    MovieButton* button = new MovieButton("Start", &w);
    QSignalSpy spy{button, &MovieButton::Activate};
    ButtonWindow() {
        auto* l = new QVBoxLayout(&w);
        l->addWidget(text1);
        l->addWidget(button);
        button->setFixedSize(50, 50);
        w.show();
        w.activateWindow();
        text1->setFocus();
    }
};

}  // namespace

class TestUi : public QObject {
    Q_OBJECT
    std::optional<TestEnvironment> env;  // each test's switches, put back after it

public:
    // As the program makes its application: with a context shared with the
    // browser's.
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
    void init() { env.emplace(); }
    void cleanup() { env.reset(); }

    // --- movie button ---
    // What raises the button's action, and how often. A click acts once on
    // its release, whether the press gave the button the focus, the focus
    // comes later with the window's activation, or the button had it
    // already; a focus handed back by the window system never acts.
    void movieButtonActivation_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("actions");
        QTest::newRow("click") << "click" << 1;
        QTest::newRow("click, the button has the focus") << "focused, click" << 1;
        QTest::newRow("two clicks, no re-arming between") << "click, click" << 2;
        QTest::newRow("click in a window that was not active") << "inactive click" << 1;
        QTest::newRow("right click") << "right click" << 0;
        QTest::newRow("released outside the button") << "drag out" << 0;
        QTest::newRow("Tab onto it") << "tab" << 1;
        QTest::newRow("Backtab onto it") << "backtab" << 1;
        QTest::newRow("Tab again after the focus box took the focus") << "tab, rearm, tab" << 2;
        QTest::newRow("focus handed back") << "handed back" << 0;
    }
    void movieButtonActivation() {
        QFETCH(QString, gesture);
        QFETCH(int, actions);
        ButtonWindow bw;
        QVERIFY(QTest::qWaitForWindowActive(&bw.w));
        const QPoint inside = bw.button->rect().center();
        auto click = [&](Qt::MouseButton b = Qt::LeftButton) { QTest::mouseClick(bw.button, b, {}, inside); };
        auto handBack = [&] {
            // What Qt sends when the window becomes active again.
            bw.button->clearFocus();
            QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(bw.button, &back);
        };
        if (gesture == "click") {
            click();
        } else if (gesture == "focused, click") {
            handBack();
            click();
        } else if (gesture == "click, click") {
            click();
            click();
        } else if (gesture == "inactive click") {
            // Another window is active: the press makes the button the focus
            // widget without a focus event, which comes with the activation
            // that the click brings (as on a display without window manager).
            QWidget other;
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            click();
            bw.w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&bw.w));
            QVERIFY(bw.button->hasFocus());
        } else if (gesture == "right click") {
            click(Qt::RightButton);
        } else if (gesture == "drag out") {
            QTest::mousePress(bw.button, Qt::LeftButton, {}, inside);
            QTest::mouseRelease(bw.button, Qt::LeftButton, {}, QPoint(-20, -20));
        } else if (gesture == "tab") {
            QTest::keyClick(bw.text1, Qt::Key_Tab);
        } else if (gesture == "backtab") {
            QTest::keyClick(bw.text1, Qt::Key_Backtab);
        } else if (gesture == "tab, rearm, tab") {
            QTest::keyClick(bw.text1, Qt::Key_Tab);
            QTest::keyClick(bw.button, Qt::Key_Tab);  // on to the box: nothing
            bw.text1->setFocus();
            QTest::keyClick(bw.text1, Qt::Key_Tab);
        } else if (gesture == "handed back") {
            handBack();
        }
        QCOMPARE(bw.spy.count(), actions);
    }

    void movieButtonPlaysByContentAndFallsBack() {
        QTemporaryDir dir;
        const QString movie = dir.filePath("1.swf");  // the name says nothing of the format
        QFile f(movie);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kAnimatedSvg);
        f.close();
        MovieButton b("Start");
        b.resize(50, 50);
        b.setMovie(movie);
        QVERIFY(b.isPlaying());
        b.setMovie(dir.filePath("missing.swf"));
        QVERIFY(!b.isPlaying());
        QCOMPARE(b.designedText(), QString("Start"));
        // Without its movie it paints its designed text: its picture differs
        // from a button's that has none.
        MovieButton blank("");
        blank.resize(50, 50);
        blank.setMovie(dir.filePath("missing.swf"));
        QVERIFY(b.grab().toImage() != blank.grab().toImage());
    }

    // A shown button's movie draws its slow glow at 12 frames a second (at
    // most: a loaded machine draws fewer), none while it is paused, and
    // plays on once let go.
    void movieButtonFramesAndPause() {
        // The program's own Start button, as it is installed.
        const QString movie = QStringLiteral(ZENTROVA_PIC_DIR "/1.swf");
        QVERIFY(QFile::exists(movie));
        MovieButton b("Start");
        b.resize(50, 50);
        b.setMovie(movie);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        int paints = 0;
        EventCounter counter(&b, QEvent::Paint, paints);
        auto framesIn = [&](int ms) {
            paints = 0;
            QTest::qWait(ms);
            return paints;
        };
        // 24 in 2 s; Qt's own rate would be 60. And the movie moves on.
        const QImage before = b.grab().toImage();
        const int playing = framesIn(2000);
        QVERIFY2(playing >= 2 && playing <= 36, qPrintable(QString::number(playing)));
        QVERIFY(b.grab().toImage() != before);
        // (A frame already on its way may still be drawn.)
        b.setPaused(true);
        QVERIFY(!b.isPlaying());
        QVERIFY(framesIn(800) <= 1);
        b.setPaused(false);
        QVERIFY(b.isPlaying());
        QTRY_VERIFY(paints >= 2);
        // A movie set while paused waits too.
        b.setPaused(true);
        b.setMovie(movie);
        QVERIFY(framesIn(800) <= 1);
    }

    // Which texts of an animated SVG are drawn once: only those drawn last,
    // over all that moves, and not moving themselves.
    void svgStillTexts_data() {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<bool>("split");
        const QByteArray head =
            "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='50'>"
            "<defs><linearGradient id='g'/></defs>";
        const QByteArray moving =
            "<rect width='50' height='50' fill='#123'>"
            "<animate attributeName='fill' values='#123;#456' dur='4s' repeatCount='indefinite'/>"
            "</rect>";
        // (Laid out as files are: text between the elements.)
        const QByteArray label = "\n  <text x='25' y='44' font-size='9'>Start</text>\n";
        QTest::newRow("texts last") << head + moving + label + label + "</svg>" << true;
        QTest::newRow("a title after them") << head + moving + label + "<title>t</title></svg>" << true;
        QTest::newRow("something drawn over the text") << head + moving + label + moving + "</svg>" << false;
        QTest::newRow("the text moves")
            << head + moving +
                   "<text x='2' y='9'>A<animate attributeName='x' values='2;9' dur='4s'/></text></svg>"
            << false;
        QTest::newRow("nothing moves") << head + "<rect width='9' height='9'/>" + label + "</svg>" << false;
        QTest::newRow("no text") << head + moving + "</svg>" << false;
        QTest::newRow("not XML") << head + moving + label << false;
    }
    void svgStillTexts() {
        QFETCH(QByteArray, svg);
        QFETCH(bool, split);
        const MovieButton::SvgLayers layers = MovieButton::splitStillTexts(svg);
        QCOMPARE(!layers.still.isEmpty(), split);
        if (!split) return;
        QVERIFY(!layers.live.contains("<text"));
        QVERIFY(layers.live.contains("<animate"));
        QVERIFY(layers.still.contains("Start") && !layers.still.contains("<animate"));
        QVERIFY(layers.still.contains("<linearGradient"));
        QVERIFY(QSvgRenderer(layers.live).isValid() && QSvgRenderer(layers.still).isValid());
    }

    // Each of the program's button movies, drawn by a button in its two
    // layers, looks as the whole file drawn at once does.
    void buttonMoviesDrawAsTheirFiles_data() {
        QTest::addColumn<QString>("file");
        for (int i = 0; i < 9; ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1.swf").arg(i))) << QStringLiteral("%1.swf").arg(i);
        QTest::newRow("submit.swf") << "submit.swf";
        QTest::newRow("cancel.swf") << "cancel.swf";
    }
    void buttonMoviesDrawAsTheirFiles() {
        QFETCH(QString, file);
        const QString path = QStringLiteral(ZENTROVA_PIC_DIR "/") + file;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        // At the size it is drawn for in the windows.
        const QSize size = QSvgRenderer(whole).defaultSize();
        QVERIFY2(!MovieButton::splitStillTexts(whole).still.isEmpty(), "its texts are not drawn once");
        MovieButton b;
        b.resize(size);
        b.setMovie(path);
        // Held, so that both are drawn at the same moment of the movie.
        b.setPaused(true);
        QSvgRenderer reference(whole);
        reference.setFramesPerSecond(0);
        const QImage got = b.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage want(got.size(), QImage::Format_ARGB32_Premultiplied);
        want.setDevicePixelRatio(got.devicePixelRatio());
        // (The button is a window of its own here: its grab lies on the
        // window's background.)
        want.fill(b.palette().color(QPalette::Window));
        {
            QPainter p(&want);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            reference.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        int off = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y), c = want.pixel(x, y);
                off += std::max({qAbs(qRed(a) - qRed(c)), qAbs(qGreen(a) - qGreen(c)),
                                 qAbs(qBlue(a) - qBlue(c)), qAbs(qAlpha(a) - qAlpha(c))}) > 24;
            }
        QVERIFY2(off * 200 < got.width() * got.height(),
                 qPrintable(QStringLiteral("%1 pixels differ").arg(off)));
    }

    // --- data grid ---
    void gridFollowsTheRecordSet() {
        Fixture fx(listOf(60));
        Recordset rs;
        recordops::open(rs, Form5::instance().adocnaccess, "select * from biao1 order by id");
        DataGrid grid;
        grid.resize(200, 300);
        grid.setDataSource(&rs);
        QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        grid.setColumnWidthTwips(0, 0);
        grid.setColumnWidthTwips(1, 4900);
        QCOMPARE(grid.columnWidth(1), 327);
        QCOMPARE(grid.columnWidthTwips(0), 0);
        QSignalSpy changes(&grid, &DataGrid::RowColChange);

        grid.setCol(0);
        QCOMPARE(changes.count(), 0);  // setting the column is not a change
        QCOMPARE(grid.Text(), QString::number(rs.Field("id").toLongLong()));
        QCOMPARE(grid.Row(), 0);

        rs.MoveNext();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(grid.currentIndex().row(), 1);
        rs.MoveLast();  // the grid scrolls so that the record stays on view
        QCOMPARE(grid.currentIndex().row(), 59);
        QVERIFY(grid.Row() >= 0);
        rs.MoveLast();  // the same record: no change reported
        QCOMPARE(changes.count(), 2);

        // Scrolled away by hand: the current row is off view.
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.scrollToTop();
        QTRY_VERIFY(grid.Row() < 0);

        // A click on a row makes its record current.
        const QRect cell = grid.visualRect(grid.model()->index(2, 1));
        QSignalSpy clicks(&grid, &DataGrid::Click);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(rs.position(), 2);
        QCOMPARE(grid.Row(), 2);
        // Only the left button clicks.
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cell.center());
        QTest::mouseClick(grid.viewport(), Qt::MiddleButton, {}, cell.center());
        QCOMPARE(clicks.count(), 1);
    }

    void gridKeyPressCanSwallowCharacters() {
        Fixture fx;
        Recordset rs;
        recordops::open(rs, Form5::instance().adocnaccess, "select * from biao1 order by id");
        DataGrid grid;
        grid.resize(300, 300);
        grid.setDataSource(&rs);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QList<int> seen;
        connect(&grid, &DataGrid::KeyPress, &grid, [&](int& code) {
            seen << code;
            code = 0;
        });
        grid.setFocus();
        // Typing the first letter of a later row would jump to it (keyboard
        // search) if the character got through.
        QTest::keyClicks(&grid, "hd");
        QCOMPARE(seen, QList<int>({'h', 'd'}));
        QCOMPARE(rs.position(), 0);
        QTest::keyClick(&grid, Qt::Key_Down);  // not a character: still moves
        QCOMPARE(rs.position(), 1);
    }

    // --- message box ---
    void messageBoxButtons_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("icon");
        QTest::newRow("48 OK") << 48 << "OK" << int(msgbox::OK) << int(QMessageBox::Warning);
        QTest::newRow("6 Cancel") << 6 << "Cancel" << int(msgbox::Cancel) << int(QMessageBox::NoIcon);
        QTest::newRow("6 Try Again") << 6 << "&Try Again" << int(msgbox::TryAgain)
                                     << int(QMessageBox::NoIcon);
        QTest::newRow("6 Continue") << 6 << "&Continue" << int(msgbox::Continue) << int(QMessageBox::NoIcon);
        QTest::newRow("52 Yes") << 52 << "&Yes" << int(msgbox::Yes) << int(QMessageBox::Warning);
        QTest::newRow("52 No") << 52 << "&No" << int(msgbox::No) << int(QMessageBox::Warning);
    }
    void messageBoxButtons() {
        QFETCH(int, style);
        QFETCH(QString, press);
        QFETCH(int, answer);
        QFETCH(int, icon);
        QStringList buttons;
        int seenIcon = -1;
        QString title;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            seenIcon = box->icon();
            for (auto* b : box->buttons()) buttons << b->text();
            for (auto* b : box->buttons())
                if (b->text() == press) b->click();
        });
        QCOMPARE(msgbox::show("prompt", style, "Note！"), answer);
        QCOMPARE(title, QString("Note！"));
        QCOMPARE(seenIcon, icon);
        QVERIFY(buttons.contains(press));
        QCOMPARE(buttons.size(), style == 48 ? 1 : style == 52 ? 2 : 3);
    }

    // The buttons stand in the designed order whatever button layout the
    // platform's style asks for, and Escape gives the answer of a box closed
    // without a choice.
    void messageBoxButtonOrder_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("escape");
        const QList<std::pair<const char*, QDialogButtonBox::ButtonLayout>> layouts = {
            {"Windows", QDialogButtonBox::WinLayout},
            {"macOS", QDialogButtonBox::MacLayout},
            {"KDE", QDialogButtonBox::KdeLayout},
            {"GNOME", QDialogButtonBox::GnomeLayout},
            {"Android", QDialogButtonBox::AndroidLayout}};
        for (const auto& [name, layout] : layouts) {
            QTest::addRow("%s, style 6", name)
                << int(layout) << 6 << QStringList{"Cancel", "&Try Again", "&Continue"}
                << int(msgbox::Cancel);
            QTest::addRow("%s, style 52", name)
                << int(layout) << 52 << QStringList{"&Yes", "&No"} << int(msgbox::No);
        }
    }
    void messageBoxButtonOrder() {
        QFETCH(int, layout);
        QFETCH(int, style);
        QFETCH(QStringList, order);
        QFETCH(int, escape);
        struct Layout : QProxyStyle {
            int layout;
            int styleHint(StyleHint hint, const QStyleOption* o, const QWidget* w,
                          QStyleHintReturn* r) const override {
                return hint == SH_DialogButtonLayout ? layout : QProxyStyle::styleHint(hint, o, w, r);
            }
        };
        auto* proxy = new Layout;
        proxy->layout = layout;
        const QString before = QApplication::style()->name();
        QApplication::setStyle(proxy);
        QStringList seen;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QList<QAbstractButton*> buttons = box->buttons();
            std::sort(buttons.begin(), buttons.end(),
                      [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
            for (auto* b : buttons) seen << b->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const int answer = msgbox::show("prompt", style, "Note！");
        QApplication::setStyle(QStyleFactory::create(before));
        QCOMPARE(seen, order);
        QCOMPARE(answer, escape);
    }

    // A failure that ends the program leaves its report the only thing that
    // runs: the windows leave the screen, and timers and queued calls wait
    // for nothing while the box is open.
    void fatalHaltsEverythingButTheReport() {
        env->endThrows(true);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Timer timer;
        QSignalSpy ticks(&timer, &Timer::Tick);
        timer.setInterval(20);
        timer.setEnabled(true);
        bool queued = false;
        QMetaObject::invokeMethod(&window, [&] { queued = true; }, Qt::QueuedConnection);
        bool visibleAtTheBox = true;
        env->responder([&](const msgbox::Record&) {
            visibleAtTheBox = window.isVisible();
            QTest::qWait(300);  // the box is open a while
            return int(msgbox::OK);
        });
        int status = 0;
        try {
            guard::fatal("Reading the switching time zd3 = 70000");
        } catch (const guard::Ended& e) {
            status = e.status;
        }
        QCOMPARE(status, 1);
        QVERIFY(!visibleAtTheBox);
        QCOMPARE(ticks.count(), 0);
        QVERIFY(!queued);
    }

    void responderRecordsBoxes() {
        msgbox::shown().clear();
        env->responder([](const msgbox::Record& r) { return r.style == 52 ? msgbox::Yes : msgbox::OK; });
        QCOMPARE(msgbox::show("a", 52, "Note！"), int(msgbox::Yes));
        QCOMPARE(msgbox::show("b", 48, "Error！"), int(msgbox::OK));
        QCOMPARE(msgbox::shown().size(), 2);
        QCOMPARE(msgbox::shown()[1].title, QString("Error！"));
    }

    // --- timer ---
    void timerIdleAtIntervalZero() {
        Timer t;
        QSignalSpy ticks(&t, &Timer::Tick);
        QVERIFY(t.Enabled());
        QCOMPARE(t.Interval(), 0);
        QVERIFY(!t.isTicking());
        QTest::qWait(50);
        QCOMPARE(ticks.count(), 0);
        t.setInterval(10);
        QVERIFY(ticks.wait(1000));
        t.setEnabled(false);
        const int n = ticks.count();
        QTest::qWait(50);
        QCOMPARE(ticks.count(), n);
    }

    void timerHandlerCanSwitchItselfOff() {
        // A handler that turns its timer off and leaves it off gets no more ticks;
        // one that turns it off and on again keeps ticking.
        Timer t;
        int ticks = 0;
        bool stayOff = false;
        connect(&t, &Timer::Tick, &t, [&] {
            ++ticks;
            t.setEnabled(false);
            if (!stayOff) t.setEnabled(true);
        });
        t.setInterval(5);
        QTRY_VERIFY(ticks >= 3);
        stayOff = true;
        QTRY_VERIFY(!t.Enabled());
        const int n = ticks;
        QTest::qWait(50);
        QCOMPARE(ticks, n);
    }

    // The program's handlers switch their timer off at their start and on
    // at their end. A handler that takes 300 ms of a 1 s interval does not
    // push the ticks back: the fifth comes about 5 s after the start, not
    // 6.2 s as with a timer armed again after each handler.
    void timerKeepsItsScheduleUnderASlowHandler() {
        Timer t;
        QElapsedTimer clock;
        QList<qint64> at;
        connect(&t, &Timer::Tick, &t, [&] {
            at << clock.elapsed();
            t.setEnabled(false);
            QThread::msleep(300);
            t.setEnabled(true);
        });
        clock.start();
        t.setInterval(1000);
        QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 5, 15000);
        for (int k = 0; k < 5; ++k) {
            const qint64 want = (k + 1) * 1000;
            QVERIFY2(at[k] >= want - 50 && at[k] <= want + 250,
                     qPrintable(QStringLiteral("tick %1 at %2 ms").arg(k + 1).arg(at[k])));
        }
    }

    // The schedule's rule on readings of the clock, for a 1 s timer whose
    // tick was due at 10 s: when its successor is due. A late handler is
    // caught up once; a stall of several intervals (a handler held up, a
    // machine asleep) brings no burst of ticks: the next comes one interval
    // after the stall, and the ticks go on from there.
    void timerScheduleRule_data() {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("next");
        QTest::newRow("handler took no time") << qint64(10000) << qint64(11000);
        QTest::newRow("slow handler, 300 ms") << qint64(10300) << qint64(11000);
        QTest::newRow("handler longer than the interval: due at once") << qint64(11500) << qint64(11000);
        QTest::newRow("two intervals late: caught up once") << qint64(12000) << qint64(11000);
        QTest::newRow("stall of 2.5 s: afresh") << qint64(12500) << qint64(13500);
        QTest::newRow("asleep for an hour: afresh") << qint64(3610000) << qint64(3611000);
    }
    void timerScheduleRule() {
        QFETCH(qint64, now);
        QFETCH(qint64, next);
        QCOMPARE(Timer::nextDue(10000, now, 1000), next);
    }

    // --- browser ---
    // A wall screen navigates every few seconds for days: the record of
    // where the browser was sent keeps the latest addresses, in order, and
    // does not grow with the run.
    void browserHistoryStaysBounded() {
        env->engine(false);
        WebBrowser b;
        const int n = 5 * WebBrowser::kHistory + 7;
        for (int i = 0; i < n; ++i) b.Navigate(QStringLiteral("http://127.0.0.1:9/p%1").arg(i));
        const QStringList& h = b.navigations();
        QVERIFY(h.size() <= WebBrowser::kHistory);
        QVERIFY(h.size() >= WebBrowser::kHistory / 2);
        for (qsizetype i = 0; i < h.size(); ++i)
            QCOMPARE(h[i], QStringLiteral("http://127.0.0.1:9/p%1").arg(n - h.size() + i));
        QCOMPARE(b.LocationURL(), h.last());
    }

    // The view is composed in software exactly when OpenGL itself would run
    // on the processor (or there is none).
    void softwareRasterizers_data() {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("no OpenGL") << QString() << true;
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("classic swrast") << "Software Rasterizer" << true;
        QTest::newRow("SwiftShader") << "Google SwiftShader" << true;
        QTest::newRow("zink on lavapipe") << "zink (Lavapipe (LLVM 15.0.6, 256 bits))" << true;
        QTest::newRow("WSL") << "D3D12 (Microsoft Basic Render Driver)" << true;
        QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("AMD") << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)" << false;
        QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1650/PCIe/SSE2" << false;
        QTest::newRow("virgl") << "virgl (Mesa)" << false;
        QTest::newRow("VMware") << "SVGA3D; build: RELEASE;  LLVM;" << false;
    }
    void softwareRasterizers() {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(rendering::isSoftwareRasterizer(renderer), software);
    }

    // An engine feature switched off keeps the flags given, and the one list
    // of features off the engine takes.
    void featureOff_data() {
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("none") << QByteArray() << QByteArray("--disable-features=PaintHolding");
        QTest::newRow("others") << QByteArray(" --disable-gpu  --no-first-run ")
                                << QByteArray("--disable-gpu --no-first-run --disable-features=PaintHolding");
        QTest::newRow("a list already") << QByteArray("--disable-features=A,B --disable-gpu")
                                        << QByteArray("--disable-features=A,B,PaintHolding --disable-gpu");
        QTest::newRow("two lists: the last counts")
            << QByteArray("--disable-features=A --disable-features=B")
            << QByteArray("--disable-features=A --disable-features=B,PaintHolding");
        QTest::newRow("off already") << QByteArray("--disable-features=PaintHolding")
                                     << QByteArray("--disable-features=PaintHolding");
        QTest::newRow("an empty list")
            << QByteArray("--disable-features=") << QByteArray("--disable-features=PaintHolding");
    }
    void featureOff() {
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, expected);
        QCOMPARE(rendering::withFeatureOff(flags, "PaintHolding"), expected);
    }

    // The probe reads the renderer through the application's shared context:
    // the same answer as a context of its own, and nothing left current for
    // the browser to trip over.
    void glProbeAnswersAsAContextOfItsOwn() {
        QOpenGLContext own;
        if (!own.create()) QSKIP("no OpenGL on this display");
        QOffscreenSurface surface;
        surface.setFormat(own.format());
        surface.create();
        QVERIFY(own.makeCurrent(&surface));
        const QString expected =
            QString::fromLatin1(reinterpret_cast<const char*>(own.functions()->glGetString(GL_RENDERER)));
        own.doneCurrent();
        QVERIFY(!expected.isEmpty());
        QVERIFY(QOpenGLContext::globalShareContext());
        QCOMPARE(rendering::probeGlRenderer(), expected);
        QCOMPARE(QOpenGLContext::currentContext(), nullptr);
    }

    // --- error styles ---
    void stepGuardSkipsFailures() {
        static const QLoggingCategory quiet("zentrova.test.quiet", QtCriticalMsg);
        int after = 0;
        QVERIFY(!guard::step(quiet, "Tick", "read", [] { throw DbError("MoveNext", "past the end"); }));
        QVERIFY(!guard::step(quiet, "Tick", "beep", [] { throw std::runtime_error("x"); }));
        QVERIFY(guard::step(quiet, "Tick", "count", [&] { ++after; }));
        QCOMPARE(after, 1);
    }

    // A step that keeps failing leaves one warning for each cause, under the
    // handler's category, and one more with the count when it works again.
    // A letter: a failure with that cause; ".": a success.
    void stepLogsOncePerCause_data() {
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QStringList>("logged");
        auto skipped = [](char cause) {
            return QStringLiteral("Tick: advance skipped: MoveNext: cause %1").arg(cause);
        };
        const QString a = skipped('A');
        const QString b = skipped('B');
        auto again = [](int n) {
            return QStringLiteral("Tick: advance works again after %1 %2")
                .arg(n)
                .arg(n == 1 ? "failure" : "failures");
        };
        QTest::newRow("never fails") << "...." << QStringList{};
        QTest::newRow("fails once") << ".A.." << QStringList{a, again(1)};
        QTest::newRow("fails every second, then works") << "AAAAAAAAAA." << QStringList{a, again(10)};
        QTest::newRow("still failing") << "AAAA" << QStringList{a};
        QTest::newRow("two causes") << "AABABBA." << QStringList{a, b, again(7)};
        QTest::newRow("fails again after working") << "AA.A." << QStringList{a, again(2), a, again(1)};
        QTest::newRow("a new cause every time")
            << "ABCDEFGH." << QStringList{a, b, skipped('C'), skipped('D'), again(8)};
    }
    void stepLogsOncePerCause() {
        QFETCH(QString, runs);
        static QStringList seen;
        seen.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& c, const QString& message) {
                if (type == QtWarningMsg && QByteArray(c.category) == "zentrova.test") seen << message;
            });
        const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });
        static const QLoggingCategory category("zentrova.test", QtWarningMsg);
        int done = 0;
        for (const QChar run : runs) {
            const bool ok = guard::step(category, "Tick", "advance", [&] {
                if (run != '.') throw DbError("MoveNext", QStringLiteral("cause %1").arg(run));
                ++done;
            });
            QCOMPARE(ok, run == '.');
        }
        QCOMPARE(done, int(runs.count('.')));
        QTEST(seen, "logged");
        guard::step(category, "Tick", "advance", [] {});  // no streak left for the next row
    }

    // Each step keeps its own count; an ending is never counted as a failure.
    void stepsAreCountedApart() {
        static QStringList seen;
        seen.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& c, const QString& message) {
                if (type == QtWarningMsg && QByteArray(c.category) == "zentrova.test") seen << message;
            });
        const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });
        static const QLoggingCategory category("zentrova.test", QtWarningMsg);
        const guard::Steps step(category, "Tick");
        for (int i = 0; i < 3; ++i) {
            step("beep", [] { throw std::runtime_error("no sound"); });
            step("advance", [] {});
        }
        step("beep", [] {});
        QCOMPARE(seen,
                 QStringList({"Tick: beep skipped: no sound", "Tick: beep works again after 3 failures"}));
        QVERIFY_THROWS_EXCEPTION(guard::Ended, step("end", [] { throw guard::Ended{2}; }));
        QCOMPARE(seen.size(), 2);
    }

    void unguardedReportsAndEnds() {
        env->endThrows(true).answerAll(msgbox::OK);
        msgbox::shown().clear();
        int status = 0;
        try {
            guard::unguarded("Start", [] { throw DbError("Conversion", "Overflow"); });
        } catch (const guard::Ended& e) {
            status = e.status;
        }
        QCOMPARE(status, 1);
        QCOMPARE(msgbox::shown().size(), 1);
        QVERIFY(msgbox::shown()[0].prompt.contains("Start"));
        QVERIFY(msgbox::shown()[0].prompt.contains("Overflow"));
        QCOMPARE(msgbox::shown()[0].title, QString("Error！"));
    }
};

QTEST_MAIN(TestUi)
#include "test_ui.moc"
