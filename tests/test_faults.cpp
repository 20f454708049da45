// Faults of a program that runs unattended for days: killed in the middle of
// a submit, its database file removed, replaced, read-only or full while it
// runs, and a second copy of the program writing to the same file. It must
// keep running, keep its countdown and never lose what it had stored.
//
// Some cases need a second process: the test binary starts itself again with
// a role (see main at the end).
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <functional>

#include "app/form1.h"
#include "app/form5.h"
#include "editing/form2.h"
#include "editing/form3.h"
#include "prefs/form4.h"
#include "store/connection.h"
#include "store/dberror.h"
#include "store/progfolder.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/values.h"
#include "tests/childrole.h"
#include "tests/fixture.h"
#include "tests/testenv.h"
#include "ui/datagrid.h"
#include "ui/guard.h"
#include "ui/moviebutton.h"
#include "ui/msgbox.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

namespace {

QString boxAddress(int round, int box) {
    return QStringLiteral("http://round%1-box%2.test/").arg(round).arg(box);
}

// Read through a connection of its own, from any file (a kept link of a
// removed file included).
QStringList pagesAt(const QString& path) {
    QStringList out;
    for (const auto& row : readRows(path, "select id, db1 from biao1 order by id"))
        out << values::text(row[1]);
    return out;
}

QStringList settingsAt(const QString& path) {
    QStringList out;
    for (const auto& v : readRows(path, "select zd1, zd2, zd3 from biao3").value(0)) out << values::text(v);
    return out;
}

QMap<qint64, QString> rowsAt(const QString& path) {
    QMap<qint64, QString> out;
    for (const auto& row : readRows(path, "select id, db1 from biao1"))
        out.insert(row[0].toLongLong(), values::text(row[1]));
    return out;
}

QString integrity(const QString& path) {
    QStringList out;
    for (const auto& row : readRows(path, "PRAGMA integrity_check")) out << values::text(row[0]);
    return out.join('\n');
}

using childrole::remainingLines;
using childrole::say;
using childrole::waitForLine;

// The program as a second process would run it: its own connection to the
// page database of `folder`, opened the way start-up opens it.
void openProgramConnection(TestEnvironment& env, const QString& folder) {
    env.engine(false).endThrows(true).answerAll(msgbox::OK).folder(folder);
    Form5::instance().OpenAccess();
}

// ---- Writers on one file ----

// n changes to the page list by one copy of the program: mostly adds, with
// changes and deletions of its own pages among them. One line per operation
// that returned ("add <id> <text>", "mod <id> <text>", "del <id>") or failed
// ("err <message>").
void writeSome(Connection& conn, const QString& tag, int n, const std::function<void(const QString&)>& out) {
    QList<qint64> mine;
    for (int i = 0; i < n; ++i) {
        try {
            Recordset rs;
            if (i % 5 == 4 && !mine.isEmpty()) {
                const qint64 id = mine[i % mine.size()];
                rs.Parameters = {id};
                recordops::open(rs, conn, "select * from biao1 where id=?");
                const QString text = QStringLiteral("%1-%2-changed").arg(tag).arg(i);
                rs.SetField("db1", text);
                rs.Update();
                out(QStringLiteral("mod %1 %2").arg(id).arg(text));
            } else if (i % 7 == 6 && mine.size() > 1) {
                const qint64 id = mine.first();
                rs.Parameters = {id};
                recordops::open(rs, conn, "select * from biao1 where id=?");
                rs.Delete(1);
                mine.removeFirst();
                out(QStringLiteral("del %1").arg(id));
            } else {
                recordops::open(rs, conn, "select * from biao1 where id=-1");
                const QString text = QStringLiteral("%1-%2").arg(tag).arg(i);
                rs.AddNew();
                rs.SetField("db1", text);
                rs.Update();
                const qint64 id = rs.Field("id").toLongLong();
                mine << id;
                out(QStringLiteral("add %1 %2").arg(id).arg(text));
            }
        } catch (const DbError& e) {
            out("err " + e.text());
        }
    }
}

struct Outcome {
    QMap<qint64, QString> expected;  // what the file must hold of this writer
    QStringList errors;
    int done = 0;
};

Outcome replay(const QStringList& lines) {
    Outcome o;
    for (const QString& l : lines) {
        const QStringList w = l.split(' ');
        if (w[0] == "add" || w[0] == "mod") {
            o.expected.insert(w[1].toLongLong(), w[2]);
            ++o.done;
        } else if (w[0] == "del") {
            o.expected.remove(w[1].toLongLong());
            ++o.done;
        } else if (w[0] == "err") {
            o.errors << l;
        }
    }
    return o;
}

// ---- Faults under the running program ----

// Makes the program's file unusable for writing in one of four ways. Returns
// the path through which the file as it was can still be read.
QString applyFault(const QString& fault, const Fixture& fx) {
    Connection& conn = Form5::instance().adocnaccess;
    const QString db = fx.dbPath();
    if (fault == "removed") {
        // A second name keeps the removed file readable for the test.
        const QString kept = fx.folder() + "/kept.dll";
        if (::link(QFile::encodeName(db).constData(), QFile::encodeName(kept).constData()) != 0) return {};
        QFile::remove(db);
        return kept;
    }
    if (fault == "replaced") {
        // A copy put in its place, as a restore from a backup would.
        const QString copy = fx.folder() + "/pic/copy.dll";
        QFile::copy(db, copy);
        if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(db).constData()) != 0) return {};
        return db;
    }
    if (fault == "read-only") {
        conn.Close();
        conn.Open(testConnectionString(db) + ";Mode=Read");
        return db;
    }
    // Full: a full disk refuses every write, a deletion included, as its
    // journal needs room too. Here every write is made to need pages that
    // the file may not grow by.
    conn.execute(
        "create table pad (x blob);"
        "create trigger pad_add after insert on biao1 begin insert into pad values (randomblob(20000)); end;"
        "create trigger pad_change after update on biao1 begin insert into pad values (randomblob(20000)); "
        "end;"
        "create trigger pad_delete after delete on biao1 begin insert into pad values (randomblob(20000)); "
        "end;"
        "create trigger pad_settings after update on biao3 begin insert into pad values (randomblob(20000)); "
        "end;");
    conn.execute("PRAGMA max_page_count = 1");  // never below the pages in use: no room to grow
    return db;
}

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void killedDuringSubmitKeepsEveryStoredPage();
    void faultUnderRunningProgram_data();
    void faultUnderRunningProgram();
    void twoCopiesWriteOneFile();
    void busyFileIsReported();
};

