// The list on a PostgreSQL server, through the record layer: a server of the
// test's own (a temporary cluster), the tables made by zentrovactl's init,
// changes reaching another client through the server's notices, the server
// going away and coming back, a refused password, missing tables, and two
// writers at once. What is stored is read back with psql.
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include "store/connection.h"
#include "store/database.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "store/optionstable.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "tests/ctlrun.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"
#include "tests/programrun.h"

namespace {

// A connection to the server, opened; null (with the cause in *why) when it
// could not be opened.
std::unique_ptr<Connection> client(const QString& uri, const QString& password = {}, QString* why = nullptr) {
    auto conn = std::make_unique<Connection>();
    conn->ConnectionString = liststore::connectionString(uri, password);
    try {
        conn->Open();
    } catch (const DbError& e) {
        if (why) *why = e.cause();
        return nullptr;
    }
    return conn;
}

struct Run {
    int status = -1;
    QString out, err;
};

// The environment of a child: no session bus (the file's password is then
// the program's default, as in CI), no password of libpq's own, and
// libpq's default server the test's, so that a text libpq does not read as
// a URI would reach it as a database name and come back in its answer.
QProcessEnvironment childEnvironment(const PgCluster* pg = nullptr) {
    QProcessEnvironment env = ctlEnvironment();
    if (pg) {
        env.insert(QStringLiteral("PGHOST"), pg->socketDir());
        env.insert(QStringLiteral("PGPORT"), QString::number(pg->port()));
        env.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
    }
    return env;
}

// zentrovactl of a program folder, as a process.
Run ctl(const ProgramFolder& folder, const QStringList& args, const PgCluster* pg = nullptr) {
    const CtlRun r = runCtl(folder.ctl(), args, {}, childEnvironment(pg));
    return {r.status, r.text(), r.err};
}

QString rowsOf(PgCluster& pg, const QString& sql) {
    QString out;
    if (!pg.psql(sql, &out)) return QStringLiteral("psql failed: ") + pg.lastError();
    return out.trimmed();
}

}  // namespace

class TestFleet : public QObject {
    Q_OBJECT
    std::unique_ptr<PgCluster> pg;

