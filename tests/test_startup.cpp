// The start-up of the program: the connection holder, the main window's load
// and what it leaves behind, and the ways start-up fails.
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include "app/form1.h"
#include "app/form5.h"
#include "app/startup.h"
#include "store/connection.h"
#include "store/progfolder.h"
#include "store/recordset.h"
#include "store/runsettings.h"
#include "store/values.h"
#include "tests/fixture.h"
#include "tests/testenv.h"
#include "ui/datagrid.h"
#include "ui/guard.h"
#include "ui/moviebutton.h"
#include "ui/msgbox.h"
#include "ui/systray.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

namespace {

// Runs start-up in this process against a list prepared by Fixture, then reads what it left
// behind. A test takes settings from here, starts the main window through fx.loadMain() or
// startup::run(), and checks the form's labels, timers, grid and browser. When start-up fails,
// guard::Ended carries the exit status out to the test, and msgbox::shown() holds the message. The
// command line is tested on the built program as a child process instead. The switches in env are
// renewed around every data row, while Form5::instance() is shared with the program code, so its
// connection state matters to the order of steps.
database::Defaults settingsOf(int mode, QStringList pages = {"https://a.example/", "https://b.example/"}) {
    database::Defaults d;
    d.mode = mode;
    d.cycles = 3;
    d.switching = 5;
    d.pages = std::move(pages);
    return d;
}

// Changes the test database behind the program's back, through a connection
// of its own.
void alter(const Fixture& fx, const QString& sql) {
    // A connection local to this function keeps Form5's own connection out of it. The text may
    // hold several statements separated by semicolons, as the rows that drop and rebuild a table
    // need.
    Connection c;
    c.Open(testConnectionString(fx.dbPath()));
    c.execute(sql);
}

}  // namespace

// Functions ending in _data fill the table for the test of the same name, which then runs once for
// each row. A row's expected values are part of the table, so a new case is usually a new row and
// no new code.
class TestStartup : public QObject {
    Q_OBJECT
    std::optional<TestEnvironment> env;  // each test's switches, put back after it

private slots:
    // emplace() destroys an environment still held before it builds the next, so no switch carries
    // over. A tray is present by default; a test that needs it absent says so itself, before it
    // starts the program.
    void init() {
        env.emplace();
        env->tray(true);
    }
    // QtTest calls this after a failed check as well, so the switches are put back even when a
    // test returned early.
    void cleanup() { env.reset(); }