// A submit of twenty addresses killed at a random moment, ten times over on
// one file: every address whose update had returned is in the file, the
// rest of the batch is not, and the file is sound. The kill points come
// from a seed that is printed; ZENTROVA_KILL_SEED=<seed> replays them.
void TestFaults::killedDuringSubmitKeepsEveryStoredPage() {
    Fixture fx(listOf(2), false);
    bool given = false;
    const quint32 seed = qEnvironmentVariable("ZENTROVA_KILL_SEED").toUInt(&given);
    const quint32 used = given ? seed : QRandomGenerator::system()->generate();
    qInfo("kill points from seed %u (ZENTROVA_KILL_SEED=%u replays them)", used, used);
    QRandomGenerator rng(used);
    auto* random = &rng;
    QStringList expected = listOf(2).pages;
    for (int round = 1; round <= 10; ++round) {
        QProcess child;
        childrole::start(child, "submit", {fx.folder(), QString::number(round)});
        QVERIFY(child.waitForStarted(10000));
        QStringList lines;
        QVERIFY2(waitForLine(child, "submitting", lines), qPrintable(lines.join('\n')));
        // Somewhere between the first and the last of the twenty updates.
        const int waitFor = static_cast<int>(random->bounded(20));
        for (int seen = 0; seen < waitFor && waitForLine(child, "http", lines); ++seen) {
        }
        ::usleep(random->bounded(3000u));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        lines << remainingLines(child);

        QStringList reported;
        for (const QString& l : lines)
            if (l.startsWith("http")) reported << l;
        QStringList batch;
        for (int box = 1; box <= 20; ++box) batch << boxAddress(round, box);
        QCOMPARE(reported, batch.mid(0, reported.size()));

        const QStringList stored = pagesAt(fx.dbPath());
        const QStringList added = stored.mid(expected.size());
        QCOMPARE(stored.mid(0, expected.size()), expected);
        // Each reported update is in; at most the one in flight when the kill
        // came got in besides, and nothing out of order.
        QVERIFY2(added.size() >= reported.size() && added.size() <= reported.size() + 1,
                 qPrintable(QStringLiteral("round %1: %2 reported, %3 stored")
                                .arg(round)
                                .arg(reported.size())
                                .arg(added.size())));
        QCOMPARE(added, batch.mid(0, added.size()));
        QCOMPARE(integrity(fx.dbPath()), QStringLiteral("ok"));
        expected = stored;
    }
}

