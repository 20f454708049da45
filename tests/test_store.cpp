// The record-access layer, the database file and the connection holder.
#include <fcntl.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "app/form5.h"
#include "store/connection.h"
#include "store/connstring.h"
#include "store/database.h"
#include "store/dberror.h"
#include "store/progfolder.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/values.h"
#include "tests/fixture.h"
#include "ui/guard.h"
#include "ui/msgbox.h"

namespace {

// Root writes to a file whatever its permissions say, by its power to
// override them. While this lives, the calling thread goes without that power
// (as every other user does); it has it back afterwards. Nothing changes for
// a user who never had it.
class WithoutOverride {
public:
    WithoutOverride() {
        // When the capabilities cannot be read nothing is changed, and m_lowered stays false so
        // that the destructor does nothing either.
        if (syscall(SYS_capget, &m_header, m_saved) != 0) return;
        // Version 3 of this interface spreads 64 capability bits over two structures, so both have
        // to be passed even though only the first is altered.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // Only the effective set loses the bit. It stays in the permitted set, and that is what
        // allows the destructor to raise it again.
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutOverride() {
        // Writes back the sets exactly as they were read, and only if the lowering succeeded.
        if (m_lowered) syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would restore the saved sets a second time, possibly while another object still needs
    // them lowered.
    WithoutOverride(const WithoutOverride&) = delete;
    WithoutOverride& operator=(const WithoutOverride&) = delete;

private:
    // A process id of 0 means the calling thread, so the object must be destroyed on the thread
    // that made it.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_lowered = false;
};

}  // namespace

// Most tests work through Form5's shared connection on a list made by Fixture, and then read the
// file back with fx.pages() to see what really reached it. Passing false to Fixture leaves that
// shared connection closed, for tests that open the file themselves.
class TestStore : public QObject {
    Q_OBJECT
private slots:
    // Follows the current position through a set of three records and past both ends. Beyond
    // either end there is no current record.
    void recordsetMovesAndCounts() {
        Fixture fx(listOf(QStringList{"a", "b", "c"}));
        Recordset rs;
        recordops::open(rs, Form5::instance().adocnaccess, "select * from biao1 order by id");
        QCOMPARE(rs.RecordCount(), 3);
        QCOMPARE(rs.fieldNames(), QStringList({"id", "db1", "addtime"}));
        QCOMPARE(rs.Field("db1").toString(), QString("a"));
        QVERIFY(!rs.BOF() && !rs.EOF_());
        rs.MoveNext();
        rs.MoveNext();
        QCOMPARE(rs.Field("db1").toString(), QString("c"));
        // One step past the last record is allowed and sets EOF_(). Reading a field there, or
        // stepping on again, throws.
        rs.MoveNext();
        QVERIFY(rs.EOF_());
        QVERIFY_THROWS_EXCEPTION(DbError, rs.Field("db1"));
        QVERIFY_THROWS_EXCEPTION(DbError, rs.MoveNext());
        // MoveFirst() is also the way back from the end; one step before the first record then
        // sets BOF().
        rs.MoveFirst();
        rs.MovePrevious();
        QVERIFY(rs.BOF());
        rs.MoveLast();
        QCOMPARE(rs.Field("DB1").toString(), QString("c"));  // field names ignore case
        QVERIFY_THROWS_EXCEPTION(DbError, rs.Field("nope"));
        rs.Close();
        // A closed record set throws when asked for its count; it does not answer 0.
        QVERIFY_THROWS_EXCEPTION(DbError, rs.RecordCount());
    }

