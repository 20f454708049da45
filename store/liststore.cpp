#include "store/liststore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstring>
#include <functional>

#include "store/address.h"
#include "store/connection.h"
#include "store/connstring.h"
#include "store/dberror.h"
#include "store/entry.h"
#include "store/optionstable.h"

namespace liststore {
namespace {

// One prepared statement with bound values; finalized when it goes.
class Statement {
public:
    Statement(Connection& conn, const char* sql, const QString& operation)
        : m_db(conn.handle()), m_operation(operation) {
        if (!m_db) throw DbError(operation, QStringLiteral("the database is not open"));
        if (sqlite3_prepare_v2(m_db, sql, -1, &m_st, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int i, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        if (sqlite3_bind_text(m_st, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail();
    }
    void bind(int i, qint64 v) {
        if (sqlite3_bind_int64(m_st, i, v) != SQLITE_OK) fail();
    }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    void reset() {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    qint64 integer(int col) const { return sqlite3_column_int64(m_st, col); }
    QByteArrayView bytes(int col) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_st, col));
        return t ? QByteArrayView(t, sqlite3_column_bytes(m_st, col)) : QByteArrayView();
    }
    QString text(int col) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_st, col));
        return t ? QString::fromUtf8(t, sqlite3_column_bytes(m_st, col)) : QString();
    }

private:
    [[noreturn]] void fail() { throw DbError(m_operation, QString::fromUtf8(sqlite3_errmsg(m_db))); }
    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
    QString m_operation;
};

void exec(Connection& conn, const char* sql, const QString& operation) {
    char* err = nullptr;
    if (sqlite3_exec(conn.handle(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const QString cause = QString::fromUtf8(err ? err : sqlite3_errmsg(conn.handle()));
        sqlite3_free(err);
        throw DbError(operation, cause);
    }
}

qint64 count(Connection& conn, const char* sql, const QString& operation) {
    const SqlRows r = conn.run(QString::fromLatin1(sql), {}, operation);
    return r.rows.isEmpty() ? 0 : r.rows.first().value(0).toLongLong();
}

// The columns of a table known here (the name is never outside input).
QStringList columns(Connection& conn, const char* table) {
    const QByteArray sql = QByteArray("PRAGMA table_info(") + table + ")";
    Statement st(conn, sql.constData(), QStringLiteral("Check"));
    QStringList out;
    while (st.step()) out << st.text(1).toLower();
    if (out.isEmpty())
        throw DbError(QStringLiteral("Check"),
                      QStringLiteral("there is no table %1").arg(QLatin1String(table)));
    return out;
}

// Runs one check; a check that cannot be run fails with the cause.
void checked(QList<Check>& out, const QString& name, const std::function<Check()>& f) {
    try {
        out << f();
    } catch (const DbError& e) {
        out << Check{name, false, e.cause()};
    }
}

// The verdict on the columns found ("table.column", lower case).
Check tablesCheck(const QStringList& have) {
    QStringList missing;
    for (const char* c : {"biao1.id", "biao1.db1", "biao3.zd1", "biao3.zd2", "biao3.zd3"})
        if (!have.contains(QLatin1String(c))) missing << QLatin1String(c);
    return Check{QStringLiteral("tables"), missing.isEmpty(),
                 missing.isEmpty() ? QStringLiteral("biao1 and biao3 have their columns")
                                   : "missing: " + missing.join(", ")};
}

// The checks of the records, the same on either backend: one settings
// record and at least one page.
void recordChecks(Connection& conn, QList<Check>& out) {
    const QString op = QStringLiteral("Check");
    checked(out, QStringLiteral("settings"), [&] {
        const qint64 n = count(conn, "SELECT count(*) FROM biao3", op);
        return Check{QStringLiteral("settings"), n == 1, QStringLiteral("biao3 holds %1 record(s)").arg(n)};
    });
    checked(out, QStringLiteral("pages"), [&] {
        const qint64 n = count(conn, "SELECT count(*) FROM biao1", op);
        return Check{QStringLiteral("pages"), n >= 1, QStringLiteral("%1 page(s)").arg(n)};
    });
}

bool syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

QString connectionString(const QString& path, const QString& password) {
    QString cs = "Data Source=" + connstring::quote(path);
    if (!password.isEmpty() || !isServer(path))
        cs += ";Jet OLEDB:Database Password=" + connstring::quote(password);
    return cs;
}

bool isServer(const QString& location) {
    return Connection::isServerLocation(location);
}

QList<Page> pages(Connection& conn) {
    const SqlRows r = conn.run(QStringLiteral("SELECT id, db1 FROM biao1 ORDER BY id"), {},
                               QStringLiteral("Reading the page list"));
    QList<Page> out;
    out.reserve(r.rows.size());
    for (const auto& row : r.rows) out << Page{row.value(0).toLongLong(), row.value(1).toString()};
    return out;
}

void eachPage(Connection& conn, const std::function<void(qint64 id, QByteArrayView address)>& f) {
    if (conn.isServer()) {
        for (const Page& p : pages(conn)) f(p.id, p.address.toUtf8());
        return;
    }
    // From the file a row at a time, the text as it is stored.
    Statement st(conn, "SELECT id, db1 FROM biao1 ORDER BY id", QStringLiteral("Reading the page list"));
    while (st.step()) f(st.integer(0), st.bytes(1));
}

QList<Refusal> refusals(const QStringList& addresses) {
    QList<Refusal> out;
    for (int i = 0; i < addresses.size(); ++i) {
        if (addresses[i].isEmpty() || address::plainlyAllowed(addresses[i])) continue;
        const address::Verdict v = address::check(addresses[i], address::Source::List);
        if (!v.allowed) out << Refusal{i + 1, v.cause};
    }
    return out;
}

Added add(Connection& conn, const QStringList& addresses, bool replace,
          const QList<pageoptions::Options>& options) {
    const QString op = QStringLiteral("Storing the pages");
    Added result;
    result.refused = refusals(addresses);
    if (!result.refused.isEmpty()) return result;
    conn.inTransaction(op, [&] {
        if (replace) conn.run(QStringLiteral("DELETE FROM biao1"), {}, op);
        const QString insert = QStringLiteral("INSERT INTO biao1 (db1) VALUES (?)");
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            const QString& a = addresses[i];
            if (a.isEmpty()) continue;
            if (i < options.size() && !options[i].isEmpty())
                optionstable::write(conn, conn.insert(insert, {a}, op), options[i]);
            else
                conn.run(insert, {a}, op);
            ++result.stored;
        }
        if (replace && result.stored == 0) throw DbError(op, QStringLiteral("at least one page must stay"));
    });
    return result;
}

void remove(Connection& conn, const QList<qint64>& ids) {
    const QString op = QStringLiteral("Removing pages");
    const QSet<qint64> unique(ids.begin(), ids.end());
    conn.inTransaction(op, [&] {
        for (qint64 id : unique)
            if (conn.run(QStringLiteral("DELETE FROM biao1 WHERE id = ?"), {id}, op).changed != 1)
                throw DbError(op, QStringLiteral("there is no page %1; nothing removed").arg(id));
        if (count(conn, "SELECT count(*) FROM biao1", op) == 0)
            throw DbError(op, QStringLiteral("at least one page must stay; nothing removed"));
    });
}

Settings settings(Connection& conn) {
    const QString op = QStringLiteral("Reading the settings");
    const SqlRows r = conn.run(QStringLiteral("SELECT zd1, zd2, zd3 FROM biao3 LIMIT 1"), {}, op);
    if (r.rows.isEmpty()) throw DbError(op, QStringLiteral("biao3 is empty"));
    const auto& row = r.rows.first();
    return Settings{int(row.value(0).toLongLong()), int(row.value(1).toLongLong()),
                    int(row.value(2).toLongLong())};
}

void setSettings(Connection& conn, const Settings& s) {
    const QString op = QStringLiteral("Writing the settings");
    for (int v : {s.cycles, s.seconds})
        if (v < 0 || v > entry::kMaximum)
            throw DbError(op, QStringLiteral("%1 is out of 0..%2").arg(v).arg(entry::kMaximum));
    conn.inTransaction(op, [&] {
        if (count(conn, "SELECT count(*) FROM biao3", op) != 1)
            throw DbError(op, QStringLiteral("biao3 does not hold exactly one record"));
        conn.run(QStringLiteral("UPDATE biao3 SET zd1 = ?, zd2 = ?, zd3 = ?"),
                 {qint64(s.mode), qint64(s.cycles), qint64(s.seconds)}, op);
    });
}

QList<Check> check(const QString& path, const QString& password) {
    QList<Check> out;
    {
        QFile f(path);
        const bool readable = f.open(QIODevice::ReadOnly);
        const QByteArray head = readable ? f.read(16) : QByteArray();
        const bool plain = head.startsWith("SQLite format 3");
        out << Check{QStringLiteral("encrypted"), readable && head.size() == 16 && !plain,
                     !readable ? f.errorString()
                     : plain   ? QStringLiteral("the file is a plain SQLite database")
                               : QStringLiteral("no plain database header")};
    }
    Connection conn;
    try {
        conn.ConnectionString = connectionString(path, password) + ";Mode=Read";
        conn.Open();
        out << Check{QStringLiteral("opens"), true, QStringLiteral("opened with the password")};
    } catch (const DbError& e) {
        out << Check{QStringLiteral("opens"), false, e.cause()};
        return out;
    }
    checked(out, QStringLiteral("tables"), [&] {
        QStringList have;
        for (const char* table : {"biao1", "biao3"})
            for (const QString& c : columns(conn, table)) have << QLatin1String(table) + '.' + c;
        return tablesCheck(have);
    });
    checked(out, QStringLiteral("integrity"), [&] {
        Statement st(conn, "PRAGMA integrity_check", QStringLiteral("Check"));
        QStringList found;
        while (st.step()) found << st.text(0);
        const bool ok = found == QStringList{QStringLiteral("ok")};
        return Check{QStringLiteral("integrity"), ok, ok ? QStringLiteral("ok") : found.join("; ")};
    });
    recordChecks(conn, out);
    return out;
}

void init(Connection& conn, int mode, int cycles, int seconds, const QStringList& pages) {
    const QString op = QStringLiteral("Creating the tables");
    if (!conn.isServer()) throw DbError(op, QStringLiteral("a file is made with zentrova_makedb, not here"));
    const SqlRows there = conn.run(
        QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = ? AND tablename IN "
                       "('biao1', 'biao3')"),
        {QString::fromLatin1(ServerLink::kSchema)}, op);
    if (there.rows.value(0).value(0).toLongLong() > 0)
        throw DbError(op, QStringLiteral("the tables exist already on this server; nothing was changed"));
    conn.inTransaction(op, [&] {
        // Each statement that changes a table raises one notice on the
        // channel; a transaction's notices reach the listeners as one.
        static const char* const kSchemaSql[] = {
            "CREATE SCHEMA IF NOT EXISTS zentrova",
            "CREATE TABLE zentrova.biao1 (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, db1 text,"
            " addtime timestamp(0) NOT NULL DEFAULT (now() AT TIME ZONE 'utc'))",
            "CREATE TABLE zentrova.biao3 (id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
            " zd1 bigint, zd2 bigint, zd3 bigint)",
            "CREATE OR REPLACE FUNCTION zentrova.changed() RETURNS trigger LANGUAGE plpgsql AS"
            " 'BEGIN PERFORM pg_notify(''zentrova_changed'', TG_TABLE_NAME); RETURN NULL; END'",
            "CREATE TRIGGER biao1_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON zentrova.biao1"
            " FOR EACH STATEMENT EXECUTE FUNCTION zentrova.changed()",
            "CREATE TRIGGER biao3_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON zentrova.biao3"
            " FOR EACH STATEMENT EXECUTE FUNCTION zentrova.changed()",
        };
        for (const char* sql : kSchemaSql) conn.run(QString::fromLatin1(sql), {}, op);
        conn.run(QStringLiteral("INSERT INTO zentrova.biao3 (zd1, zd2, zd3) VALUES (?, ?, ?)"),
                 {qint64(mode), qint64(cycles), qint64(seconds)}, op);
        for (const QString& p : pages)
            if (!p.isEmpty())
                conn.run(QStringLiteral("INSERT INTO zentrova.biao1 (db1) VALUES (?)"), {p}, op);
    });
}

QList<Check> checkServer(Connection& conn) {
    QList<Check> out;
    out << Check{QStringLiteral("connects"), true, QStringLiteral("the server answers")};
    const QString op = QStringLiteral("Check");
    checked(out, QStringLiteral("tables"), [&] {
        const SqlRows r =
            conn.run(QStringLiteral("SELECT table_name || '.' || column_name FROM information_schema.columns"
                                    " WHERE table_schema = ? AND table_name IN ('biao1', 'biao3')"),
                     {QString::fromLatin1(ServerLink::kSchema)}, op);
        QStringList have;
        for (const auto& row : r.rows) have << row.value(0).toString();
        return tablesCheck(have);
    });
    checked(out, QStringLiteral("notices"), [&] {
        const qint64 n =
            count(conn,
                  "SELECT count(*) FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c ON"
                  " c.oid = t.tgrelid JOIN pg_catalog.pg_namespace s ON s.oid = c.relnamespace"
                  " WHERE s.nspname = 'zentrova' AND t.tgname IN ('biao1_changed', 'biao3_changed')",
                  op);
        return Check{QStringLiteral("notices"), n == 2,
                     n == 2 ? QStringLiteral("both tables tell the screens of a change")
                            : QStringLiteral("%1 of the 2 change triggers are there").arg(n)};
    });
    recordChecks(conn, out);
    return out;
}

void rekey(const QString& path, const QString& oldPassword, const QString& newPassword) {
    const QString op = QStringLiteral("Changing the password");
    if (newPassword.isEmpty()) throw DbError(op, QStringLiteral("the new password is empty"));
    const QString tmp = path + QStringLiteral(".rekey");
    if (QFileInfo::exists(tmp) && !QFile::remove(tmp))
        throw DbError(op, tmp + QStringLiteral(" is in the way and cannot be removed"));
    const auto dropTmp = [&] { QFile::remove(tmp); };
    qint64 pagesBefore = 0;
    // The file's write lock, held from before the copy until the copy is in
    // its place: a writer (the program's dialogs, another zentrovactl) then
    // either finishes before the copy is made, or waits and finds the file
    // replaced, instead of storing into the old file after it was copied.
    Connection writers;
    try {
        writers.ConnectionString = connectionString(path, oldPassword);
        writers.Open();
        exec(writers, "BEGIN IMMEDIATE", op);
        Connection conn;
        conn.ConnectionString = connectionString(path, oldPassword);
        conn.Open();
        pagesBefore = count(conn, "SELECT count(*) FROM biao1", op);
        // The whole file under the new key, beside it. The connection may not
        // create files: the copy starts as an empty file, which SQLite takes
        // for a new database, readable by the owner only until it is in place.
        {
            QFile empty(tmp);
            if (!empty.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw DbError(op, tmp + ": " + empty.errorString());
            empty.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        Statement attach(conn, "ATTACH DATABASE ? AS rekeyed KEY ?", op);
        attach.bind(1, tmp);
        attach.bind(2, newPassword);
        attach.step();
        exec(conn, "SELECT sqlcipher_export('rekeyed')", op);
        exec(conn, "DETACH DATABASE rekeyed", op);
        conn.Close();
        // Read back under the new key before it replaces anything.
        Connection check;
        check.ConnectionString = connectionString(tmp, newPassword) + ";Mode=Read";
        check.Open();
        Statement integrity(check, "PRAGMA integrity_check", op);
        if (!integrity.step() || integrity.text(0) != QLatin1String("ok"))
            throw DbError(op, QStringLiteral("the re-keyed copy did not pass its integrity check"));
        if (count(check, "SELECT count(*) FROM biao1", op) != pagesBefore)
            throw DbError(op, QStringLiteral("the re-keyed copy does not hold every page"));
    } catch (...) {
        dropTmp();
        throw;
    }
    QFile::setPermissions(tmp, QFile::permissions(path));
    if (!syncFile(tmp)) {
        dropTmp();
        throw DbError(op, QStringLiteral("the re-keyed copy could not be written to disk"));
    }
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString cause = QString::fromLocal8Bit(strerror(errno));
        dropTmp();
        throw DbError(op, "the re-keyed copy could not replace the file: " + cause);
    }
    syncFile(QFileInfo(path).absolutePath());
    // The lock goes with the old file, which nothing was written to.
    exec(writers, "ROLLBACK", op);
}

}  // namespace liststore