void TestFaults::faultUnderRunningProgram_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("cause");
    const QList<QPair<QString, QString>> faults = {{"removed", "was removed while"},
                                                   {"replaced", "was replaced while"},
                                                   {"read-only", "readonly"},
                                                   {"full", "disk is full"}};
    for (const auto& [fault, cause] : faults)
        for (const QString action : {"add", "modify", "delete", "preferences"})
            QTest::newRow(qPrintable(fault + ", " + action)) << fault << action << cause;
}

// The file goes bad under a running program; each editing action reports
// the cause, leaves its dialog as it was, and the rotation goes on.
void TestFaults::faultUnderRunningProgram() {
    QFETCH(QString, fault);
    QFETCH(QString, action);
    QFETCH(QString, cause);
    Fixture fx(listOf(3));
    auto main = fx.loadMain();
    // A run in progress.
    main->Timer1->setInterval(1000);
    main->Timer1->setEnabled(true);
    main->clickcount = 3;
    main->interval = 5;
    main->countdown.setSeconds(5);
    const QStringList pagesBefore = fx.pages();
    const QString id = QString::number(fx.ids().at(1));  // the page modified or deleted
    const QStringList settingsBefore = settingsAt(fx.dbPath());
    const QString modeShown = main->Label11->text();

    // The dialog is open when the fault comes.
    if (action == "add") main->ShockwaveFlash3_Activate();
    if (action == "modify") {
        main->tmid = QString::number(fx.ids().at(1));
        main->ShockwaveFlash4_Activate();
    }
    if (action == "preferences") main->ShockwaveFlash6_Activate();
    const QString readBack = applyFault(fault, fx);
    QVERIFY(!readBack.isEmpty());
    fx.answerAll(msgbox::Yes);

    try {
        if (action == "add") {
            Form2& f2 = *main->form2;
            f2.Text1->setText("http://new1.test/");
            f2.Text3->setText("http://new3.test/");
            f2.ShockwaveFlash1->setFocus(Qt::ActiveWindowFocusReason);  // where a click leaves it
            emit f2.ShockwaveFlash1->Activate();
            QCOMPARE(f2.focusWidget(), f2.Text1);  // ready for another try
            // Nothing was stored: the addresses wait in their boxes.
            QVERIFY(main->form2);
            QCOMPARE(f2.Text1->text(), QStringLiteral("http://new1.test/"));
            QCOMPARE(f2.Text3->text(), QStringLiteral("http://new3.test/"));
            QCOMPARE(f2.rsadd, nullptr);
            emit f2.ShockwaveFlash2->Activate();  // closing restarts the countdown
        } else if (action == "modify") {
            Form3& f3 = *main->form3;
            f3.Text1->setText("http://changed.test/");
            f3.ShockwaveFlash1->setFocus(Qt::ActiveWindowFocusReason);
            emit f3.ShockwaveFlash1->Activate();
            QCOMPARE(f3.focusWidget(), f3.Text1);
            QVERIFY(main->form3 && main->form3->isVisible());
            QCOMPARE(f3.Text1->text(), QStringLiteral("http://changed.test/"));
        } else if (action == "delete") {
            main->pages.RS1().setPosition(1);
            main->ShockwaveFlash5_Activate();
            // The list is read again and shown whole.
            QCOMPARE(main->pages.RS1().RecordCount(), 3);
            QCOMPARE(main->DataGrid1->model()->rowCount(), 3);
            QCOMPARE(main->Label2->text(), QStringLiteral("There are 3 web pages currently."));
        } else {
            Form4& f4 = *main->form4;
            f4.Option1->setChecked(true);  // stored manual: a mode write first
            f4.Text2->setText("9");
            f4.ShockwaveFlash1->setFocus(Qt::ActiveWindowFocusReason);
            emit f4.ShockwaveFlash1->Activate();
            QCOMPARE(f4.focusWidget(), f4.Text1);
            QVERIFY(main->form4);
            QCOMPARE(f4.Text2->text(), QStringLiteral("9"));
            QCOMPARE(f4.Label11->text(), QStringLiteral("5"));
            QCOMPARE(int(main->interval), 5);
            QCOMPARE(main->Label11->text(), modeShown);
            QCOMPARE(values::text(main->settings.RS2().Field("zd1")), QStringLiteral("1"));
        }
    } catch (const guard::Ended&) {
        QFAIL("the program ended");
    }

    QStringList errors;
    for (const msgbox::Record& r : msgbox::shown())
        if (r.title == QStringLiteral("Error！") && (r.style == 48 || r.style == 16)) errors << r.prompt;
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(cause), qPrintable(errors[0]));
    // The report names where it failed and the work it was doing.
    const QStringList names =
        action == "add" ? QStringList{"the Add dialog (submit)", "Storing the address of URL1"}
        : action == "modify"
            ? QStringList{"the Modify dialog (submit)", "Writing the changed address", "id " + id}
        : action == "delete" ? QStringList{"Delete", "Deleting the page", "id " + id}
                             : QStringList{"Preferences submit", "Writing the setting"};
    for (const QString& name : names) QVERIFY2(errors[0].contains(name), qPrintable(errors[0]));

    // The rotation goes on: the countdown runs and the next page comes.
    QVERIFY(main->Timer1->Enabled());
    const int row = main->pages.RS1().position();
    const int navigations = static_cast<int>(main->WebBrowser1->navigations().size());
    main->countdown.setSeconds(0);
    main->Timer1_Tick();
    QCOMPARE(main->pages.RS1().position(), row + 1);
    QCOMPARE(main->WebBrowser1->navigations().size(), navigations + 1);
    QVERIFY(main->Timer1->Enabled());

    QCOMPARE(pagesAt(readBack), pagesBefore);
    QCOMPARE(settingsAt(readBack), settingsBefore);
    main->closeDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Two copies of the program on one folder, both changing the list at once:
