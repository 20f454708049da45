// The screens' and the editors' roles on a server of the test's own: made by
// zentrovactl init --screens-role/--editors-role, then tried through the
// record layer connected as each role (what each may and may not do with
// each table), check telling grants in place from grants that drifted, init
// run again, the refusals of init, and zentrovactl's changes refused for the
// screens role with a clear message and nothing stored.
#include <QProcess>
#include <QtTest>

#include "store/connection.h"
#include "store/database.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "tests/ctlrun.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"

namespace {

struct Run {
    int status = -1;
    QString out, err;
};

// A role's name that would end the statement and run another, were it pasted.
const QString kOddRole = QStringLiteral("odd\"; DROP TABLE zentrova.biao1; --");

}  // namespace

class TestRoles : public QObject {
    Q_OBJECT

    PgCluster pg;
    std::unique_ptr<ProgramFolder> folder;

    Run ctl(const QStringList& args, const QString& user = QStringLiteral("postgres")) {
        QStringList all = args;
        if (!all.contains(QStringLiteral("--database"))) all = QStringList{"--database", pg.uri(user)} + all;
        const CtlRun r = runCtl(folder->ctl(), all);
        return {r.status, r.text(), r.err};
    }
    QString rows(const QString& sql) {
        QString out;
        if (!pg.psql(sql, &out)) return QStringLiteral("psql failed: ") + pg.lastError();
        return out.trimmed();
    }

private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_SERVER();
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        folder = std::make_unique<ProgramFolder>(database::Defaults{}, QStringLiteral("about:blank"));
        QVERIFY2(pg.psql("CREATE ROLE screens1 LOGIN; CREATE ROLE editors1 LOGIN; CREATE ROLE \"" +
                         QString(kOddRole).replace("\"", "\"\"") + "\" LOGIN"),
                 qPrintable(pg.lastError()));
        const Run r = ctl({"init", "--screens-role", "screens1", "--editors-role", "editors1"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("the tables are made on") && r.out.contains("the screens role screens1") &&
                     r.out.contains("the editors role editors1"),
                 qPrintable(r.out));
        // A page with options, for the options table's rows.
        QVERIFY2(ctl({"page", "1", "--seconds", "9"}, "editors1").status == 0, "the editor set no option");
    }

