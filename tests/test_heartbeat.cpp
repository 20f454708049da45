// The screens' rows on a server of the test's own (a temporary cluster),
// through the heartbeat's record layer: what a beat stores, read back with
// psql; a screen not seen for three beats is offline; who gets a name that
// another run holds; the table made by the first screen of an older server
// and checked by zentrovactl's check; and `zentrovactl screens` through the
// real tool.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>

#include "store/connection.h"
#include "store/database.h"
#include "store/dberror.h"
#include "store/heartbeat.h"
#include "store/liststore.h"
#include "tests/ctlrun.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"

namespace {

heartbeat::Beat beatOf(const QString& name, const QString& instance, const QString& host = "screen-host") {
    heartbeat::Beat b;
    b.name = name;
    b.group = QStringLiteral("lobby");
    b.host = host;
    b.version = QStringLiteral("1.1");
    b.instance = instance;
    b.pid = 4242;
    b.started = QDateTime(QDate(2027, 1, 3), QTime(9, 30), QTimeZone::utc());
    b.pageId = 7;
    b.pageUrl = QStringLiteral("https://a.example/board?x=1");
    b.countdown = 12;
    b.passesLeft = 3;
    b.state = QStringLiteral("running");
    b.fullscreen = true;
    b.failureUrl = QStringLiteral("https://down.example/");
    b.failureCause = QStringLiteral("the host name is not known");
    b.failureAt = QDateTime(QDate(2027, 1, 3), QTime(9, 45, 10), QTimeZone::utc());
    b.memoryKb = 345678;
    b.rendererRestarts = 2;
    return b;
}

struct Run {
    int status = -1;
    QString out, err;
};

Run ctl(const ProgramFolder& folder, const QStringList& args) {
    const CtlRun r = runCtl(folder.ctl(), args);
    return {r.status, r.text(), r.err};
}

// A pid that no process has now.
qint64 deadPid() {
    QProcess p;
    p.start(QStringLiteral("true"), {});
    p.waitForFinished(10000);
    const qint64 pid = p.processId();
    return pid > 0 ? pid : 999999;
}

}  // namespace

class TestHeartbeat : public QObject {
    Q_OBJECT
    std::unique_ptr<PgCluster> pg;