// every change either side was told went through is in the file, nothing
// else of theirs is, and the file is sound.
void TestFaults::twoCopiesWriteOneFile() {
    Fixture fx(listOf(2));
    const int n = 300;
    QProcess child;
    childrole::start(child, "writer", {fx.folder(), QString::number(n)});
    QVERIFY(child.waitForStarted(10000));
    QStringList childLines;
    QVERIFY(waitForLine(child, "ready", childLines));

    QStringList ownLines;
    writeSome(Form5::instance().adocnaccess, "parent", n, [&](const QString& l) { ownLines << l; });
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    childLines << remainingLines(child);

    const Outcome own = replay(ownLines);
    const Outcome other = replay(childLines);
    // A busy file may refuse a change, with its cause; it may not crash or
    // take most of the work.
    for (const QString& e : own.errors + other.errors)
        QVERIFY2(e.contains("locked") || e.contains("busy"), qPrintable(e));
    QVERIFY(own.done > n / 2);
    QVERIFY(other.done > n / 2);

    const QMap<qint64, QString> rows = rowsAt(fx.dbPath());
    QMap<qint64, QString> parentRows, childRows;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (it.value().startsWith("parent-")) parentRows.insert(it.key(), it.value());
        if (it.value().startsWith("child-")) childRows.insert(it.key(), it.value());
    }
    QCOMPARE(parentRows, own.expected);
    QCOMPARE(childRows, other.expected);
    QCOMPARE(integrity(fx.dbPath()), QStringLiteral("ok"));
}

