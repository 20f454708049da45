// The page file across the two SQLCipher libraries a list meets: 3.4
// (Debian 12) and 4 (Debian 13, Ubuntu 24.04), the system's and the other one,
// built with the data layer and zentrovactl by scripts/sqlcipher-other. Each
// side's file maker,
// zentrovactl and sqlcipher shell run as processes; the file is read back
// through the shells.
#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "store/password.h"

namespace {

struct Side {
    QString name;
    QString ctl;
    QString makedb;
    QString shell;
};

// This system's library, and the other one built by scripts/sqlcipher-other.
Side systemSide() {
    return {QString(), QStringLiteral(ZENTROVACTL_PROGRAM), QStringLiteral(ZENTROVA_MAKEDB_PROGRAM),
            QStandardPaths::findExecutable(QStringLiteral("sqlcipher"))};
}
Side otherSide() {
    const QString dir = QStringLiteral(ZENTROVA_OTHER_SQLCIPHER_DIR);
    return {QString(), dir + "/build/zentrova/zentrovactl", dir + "/build/tools/zentrova_makedb",
            dir + "/prefix/bin/sqlcipher"};
}
// The two by the major version of their library, 3 and 4 (initTestCase).
QMap<int, Side> g_sides;
Side sideOf(int version) {
    return g_sides.value(version);
}
Side side3() {
    return sideOf(3);
}
Side side4() {
    return sideOf(4);
}

struct Run {
    int status = -1;
    QString out, err;
};

Run run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    // No session bus: the password is the program's default.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

Run ctl(const Side& s, const QString& file, const QStringList& args, const QByteArray& input = {}) {
    return run(s.ctl, QStringList{QStringLiteral("--database"), file} + args, input);
}

// The shell's answer to sql with this key (none: a plain file), with the library's defaults; its
// lines, errors among them.
// format 3 asks SQLCipher 4's shell for its compatibility setting (3.x has
// no other).
QStringList shell(const Side& s, const QString& file, const QString& password, const QString& sql,
                  int format = 0) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(s.shell, {file});
    if (!p.waitForStarted(5000)) return {QStringLiteral("(no sqlcipher shell)")};
    QString key = password;
    key.replace('\'', QStringLiteral("''"));
    // Without a password, a plain SQLite file.
    QString keying = key.isEmpty() ? QString() : "PRAGMA key = '" + key + "';\n";
    if (format == 3) keying += QStringLiteral("PRAGMA cipher_compatibility = 3;\n");
    p.write((keying + sql + ";\n").toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(30000);
    QStringList lines = QString::fromUtf8(p.readAll()).split('\n', Qt::SkipEmptyParts);
    // SQLCipher 4's shell answers the key with "ok".
    if (!lines.isEmpty() && lines.first() == QLatin1String("ok")) lines.removeFirst();
    return lines;
}

const char* kSchema =
    "CREATE TABLE biao1 (id INTEGER PRIMARY KEY AUTOINCREMENT, db1 TEXT,"
    " addtime TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE TABLE biao3 (zd1 INTEGER, zd2 INTEGER, zd3 INTEGER);"
    "INSERT INTO biao3 VALUES (1, 3, 5);"
    "INSERT INTO biao1 (db1) VALUES ('http://a.test/'), ('http://b.test/')";

const QString kPassword = QString::fromLatin1(dbpassword::kDefault);

QByteArray digest(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The addresses zentrovactl lists, one a line without the ids.
QStringList listed(const Run& r) {
    QStringList out;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) out << line.section('\t', 1);
    return out;
}

QString formatLine(const Run& check) {
    for (const QString& line : check.out.split('\n'))
        if (line.contains(QLatin1String("format: "))) return line;
    return {};
}

}  // namespace