    // A new record, a change and a deletion each have to reach the file at once, without closing
    // the record set or asking for a commit.
    void addUpdateDeleteWriteThrough() {
        Fixture fx(listOf(QStringList{"a", "b"}));
        Connection& conn = Form5::instance().adocnaccess;
        Recordset adder;
        recordops::open(adder, conn, "select * from biao1");
        adder.AddNew();
        adder.SetField("db1", "new");  // only db1: the third column takes its default
        adder.Update();
        // After Update() the record set stands on the new record and already shows what the
        // database filled in. The two existing records hold the lower ids, hence more than 2.
        QVERIFY(adder.Field("id").toLongLong() > 2);  // the database gave the key
        QVERIFY(!values::text(adder.Field("addtime")).isEmpty());
        QCOMPARE(fx.pages(), QStringList({"a", "b", "new"}));  // in the file at once

        Recordset rs1;
        recordops::open(rs1, conn, "select * from biao1 order by id");
        rs1.MoveNext();
        rs1.SetField("db1", "B");
        rs1.Update();
        QCOMPARE(fx.pages(), QStringList({"a", "B", "new"}));
        // The current record is B, and it alone goes: a, B, new becomes a, new.
        rs1.Delete(1);
        QCOMPARE(fx.pages(), QStringList({"a", "new"}));
        QCOMPARE(rs1.Field("db1").toString(), QString("new"));  // the record after the deleted one
        QCOMPARE(rs1.RecordCount(), 2);

        // A record deleted through another record set cannot be written.
        Recordset other;
        // This set reads a and new before rs1 deletes new, so it goes on holding a record that is
        // no longer in the file.
        recordops::open(other, conn, "select * from biao1 order by id");
        rs1.Delete(1);
        other.MoveLast();
        other.SetField("db1", "lost");
        // Update() has to notice that no record was changed. Without the exception the edit would
        // vanish silently, or come back as a new record.
        QVERIFY_THROWS_EXCEPTION(DbError, other.Update());
        QCOMPARE(fx.pages(), QStringList({"a"}));
    }

    // An open record set keeps the records it read. One added through another set appears only
    // after Requery(), so the count is 1 before it and 2 after.
    void requerySeesOtherRecordSets() {
        Fixture fx(listOf(QStringList{"a"}));
        Connection& conn = Form5::instance().adocnaccess;
        Recordset rs1, adder;
        recordops::open(rs1, conn, "select * from biao1 order by id");
        recordops::open(adder, conn, "select * from biao1");
        adder.AddNew();
        adder.SetField("db1", "b");
        adder.Update();
        QCOMPARE(rs1.RecordCount(), 1);
        rs1.Requery(-1);
        QCOMPARE(rs1.RecordCount(), 2);
        QString firstid, lastid;
        // Fills in both ids as text and leaves the record set on its first record, which is what
        // the position check after it relies on.
        recordops::firstLastRefresh(rs1, firstid, lastid);
        QCOMPARE(firstid, QString::number(fx.ids().first()));
        QCOMPARE(lastid, QString::number(fx.ids().last()));
        QCOMPARE(rs1.position(), 0);
        QCOMPARE(recordops::pageCountLine(rs1), QString("There are 2 web pages currently."));
    }

    void oneRecordKeepsThePlural() {
        Fixture fx(listOf(QStringList{"only"}));
        Recordset rs1;
        recordops::open(rs1, Form5::instance().adocnaccess, "select * from biao1 order by id");
        QString firstid, lastid;
        recordops::firstLastRefresh(rs1, firstid, lastid);
        QCOMPARE(firstid, lastid);
        QCOMPARE(recordops::pageCountLine(rs1), QString("There are 1 web pages currently."));
    }

    // The ids start with recognisable values so that an overwrite would show.
    void emptyListFailsTheRefresh() {
        Fixture fx(listOf(QStringList{}));
        Recordset rs1;
        recordops::open(rs1, Form5::instance().adocnaccess, "select * from biao1 order by id");
        QString firstid = "x", lastid = "y";
        QVERIFY_THROWS_EXCEPTION(DbError, recordops::firstLastRefresh(rs1, firstid, lastid));
        QCOMPARE(lastid, QString("y"));  // a failed step leaves the member alone
    }

