// The real program as a person drives it on a display without a window
// manager (a wall screen started from xinit): one real click on each button,
// as the first thing in a freshly shown window; a failed write clicked twice;
// and start-up failures, which must leave the report as the only window and
// end the program once it is answered.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "tests/fixture.h"
#include "tests/loopserver.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

bool isPage(const QByteArray& path) {
    return path.startsWith("/page") || path == "/start";
}
bool isListPage(const QByteArray& path) {
    return path.startsWith("/page");
}

// The centre of a control placed at left, top, width, height in twips.
QPoint centre(int left, int top, int width, int height) {
    return QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}

// Main window buttons.
const QPoint kStart = centre(7920, 1020, 750, 750);
const QPoint kStop = centre(8777, 1020, 750, 750);
const QPoint kAdd = centre(9634, 1020, 750, 750);
const QPoint kModify = centre(10491, 1020, 750, 750);
const QPoint kDelete = centre(11348, 1020, 750, 750);
const QPoint kPrefs = centre(12205, 1020, 750, 750);
const QPoint kHelp = centre(13062, 1020, 750, 750);
const QPoint kExit = centre(13920, 1020, 750, 750);
// A row of the page list, below the grid's heading.
const QPoint kGridRow(100, 40);

// Each dialog: the button that opens it, its first box, submit and cancel.
struct Dialog {
    QString title;
    QPoint opener, text1, submit, cancel;
};
const Dialog kDialogs[] = {
    {"Add", kAdd, centre(840, 120, 11000, 375), centre(3960, 10080, 1515, 330),
     centre(7320, 10080, 1515, 330)},
    {"Modify", kModify, centre(720, 720, 10995, 375), centre(4080, 2040, 1515, 330),
     centre(6360, 2040, 1515, 330)},
    {"Preferences", kPrefs, centre(2400, 2592, 1335, 270), centre(600, 3840, 1515, 330),
     centre(2760, 3840, 1515, 330)},
};
const Dialog& dialog(const QString& title) {
    for (const Dialog& d : kDialogs)
        if (d.title == title) return d;
    qFatal("no dialog %s", qPrintable(title));
}

// The sqlcipher shell on the program's file: what is really stored.
QString shell(const QString& db, const QString& script) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable("sqlcipher"), {db});
    if (!p.waitForStarted(5000)) return QStringLiteral("(no sqlcipher shell)");
    QString key = testPassword();
    key.replace("'", "''");
    // Format 3, which SQLCipher 4's shell reads when told.
    p.write(("PRAGMA key = '" + key + "';\nPRAGMA cipher_compatibility = 3;\n" + script +
             (script.endsWith(';') ? "\n" : ";\n"))
                .toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(10000);
    // The key pragma answers "ok" on its first line.
    QStringList lines = QString::fromUtf8(p.readAll()).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first() == QLatin1String("ok")) lines.removeFirst();
    return lines.join('\n');
}

// A window of any process with this title, or none.
std::optional<xdisplay::Window> anyWindow(const QString& title, int timeoutMs) {
    for (QDeadlineTimer until(timeoutMs);; QTest::qWait(100)) {
        for (const auto& w : xdisplay::topLevels())
            if (w.title == title) return w;
        if (until.hasExpired()) return std::nullopt;
    }
}

// Answers a message box as a person does: a click into it, which makes it
// the window that takes the keys, and then the key.
void answer(const xdisplay::Window& box, const QString& key) {
    QTest::qWait(300);  // drawn and taking input
    xdisplay::click(box, QPoint(10, 10));
    xdisplay::key(key);
}

QStringList titles(const QList<xdisplay::Window>& windows) {
    QStringList out;
    for (const auto& w : windows)
        if (!w.overrideRedirect) out << w.title;
    return out;
}

// The real program on its own folder and pages, with its main window up.
struct Program {
    LoopServer server;
    std::unique_ptr<ProgramRun> run;
    xdisplay::Window main;