class TestFormat : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const QString& name) const { return m_dir.filePath(name); }

    // A list made by one side, as the maker names it: its file maker, or its
    // shell with the library's defaults.
    void make(const Side& s, const QString& maker, const QString& path) {
        if (maker == QLatin1String("makedb")) {
            const Run r = run(s.makedb, {path});
            QVERIFY2(r.status == 0, qPrintable(r.err));
        } else {
            const QStringList answer = shell(s, path, kPassword, QString::fromLatin1(kSchema));
            QVERIFY2(answer.isEmpty(), qPrintable(answer.join('\n')));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const Side other = otherSide();
        if (!QFileInfo(other.ctl).isExecutable() || !QFileInfo(other.shell).isExecutable()) {
            const QByteArray why =
                "the other SQLCipher's side is not built (bash scripts/sqlcipher-other builds "
                "it): " +
                other.ctl.toUtf8();
            // The test command builds it: there, a missing side is a failure.
            if (qEnvironmentVariableIntValue("ZENTROVA_NEED_OTHER_SQLCIPHER")) QFAIL(why.constData());
            QSKIP(why.constData());
        }
        // One side of each major version, named after its library.
        for (Side s : {systemSide(), other}) {
            QVERIFY2(!s.shell.isEmpty(), "no sqlcipher shell");
            const QStringList v = shell(s, QStringLiteral(":memory:"), QString(), "PRAGMA cipher_version");
            const int major = v.value(0).section('.', 0, 0).toInt();
            QVERIFY2(major == 3 || major == 4, qPrintable(s.shell + ": " + v.join(' ')));
            s.name = "SQLCipher " + v.value(0);
            g_sides.insert(major, s);
        }
        QVERIFY2(g_sides.size() == 2, "both sides have the same library");
        qInfo("%s beside %s", qPrintable(side3().name), qPrintable(side4().name));
    }

    // A list made by one side, opened by the other: listed, written, opened
    // again by the first (its zentrovactl and its shell). A file in SQLCipher
    // 4's own format cannot be read by 3.x: that side refuses it, naming the
    // format, and leaves it as it was.
    void acrossLibraries_data() {
        QTest::addColumn<int>("maker");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("format");
        QTest::newRow("3's data layer, opened by 4") << 3 << "makedb" << 3;
        QTest::newRow("4's data layer, opened by 3") << 4 << "makedb" << 3;
        QTest::newRow("3's shell, opened by 4") << 3 << "shell" << 3;
        QTest::newRow("4's shell (format 4), opened by 3") << 4 << "shell" << 4;
    }
    void acrossLibraries() {
        QFETCH(int, maker);
        QFETCH(QString, how);
        QFETCH(int, format);
        const Side first = sideOf(maker), other = sideOf(maker == 3 ? 4 : 3);
        const QString db = file(QStringLiteral("across-%1-%2.dll").arg(maker).arg(how));
        make(first, how, db);
        if (QTest::currentTestFailed()) return;
        const QStringList made = listed(ctl(first, db, {"list"}));
        QVERIFY(made.size() >= 2);

        const Run checked = ctl(first, db, {"check"});
        QVERIFY2(checked.status == 0, qPrintable(checked.out + checked.err));
        QVERIFY2(formatLine(checked).contains(QStringLiteral("format: %1 ").arg(format)),
                 qPrintable(checked.out));

        // Opening and reading write nothing.
        const QByteArray before = digest(db);
        Run r = ctl(other, db, {"list"});
        QCOMPARE(digest(db), before);
        if (format > 3 && other.ctl == side3().ctl) {
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.contains(QLatin1String("SQLCipher 4's format")), qPrintable(r.err));
            r = ctl(other, db, {"add", "http://c.test/"});
            QCOMPARE(r.status, 1);
            QCOMPARE(digest(db), before);
            return;
        }
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(listed(r), made);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));  // no library log on standard error
        r = ctl(other, db, {"add", "http://c.test/"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY2(formatLine(ctl(other, db, {"check"})).contains(QStringLiteral("format: %1 ").arg(format)),
                 "the other side changed the format");

        r = ctl(first, db, {"list"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(listed(r), made + QStringList{"http://c.test/"});
        QCOMPARE(shell(first, db, kPassword, "SELECT db1 FROM biao1 ORDER BY id", format),
                 made + QStringList{"http://c.test/"});
    }

    // A re-key keeps the format wherever it runs: SQLCipher 4 gives a copy
    // its own format unless told.
    void rekeyKeepsTheFormat() {
        const QString db = file(QStringLiteral("rekey.dll"));
        make(side3(), QStringLiteral("makedb"), db);
        if (QTest::currentTestFailed()) return;
        const QString other = QStringLiteral("another password");
        Run r = ctl(side4(), db, {"rekey", "--no-store"}, (kPassword + '\n' + other + '\n').toUtf8());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(shell(side3(), db, other, "SELECT count(*) FROM biao1"), QStringList{"4"});
        r = ctl(side4(), db, {"rekey", "--no-store"}, (other + '\n' + kPassword + '\n').toUtf8());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = ctl(side3(), db, {"list"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(listed(r).size(), 4);
    }

    // What each side says of a file it cannot read: a wrong password, a
    // damaged file, a plain SQLite file and a format it cannot read, each told
    // apart, without the password.
    void unreadable_data() {
        QTest::addColumn<int>("reader");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("notSaid");
        for (int v : {3, 4}) {
            const QByteArray by = " (SQLCipher " + QByteArray::number(v) + ")";
            QTest::newRow("wrong password" + by) << v << "password"
                                                 << "wrong password"
                                                 << "damaged:";
            QTest::newRow("cut short" + by) << v << "cut"
                                            << "the file is damaged"
                                            << "password";
            QTest::newRow("a page overwritten" + by) << v << "page"
                                                     << "the file is damaged ("
                                                     << "password";
            QTest::newRow("plain SQLite" + by) << v << "plain"
                                               << "plain SQLite database"
                                               << "password";
        }
        QTest::newRow("format 4 (SQLCipher 3)") << 3 << "format4"
                                                << "SQLCipher 4's format"
                                                << "damaged:";
    }
    void unreadable() {
        QFETCH(int, reader);
        QFETCH(QString, fault);
        QFETCH(QString, said);
        QFETCH(QString, notSaid);
        const QString db = file("unreadable-" + fault + QString::number(reader) + ".dll");
        if (fault == QLatin1String("password")) {
            QVERIFY(shell(side3(), db, "not the program's", kSchema).isEmpty());
        } else if (fault == QLatin1String("plain")) {
            QVERIFY(shell(side3(), db, QString(), kSchema).isEmpty());
        } else if (fault == QLatin1String("format4")) {
            make(side4(), QStringLiteral("shell"), db);
            if (QTest::currentTestFailed()) return;
        } else {
            make(side3(), QStringLiteral("makedb"), db);
            if (QTest::currentTestFailed()) return;
            // Many pages, so that the list's table (from page 2 on) is read
            // past the first page.
            QByteArray lines;
            for (int i = 0; i < 200; ++i) lines += "http://page" + QByteArray::number(i) + ".test/\n";
            QCOMPARE(ctl(side3(), db, {"add", "-"}, lines).status, 0);
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (fault == QLatin1String("cut")) {
                QVERIFY(f.resize(f.size() - 100));
            } else {
                QVERIFY(f.seek(1024 + 200));
                f.write(QByteArray(16, 'X'));
            }
        }
        const QByteArray before = digest(db);
        const Run r = ctl(sideOf(reader), db, {"list"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
        QVERIFY2(!r.err.contains(notSaid), qPrintable(r.err));
        QVERIFY2(!r.err.contains(kPassword), "the message shows the password");
        QCOMPARE(digest(db), before);
    }

    // migrate: SQLCipher 4 turns a file into its own format and back; 3.x
    // refuses to write format 4 and leaves the file alone.
    void migrate() {
        const QString db = file(QStringLiteral("migrate.dll"));
        make(side3(), QStringLiteral("makedb"), db);
        if (QTest::currentTestFailed()) return;
        const QByteArray before = digest(db);
        Run r = ctl(side3(), db, {"migrate"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QLatin1String("cannot write format 4")), qPrintable(r.err));
        QCOMPARE(digest(db), before);
        QCOMPARE(ctl(side4(), db, {"migrate", "--format", "5"}).status, 2);

        r = ctl(side4(), db, {"migrate"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(formatLine(ctl(side4(), db, {"check"})).contains(QLatin1String("format: 4 ")));
        QVERIFY(ctl(side3(), db, {"list"}).err.contains(QLatin1String("SQLCipher 4's format")));
        QCOMPARE(shell(side4(), db, kPassword, "SELECT count(*) FROM biao1"), QStringList{"4"});
        r = ctl(side4(), db, {"migrate"});
        QVERIFY2(r.status == 0 && r.out.contains(QLatin1String("already")), qPrintable(r.out + r.err));

        r = ctl(side4(), db, {"migrate", "--format", "3"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = ctl(side3(), db, {"list"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(listed(r).size(), 4);
    }

    // A migration killed at any point leaves a file that opens, whole, in one
    // format or the other; the next one goes on from there. The points are
    // random over the time one migration takes; the seed is printed
    // (ZENTROVA_SEED repeats a run).
    void migrateKilled() {
        const QString db = file(QStringLiteral("killed.dll"));
        make(side3(), QStringLiteral("makedb"), db);
        if (QTest::currentTestFailed()) return;
        QByteArray lines;
        for (int i = 0; i < 20000; ++i) lines += "http://page" + QByteArray::number(i) + ".test/\n";
        QCOMPARE(ctl(side3(), db, {"add", "-"}, lines).status, 0);
        const QStringList pages = listed(ctl(side3(), db, {"list"}));
        QCOMPARE(pages.size(), 20004);

        QElapsedTimer one;
        one.start();
        QCOMPARE(ctl(side4(), db, {"migrate"}).status, 0);
        QCOMPARE(ctl(side4(), db, {"migrate", "--format", "3"}).status, 0);
        const qint64 span = std::max<qint64>(one.elapsed() / 2, 200);

        const quint32 seed = qEnvironmentVariableIsSet("ZENTROVA_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("ZENTROVA_SEED"))
                                 : QRandomGenerator::system()->generate();
        qInfo("seed %u (ZENTROVA_SEED=%u repeats it); one migration takes about %lld ms", seed, seed, span);
        QRandomGenerator random(seed);
        int format = 3, finished = 0, duringCopy = 0, changed = 0;
        for (int round = 0; round < 12; ++round) {
            const QString to = format == 3 ? QStringLiteral("4") : QStringLiteral("3");
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            p.setProcessEnvironment(env);
            p.start(side4().ctl, {"--database", db, "migrate", "--format", to});
            QVERIFY(p.waitForStarted(10000));
            // Every other round, the point is taken from when the copy is
            // begun, so that more of them fall while it is made and checked.
            QElapsedTimer since;
            since.start();
            if (round % 2 == 1)
                while (!QFile::exists(db + ".migrate") && since.elapsed() < span && !p.waitForFinished(1)) {
                }
            const int after = int(random.bounded(quint32(round % 2 == 1 ? span / 2 : span)));
            if (!p.waitForFinished(after)) {
                ::kill(pid_t(p.processId()), SIGKILL);
                QVERIFY(p.waitForFinished(10000));
                if (QFile::exists(db + ".migrate")) ++duringCopy;
            } else {
                ++finished;
            }
            const Run checked = ctl(side4(), db, {"check"});
            QVERIFY2(checked.status == 0, qPrintable(QStringLiteral("round %1, killed after %2 ms: %3")
                                                         .arg(round)
                                                         .arg(after)
                                                         .arg(checked.out + checked.err)));
            const int now = formatLine(checked).contains(QLatin1String("format: 4 ")) ? 4 : 3;
            if (now != format) ++changed;
            format = now;
            const Run r = ctl(sideOf(format), db, {"list"});
            QVERIFY2(r.status == 0, qPrintable(r.err));
            QCOMPARE(listed(r), pages);
        }
        qInfo(
            "of 12 migrations, %d ended before they were killed, %d were killed with their copy begun, %d "
            "changed the format",
            finished, duringCopy, changed);
        // An uninterrupted one afterwards finishes, the killed ones' copies
        // notwithstanding, and leaves none behind.
        const QString to = format == 3 ? QStringLiteral("4") : QStringLiteral("3");
        const Run r = ctl(side4(), db, {"migrate", "--format", to});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(!QFile::exists(db + ".migrate"));
        QCOMPARE(listed(ctl(sideOf(to.toInt()), db, {"list"})), pages);
    }
};

QTEST_GUILESS_MAIN(TestFormat)
#include "test_format.moc"