    void valuesRoundTrip_data() {
        QTest::addColumn<QString>("address");
        // Holds both kinds of quotes and a complete statement. If the address were pasted into the
        // SQL text, the insert would break or the table would be dropped.
        QTest::newRow("quotes") << QString("https://x.org/?q='a' \"b\"; drop table biao1;--");
        QTest::newRow("non-ASCII") << QString::fromUtf8("https://例子.测试/路径?ü=ß&emoji=😀");
        // The address is 14 characters plus 65536, so a little over 64 KiB, and must come back
        // uncut.
        QTest::newRow("64 KiB") << ("https://x.org/" + QString(64 * 1024, 'z'));
        // A single blank must be neither trimmed away nor taken for an empty address.
        QTest::newRow("blank") << QString(" ");
        QTest::newRow("empty") << QString();
    }
    // The added record gets the highest id and so comes last in fx.pages(). The count of 2 shows
    // that the value made one record and did not disturb the first.
    void valuesRoundTrip() {
        QFETCH(QString, address);
        Fixture fx(listOf(QStringList{"first"}));
        Recordset rs;
        recordops::open(rs, Form5::instance().adocnaccess, "select * from biao1");
        rs.AddNew();
        rs.SetField("db1", address);
        rs.Update();
        QCOMPARE(fx.pages().last(), address);
        QCOMPARE(fx.pages().size(), 2);
    }

    void boundValuesAreNeverSql() {
        Fixture fx(listOf(QStringList{"a", "b"}));
        Recordset rs;
        // Pasted into the statement this text would select both records. Bound as a value it is
        // compared with the ids as a whole and matches none.
        rs.Parameters = {QString("1 or 1=1")};
        recordops::open(rs, Form5::instance().adocnaccess, "select * from biao1 where id=?");
        QCOMPARE(rs.RecordCount(), 0);
        rs.Close();
        // SQLite turns the bound text into a number when it compares it with an integer column, so
        // an id kept as text still finds its record. Parameters are replaced between Close() and
        // Open(), which runs the same statement again.
        rs.Parameters = {values::text(fx.ids().last())};  // the id as text, as the window keeps it
        rs.Open();
        QCOMPARE(rs.RecordCount(), 1);
        QCOMPARE(rs.Field("db1").toString(), QString("b"));
    }

    void toInt16_data() {
        QTest::addColumn<QVariant>("value");
        // The marker lies outside the 16-bit range, so it cannot be mistaken for a genuine result.
        QTest::addColumn<int>("expected");  // -99999: throws
        QTest::newRow("int") << QVariant(qlonglong(3)) << 3;
        QTest::newRow("max") << QVariant(qlonglong(32767)) << 32767;
        QTest::newRow("min") << QVariant(qlonglong(-32768)) << -32768;
        QTest::newRow("over") << QVariant(qlonglong(32768)) << -99999;
        QTest::newRow("under") << QVariant(qlonglong(-32769)) << -99999;
        // This is the largest unsigned 64-bit number. Taken as signed it would turn into -1 and
        // pass the range check, so it needs a check of its own.
        QTest::newRow("unsigned above the signed range")
            << QVariant(qulonglong(18446744073709551615ULL)) << -99999;
        // A half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding halves up would
        // give 3 for the first, and cutting off would give 3 for the second.
        QTest::newRow("real half to even") << QVariant(2.5) << 2;
        QTest::newRow("real 3.5") << QVariant(3.5) << 4;
        QTest::newRow("text") << QVariant(QString(" 12 ")) << 12;
        QTest::newRow("letters") << QVariant(QString("abc")) << -99999;
        // A null value throws; it does not count as 0.
        QTest::newRow("null") << QVariant() << -99999;
    }
    void toInt16() {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        if (expected == -99999) {
            QVERIFY_THROWS_EXCEPTION(DbError, values::toInt16(value));
        } else {
            QCOMPARE(int(values::toInt16(value)), expected);
        }
    }