// Another copy holds the file locked past the busy timeout: the add is
// reported with its cause, the addresses stay in their boxes, and a later
// submit stores them once the file is free.
void TestFaults::busyFileIsReported() {
    Fixture fx(listOf(2));
    auto main = fx.loadMain();
    main->ShockwaveFlash3_Activate();
    Form2& f2 = *main->form2;
    f2.Text1->setText("http://later.test/");

    QProcess child;
    childrole::start(child, "lock", {fx.folder()});
    QVERIFY(child.waitForStarted(10000));
    QStringList lines;
    QVERIFY(waitForLine(child, "locked", lines));

    try {
        emit f2.ShockwaveFlash1->Activate();
    } catch (const guard::Ended&) {
        QFAIL("the program ended");
    }
    QCOMPARE(msgbox::shown().size(), 1);
    QCOMPARE(msgbox::shown()[0].title, QStringLiteral("Error！"));
    QVERIFY2(msgbox::shown()[0].prompt.contains("locked"), qPrintable(msgbox::shown()[0].prompt));
    QCOMPARE(f2.Text1->text(), QStringLiteral("http://later.test/"));

    child.kill();
    QVERIFY(child.waitForFinished(10000));
    emit f2.ShockwaveFlash1->Activate();
    QCOMPARE(msgbox::shown().size(), 1);
    QCOMPARE(fx.pages(), listOf(2).pages + QStringList{"http://later.test/"});
    QVERIFY(f2.Text1->text().isEmpty());
    main->closeDialogs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- Roles of the child process ----

namespace {

// Fills the twenty boxes of the add dialog and submits; prints each address
// once its update has returned.
int childSubmit(TestEnvironment& env, const QString& folder, int round) {
    openProgramConnection(env, folder);
    Form2 f2;
    f2.Form_Load();
    const auto boxes = f2.Texts();
    for (int i = 0; i < 20; ++i) boxes[i]->setText(boxAddress(round, i + 1));
    // The submit opens this record set; each update that returned says so.
    Recordset& rs = f2.RSadd();
    QObject::connect(&rs, &Recordset::rowChanged, [&rs] { say(values::text(rs.Field("db1"))); });
    say("submitting");
    f2.ShockwaveFlash1_Activate();
    say("done");
    return 0;
}

int childWriter(TestEnvironment& env, const QString& folder, int n) {
    openProgramConnection(env, folder);
    say("ready");
    writeSome(Form5::instance().adocnaccess, "child", n, say);
    return 0;
}

// Holds the file locked until killed.
int childLock(TestEnvironment& env, const QString& folder) {
    openProgramConnection(env, folder);
    Form5::instance().adocnaccess.execute("BEGIN EXCLUSIVE");
    say("locked");
    ::sleep(60);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const QString role = childrole::role(argc, argv);
    if (!role.isEmpty()) {
        QApplication app(argc, argv);
        const QStringList args = childrole::arguments(argc, argv);
        const QString folder = args.value(0);
        const int number = args.value(1).toInt();
        TestEnvironment env;
        try {
            if (role == "submit") return childSubmit(env, folder, number);
            if (role == "writer") return childWriter(env, folder, number);
            if (role == "lock") return childLock(env, folder);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
        return 3;
    }
    QApplication app(argc, argv);
    TestFaults tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_faults.moc"
