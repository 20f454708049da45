// Where the page list is: the Database setting (a server or a file), the
// program folder's own file, or, for a folder installed by the system for
// every user, the user's data folder with a starter list made at the first
// start.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "store/listlocation.h"
#include "store/progfolder.h"
#include "tests/testenv.h"

// Checks which page list the program picks and how a user's first list is made. The resolve rows
// each build a temporary program folder with a settings file, an optional list and an optional
// foreign owner, then compare the whole Location that comes back. The starter test skips that
// choice: it hands ensureStarter() a ready Location and inspects the result through file modes and
// the sqlcipher command line tool. The program folder and XDG_DATA_HOME are process-wide inputs,
// so a row sets both before it resolves.
class TestListLocation : public QObject {
    Q_OBJECT

    static void writeIni(const QString& folder, const QString& database) {
        QFile ini(folder + QStringLiteral("/zentrova.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // A null setting leaves an empty file with no Database key at all, which is how the rows
        // express "not set".
        if (!database.isNull()) ini.write("[General]\nDatabase=" + database.toUtf8() + "\n");
    }

private slots:
    void resolve_data() {
        QTest::addColumn<QString>("database");  // the setting; null: not set
        QTest::addColumn<bool>("listInFolder");
        QTest::addColumn<bool>("folderOfAnother");
        QTest::addColumn<QString>("expected");  // {folder} and {data} are filled in
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("inUserData");

        QTest::newRow("own folder, no list yet")
            << QString() << false << false << "{folder}/pic/fre.dll" << false << false;
        QTest::newRow("own folder with its list")
            << QString() << true << false << "{folder}/pic/fre.dll" << false << false;
        QTest::newRow("system folder: the user's data folder")
            << QString() << false << true << "{data}/zentrova/fre.dll" << false << true;
        // A list already in the folder outweighs the foreign owner: only the row without one moves
        // to the user's data folder.
        QTest::newRow("system folder with a list kept in it")
            << QString() << true << true << "{folder}/pic/fre.dll" << false << false;
        QTest::newRow("a file by absolute path")
            << "/srv/lists/lobby.db" << false << true << "/srv/lists/lobby.db" << false << false;
        // The "lists" folder is never created, so the ".." has to be resolved on the path's text
        // alone.
        QTest::newRow("a file relative to the program folder")
            << "lists/../lobby.db" << false << false << "{folder}/lobby.db" << false << false;
        QTest::newRow("a server") << "postgresql://screen@db.example.org/screens" << false << true
                                  << "postgresql://screen@db.example.org/screens" << true << false;
    }
    void resolve() {
        QFETCH(QString, database);
        QFETCH(bool, listInFolder);
        QFETCH(bool, folderOfAnother);
        QFETCH(QString, expected);
        QFETCH(bool, server);
        QFETCH(bool, inUserData);
        // Only root may give a folder away, so these rows are skipped for other users rather than
        // failed.
        if (folderOfAnother && ::getuid() != 0) QSKIP("needs root to give the folder to another user");

        QTemporaryDir folder;
        QTemporaryDir data;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("pic")));
        writeIni(folder.path(), database);
        if (listInFolder) {
            // An empty file is enough here, since the expected path depends on the list being
            // present and not on its content.
            QFile list(folder.path() + QStringLiteral("/pic/fre.dll"));
            QVERIFY(list.open(QIODevice::WriteOnly));
        }
        // Done last, once the files are in place; it changes the owner of the folder itself, not
        // of what is inside.
        if (folderOfAnother) QCOMPARE(::chown(QFile::encodeName(folder.path()).constData(), 65534, 65534), 0);
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        TestEnvironment env;
        env.folder(folder.path());

        const listlocation::Location where = listlocation::resolve();
        expected.replace(QStringLiteral("{folder}"), folder.path())
            .replace(QStringLiteral("{data}"), data.path());
        QCOMPARE(where.path, expected);
        QCOMPARE(where.server, server);
        QCOMPARE(where.inUserData, inUserData);
        qunsetenv("XDG_DATA_HOME");
    }

    // The first start of a system-wide install makes the user's list with
    // the starter pages, in a folder of the user's only; a second start
    // keeps what the user has.
    void starterListInUserData() {
        QTemporaryDir data;
        const listlocation::Location where{data.path() + QStringLiteral("/zentrova/fre.dll"), false, true};
        const QString password = QStringLiteral("it's a test");
        // An empty string means success. The quote in the password checks that it reaches the
        // database key intact; the shell commands below write it doubled, as SQL requires.
        QCOMPARE(listlocation::ensureStarter(where, password), QString());
        QVERIFY(QFile::exists(where.path));
        struct stat folder{};
        QCOMPARE(::stat(QFile::encodeName(data.path() + QStringLiteral("/zentrova")).constData(), &folder),
                 0);
        // The mask drops the file type bits that st_mode also carries.
        QCOMPARE(folder.st_mode & 0777, 0700u);
        struct stat list{};
        QCOMPARE(::stat(QFile::encodeName(where.path).constData(), &list), 0);
        QCOMPARE(list.st_mode & 0777, 0600u);

        const auto count = [&] {
            QProcess shell;
            shell.start(QStringLiteral("sqlcipher"),
                        {where.path, QStringLiteral("PRAGMA key='it''s a test'; PRAGMA cipher_compatibility "
                                                    "= 3; SELECT count(*) FROM biao1;")});
            shell.waitForFinished(10000);
            return QString::fromUtf8(shell.readAllStandardOutput()).trimmed().split('\n').last();
        };
        QVERIFY2(count().toInt() > 0, qPrintable(count()));
        // Cuts the list to one row, so that a starter list written again would show as a different
        // count.
        QProcess::execute(
            QStringLiteral("sqlcipher"),
            {where.path, QStringLiteral("PRAGMA key='it''s a test'; PRAGMA cipher_compatibility = 3; DELETE "
                                        "FROM biao1 WHERE id > 1;")});
        QCOMPARE(count(), QStringLiteral("1"));
        QCOMPARE(listlocation::ensureStarter(where, password), QString());
        QCOMPARE(count(), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestListLocation)
#include "test_listlocation.moc"