    void connectionStringAsBuilt() {
        // The blank between the file name and the semicolon is part of the expected text, and it
        // is the reason the path is trimmed when it is read back below.
        QCOMPARE(Form5::connectionString("/opt/tools", "Kq7mWv2pRz9x"),
                 QString("Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;"
                         "Data Source=/opt/tools/pic/fre.dll ;Jet OLEDB:Database Password=Kq7mWv2pRz9x"));
        // The layer reads the file and the password back out, whatever they hold.
        const QString cs = Form5::connectionString("/a;b 'c'", "p;w \"x\" ");
        QCOMPARE(connstring::value(cs, "Data Source")->trimmed(), QString("/a;b 'c'/pic/fre.dll"));
        // The password is compared untrimmed: its semicolon, quotes and closing blank all belong
        // to it, and losing one of them would give a different key.
        QCOMPARE(*connstring::value(cs, "Jet OLEDB:Database Password"), QString("p;w \"x\" "));
    }

    // The first call opens the file and returns its message. The second finds the connection open
    // and returns an empty string, so callers may call it again without harm.
    void openAccessOnce() {
        Fixture fx({}, false);
        QCOMPARE(Form5::instance().OpenAccess(), QString("The database connect successed."));
        QCOMPARE(Form5::instance().OpenAccess(), QString());
        QCOMPARE(Form5::instance().adocnaccess.State(), 1);
        QVERIFY(msgbox::shown().isEmpty());
    }

    // Every way the file can be unusable ends in the same message and a
    // non-zero exit, and leaves the file as it was.
    void openFailures_data() {
        QTest::addColumn<QString>("kind");
        for (const char* k : {"missing", "wrong password", "not a database", "empty file", "truncated",
                              "plain SQLite", "directory", "locked", "read-only"})
            QTest::newRow(k) << QString(k);
    }
    // Prepares one kind of unusable file, tries to open it, and then makes the same checks for all
    // kinds.
    void openFailures() {
        QFETCH(QString, kind);
        Fixture fx({}, false);
        const QString path = fx.dbPath();
        // Both holders are declared outside the branches because the lock and the lowered power
        // have to last until OpenAccess() has been tried.
        std::unique_ptr<Connection> locker;
        std::unique_ptr<WithoutOverride> asUser;
        if (kind == "missing") {
            QFile::remove(path);
        } else if (kind == "wrong password") {
            QFile::remove(path);
            database::create(path, "another password");
        } else if (kind == "not a database") {
            QFile f(path);
            // Opening for writing cuts the file to nothing first, so the x bytes are its whole
            // content.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        } else if (kind == "empty file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "truncated") {
            QFile f(path);
            // Keeps the genuine first 100 bytes, so the beginning of the file is right and only
            // the rest is lacking.
            QVERIFY(f.resize(100));
        } else if (kind == "plain SQLite") {
            QFile::remove(path);
            sqlite3* db = nullptr;
            // The tables and records are the ones the program expects, which leaves the lack of
            // encryption as the only reason to refuse the file.
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db,
                                  "create table biao1(id integer primary key, db1 text, x text default '');"
                                  "create table biao3(zd1, zd2, zd3); insert into biao3 values(1,3,5);"
                                  "insert into biao1(db1) values('a');",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        } else if (kind == "directory") {
            QFile::remove(path);
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "locked") {
            locker = std::make_unique<Connection>();
            locker->Open(testConnectionString(path));
            // The open exclusive transaction holds the lock for as long as locker lives, so the
            // second connection meets a file in use.
            locker->execute("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;");
        } else if (kind == "read-only") {
            QFile::setPermissions(path, QFileDevice::ReadOwner);
            asUser = std::make_unique<WithoutOverride>();
            // The file really cannot be opened for writing, root or not.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
            // Closed before the check, which returns from the test on failure and would leave the
            // descriptor open.
            if (fd >= 0) ::close(fd);
            QVERIFY2(fd < 0, "the read-only file opens for writing");
        }
        // Taken once the file is in its unusable state, so the comparison at the end shows what
        // the attempt to open it did.
        const QByteArray before = fileHash(path);
        bool ended = false;
        int status = 0;
        try {
            // On failure OpenAccess() shows its message and then ends the program, which reaches
            // the test as guard::Ended.
            Form5::instance().OpenAccess();
        } catch (const guard::Ended& e) {
            ended = true;
            status = e.status;
        }
        QVERIFY(ended);
        QVERIFY(status != 0);
        QCOMPARE(msgbox::shown().size(), 1);
        QCOMPARE(msgbox::shown().first().prompt, QString("The database connect failed！"));
        QCOMPARE(msgbox::shown().first().title, QString("Error！"));
        QCOMPARE(msgbox::shown().first().style, 48);
        QCOMPARE(Form5::instance().adocnaccess.State(), 0);
        // The missing file and the directory have no content to compare: the first must still be
        // absent, and the second is left out.
        if (kind == "missing")
            QVERIFY(!QFile::exists(path));  // never created in its place
        else if (kind != "directory")
            QCOMPARE(fileHash(path), before);
    }