    // Of these three values only 0 gives automatic mode and a minimised window. The row with 2
    // holds down that a mode beyond 0 and 1 is shown as manual and not refused.
    void loadInBothModes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("modeText");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("automatic") << 0 << "Automatic" << true;
        QTest::newRow("manual") << 1 << "manual" << false;
        QTest::newRow("mode 2 is manual") << 2 << "manual" << false;
    }
    // The expected figures come from settingsOf(): cycles 3 must reach both Label8 and clickcount,
    // switching 5 both Label9 and interval, and the two default addresses the count in Label2.
    // What the user reads and what the rotation works with are checked separately.
    void loadInBothModes() {
        QFETCH(int, mode);
        QFETCH(QString, modeText);
        QFETCH(bool, minimised);
        Fixture fx(settingsOf(mode));
        auto f = fx.loadMain();
        QCOMPARE(f->Label11->text(), modeText);
        // The mask picks out the minimised bit, so other window state flags do not disturb the
        // comparison.
        QCOMPARE(bool(f->windowState() & Qt::WindowMinimized), minimised);
        QCOMPARE(f->Label5->text(), QString("00:00:10"));
        QCOMPARE(f->Label8->text(), QString("3"));
        QCOMPARE(f->Label9->text(), QString("5"));
        QCOMPARE(f->Label2->text(), QString("There are 2 web pages currently."));
        // The browser shows the start page, not a page of the list.
        const QString start = RunSettings::startPage();
        // The expected address comes from the program's own function, so it is first tied to a
        // known ending. Without this, a wrong start page would agree with itself in the
        // comparisons below.
        QVERIFY(start.endsWith("/pic/welcome.html"));
        // The whole list of navigations is compared, so a second navigation during the load fails
        // as well as a wrong first one.
        QCOMPARE(f->WebBrowser1->navigations(), QStringList({start}));
        QCOMPARE(f->Label1->text(), start);
        QCOMPARE(f->pageurl, start);
        // Rotation state.
        const QList<qint64> ids = fx.ids();
        // The rotation keeps ids as text, hence the conversion. The ids are read from the database
        // and not assumed to be 1 and 2.
        QCOMPARE(f->pages.firstid, QString::number(ids.first()));
        QCOMPARE(f->pages.lastid, QString::number(ids.last()));
        QCOMPARE(f->tmid, f->pages.firstid);
        QCOMPARE(int(f->clickcount), 3);
        QCOMPARE(int(f->interval), 5);
        QCOMPARE(int(f->stopcount), 0);
        // Timers: the automatic-start countdown armed, the rotation idle.
        QVERIFY(f->Timer2->isTicking());
        // With the label at 00:00:10, this checks the countdown before its first step.
        QCOMPARE(f->Timer2->Interval(), 1000);
        QVERIFY(!f->Timer1->isTicking());
        // The grid shows only the address column.
        QCOMPARE(f->DataGrid1->columnWidthTwips(0), 0);
        QCOMPARE(f->DataGrid1->columnWidth(1), 327);
        QCOMPARE(f->DataGrid1->columnWidthTwips(2), 0);
        // One row for each of the two default pages, and the record set behind the grid stands on
        // its first record, positions being counted from 0.
        QCOMPARE(f->DataGrid1->model()->rowCount(), 2);
        QCOMPARE(f->pages.RS1().position(), 0);
        QVERIFY(f->Text1->isEnabled());
        QVERIFY(f->cSysTray1->InTray());
        // The browser's size (its silence is seen through a page in the
        // real-program suite).
        QCOMPARE(f->WebBrowser1->size(), QSize(747, 539));
        // The movies are set from the program folder, in order.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(f->movieButtons()[i]->movie(), fx.folder() + QStringLiteral("/pic/%1.swf").arg(i));
    }

    // Both rows start in automatic mode; only the presence of a tray differs.
    void automaticModeHidesIntoTheTray_data() {
        QTest::addColumn<bool>("trayAvailable");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    // The window may disappear only when there is a tray to bring it back from. The start goes
    // through startup::run(), whose returned form the test owns and deletes at its end.
    void automaticModeHidesIntoTheTray() {
        QFETCH(bool, trayAvailable);
        // This replaces the tray set in init() and has to come before startup::run(), which acts
        // on it.
        env->tray(trayAvailable);
        Fixture fx(settingsOf(0));
        std::unique_ptr<Form1> f(startup::run());
        // Without a tray the window stays reachable on the task bar.
        QTRY_COMPARE(f->isVisible(), !trayAvailable);
        // The window is minimised in both cases; the tray decides only whether it is also hidden.
        QVERIFY(f->windowState() & Qt::WindowMinimized);
    }

    // The wall-screen settings of zentrova.ini: what each value gives, and
    // that a value out of range or mistyped gives the default.
    void iniSettings_data() {
        // The expected column is a QVariant so that one table can hold whole numbers, switches and
        // the zoom factor.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");  // empty: not set
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("Preload not set") << "Preload"
                                         << "" << QVariant(3);
        QTest::newRow("Preload 0: in place") << "Preload"
                                             << "0" << QVariant(0);
        QTest::newRow("Preload 7") << "Preload"
                                   << "7" << QVariant(7);
        // Zero is a real setting for Preload, so the lower bound lies between this row and the 0
        // row above: -2 falls back to 3, while 0 stays 0.
        QTest::newRow("Preload negative") << "Preload"
                                          << "-2" << QVariant(3);
        QTest::newRow("Preload not a number") << "Preload"
                                              << "soon" << QVariant(3);
        QTest::newRow("PreloadWhile not set") << "PreloadWhile"
                                              << "" << QVariant(false);
        // The leading blank and the capital are deliberate: neither may keep the word from being
        // recognised.
        QTest::newRow("PreloadWhile still") << "PreloadWhile"
                                            << " Still" << QVariant(true);
        QTest::newRow("PreloadWhile mistyped") << "PreloadWhile"
                                               << "stil" << QVariant(false);
        QTest::newRow("FreshViewEvery not set") << "FreshViewEvery"
                                                << "" << QVariant(4);
        QTest::newRow("FreshViewEvery 0: all in place") << "FreshViewEvery"
                                                        << "0" << QVariant(0);
        QTest::newRow("FreshViewEvery 1") << "FreshViewEvery"
                                          << "1" << QVariant(1);
        // As with Preload, 0 is accepted and the first value below it gives the default, here 4.
        QTest::newRow("FreshViewEvery negative") << "FreshViewEvery"
                                                 << "-1" << QVariant(4);
        QTest::newRow("LoadTimeout not set") << "LoadTimeout"
                                             << "" << QVariant(30);
        QTest::newRow("LoadTimeout 10") << "LoadTimeout"
                                        << "10" << QVariant(10);
        // Unlike Preload and FreshViewEvery, zero is out of range here and gives the default of
        // 30.
        QTest::newRow("LoadTimeout 0") << "LoadTimeout"
                                       << "0" << QVariant(30);
        QTest::newRow("Zoom not set") << "Zoom"
                                      << "" << QVariant(1.0);
        QTest::newRow("Zoom 1.5") << "Zoom"
                                  << "1.5" << QVariant(1.5);
        // A factor that is too large is not cut down to the nearest allowed one: 50 gives 1.0.
        QTest::newRow("Zoom 50") << "Zoom"
                                 << "50" << QVariant(1.0);
        QTest::newRow("KeepLogins not set") << "KeepLogins"
                                            << "" << QVariant(false);
        QTest::newRow("KeepLogins true") << "KeepLogins"
                                         << "true" << QVariant(true);
        QTest::newRow("KeepLogins maybe") << "KeepLogins"
                                          << "maybe" << QVariant(false);
        // The mixed capitals show that the value is compared without regard to case.
        QTest::newRow("Presentation fullscreen") << "Presentation"
                                                 << "FullScreen" << QVariant(true);
        QTest::newRow("Presentation window") << "Presentation"
                                             << "window" << QVariant(false);
        // This switch is on unless it is turned off, the other way round from KeepLogins and
        // PreloadWhile.
        QTest::newRow("Overlay not set") << "Overlay"
                                         << "" << QVariant(true);
        QTest::newRow("Overlay off") << "Overlay"
                                     << "off" << QVariant(false);
    }
    // Each row writes at most one key into a fresh program folder and asks the one RunSettings
    // function that reads it.
    void iniSettings() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QVariant, expected);
        Fixture fx;
        // The temporary QSettings is destroyed at the end of the statement, which writes the file
        // before RunSettings reads it. An empty value leaves the key out altogether.
        if (!value.isEmpty())
            QSettings(fx.folder() + "/zentrova.ini", QSettings::IniFormat).setValue(key, value);
        // It stays an invalid QVariant when no branch below matches, so a row with a new key fails
        // until a line for that key is added.
        QVariant got;
        if (key == "Preload") got = RunSettings::preloadSeconds();
        if (key == "PreloadWhile") got = RunSettings::preloadStill();
        if (key == "FreshViewEvery") got = RunSettings::freshViewEvery();
        if (key == "LoadTimeout") got = RunSettings::loadTimeoutSeconds();
        if (key == "Zoom") got = RunSettings::zoom();
        if (key == "KeepLogins") got = RunSettings::keepLogins();
        if (key == "Presentation") got = RunSettings::fullscreen();
        if (key == "Overlay") got = RunSettings::overlay();
        QCOMPARE(got, expected);
    }

    // The command line as a user meets it: help and version answer and end,
    // without a display; a mistyped option is named and ends with status 2.
    void commandLine_data() {
        // The expected text is a fragment, so the rest of the help or error wording can change
        // without touching the table.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");  // in its output (standard output, or error for status 2)
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--fullscreen";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: zentrova";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "zentrova " ZENTROVA_VERSION;
        QTest::newRow("unknown option") << QStringList{"--fulscreen"} << 2 << "fulscreen";
        // An address on the command line is refused like a mistyped option; pages come from the
        // list, not from arguments.
        QTest::newRow("an argument") << QStringList{"http://example.org/"} << 2 << "unexpected argument";
    }
    // This needs a real process, because the exit status and the choice between the two output
    // channels are what is being tested.
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, says);
        QProcess p;
        // The variables are taken out of a copy, so only the child runs without a display.
        // QT_QPA_PLATFORM goes too, since a platform set for the suite could otherwise stand in
        // for the missing display.
        QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
        noDisplay.remove("DISPLAY");
        noDisplay.remove("WAYLAND_DISPLAY");
        noDisplay.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(noDisplay);
        p.start(QStringLiteral(ZENTROVA_PROGRAM), arguments);
        // A program that goes on running instead of answering fails here after ten seconds.
        QVERIFY(p.waitForFinished(10000));
        // An exit code means something only after a normal exit, so a crash has to be ruled out
        // first.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        const QString out =
            QString::fromLocal8Bit(status == 0 ? p.readAllStandardOutput() : p.readAllStandardError());
        QVERIFY2(out.contains(says), qPrintable(out));
    }

    // With a single page the first and last ids coincide and the rotation starts on that same id.
    // The sentence keeps its plural form for one page.
    void onePage() {
        Fixture fx(settingsOf(1, {"https://only.example/"}));
        auto f = fx.loadMain();
        QCOMPARE(f->pages.firstid, f->pages.lastid);
        QCOMPARE(f->tmid, f->pages.firstid);
        QCOMPARE(f->Label2->text(), QString("There are 1 web pages currently."));
    }

    // StartPage in the INI file: an address as it is; anything else a file,
    // absolute or relative to the program folder.
    void startPageFromTheIniFile_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("page");  // %1 is the program folder
        QTest::newRow("address") << "http://127.0.0.1:9/start"
                                 << "http://127.0.0.1:9/start";
        QTest::newRow("relative path") << "pic/welcome.html"
                                       << "file://%1/pic/welcome.html";
        // The dots are resolved in the address as well: ./pic/../pic/own.html under the program
        // folder becomes pic/own.html there.
        QTest::newRow("relative path with dots") << "./pic/../pic/own.html"
                                                 << "file://%1/pic/own.html";
        QTest::newRow("absolute path") << "/srv/wall/index.html"
                                       << "file:///srv/wall/index.html";
        QTest::newRow("file address") << "file:///srv/wall/index.html"
                                      << "file:///srv/wall/index.html";
        // The test writes this empty value into the file, so the row stands for a key that is
        // present but blank, and it must give the default page.
        QTest::newRow("not set") << ""
                                 << "file://%1/pic/welcome.html";
    }
    void startPageFromTheIniFile() {
        QFETCH(QString, setting);
        QFETCH(QString, page);
        Fixture fx;
        {
            // The inner block ends the life of the QSettings object, which writes the file before
            // loadMain() reads it.
            QSettings ini(fx.folder() + "/zentrova.ini", QSettings::IniFormat);
            ini.setValue("StartPage", setting);
        }
        // arg() warns when its string has no place marker, so it is called only for rows that name
        // the program folder.
        const QString expected = page.contains("%1") ? page.arg(fx.folder()) : page;
        auto f = fx.loadMain();
        QCOMPARE(f->WebBrowser1->navigations(), QStringList({expected}));
        QCOMPARE(f->Label1->text(), expected);
    }

    // The list file is opened beside the building of the main window: a file
    // that does not open still ends the program with the one message, before
    // any window is on screen, and the connection stays closed.
    void fileThatDoesNotOpen_data() {
        // The three kinds fail for different reasons, in content, key and length, yet must look
        // the same to the user.
        QTest::addColumn<QString>("kind");
        QTest::newRow("damaged") << "damaged";
        QTest::newRow("another password") << "another password";
        QTest::newRow("empty") << "empty";
    }
    void fileThatDoesNotOpen() {
        QFETCH(QString, kind);
        // The false leaves Form5's connection closed, so the opening under test is the one done by
        // startup::run().
        Fixture fx(settingsOf(1), false);
        // database::create() refuses to write over an existing file, so the old one has to go
        // first.
        QFile::remove(fx.dbPath());
        if (kind == "another password") {
            database::create(fx.dbPath(), QStringLiteral("not the program's"), settingsOf(1));
        } else {
            QFile f(fx.dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // For the empty kind, opening the file for writing is enough: it leaves a file of
            // length zero.
            if (kind == "damaged") f.write(QByteArray(4096, 'x'));
        }
        // Taken after the file has been prepared and before the program touches it, for the byte
        // by byte comparison at the end. The lambda closes the file again before start-up.
        const QByteArray before = [&] {
            QFile f(fx.dbPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // If run() returns normally the status stays 0 and the check for 1 below fails, so a start
        // that succeeds is caught too.
        int status = 0;
        try {
            std::unique_ptr<Form1> f(startup::run());
        } catch (const guard::Ended& e) {
            status = e.status;
        }
        QCOMPARE(status, 1);
        QCOMPARE(msgbox::shown().size(), 1);
        QCOMPARE(msgbox::shown()[0].prompt, QString("The database connect failed！"));
        QCOMPARE(msgbox::shown()[0].title, QString("Error！"));
        // The holder outlives the failed start, so it must be left closed, with State() 0.
        QCOMPARE(Form5::instance().adocnaccess.State(), 0);
        for (const QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        QFile f(fx.dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // A database that opens but cannot serve the main window: the message says
    // what is wrong, the program ends with a non-zero status, the file stays.
    void loadFailures_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("named");
        // Each row pairs a change to the database with a word the message must contain, so that
        // the user learns which table, column or value is at fault.
        QTest::newRow("empty list") << "delete from biao1"
                                    << "empty";
        QTest::newRow("no page table") << "drop table biao1"
                                       << "biao1";
        QTest::newRow("no settings table") << "drop table biao3"
                                           << "biao3";
        QTest::newRow("no address column")
            << "drop table biao1; create table biao1 (id integer primary key, url text)"
            << "db1";
        QTest::newRow("no mode column")
            << "drop table biao3; create table biao3 (mode, zd2, zd3); insert into biao3 values (1, 3, 5)"
            << "zd1";
        QTest::newRow("no settings record") << "delete from biao3"
                                            << "biao3";
        // This value and the one in the next row lie outside the signed 16-bit range of -32768 to
        // 32767, one above and one below. The message must give both the column and the value
        // found.
        QTest::newRow("cycle number too large") << "update biao3 set zd2=70000"
                                                << "zd2 = 70000";
        QTest::newRow("switching time too small") << "update biao3 set zd3=-40000"
                                                  << "zd3 = -40000";
    }
    void loadFailures() {
        QFETCH(QString, sql);
        QFETCH(QString, named);
        Fixture fx(settingsOf(1), false);
        // The change is made before the program's own connection opens, so start-up meets the
        // database already altered.
        alter(fx, sql);
        // The pages can be compared only where the statement leaves biao1 alone. For the other
        // rows the list stays empty, which switches off the comparison at the end.
        const QStringList pagesBefore = sql.contains("biao1") ? QStringList() : fx.pages();
        // Opened outside the try block on purpose: an Ended thrown here would fail the test
        // instead of passing for the load failure that is wanted.
        Form5::instance().OpenAccess();
        int status = 0;
        try {
            std::unique_ptr<Form1> f(startup::run());
        } catch (const guard::Ended& e) {
            status = e.status;
        }
        QCOMPARE(status, 1);
        QCOMPARE(msgbox::shown().size(), 1);
        QVERIFY2(msgbox::shown()[0].prompt.contains(named), qPrintable(msgbox::shown()[0].prompt));
        QCOMPARE(msgbox::shown()[0].title, QString("Error！"));
        if (!pagesBefore.isEmpty()) QCOMPARE(fx.pages(), pagesBefore);
    }
};

// This main builds a QApplication, which the forms need before any widget can exist.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