    QString rows(const QString& sql) {
        QString out;
        if (!pg->psql(sql, &out)) return QStringLiteral("psql failed: ") + pg->lastError();
        return out.trimmed();
    }
    // The row of `name` as if its screen had not beaten for `seconds`.
    bool age(const QString& name, int seconds) {
        return pg->psql(QStringLiteral("UPDATE zentrova.screens SET last_seen = now() - interval '%1 seconds'"
                                       " WHERE name = '%2'")
                            .arg(seconds)
                            .arg(name));
    }

private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_SERVER();
        pg = std::make_unique<PgCluster>();
        QVERIFY2(pg->start(), qPrintable(pg->lastError()));
    }
    void init() {
        pg->psql("DROP SCHEMA IF EXISTS zentrova CASCADE");
        Connection conn;
        conn.ConnectionString = liststore::connectionString(pg->uri(), {});
        conn.Open();
        const database::Defaults d;
        liststore::init(conn, d.mode, d.cycles, d.switching, {"https://a.example/"});
    }

    // A claim writes the whole row; a beat brings it up to date, stamped
    // with the server's clock; three beats missed and it is offline.
    void theRowAndOffline() {
        heartbeat::Link link(pg->uri(), {});
        link.open();
        heartbeat::Beat b = beatOf("hall-1", "run-a");
        QVERIFY(!link.claim(b));
        QCOMPARE(rows("SELECT name, screen_group, host, version, pid, started AT TIME ZONE 'UTC', page_id, "
                      "page_url, countdown, passes_left, state, fullscreen, failure_url, failure_cause, "
                      "failure_at AT TIME ZONE 'UTC', memory_kb, renderer_restarts, "
                      "now() - last_seen < interval '5 seconds' FROM zentrova.screens"),
                 QStringLiteral("hall-1|lobby|screen-host|1.1|4242|2027-01-03 09:30:00|7|"
                                "https://a.example/board?x=1|12|3|running|t|https://down.example/|"
                                "the host name is not known|2027-01-03 09:45:10|345678|2|t"));

        // The next beat: another page, paused, no failure, no group.
        QVERIFY(age("hall-1", 4));
        b.pageId = 8;
        b.pageUrl = QStringLiteral("https://b.example/");
        b.countdown = -1;
        b.state = QStringLiteral("paused");
        b.group.clear();
        b.failureAt = QDateTime();
        QVERIFY(link.beat(b));
        QCOMPARE(rows("SELECT screen_group IS NULL, page_id, page_url, countdown IS NULL, state, "
                      "failure_at IS NULL, now() - last_seen < interval '1 second' FROM zentrova.screens"),
                 QStringLiteral("t|8|https://b.example/|t|paused|t|t"));

        QList<heartbeat::Row> listed = link.rows();
        QCOMPARE(listed.size(), 1);
        QVERIFY(!listed[0].offline());
        QCOMPARE(listed[0].beat.pageUrl, QStringLiteral("https://b.example/"));
        QCOMPARE(listed[0].beat.started, b.started);
        QVERIFY(age("hall-1", heartbeat::kOfflineSeconds - 1));
        QVERIFY(!link.rows().value(0).offline());
        QVERIFY(age("hall-1", heartbeat::kOfflineSeconds));
        listed = link.rows();
        QVERIFY(listed.value(0).offline());
        QCOMPARE(listed.value(0).secondsAgo, heartbeat::kOfflineSeconds);
    }

    // Who gets a name another run has: not while that one is alive, unless
    // it was of this host and its process is gone.
    void whoGetsAName_data() {
        QTest::addColumn<QString>("holderHost");
        QTest::addColumn<qint64>("holderPid");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<bool>("taken");
        const QString here = QSysInfo::machineHostName();
        const qint64 self = QCoreApplication::applicationPid();
        QTest::newRow("alive on another host") << "other-host" << self << 2 << "run-b" << false;
        QTest::newRow("alive two beats ago") << "other-host" << self << 10 << "run-b" << false;
        QTest::newRow("three beats missed") << "other-host" << self << 15 << "run-b" << true;
        QTest::newRow("this host, process gone") << here << deadPid() << 2 << "run-b" << true;
        QTest::newRow("this host, process alive") << here << self << 2 << "run-b" << false;
        QTest::newRow("the same run again") << "other-host" << self << 2 << "run-a" << true;
    }
    void whoGetsAName() {
        QFETCH(QString, holderHost);
        QFETCH(qint64, holderPid);
        QFETCH(int, secondsAgo);
        QFETCH(QString, instance);
        QFETCH(bool, taken);
        heartbeat::Link first(pg->uri(), {});
        first.open();
        heartbeat::Beat held = beatOf("lobby-2", "run-a", holderHost);
        held.pid = holderPid;
        QVERIFY(!first.claim(held));
        QVERIFY(age("lobby-2", secondsAgo));

        heartbeat::Link second(pg->uri(), {});
        second.open();
        heartbeat::Beat b = beatOf("lobby-2", instance, QSysInfo::machineHostName());
        b.pageId = 99;
        const auto holder = second.claim(b);
        QCOMPARE(!holder, taken);
        QCOMPARE(rows("SELECT instance, page_id FROM zentrova.screens"),
                 taken ? instance + "|99" : QStringLiteral("run-a|7"));
        if (!taken) {
            QCOMPARE(holder->host, holderHost);
            QCOMPARE(holder->secondsAgo, qint64(secondsAgo));
        }
    }

    // A screen that was away long enough for another to take its name
    // leaves that one's row alone.
    void aTakenNameIsLeftAlone() {
        heartbeat::Link a(pg->uri(), {}), b(pg->uri(), {});
        a.open();
        b.open();
        QVERIFY(!a.claim(beatOf("desk", "run-a")));
        QVERIFY(age("desk", 20));
        heartbeat::Beat successor = beatOf("desk", "run-b", "another-host");
        QVERIFY(!b.claim(successor));
        heartbeat::Beat back = beatOf("desk", "run-a");
        back.pageId = 1;
        QVERIFY(!a.beat(back));
        QCOMPARE(rows("SELECT instance, host, page_id FROM zentrova.screens"),
                 QStringLiteral("run-b|another-host|7"));
    }

    // A server made before screens had a table: the first claim makes it;
    // check knows the table and its columns.
    void theTableOnAnOlderServer() {
        Connection conn;
        conn.ConnectionString = liststore::connectionString(pg->uri(), {});
        conn.Open();
        auto screensCheck = [&] {
            for (const auto& c : liststore::checkServer(conn))
                if (c.name == QLatin1String("screens")) return c;
            return liststore::Check{};
        };
        QVERIFY2(screensCheck().passed, qPrintable(screensCheck().detail));
        QVERIFY(pg->psql("DROP TABLE zentrova.screens"));
        QVERIFY(!screensCheck().passed);
        QCOMPARE(screensCheck().name, QStringLiteral("screens"));
        heartbeat::Link link(pg->uri(), {});
        link.open();
        QVERIFY(!link.hasTable());
        QVERIFY(!link.claim(beatOf("first", "run-a")));
        QVERIFY(link.hasTable());
        QVERIFY2(screensCheck().passed, qPrintable(screensCheck().detail));
        QVERIFY(pg->psql("ALTER TABLE zentrova.screens DROP COLUMN memory_kb"));
        const liststore::Check c = screensCheck();
        QVERIFY(!c.passed);
        QVERIFY2(c.detail.contains("memory_kb"), qPrintable(c.detail));
    }

    // The listing through the real tool: each screen with what it shows, an
    // offline one marked; a list in a file has none.
    void zentrovactlScreens() {
        heartbeat::Link link(pg->uri(), {});
        link.open();
        QVERIFY(!link.claim(beatOf("a-screen", "run-a")));
        heartbeat::Beat gone = beatOf("b-screen", "run-b");
        gone.group.clear();
        gone.failureAt = QDateTime();
        QVERIFY(!link.claim(gone));
        QVERIFY(age("b-screen", 40));
        const ProgramFolder folder(database::Defaults{}, "about:blank");

        const Run json = ctl(folder, {"--database", pg->uri(), "screens", "--json"});
        QCOMPARE(json.status, 0);
        const QJsonArray a = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(a.size(), 2);
        const QJsonObject first = a[0].toObject(), second = a[1].toObject();
        QCOMPARE(first["name"].toString(), QStringLiteral("a-screen"));
        QCOMPARE(first["group"].toString(), QStringLiteral("lobby"));
        QCOMPARE(first["state"].toString(), QStringLiteral("running"));
        QCOMPARE(first["offline"].toBool(), false);
        QCOMPARE(first["id"].toInteger(), 7);
        QCOMPARE(first["url"].toString(), QStringLiteral("https://a.example/board?x=1"));
        QCOMPARE(first["seconds"].toInt(), 12);
        QCOMPARE(first["memoryKb"].toInteger(), 345678);
        QCOMPARE(first["lastFailure"].toObject()["cause"].toString(),
                 QStringLiteral("the host name is not known"));
        QCOMPARE(second["name"].toString(), QStringLiteral("b-screen"));
        QCOMPARE(second["state"].toString(), QStringLiteral("offline"));
        QCOMPARE(second["lastState"].toString(), QStringLiteral("running"));
        QVERIFY(second["group"].isNull());
        QVERIFY(second["lastFailure"].isNull());
        QVERIFY(second["secondsAgo"].toInteger() >= 40);

        const Run text = ctl(folder, {"--database", pg->uri(), "screens"});
        QCOMPARE(text.status, 0);
        const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);  // a header, two screens, one failure
        QVERIFY2(lines[1].startsWith("a-screen\tlobby\tscreen-host\trunning\t7\t00:00:12\t"),
                 qPrintable(text.out));
        QVERIFY2(lines[3].startsWith("b-screen\t-\tscreen-host\toffline\t"), qPrintable(text.out));

        const Run file = ctl(folder, {"screens"});
        QCOMPARE(file.status, 1);
        QVERIFY2(file.err.contains("the list is a file") && file.err.contains("PostgreSQL server"),
                 qPrintable(file.err));
        QCOMPARE(ctl(folder, {"--database", pg->uri(), "screens", "--wide"}).status, 2);
    }

    // Pss of this process, and nothing for one that is gone.
    void memory() {
        QVERIFY(heartbeat::memoryKb() > 1000);
        QCOMPARE(heartbeat::memoryKb(deadPid()), qint64(-1));
    }

    void cleanupTestCase() { pg.reset(); }
};

QTEST_GUILESS_MAIN(TestHeartbeat)
#include "test_heartbeat.moc"