    void initialised() {
        pg->psql("DROP SCHEMA IF EXISTS zentrova CASCADE");
        auto conn = client(pg->uri());
        QVERIFY(conn);
        const database::Defaults d;
        liststore::init(*conn, d.mode, d.cycles, d.switching, {"https://a.example/", "https://b.example/"});
    }

private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_SERVER();
        pg = std::make_unique<PgCluster>();
        QVERIFY2(pg->start(), qPrintable(pg->lastError()));
    }
    void init() {
        if (!pg->running()) QVERIFY2(pg->startAgain(), qPrintable(pg->lastError()));
    }

    void quotedMarksStay_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain") << "a=? and b=?"
                               << "a=$1 and b=$2";
        QTest::newRow("in a literal") << "x='?' and y=?"
                                      << "x='?' and y=$1";
        QTest::newRow("in a name") << "\"a?\"=? or ''''=?"
                                   << "\"a?\"=$1 or ''''=$2";
    }
    void quotedMarksStay() {
        QFETCH(QString, sql);
        QFETCH(QString, sent);
        QCOMPARE(ServerLink::numberedMarks(sql), sent);
    }

    void backoff() {
        QList<int> seen;
        for (int i = 0; i < 9; ++i) seen << ServerLink::backoffMs(i);
        QCOMPARE(seen, (QList<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    }

    // init, then the list and the settings through the record sets the
    // windows use and the command-line layer; init a second time refuses.
    void initThenRecordsOnTheServer() {
        initialised();
        auto conn = client(pg->uri());
        QVERIFY(conn);
        QCOMPARE(rowsOf(*pg, "SELECT zd1, zd2, zd3 FROM zentrova.biao3"), QStringLiteral("1|3|5"));
        try {
            liststore::init(*conn, 1, 3, 5, {"https://c.example/"});
            QFAIL("a second init went through");
        } catch (const DbError& e) {
            QVERIFY2(e.cause().contains("exist"), qPrintable(e.cause()));
        }

        // The Add dialog's way: a new record in rs1, then its address changed
        // and the first record deleted.
        Recordset rs;
        recordops::open(rs, *conn, "select * from biao1 order by id");
        QCOMPARE(rs.RecordCount(), 2);
        QCOMPARE(rs.fieldNames(), (QStringList{"id", "db1", "addtime"}));
        rs.AddNew();
        rs.SetField("db1", "https://c.example/");
        rs.Update();
        QCOMPARE(rs.Field("id").toLongLong(), 3);
        QVERIFY(!rs.Field("addtime").toString().isEmpty());
        rs.SetField("db1", "https://c2.example/");
        rs.Update();
        rs.MoveFirst();
        rs.Delete();
        QCOMPARE(rowsOf(*pg, "SELECT id, db1 FROM zentrova.biao1 ORDER BY id"),
                 QStringLiteral("2|https://b.example/\n3|https://c2.example/"));

        // The settings as Preferences stores them.
        Recordset settings;
        recordops::open(settings, *conn, "select * from biao3");
        settings.SetField("zd3", 42);
        settings.Update();
        QCOMPARE(liststore::settings(*conn).seconds, 42);

        // zentrovactl's layer: all or nothing, the same refusals as on a file.
        const liststore::Added refused = liststore::add(*conn, {"https://d.example/", "javascript:alert(1)"});
        QCOMPARE(refused.refused.size(), 1);
        try {
            liststore::remove(*conn, {2, 3});
            QFAIL("the last page was removed");
        } catch (const DbError&) {
        }
        QCOMPARE(rowsOf(*pg, "SELECT count(*) FROM zentrova.biao1"), QStringLiteral("2"));
        QCOMPARE(liststore::add(*conn, {"https://d.example/", "", "https://e.example/"}).stored, 2);
        QCOMPARE(liststore::pages(*conn).size(), 4);
        bool allPassed = true;
        for (const auto& c : liststore::checkServer(*conn)) allPassed &= c.passed;
        QVERIFY(allPassed);
    }

    // zentrovactl against the server: init, a list moved over from a file
    // by export and import, the settings, check; rekey is for files; the
    // Database setting of zentrova.ini is its default too.
    void zentrovactlOnTheServer() {
        pg->psql("DROP SCHEMA IF EXISTS zentrova CASCADE");
        database::Defaults d;
        d.pages =
            QStringList{"https://one.example/", "https://two.example/?a=1,b=2", "file:///srv/three.html"};
        const ProgramFolder folder(d, "about:blank");
        const QString uri = pg->uri();
        Run r = ctl(folder, {"--database", uri, "init"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = ctl(folder, {"--database", uri, "init"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("exist"), qPrintable(r.err));

        const Run fromFile = ctl(folder, {"export", "--format", "json"});
        QVERIFY2(fromFile.status == 0, qPrintable(fromFile.err));
        QTemporaryFile exported(QDir::temp().filePath("zentrova-XXXXXX.json"));
        QVERIFY(exported.open());
        exported.write(fromFile.out.toUtf8());
        exported.close();
        r = ctl(folder, {"--database", uri, "import", "--replace", exported.fileName()});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(ctl(folder, {"--database", uri, "export"}).out, ctl(folder, {"export"}).out);
        QCOMPARE(rowsOf(*pg, "SELECT db1 FROM zentrova.biao1 ORDER BY id").split('\n'), d.pages);

        r = ctl(folder, {"--database", uri, "settings", "--mode", "automatic", "--seconds", "7"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(rowsOf(*pg, "SELECT zd1, zd3 FROM zentrova.biao3"), QStringLiteral("0|7"));
        r = ctl(folder, {"--database", uri, "settings", "--cycles", "7000"});
        QCOMPARE(r.status, 1);
        QCOMPARE(rowsOf(*pg, "SELECT zd2 FROM zentrova.biao3"), QStringLiteral("3"));
        r = ctl(folder, {"--database", uri, "check"});
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        r = ctl(folder, {"--database", uri, "password"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("no secret store"), qPrintable(r.err));
        r = ctl(folder, {"--database", uri, "rekey"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("ALTER ROLE"), qPrintable(r.err));

        // The setting the program reads names the server for zentrovactl too.
        QSettings(folder.path() + "/zentrova.ini", QSettings::IniFormat).setValue("Database", uri);
        r = ctl(folder, {"list"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("https://two.example/?a=1,b=2"), qPrintable(r.out));
        r = ctl(folder, {"remove", "1", "2", "3"});
        QCOMPARE(r.status, 1);
        QCOMPARE(rowsOf(*pg, "SELECT count(*) FROM zentrova.biao1"), QStringLiteral("3"));

        // A server that is not there: a clear failure, and the URI's
        // password is never shown.
        const QString gone =
            QStringLiteral("postgresql://postgres:s3cret@/zentrova?host=%1&port=1").arg(pg->socketDir());
        r = ctl(folder, {"--database", gone, "list"});
        QCOMPARE(r.status, 1);
        QVERIFY2(!r.err.contains("s3cret") && r.err.contains("zentrova"), qPrintable(r.err));
    }

    // A password written into the URI, in each form a URI can hold one: it
    // is in nothing zentrovactl's list and check print, nor in what the
    // real program logs when it cannot connect at start; each names the
    // server and the cause. PORT and SOCK stand for the test server's.
    void passwordsStayOut_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("cause");
        const QString refused = QStringLiteral("password authentication failed");
        QTest::newRow("user information")
            << "postgresql://editor:Sekr1tA@127.0.0.1:PORT/zentrova" << 1 << "editor@" << refused;
        QTest::newRow("password parameter")
            << "postgresql://editor@127.0.0.1:PORT/zentrova?sslmode=disable&password=Sekr1tB" << 1
            << "editor@" << refused;
        QTest::newRow("two hosts") << "postgresql://editor:Sekr1tC@127.0.0.1:1,127.0.0.1:PORT/zentrova" << 1
                                   << "editor@" << refused;
        QTest::newRow("bad port") << "postgresql://editor:Sekr1tD@127.0.0.1:5x432/zentrova" << 1 << "editor@"
                                  << "port";
        QTest::newRow("IPv6 host") << "postgresql://editor:Sekr1tE@[::1]:1/zentrova" << 1 << "editor@"
                                   << "\"::1\"";
        QTest::newRow("bad percent-escape")
            << "postgresql://editor:Sekr1t%zz@127.0.0.1:PORT/zentrova" << 1 << "editor@"
            << "percent-encoded";
        QTest::newRow("upper-case scheme")
            << "PostgreSQL://editor:Sekr1tG@127.0.0.1:PORT/zentrova" << 1 << "editor@" << refused;
        // libpq cuts at the raw '/' and quotes the password as the port.
        QTest::newRow("slash in the password")
            << "postgresql://editor:Sekr1t/Hpart@127.0.0.1:PORT/zentrova" << 1 << "editor@"
            << "port";
        // libpq ends the user information at the first raw '@' and quotes
        // the rest of the password with the host: no piece of it is shown,
        // however short.
        QTest::newRow("raw '@' in the password")
            << "postgresql://editor:Sekr1t@Zq@127.0.0.1:PORT/zentrova" << 1 << "editor@"
            << "\"***@127.0.0.1\"";
        QTest::newRow("raw '@', ':' and '%' in the password")
            << "postgresql://editor:Sekr1t@Zq@:Zq%@127.0.0.1:PORT/zentrova" << 1 << "editor@"
            << "percent-encoded";
        QTest::newRow("no such socket")
            << "postgresql://editor:Sekr1tI@/zentrova?host=SOCK/nowhere" << 1 << "editor@"
            << "nowhere";
        // zentrovactl refuses a --database with blanks around it (2); the
        // program reads its setting as it opens it, blanks left out.
        QTest::newRow("blank before the scheme")
            << " postgresql://editor:Sekr1tL@127.0.0.1:PORT/zentrova" << 2 << "editor@" << refused;
        // Not a server's address: taken for a file, its password kept out.
        QTest::newRow("mistyped scheme")
            << "postgresq://editor:Sekr1tM@127.0.0.1:PORT/zentrova" << 1 << "editor:***@"
            << "does not exist";
        QTest::newRow("scheme without its slashes")
            << "postgresql:editor:Sekr1tN@127.0.0.1:PORT/zentrova" << 1 << "editor:***@"
            << "does not exist";
        // libpq's keyword form is a file's path here, and quoted as one.
        QTest::newRow("keywords") << "host=127.0.0.1 port=PORT user=editor password=Sekr1tK" << 1
                                  << "user=editor"
                                  << "does not exist";
        QTest::newRow("upper-case scheme, the right password")
            << "POSTGRES://editor:Sekr1tRight@127.0.0.1:PORT/zentrova" << 0 << QString() << QString();
    }
    void passwordsStayOut() {
        QFETCH(QString, uri);
        QFETCH(int, status);
        QFETCH(QString, named);
        QFETCH(QString, cause);
        initialised();
        QString roles;
        QVERIFY(pg->psql("SELECT rolname FROM pg_roles WHERE rolname = 'editor'", &roles));
        if (roles.trimmed().isEmpty())
            QVERIFY2(pg->addRole("editor", "Sekr1tRight"), qPrintable(pg->lastError()));
        QVERIFY(
            pg->psql("GRANT USAGE ON SCHEMA zentrova TO editor;"
                     " GRANT SELECT ON ALL TABLES IN SCHEMA zentrova TO editor"));
        uri.replace("PORT", QString::number(pg->port())).replace("SOCK", pg->socketDir());
        const QString secret = QStringLiteral("sekr1t");

        // Whether a secret, or the part of one after a raw '@', shows. The
        // test's own folders are left out first: their random names may hold
        // those letters too.
        QStringList folders{pg->socketDir()};
        const auto leaks = [&](QString said) {
            for (const QString& f : folders) said.remove(f);
            return said.contains(secret, Qt::CaseInsensitive) || said.contains("Zq");
        };

        const ProgramFolder folder(database::Defaults{}, "about:blank");
        folders << folder.path();
        const Run list = ctl(folder, {"--database", uri, "list"}, pg.get());
        const Run check = ctl(folder, {"--database", uri, "check"}, pg.get());
        for (const QString& said : {list.out, list.err, check.out, check.err})
            QVERIFY2(!leaks(said), qPrintable(said));
        QCOMPARE(list.status, status);
        QCOMPARE(check.status, status);
        if (status == 0) {
            QVERIFY2(list.out.contains("https://a.example/"), qPrintable(list.out));
            return;
        }
        if (status == 2) {
            QVERIFY2(list.err.contains("blanks around it"), qPrintable(list.err));
        } else {
            QVERIFY2(list.err.contains(named) && list.err.contains(cause), qPrintable(list.err));
            QVERIFY2(check.out.contains("FAIL  ") && check.out.contains(cause), qPrintable(check.out));
        }

        // The program at start: the designed box, and the cause in the log.
        ProgramRun prog(database::Defaults{}, "about:blank");
        folders << prog.folder();
        QSettings(prog.folder() + "/zentrova.ini", QSettings::IniFormat).setValue("Database", uri);
        prog.process.setProcessEnvironment(childEnvironment(pg.get()));
        QVERIFY(prog.start(QProcess::SeparateChannels));
        QString log;
        QTRY_VERIFY2_WITH_TIMEOUT((log += QString::fromUtf8(prog.process.readAllStandardError()))
                                      .contains("database connect failed"),
                                  qPrintable(log), 30000);
        QTest::qWait(200);
        log += QString::fromUtf8(prog.process.readAllStandardError() + prog.process.readAllStandardOutput());
        QVERIFY2(!leaks(log), qPrintable(log));
        const QString line = log.section("database connect failed", 1).section('\n', 0, 0);
        QVERIFY2(line.contains(named) && line.contains(cause), qPrintable(log));
    }

    // check on a server says what the program needs and what is wrong: the
    // columns it reads and writes, their types, and keys the server gives.
    void checkSaysWhatIsWrong_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("named");
        QTest::newRow("as made") << QString() << QString();
        QTest::newRow("no biao3.id") << "ALTER TABLE zentrova.biao3 DROP COLUMN id"
                                     << "missing: biao3.id";
        QTest::newRow("address as a number")
            << "ALTER TABLE zentrova.biao1 ALTER COLUMN db1 TYPE integer USING length(db1)"
            << "biao1.db1 is integer";
        QTest::newRow("setting as text") << "ALTER TABLE zentrova.biao3 ALTER COLUMN zd3 TYPE text"
                                         << "biao3.zd3 is text";
        QTest::newRow("key as text") << "ALTER TABLE zentrova.biao1 ALTER COLUMN id DROP IDENTITY;"
                                        " ALTER TABLE zentrova.biao1 ALTER COLUMN id TYPE text"
                                     << "biao1.id is text";
        QTest::newRow("key not given") << "ALTER TABLE zentrova.biao1 ALTER COLUMN id DROP IDENTITY"
                                       << "biao1.id is not given by the server";
    }
    void checkSaysWhatIsWrong() {
        QFETCH(QString, sql);
        QFETCH(QString, named);
        initialised();
        if (!sql.isEmpty()) QVERIFY2(pg->psql(sql), qPrintable(pg->lastError()));
        const ProgramFolder folder(database::Defaults{}, "about:blank");
        const Run r = ctl(folder, {"--database", pg->uri(), "check"});
        const QString tables = r.out.section("tables: ", 1).section('\n', 0, 0);
        if (named.isEmpty()) {
            QVERIFY2(r.status == 0 && r.out.contains("ok    tables: "), qPrintable(r.out + r.err));
            return;
        }
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("FAIL  tables: ") && tables.contains(named), qPrintable(r.out + r.err));
    }

    // Page options on a server: a server without their table means none;
    // zentrovactl page makes it at the first write and the other screens
    // hear of it; refusals write nothing; an export with options moves
    // between a file and the server; every path that removes a page removes
    // its options (the foreign key's cascade).
    void pageOptionsOnTheServer() {
        initialised();
        const ProgramFolder folder(database::Defaults(), "about:blank");
        const QString uri = pg->uri();
        const QString table = QStringLiteral(
            "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = 'zentrova' AND tablename = "
            "'biao1_options'");
        Run r = ctl(folder, {"--database", uri, "page", "1"});
        QVERIFY2(r.status == 0 && r.out.isEmpty(), qPrintable(r.err));
        QCOMPARE(rowsOf(*pg, table), QStringLiteral("0"));
        r = ctl(folder, {"--database", uri, "page", "1", "--hours", "25:00-26:00"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("hours: 25:00 is not a time of day"), qPrintable(r.err));
        QCOMPARE(rowsOf(*pg, table), QStringLiteral("0"));

        auto screen = client(uri);
        QVERIFY(screen);
        QVERIFY(optionstable::load(*screen).isEmpty());
        QSignalSpy heard(screen->server(), &ServerLink::changed);
        r = ctl(folder, {"--database", uri, "page", "2", "--seconds", "60", "--days", "mon-fri", "--until",
                         "2026-12-31T18:00", "--zoom", "0.5"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("seconds=60\nzoom=0.5\ndays=mon-fri\nuntil=2026-12-31T18:00\n"));
        QVERIFY(heard.wait(2000));
        QCOMPARE(
            rowsOf(*pg,
                   "SELECT id, seconds, zoom, preload, scroll, hours, days, valid_from, valid_until FROM "
                   "zentrova.biao1_options"),
            QStringLiteral("2|60|0.5||||mon-fri||2026-12-31T18:00"));
        QCOMPARE(optionstable::load(*screen).value(2).text(pageoptions::Name::Days),
                 QStringLiteral("mon-fri"));
        r = ctl(folder, {"--database", uri, "page", "2", "--from", "2027-01-01", "--clear", "zoom"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("until must come after from"), qPrintable(r.err));
        QCOMPARE(rowsOf(*pg, "SELECT zoom, valid_from FROM zentrova.biao1_options"), QStringLiteral("0.5|"));

        // Server to file and back, with the options.
        const Run exported = ctl(folder, {"--database", uri, "export", "--format", "csv"});
        QVERIFY2(exported.status == 0, qPrintable(exported.err));
        QTemporaryFile csv(QDir::temp().filePath("zentrova-XXXXXX.csv"));
        QVERIFY(csv.open());
        csv.write(exported.out.toUtf8());
        csv.close();
        r = ctl(folder, {"import", "--replace", csv.fileName()});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(ctl(folder, {"export", "--format", "csv"}).out, exported.out);
        QCOMPARE(
            ctl(folder, {"page", ctl(folder, {"list"}).out.split('\n').value(1).section('\t', 0, 0)}).out,
            QStringLiteral("seconds=60\nzoom=0.5\ndays=mon-fri\nuntil=2026-12-31T18:00\n"));
        const Run json = ctl(folder, {"export", "--format", "json"});
        QTemporaryFile jsonFile(QDir::temp().filePath("zentrova-XXXXXX.json"));
        QVERIFY(jsonFile.open());
        jsonFile.write(json.out.toUtf8());
        jsonFile.close();
        r = ctl(folder, {"--database", uri, "import", "--replace", jsonFile.fileName()});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(ctl(folder, {"--database", uri, "export", "--format", "csv"}).out, exported.out);
        // The replaced pages took their options with them.
        QCOMPARE(rowsOf(*pg, "SELECT count(*) FROM zentrova.biao1_options"), QStringLiteral("1"));
        QCOMPARE(
            rowsOf(*pg, "SELECT b.db1 FROM zentrova.biao1_options o JOIN zentrova.biao1 b ON b.id = o.id"),
            QStringLiteral("https://b.example/"));

        // zentrovactl remove, and the delete button's record set.
        const QString ids = rowsOf(*pg, "SELECT string_agg(id::text, ',' ORDER BY id) FROM zentrova.biao1");
        const QStringList both = ids.split(',');
        QCOMPARE(both.size(), 2);
        QCOMPARE(ctl(folder, {"--database", uri, "page", both[0], "--scroll", "on"}).status, 0);
        QCOMPARE(ctl(folder, {"--database", uri, "remove", both[1]}).status, 0);
        QCOMPARE(rowsOf(*pg, "SELECT id FROM zentrova.biao1_options"), both[0]);
        QVERIFY(pg->psql("INSERT INTO zentrova.biao1 (db1) VALUES ('https://c.example/')"));
        Recordset rs;
        recordops::open(rs, *screen, "select * from biao1 order by id");
        rs.MoveFirst();
        rs.Delete(1);
        QCOMPARE(rowsOf(*pg, "SELECT count(*) FROM zentrova.biao1_options"), QStringLiteral("0"));
    }

    // Groups on a server: stored and read like the other options; a table
    // made before there were groups reads as it is and gets the column at
    // the next write of options.
    void groupsOnTheServer() {
        initialised();
        const ProgramFolder folder(database::Defaults(), "about:blank");
        const QString uri = pg->uri();
        QVERIFY(pg->psql(
            "CREATE TABLE zentrova.biao1_options (id bigint PRIMARY KEY REFERENCES zentrova.biao1 (id) ON "
            "DELETE "
            "CASCADE, seconds bigint, zoom double precision, preload bigint, scroll bigint, hours text, days "
            "text, valid_from text, valid_until text); INSERT INTO zentrova.biao1_options (id, seconds) "
            "VALUES "
            "(1, 30)"));
        auto screen = client(uri);
        QVERIFY(screen);
        QCOMPARE(optionstable::load(*screen).value(1).text(pageoptions::Name::Seconds), QStringLiteral("30"));
        Run r = ctl(folder, {"--database", uri, "page", "2", "--groups", "lobby,hall,lobby"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("groups=lobby,hall\n"));
        QCOMPARE(rowsOf(*pg, "SELECT id, seconds, screen_groups FROM zentrova.biao1_options ORDER BY id"),
                 QStringLiteral("1|30|\n2||lobby,hall"));
        const auto all = optionstable::load(*screen);
        QCOMPARE(all.value(1).text(pageoptions::Name::Seconds), QStringLiteral("30"));
        QCOMPARE(all.value(2).groups(), (QStringList{"lobby", "hall"}));
        r = ctl(folder, {"--database", uri, "page", "1", "--groups", "front hall"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("groups: front hall is not a group name"), qPrintable(r.err));
        r = ctl(folder, {"--database", uri, "page", "2", "--groups", ""});
        QVERIFY2(r.status == 0 && r.out.isEmpty(), qPrintable(r.err));
        QCOMPARE(rowsOf(*pg, "SELECT count(*) FROM zentrova.biao1_options WHERE id = 2"),
                 QStringLiteral("0"));
    }

    // A change committed by one client reaches another within a second, and
    // counts there once; a client's own change does not count as another's.
    void aChangeReachesTheOtherClient() {
        initialised();
        auto screen = client(pg->uri());
        auto editor = client(pg->uri());
        QVERIFY(screen && editor);
        QSignalSpy heard(screen->server(), &ServerLink::changed);
        const qint64 before = screen->dataVersion();
        liststore::add(*editor, {"https://new.example/", "https://new2.example/"});
        QVERIFY(heard.wait(1000));
        QTest::qWait(200);
        QCOMPARE(heard.size(), 1);  // one transaction, one notice
        QCOMPARE(screen->dataVersion(), before + 1);
        QCOMPARE(liststore::pages(*screen).size(), 4);

        QSignalSpy ownHeard(editor->server(), &ServerLink::changed);
        liststore::setSettings(*editor, {1, 3, 9});
        QVERIFY(heard.wait(1000));
        QTest::qWait(300);
        QCOMPARE(ownHeard.size(), 0);
        QCOMPARE(liststore::settings(*screen).seconds, 9);
    }

    // The server goes away: a statement fails at once with a clear cause,
    // the loss is told once, a write stores nothing; the link comes back by
    // itself once the server does, and counts that as a change.
    void theServerGoesAwayAndComesBack() {
        initialised();
        auto screen = client(pg->uri());
        QVERIFY(screen);
        QSignalSpy away(screen->server(), &ServerLink::wentAway);
        QSignalSpy back(screen->server(), &ServerLink::cameBack);
        Recordset rs;
        recordops::open(rs, *screen, "select * from biao1 order by id");
        const qint64 version = screen->dataVersion();

        pg->stop();
        QVERIFY(away.wait(5000));
        QVERIFY(!screen->server()->isUp());
        rs.AddNew();
        rs.SetField("db1", "https://while-away.example/");
        try {
            rs.Update();
            QFAIL("a write went through with no server");
        } catch (const DbError& e) {
            QVERIFY2(e.cause().contains("cannot be reached"), qPrintable(e.cause()));
        }
        try {
            liststore::pages(*screen);
            QFAIL("a read went through with no server");
        } catch (const DbError&) {
        }

        QVERIFY2(pg->startAgain(), qPrintable(pg->lastError()));
        QVERIFY(pg->psql("INSERT INTO zentrova.biao1 (db1) VALUES ('https://meanwhile.example/')"));
        QVERIFY(back.wait(10000));
        QCOMPARE(away.size(), 1);
        QVERIFY(screen->dataVersion() > version);
        const auto pages = liststore::pages(*screen);
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages.last().address, QStringLiteral("https://meanwhile.example/"));
        QCOMPARE(rowsOf(*pg, "SELECT count(*) FROM zentrova.biao1 WHERE db1 LIKE '%while-away%'"),
                 QStringLiteral("0"));
    }

    void refusedPassword() {
        initialised();
        QVERIFY2(pg->addRole("screen", "right one"), qPrintable(pg->lastError()));
        QString why;
        QVERIFY(!client(pg->tcpUri("screen"), "wrong one", &why));
        QVERIFY2(why.contains("password authentication failed"), qPrintable(why));
        QVERIFY(!client(pg->tcpUri("screen"), {}, &why));
        QVERIFY2(why.contains("password"), qPrintable(why));
        QVERIFY(client(pg->tcpUri("screen"), "right one", &why));
    }

    void tablesMissing() {
        pg->psql("DROP SCHEMA IF EXISTS zentrova CASCADE");
        auto conn = client(pg->uri());
        QVERIFY(conn);
        try {
            liststore::pages(*conn);
            QFAIL("a list was read from no tables");
        } catch (const DbError& e) {
            QVERIFY2(e.cause().contains("biao1"), qPrintable(e.cause()));
        }
        const auto checks = liststore::checkServer(*conn);
        QVERIFY(!checks.value(1).passed);
        QCOMPARE(checks.value(1).name, QStringLiteral("tables"));
    }

    // Two writers adding at the same time, each page in its own transaction:
    // every page of each is there, in each writer's order.
    void concurrentWriters() {
        initialised();
        const QString uri = pg->uri();
        auto writer = [uri](const QString& tag, QStringList* failures) {
            Connection conn;
            conn.ConnectionString = liststore::connectionString(uri, {});
            try {
                conn.Open();
                for (int i = 0; i < 100; ++i)
                    liststore::add(conn, {QStringLiteral("https://%1.example/%2").arg(tag).arg(i)});
            } catch (const DbError& e) {
                *failures << tag + ": " + e.text();
            }
        };
        QStringList failuresA, failuresB;
        std::unique_ptr<QThread> a(QThread::create(writer, QStringLiteral("writer-a"), &failuresA));
        std::unique_ptr<QThread> b(QThread::create(writer, QStringLiteral("writer-b"), &failuresB));
        a->start();
        b->start();
        QVERIFY(a->wait(60000) && b->wait(60000));
        QVERIFY2(failuresA.isEmpty() && failuresB.isEmpty(), qPrintable((failuresA + failuresB).join("; ")));
        for (const QString tag : {"writer-a", "writer-b"}) {
            QStringList expected;
            for (int i = 0; i < 100; ++i) expected << QStringLiteral("https://%1.example/%2").arg(tag).arg(i);
            QCOMPARE(
                rowsOf(*pg, QStringLiteral("SELECT db1 FROM zentrova.biao1 WHERE db1 LIKE 'https://%1.%%' "
                                           "ORDER BY id")
                                .arg(tag))
                    .split('\n'),
                expected);
        }
    }

    void cleanupTestCase() { pg.reset(); }
};

QTEST_GUILESS_MAIN(TestFleet)
#include "test_fleet.moc"
