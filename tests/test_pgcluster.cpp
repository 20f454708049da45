// The temporary PostgreSQL cluster the server-backed suites run against,
// checked against the real server: its data lasts across a restart, its
// sockets answer as the URIs say, passwords count over TCP, and nothing of it
// is left running once it goes.
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <memory>

#include "tests/childrole.h"
#include "tests/pgcluster.h"
#include "tests/procinfo.h"

class TestPgCluster : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lifecycle();
    void password_data();
    void password();
    void killedTestProcess();
    void cleanupTestCase() { m_shared.reset(); }

private:
    std::unique_ptr<PgCluster> m_shared;  // one server for the password cases
};

void TestPgCluster::initTestCase() {
    ZENTROVA_REQUIRE_SERVER();
    m_shared = std::make_unique<PgCluster>();
    QVERIFY2(m_shared->start(), qPrintable(m_shared->lastError()));
    QVERIFY(m_shared->addRole(QStringLiteral("screen one"), QStringLiteral("it's right")));
}

// Made, written, stopped, started again on the same data and port, and gone
// without a trace: the path every server suite takes.
void TestPgCluster::lifecycle() {
    auto cluster = std::make_unique<PgCluster>();
    QVERIFY2(cluster->start(), qPrintable(cluster->lastError()));
    const QString data = cluster->dataDir();
    const int port = cluster->port();
    QVERIFY(port > 0);

    // Over the socket folder the URI names, into the database made for it.
    QString out;
    QVERIFY2(cluster->psql(
                 QStringLiteral("SELECT current_database(), current_user, inet_server_addr() IS NULL"), &out),
             qPrintable(cluster->lastError()));
    QCOMPARE(out, QStringLiteral("zentrova|postgres|t"));
    QVERIFY2(cluster->psql(QStringLiteral("CREATE TABLE t (id int, name text);"
                                          "INSERT INTO t VALUES (1, '一'), (2, 'two|x');")),
             qPrintable(cluster->lastError()));
    QVERIFY(cluster->psql(QStringLiteral("SELECT id, name FROM t ORDER BY id"), &out));
    QCOMPARE(out, QStringLiteral("1|一\n2|two|x"));
    // A failing statement stops the run and says why.
    QVERIFY(!cluster->psql(QStringLiteral("SELECT 1/0; INSERT INTO t VALUES (3, 'after')")));
    QVERIFY2(cluster->lastError().contains(QLatin1String("division by zero")),
             qPrintable(cluster->lastError()));

    const QList<qint64> running = PgCluster::processesIn(data);
    QFile pidFile(data + "/postmaster.pid");
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    QVERIFY(postmaster > 0);
    QVERIFY(running.contains(postmaster));
    QVERIFY2(running.size() > 1, "the postmaster and its helpers work in the data folder");
    // Run by root, the server runs as the unprivileged owner of its data.
    const uint serverUid = QFileInfo(QStringLiteral("/proc/%1").arg(postmaster)).ownerId();
    QCOMPARE(serverUid, QFileInfo(data).ownerId());
    if (geteuid() == 0) QVERIFY(serverUid != 0);

    cluster->stop();
    QVERIFY(!cluster->running());
    QVERIFY(PgCluster::processesIn(data).isEmpty());
    QVERIFY(!cluster->psql(QStringLiteral("SELECT 1"), &out));
    QVERIFY(!cluster->lastError().isEmpty());

    QVERIFY2(cluster->startAgain(), qPrintable(cluster->lastError()));
    QCOMPARE(cluster->port(), port);
    QVERIFY(cluster->psql(QStringLiteral("SELECT count(*) FROM t"), &out));
    QCOMPARE(out, QStringLiteral("2"));

    const QString folder = cluster->socketDir();
    const QList<qint64> second = PgCluster::processesIn(data);
    QVERIFY(!second.isEmpty());
    cluster.reset();
    QVERIFY(PgCluster::processesIn(data).isEmpty());
    // Gone, or a zombie that its new parent (init) has not reaped yet.
    for (qint64 pid : second) {
        const QList<QByteArray> stat = procinfo::statFields(pid);
        QVERIFY2(stat.isEmpty() || stat[0] == "Z", qPrintable(QString::number(pid) + " lives on"));
    }
    QVERIFY(!QFileInfo::exists(folder));
}

void TestPgCluster::password_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << QStringLiteral("it's right") << true;
    QTest::newRow("wrong") << QStringLiteral("it's wrong") << false;
    QTest::newRow("none") << QString() << false;
}

// Over TCP the server asks for the password (SCRAM); a role made with one
// gets in with it and only with it.
void TestPgCluster::password() {
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    const QString uri = m_shared->tcpUri(QStringLiteral("screen one"));
    QString out;
    const bool ok =
        m_shared->psqlAt(uri, QStringLiteral("SELECT current_user, inet_server_addr()"), &out, password);
    QCOMPARE(ok, accepted);
    if (accepted) {
        QCOMPARE(out, QStringLiteral("screen one|127.0.0.1"));
    } else {
        QVERIFY2(m_shared->lastError().contains(QLatin1String("password")),
                 qPrintable(m_shared->lastError()));
    }
}

// A test process killed outright (no destructor runs) leaves no server and
// no folder behind.
void TestPgCluster::killedTestProcess() {
    QProcess child;
    childrole::start(child, QStringLiteral("cluster"));
    QStringList seen;
    QVERIFY2(childrole::waitForLine(child, QStringLiteral("data "), seen, 120000),
             qPrintable(seen.join('\n')));
    const QStringList said = seen.last().split(' ');
    QCOMPARE(said.size(), 3);
    const QString data = said[1];
    const QString folder = said[2];
    QVERIFY(!PgCluster::processesIn(data).isEmpty());
    child.kill();
    QVERIFY(child.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(PgCluster::processesIn(data).isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 20000);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (childrole::role(argc, argv) == QLatin1String("cluster")) {
        // A cluster that is never stopped: the suite kills this process.
        PgCluster cluster;
        if (!cluster.start()) {
            childrole::say(QStringLiteral("failed ") + cluster.lastError());
            return 1;
        }
        childrole::say(QStringLiteral("data %1 %2").arg(cluster.dataDir(), cluster.socketDir()));
        for (;;) QThread::sleep(60);
    }
    TestPgCluster tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "test_pgcluster.moc"