    // What each role may do with each table, tried for real: every statement
    // in a transaction rolled back after it, so the next starts from the same
    // list. A refusal is the server's, for the privilege.
    void grantsAsTried_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("allowed");
        struct Expect {
            const char* role;
            const char* table;
            bool select, insert, update, del;
        };
        const Expect expected[] = {
            {"screens1", "biao1", true, false, false, false},
            {"screens1", "biao3", true, false, false, false},
            {"screens1", "biao1_options", true, false, false, false},
            {"screens1", "screens", true, true, true, false},
            {"editors1", "biao1", true, true, true, true},
            {"editors1", "biao3", true, true, true, true},
            {"editors1", "biao1_options", true, true, true, true},
            {"editors1", "screens", true, false, false, false},
        };
        for (const Expect& e : expected) {
            const std::pair<const char*, bool> ops[] = {
                {"SELECT", e.select}, {"INSERT", e.insert}, {"UPDATE", e.update}, {"DELETE", e.del}};
            for (const auto& [op, allowed] : ops)
                QTest::addRow("%s %s %s", e.role, op, e.table)
                    << QString::fromLatin1(e.role) << QString::fromLatin1(e.table) << QString::fromLatin1(op)
                    << allowed;
        }
    }
    void grantsAsTried() {
        QFETCH(QString, role);
        QFETCH(QString, table);
        QFETCH(QString, operation);
        QFETCH(bool, allowed);
        const QHash<QString, QString> inserts{
            {"biao1", "INSERT INTO zentrova.biao1 (db1) VALUES ('http://tried.test/')"},
            {"biao3", "INSERT INTO zentrova.biao3 (zd1, zd2, zd3) VALUES (1, 1, 1)"},
            {"biao1_options", "INSERT INTO zentrova.biao1_options (id, seconds) VALUES (2, 7)"},
            {"screens", "INSERT INTO zentrova.screens (name, host, instance) VALUES ('tried', 'h', 'i')"},
        };
        const QHash<QString, QString> updates{
            {"biao1", "UPDATE zentrova.biao1 SET db1 = 'http://changed.test/'"},
            {"biao3", "UPDATE zentrova.biao3 SET zd3 = 7"},
            {"biao1_options", "UPDATE zentrova.biao1_options SET seconds = 8"},
            {"screens", "UPDATE zentrova.screens SET state = 'paused'"},
        };
        const QString sql = operation == "SELECT"   ? "SELECT count(*) FROM zentrova." + table
                            : operation == "INSERT" ? inserts[table]
                            : operation == "UPDATE" ? updates[table]
                                                    : "DELETE FROM zentrova." + table;
        Connection conn;
        conn.ConnectionString = liststore::connectionString(pg.uri(role), {});
        conn.Open();
        conn.run(QStringLiteral("BEGIN"), {}, QStringLiteral("Trying"));
        QString refusal;
        bool byRole = false;
        try {
            conn.run(sql, {}, QStringLiteral("Trying"));
        } catch (const DbError& e) {
            refusal = e.cause();
            byRole = e.refusedByRole();
        }
        conn.run(QStringLiteral("ROLLBACK"), {}, QStringLiteral("Trying"));
        if (allowed) {
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        } else {
            QVERIFY2(byRole, qPrintable(refusal.isEmpty() ? QStringLiteral("allowed") : refusal));
            QVERIFY2(refusal.contains("permission denied"), qPrintable(refusal));
        }
    }

    // check tells the grants in place; one more grant is found, and init run
    // again takes the role back to its own grants, keeping the list.
    void checkAndInitAgain() {
        const QStringList roles{"--screens-role", "screens1", "--editors-role", "editors1"};
        Run r = ctl(QStringList{"check"} + roles);
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains("ok    screens role: screens1 has its grants and no more") &&
                     r.out.contains("ok    editors role: editors1 has its grants and no more"),
                 qPrintable(r.out));

        const QString list = rows("SELECT id, db1 FROM zentrova.biao1 ORDER BY id");
        QVERIFY(
            pg.psql("GRANT INSERT, DELETE ON zentrova.biao1 TO screens1; REVOKE SELECT ON "
                    "zentrova.screens FROM editors1"));
        r = ctl(QStringList{"check"} + roles);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("FAIL  screens role: screens1: may INSERT on biao1; may DELETE on biao1") &&
                     r.out.contains("FAIL  editors role: editors1: lacks SELECT on screens"),
                 qPrintable(r.out));

        r = ctl(QStringList{"init"} + roles);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("the tables are there on"), qPrintable(r.out));
        QCOMPARE(ctl(QStringList{"check"} + roles).status, 0);
        QCOMPARE(rows("SELECT id, db1 FROM zentrova.biao1 ORDER BY id"), list);
        // Without roles, init still refuses a made server.
        r = ctl({"init"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("the tables exist already"), qPrintable(r.err));
    }

    // A name is an identifier, quoted by libpq: the odd one is granted as it
    // is, and nothing of it runs.
    void aRoleNameIsQuoted() {
        const Run r = ctl({"init", "--screens-role", kOddRole});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(rows("SELECT to_regclass('zentrova.biao1') IS NOT NULL"), QStringLiteral("t"));
        QCOMPARE(rows("SELECT has_table_privilege('" + QString(kOddRole).replace("'", "''") +
                      "', 'zentrova.biao1', 'SELECT')"),
                 QStringLiteral("t"));
        QCOMPARE(ctl({"check", "--screens-role", kOddRole}).status, 0);
    }

    void initRefusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown role") << QStringList{"init", "--screens-role", "nobody_here"} << 1
                                      << "role \"nobody_here\" does not exist";
        QTest::newRow("superuser") << QStringList{"init", "--editors-role", "postgres"} << 1
                                   << "the editors role postgres is a superuser";
        QTest::newRow("one role for both")
            << QStringList{"init", "--screens-role", "screens1", "--editors-role", "screens1"} << 2
            << "usage: zentrovactl init";
        QTest::newRow("no name") << QStringList{"init", "--screens-role"} << 2 << "usage: zentrovactl init";
        QTest::newRow("check, unknown role")
            << QStringList{"check", "--screens-role", "nobody_here"} << 1 << "";
    }
    void initRefusals() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString before = rows(
            "SELECT grantee, table_name, privilege_type FROM "
            "information_schema.role_table_grants WHERE table_schema = 'zentrova' "
            "ORDER BY 1, 2, 3");
        const Run r = ctl(args);
        QCOMPARE(r.status, status);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        if (args.first() == "check")
            QVERIFY2(r.out.contains("FAIL  screens role: there is no role nobody_here"), qPrintable(r.out));
        QCOMPARE(rows("SELECT grantee, table_name, privilege_type FROM information_schema.role_table_grants "
                      "WHERE table_schema = 'zentrova' ORDER BY 1, 2, 3"),
                 before);
    }

    // The roles are a server's: on a file the flags are wrong usage.
    void aFileHasNoRoles_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("init") << "init";
        QTest::newRow("check") << "check";
    }
    void aFileHasNoRoles() {
        QFETCH(QString, command);
        const Run r =
            ctl({"--database", folder->path() + "/pic/fre.dll", command, "--screens-role", "screens1"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("a file has no roles"), qPrintable(r.err));
    }

    // zentrovactl's changes as the screens role: refused by the server, said
    // so, exit 1, the list as it was; the editors role makes them.
    void changesAsTheScreensRole_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("add") << QStringList{"add", "http://added.test/"};
        QTest::newRow("remove") << QStringList{"remove", "1"};
        QTest::newRow("settings") << QStringList{"settings", "--seconds", "9"};
        QTest::newRow("page") << QStringList{"page", "1", "--seconds", "12"};
    }
    void changesAsTheScreensRole() {
        QFETCH(QStringList, args);
        const QString state =
            "SELECT (SELECT string_agg(id || ' ' || db1, ',' ORDER BY id) FROM zentrova.biao1),"
            " (SELECT zd3 FROM zentrova.biao3), (SELECT string_agg(id || ' ' || seconds, ',')"
            " FROM zentrova.biao1_options)";
        const QString before = rows(state);
        Run r = ctl(args, "screens1");
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("the server refused the change: this role may not change the list") &&
                     r.err.contains("permission denied"),
                 qPrintable(r.err));
        QCOMPARE(rows(state), before);
        // Reading is the screens role's: the list comes.
        r = ctl({"list"}, "screens1");
        QVERIFY2(r.status == 0 && r.out.contains("http"), qPrintable(r.err));
    }
};

QTEST_MAIN(TestRoles)
#include "test_roles.moc"