    bool start(int mode, int switching = 1) {
        database::Defaults d;
        d.mode = mode;
        d.cycles = 10;
        d.switching = switching;
        d.pages = {server.url("/page1"), server.url("/page2"), server.url("/page3")};
        run = std::make_unique<ProgramRun>(d, server.url("/start"));
        if (!run->start()) return false;
        const auto w = xdisplay::waitForWindow(pid(), "Zentrova");
        if (!w) return false;
        main = *w;
        // Drawn and taking input: the start page has been asked for.
        for (QDeadlineTimer until(30000); server.hits(isPage).isEmpty(); QTest::qWait(100))
            if (until.hasExpired()) return false;
        QTest::qWait(500);
        return true;
    }
    qint64 pid() const { return run->process.processId(); }
    QString db() const { return run->folder() + "/pic/fre.dll"; }
    std::optional<xdisplay::Window> window(const QString& title, int timeoutMs = 10000) const {
        return xdisplay::waitForWindow(pid(), title, timeoutMs);
    }
    // Opens a dialog with a real click and then makes the main window the
    // active one again with a click on its bare picture, so that the dialog's
    // own buttons are clicked in a window that is not active.
    std::optional<xdisplay::Window> openDialog(const Dialog& d) {
        xdisplay::click(main, d.opener);
        const auto w = window(d.title);
        if (!w) return w;
        for (const QPoint bare : {QPoint(960, 750), QPoint(272, 16)}) {
            if (!w->geometry.contains(main.geometry.topLeft() + bare)) {
                xdisplay::click(main, bare);
                break;
            }
        }
        return w;
    }
};

}  // namespace

class TestClicksBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_DISPLAY();
        QVERIFY2(!QStandardPaths::findExecutable("sqlcipher").isEmpty(), "the sqlcipher shell is needed");
    }

    // One real click on each button, the first one its window gets, and what
    // a person sees come of it.
    void oneClickEach_data() {
        QTest::addColumn<QString>("in");      // "" main window, or the dialog opened first
        QTest::addColumn<QPoint>("at");       // in that window
        QTest::addColumn<QString>("typed");   // into the dialog's first box before
        QTest::addColumn<QString>("effect");  // window: a window of the program with this title
        QTest::addColumn<QString>("detail");  // (a box, a dialog), gone, page, paused, runs, help, ends
        QTest::addColumn<int>("button");      // 1 left, 3 right
        auto row = [](const char* name, const QString& in, QPoint at, const QString& typed,
                      const QString& effect, const QString& detail = {}, int button = 1) {
            QTest::newRow(name) << in << at << typed << effect << detail << button;
        };
        row("Start", "", kStart, "", "page");
        row("Stop", "", kStop, "", "paused");
        row("grid, left button", "", kGridRow, "", "paused");
        row("grid, right button", "", kGridRow, "", "runs", "", 3);
        row("Add", "", kAdd, "", "window", "Add");
        row("Modify", "", kModify, "", "window", "Modify");
        row("Delete", "", kDelete, "", "window", "Note！");
        row("Preferences", "", kPrefs, "", "window", "Preferences");
        row("Help", "", kHelp, "", "help");
        row("Exit", "", kExit, "", "ends");
        row("Add submit", "Add", dialog("Add").submit, "", "window", "Error！");
        row("Add cancel", "Add", dialog("Add").cancel, "", "gone", "Add");
        row("Modify submit", "Modify", dialog("Modify").submit, "", "window", "Note！");
        row("Modify cancel", "Modify", dialog("Modify").cancel, "", "gone", "Modify");
        row("Preferences submit", "Preferences", dialog("Preferences").submit, "7", "window", "Note！");
        row("Preferences cancel", "Preferences", dialog("Preferences").cancel, "", "gone", "Preferences");
    }
    void oneClickEach() {
        QFETCH(QString, in);
        QFETCH(QPoint, at);
        QFETCH(QString, typed);
        QFETCH(QString, effect);
        QFETCH(QString, detail);
        QFETCH(int, button);
        Program prog;
        // A pause is seen on a run that goes: automatic mode starts one by
        // itself.
        const bool automatic = effect == "paused" || effect == "runs";
        QVERIFY(prog.start(automatic ? 0 : 1));
        xdisplay::Window target = prog.main;
        if (!in.isEmpty()) {
            const auto w = prog.openDialog(dialog(in));
            QVERIFY2(w, "the dialog did not open");
            target = *w;
            if (!typed.isEmpty()) {
                xdisplay::click(target, dialog(in).text1);
                xdisplay::type(typed);
                // Back to the main window: the click below lands on a window
                // that is not active.
                xdisplay::click(prog.main, QPoint(960, 750));
            }
        }
        if (automatic) QTRY_VERIFY_WITH_TIMEOUT(!prog.server.hits(isListPage).isEmpty(), 30000);
        const int pagesBefore = prog.server.hits(isListPage).size();
        const QStringList before = titles(xdisplay::windowsOf(prog.pid()));

        xdisplay::click(target, at, button);

        if (effect == "window") {
            QVERIFY2(prog.window(detail), qPrintable(detail + " did not open; windows: " +
                                                     titles(xdisplay::windowsOf(prog.pid())).join(", ")));
            QCOMPARE(titles(xdisplay::windowsOf(prog.pid())).count(detail), before.count(detail) + 1);
        } else if (effect == "gone") {
            QVERIFY(xdisplay::waitForNoWindow(prog.pid(), detail));
        } else if (effect == "page") {
            // Started with a switching time of 1 s: the next page comes.
            QTRY_VERIFY_WITH_TIMEOUT(prog.server.hits(isListPage).size() > pagesBefore, 10000);
        } else if (effect == "paused" || effect == "runs") {
            // A click on a row also shows that row's page: counted from
            // after it. Running, the next page comes within 6 s.
            QTest::qWait(1500);
            const int settled = prog.server.hits(isListPage).size();
            QTest::qWait(8000);
            if (effect == "paused")
                QCOMPARE(prog.server.hits(isListPage).size(), settled);
            else
                QVERIFY(prog.server.hits(isListPage).size() > settled);
        } else if (effect == "help") {
            const auto help = anyWindow("Zentrova Help", 15000);
            QVERIFY2(help, "the help program shows no window");
            QVERIFY(help->pid != prog.pid());
            if (help->pid > 0) ::kill(static_cast<pid_t>(help->pid), SIGTERM);
        } else if (effect == "ends") {
            QVERIFY(prog.run->process.waitForFinished(10000));
            QCOMPARE(prog.run->process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(prog.run->process.exitCode(), 0);
        }
    }

    // A start page given as a path, relative to the program folder or
    // absolute, is the file there (not a web host named after its first
    // folder): its colour fills the browser.
    void startPageAsAPath_data() {
        QTest::addColumn<bool>("relative");
        QTest::newRow("relative") << true;
        QTest::newRow("absolute") << false;
    }
    void startPageAsAPath() {
        QFETCH(bool, relative);
        const QRgb colour = qRgb(0x1e, 0xc8, 0x50);
        LoopServer server;
        database::Defaults d;
        d.mode = 1;
        d.pages = {server.url("/page1")};
        QTemporaryDir scratch;
        const QString absolute = scratch.filePath("own.html");
        ProgramRun run(d, relative ? QStringLiteral("pic/own.html") : absolute);
        QFile page(relative ? run.folder() + "/pic/own.html" : absolute);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!doctype html><html><body style='margin:0;background:#1ec850'></body></html>");
        page.close();
        QVERIFY(run.start());
        const auto main = xdisplay::waitForWindow(run.process.processId(), "Zentrova");
        QVERIFY(main);
        // The browser is 747 x 539 pixels.
        qsizetype seen = 0;
        for (QDeadlineTimer until(30000); !until.hasExpired() && seen < 747 * 539 * 9 / 10; QTest::qWait(250))
            seen = xdisplay::pixelsOf(xdisplay::grab(main->geometry), colour);
        QVERIFY2(seen >= 747 * 539 * 9 / 10, qPrintable(QString::number(seen)));
        QVERIFY(server.hits(isPage).isEmpty());
    }

    // A write that fails in a dialog is reported, and the dialog stays
    // usable: once the cause is gone, a second real click on submit stores
    // what is in its boxes.
    void failedWriteThenSubmitAgain_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("noteAfter");  // the note a stored submit shows, if any
        QTest::newRow("add") << "Add"
                             << "http://added.test/"
                             << "insert on biao1"
                             << "select db1 from biao1 order by id desc limit 1"
                             << "http://added.test/"
                             << "";
        QTest::newRow("modify") << "Modify"
                                << "http://changed.test/"
                                << "update on biao1"
                                << "select db1 from biao1 order by id limit 1"
                                << "http://changed.test/"
                                << "Note！";
        QTest::newRow("preferences") << "Preferences"
                                     << "12"
                                     << "update on biao3"
                                     << "select zd2 from biao3"
                                     << "12"
                                     << "Note！";
    }
    void failedWriteThenSubmitAgain() {
        QFETCH(QString, in);
        QFETCH(QString, typed);
        QFETCH(QString, table);
        QFETCH(QString, query);
        QFETCH(QString, stored);
        QFETCH(QString, noteAfter);
        Program prog;
        QVERIFY(prog.start(1));
        const Dialog& d = dialog(in);
        const auto w = prog.openDialog(d);
        QVERIFY(w);
        xdisplay::click(*w, d.text1);
        xdisplay::key("ctrl+a");
        xdisplay::type(typed);
        // The file refuses the write, as a full disk would.
        QCOMPARE(shell(prog.db(), "create trigger refuse before " + table +
                                      " begin select raise(abort, 'database or disk is full'); end;"),
                 QString());
        const QString before = shell(prog.db(), query);

        xdisplay::click(*w, d.submit);
        const auto report = prog.window("Error！");
        QVERIFY2(report, "the failure was not reported");
        answer(*report, "Return");
        QVERIFY(xdisplay::waitForNoWindow(prog.pid(), "Error！"));
        QCOMPARE(shell(prog.db(), query), before);

        QCOMPARE(shell(prog.db(), "drop trigger refuse;"), QString());
        xdisplay::click(*w, d.submit);
        if (!noteAfter.isEmpty()) {
            const auto note = prog.window(noteAfter);
            QVERIFY2(note, "the second submit did not act");
            answer(*note, "Return");
        }
        QTRY_COMPARE_WITH_TIMEOUT(shell(prog.db(), query), stored, 10000);
        QVERIFY(!titles(xdisplay::windowsOf(prog.pid())).contains("Error！"));
    }

    // A start-up failure is reported and ends the program: from then on the
    // box is the only window, no timer runs and no page is asked for, and
    // answering it ends the program with status 1.
    void startupFailureEnds_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("key");  // answers the box
        const QList<std::pair<const char*, const char*>> failures = {
            {"switching time 70000", "update biao3 set zd3 = 70000"},
            {"cycle number 70000", "update biao3 set zd2 = 70000"},
            {"switching time text", "update biao3 set zd3 = 'five'"},
            {"cycle number NULL", "update biao3 set zd2 = NULL"},
            {"empty page list", "delete from biao1"},
        };
        for (const auto& [name, sql] : failures) {
            QTest::addRow("%s, automatic", name) << QString(sql) << 0 << "Return";
            QTest::addRow("%s, manual", name) << QString(sql) << 1 << "space";
        }
        QTest::newRow("no settings record") << "delete from biao3" << 1 << "Return";
    }
    void startupFailureEnds() {
        QFETCH(QString, sql);
        QFETCH(int, mode);
        QFETCH(QString, key);
        LoopServer server;
        database::Defaults d;
        d.mode = mode;
        d.cycles = 1;
        d.switching = 1;
        d.pages = {server.url("/page1"), server.url("/page2")};
        ProgramRun run(d, server.url("/start"));
        QCOMPARE(shell(run.folder() + "/pic/fre.dll", sql + ";"), QString());
        QVERIFY(run.start());
        const qint64 pid = run.process.processId();
        const auto box = xdisplay::waitForWindow(pid, "Error！", 30000);
        QVERIFY2(box, "no report");
        // Past the ten seconds of the automatic start, and then some.
        for (QDeadlineTimer until(13000); !until.hasExpired(); QTest::qWait(250)) {
            QCOMPARE(titles(xdisplay::windowsOf(pid)), QStringList{"Error！"});
            QCOMPARE(run.process.state(), QProcess::Running);
        }
        QCOMPARE(server.hits(isPage).size(), 0);

        answer(*box, key);
        QVERIFY(run.process.waitForFinished(10000));
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 1);
        QCOMPARE(server.hits(isPage).size(), 0);
    }
};

QTEST_MAIN(TestClicksBrowser)
#include "test_clicks_browser.moc"