    // The file opens and its records can be read and edited in memory; the refusal comes only from
    // Update(), when the change would be written.
    void readOnlyOpenRefusesWrites() {
        Fixture fx(listOf(QStringList{"a"}), false);
        Connection c;
        c.Open(testConnectionString(fx.dbPath()) + ";Mode=Read");
        Recordset rs;
        recordops::open(rs, c, "select * from biao1");
        rs.SetField("db1", "b");
        QVERIFY_THROWS_EXCEPTION(DbError, rs.Update());
        QCOMPARE(fx.pages(), QStringList({"a"}));
    }

    void fileIsEncrypted() {
        Fixture fx(listOf(QStringList{"https://secret.example/"}), false);
        QFile f(fx.dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // An unencrypted SQLite file begins with this text. The next two checks look for an
        // address and a table name, so records and schema are both covered.
        QVERIFY(!bytes.startsWith("SQLite format 3"));
        QVERIFY(!bytes.contains("secret.example"));
        QVERIFY(!bytes.contains("biao1"));
    }

    // Reads the file with an independent program, which shows that it is an ordinary SQLCipher
    // database and not one that only this code can open.
    void sqlcipherShellReadsTheFile() {
        const QString shell = QStandardPaths::findExecutable("sqlcipher");
        if (shell.isEmpty()) QSKIP("the sqlcipher shell is not installed");
        Fixture fx(listOf(QStringList{"https://one.example/", "https://two.example/"}), false);
        QProcess p;
        p.start(shell, {fx.dbPath()});
        QVERIFY(p.waitForStarted());
        QString quoted = testPassword();
        // A quote inside an SQL string literal is written twice, so a password containing one
        // still reaches the shell whole.
        quoted.replace("'", "''");
        // The order matters: the key comes first, then the compatibility level, and both before
        // the first select, which is when the file is actually read and decrypted.
        p.write(("PRAGMA key = '" + quoted +
                 "';\nPRAGMA cipher_compatibility = 3;\nselect db1 from biao1 order by id;\nselect zd1, zd2, "
                 "zd3 from biao3;\n")
                    .toUtf8());
        // The shell ends when its input does; with the channel left open it would wait for more
        // and the next check would time out.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(10000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.contains("https://one.example/\nhttps://two.example/"), qPrintable(out));
        // The shell prints the fields of a record with a bar between them, so the one settings
        // record appears as 1|3|5.
        QVERIFY2(out.contains("1|3|5"), qPrintable(out));
    }

    // Creating over an existing list throws even with the right password, and the pages in it
    // stay.
    void creationNeverOverwrites() {
        Fixture fx(listOf(QStringList{"keep me"}), false);
        QVERIFY_THROWS_EXCEPTION(DbError, database::create(fx.dbPath(), testPassword()));
        QCOMPARE(fx.pages(), QStringList({"keep me"}));
    }
};

// This main builds no QApplication, so a test added here cannot create widgets; those belong in a
// suite started with QTEST_MAIN.
QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
