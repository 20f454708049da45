/*
 * Reads, changes, checks and rewrites the page list (biao1) and the settings record (biao3), in an
 * SQLCipher file or on a PostgreSQL server. Changes run inside inTransaction(), where a thrown
 * DbError gives up the work done so far, so a rule about the outcome can be tested after the
 * statements. The checks turn a DbError into a failed Check instead, so that one failure does not
 * hide the next. A new password or format goes through replaceWithCopy(), which locks out writers,
 * builds and reads back a second file, and renames it into place.
 */
#include "store/liststore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <cstring>
#include <functional>

#include "store/address.h"
#include "store/connection.h"
#include "store/connstring.h"
#include "store/database.h"
#include "store/dberror.h"
#include "store/entry.h"
#include "store/optionstable.h"
#include "store/roles.h"
#include "store/schema.h"

namespace liststore {
namespace {

// One statement with no result wanted.
void exec(Connection& conn, const QString& sql, const QString& operation) {
    conn.run(sql, {}, operation);
}

// The first field of the first row as a number, or 0 when no row comes back. No values are bound,
// so the statement must have no placeholders.
qint64 count(Connection& conn, const char* sql, const QString& operation) {
    const SqlRows r = conn.run(QString::fromLatin1(sql), {}, operation);
    return r.rows.isEmpty() ? 0 : r.rows.first().value(0).toLongLong();
}

// The columns of a file's table known here (the name is never outside input).
QStringList columns(Connection& conn, const char* table) {
    const SqlRows r =
        conn.run("PRAGMA table_info(" + QLatin1String(table) + ')', {}, QStringLiteral("Check"));
    QStringList out;
    // Field 1 of a table_info row is the column's name. SQLite does not tell names apart by case,
    // so they are lowered to match the keys that tablesCheck() looks up.
    for (const auto& row : r.rows) out << row.value(1).toString().toLower();
    // SQLite answers table_info for an unknown table with no rows and no error, so the empty list
    // is what shows that the table is missing.
    if (out.isEmpty())
        throw DbError(QStringLiteral("Check"),
                      QStringLiteral("there is no table %1").arg(QLatin1String(table)));
    return out;
}

// Runs one check; a check that cannot be run fails with the cause.
void checked(QList<Check>& out, const QString& name, const std::function<Check()>& f) {
    // Either way exactly one entry is added for a DbError or a result, which keeps the report in
    // order. An exception of another type is not caught here and goes on to the caller.
    try {
        out << f();
    } catch (const DbError& e) {
        out << Check{name, false, e.cause()};
    }
}

// What a list says of a column: on a server, its type and whether a new
// record gets a value for it unasked.
struct Found {
    QString type;
    bool given = false;  // an identity or a default
};

// The verdict on the columns found ("table.column", lower case); on a
// server, with their types.
Check tablesCheck(const QHash<QString, Found>& have, bool server) {
    // Collects every complaint before it gives a verdict, so one run names all the columns at
    // fault. Types and defaults are compared for a server alone; a file's entries in `have` carry
    // just the name.
    QStringList missing, wrong;
    for (const schema::Column& c : schema::columns()) {
        // A column that is optional, or that this backend does not have, is passed over, so its
        // absence does not fail the check.
        if (!c.needed || !(server ? c.server : c.file)) continue;
        const QString name = QLatin1String(c.table) + '.' + QLatin1String(c.name);
        const auto it = have.constFind(name);
        if (it == have.constEnd()) {
            missing << name;
        } else if (server && !schema::serverTypes(c.kind).contains(it->type)) {
            wrong << QStringLiteral("%1 is %2, not %3").arg(name, it->type, schema::kindName(c.kind));
        } else if (server && c.kind == schema::Kind::Key && !it->given) {
            // add() inserts db1 without an id, so a key that the server does not fill in by itself
            // would make that insert fail even though its type is right.
            wrong << QStringLiteral("%1 is not given by the server (no identity or default)").arg(name);
        }
    }
    QStringList found;
    if (!missing.isEmpty()) found << "missing: " + missing.join(", ");
    if (!wrong.isEmpty()) found << "wrong: " + wrong.join("; ");
    return Check{QStringLiteral("tables"), found.isEmpty(),
                 found.isEmpty() ? QStringLiteral("biao1 and biao3 have their columns") : found.join("; ")};
}

// The checks of the records, the same on either backend: one settings
// record and at least one page.
void recordChecks(Connection& conn, QList<Check>& out) {
    const QString op = QStringLiteral("Check");
    // Two records are as wrong as none: settings() reads one with LIMIT 1 and no order, so which
    // of the two it got would be up to the database.
    checked(out, QStringLiteral("settings"), [&] {
        const qint64 n = count(conn, "SELECT count(*) FROM biao3", op);
        return Check{QStringLiteral("settings"), n == 1, QStringLiteral("biao3 holds %1 record(s)").arg(n)};
    });
    checked(out, QStringLiteral("pages"), [&] {
        const qint64 n = count(conn, "SELECT count(*) FROM biao1", op);
        return Check{QStringLiteral("pages"), n >= 1, QStringLiteral("%1 page(s)").arg(n)};
    });
}

// Flushes a file or a folder to disk. The descriptor is opened read-only because a folder cannot
// be opened for writing, and fsync() does not need write access on Linux.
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
    // For a file the password field is written even when it is empty; for a server an empty
    // password leaves the field out, and the string is the Data Source alone.
    if (!password.isEmpty() || !isServer(path))
        cs += ";Jet OLEDB:Database Password=" + connstring::quote(password);
    return cs;
}

bool isServer(const QString& location) {
    return Connection::isServerLocation(location);
}

// Holds the whole list in memory at once; eachPage() is the way to go through a long one without
// that.
QList<Page> pages(Connection& conn) {
    const SqlRows r = conn.run(QStringLiteral("SELECT id, db1 FROM biao1 ORDER BY id"), {},
                               QStringLiteral("Reading the page list"));
    QList<Page> out;
    out.reserve(r.rows.size());
    for (const auto& row : r.rows) out << Page{row.value(0).toLongLong(), row.value(1).toString()};
    return out;
}

// The address is a view that does not own its bytes, so an f that wants to keep it after its call
// has to copy it.
void eachPage(Connection& conn, const std::function<void(qint64 id, QByteArrayView address)>& f) {
    // From the file a row at a time, the text as it is stored.
    conn.eachRow(QStringLiteral("SELECT id, db1 FROM biao1 ORDER BY id"), {},
                 QStringLiteral("Reading the page list"),
                 [&](const RowView& row) { f(row.integer(0), row.bytes(1)); });
}

QList<Refusal> refusals(const QStringList& addresses) {
    QList<Refusal> out;
    for (int i = 0; i < addresses.size(); ++i) {
        // plainlyAllowed() is asked first, and an address it accepts is spared the full check.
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
    // Every address is judged before the transaction is opened, so a refusal runs no statement,
    // not even the DELETE of a replace, and returns with stored at 0.
    result.refused = refusals(addresses);
    if (!result.refused.isEmpty()) return result;
    conn.inTransaction(op, [&] {
        // The old pages go in the same transaction as the new ones come, so an insert that fails
        // later brings the old list back.
        if (replace) conn.run(QStringLiteral("DELETE FROM biao1"), {}, op);
        const QString insert = QStringLiteral("INSERT INTO biao1 (db1) VALUES (?)");
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            const QString& a = addresses[i];
            if (a.isEmpty()) continue;
            // Options belong to an address by its index, which counts skipped empty addresses: for
            // "a", "", "b" the page b takes options[2]. The options list may be shorter than the
            // addresses; the rest are stored without any. Options need the new page's id, so that
            // case uses insert() in place of run().
            if (i < options.size() && !options[i].isEmpty())
                optionstable::write(conn, conn.insert(insert, {a}, op), options[i]);
            else
                conn.run(insert, {a}, op);
            ++result.stored;
        }
        // Input of nothing but empty addresses is noticed here, after the DELETE, and the throw
        // undoes it. Without `replace`, storing nothing is no error and returns 0.
        if (replace && result.stored == 0) throw DbError(op, QStringLiteral("at least one page must stay"));
    });
    return result;
}

int remove(Connection& conn, const QList<qint64>& ids) {
    const QString op = QStringLiteral("Removing pages");
    // A repeated id would find no row at its second DELETE and be reported as an unknown page. As
    // a set, the ids 4 and 4 are one page, and the result is 1.
    const QSet<qint64> unique(ids.begin(), ids.end());
    int removed = 0;
    conn.inTransaction(op, [&] {
        removed = 0;
        for (qint64 id : unique) {
            // A DELETE that matches no row is no error in SQL, so the number of changed rows is
            // what tells that the id was not in the list. Pages already removed in this call come
            // back with the throw.
            if (conn.run(QStringLiteral("DELETE FROM biao1 WHERE id = ?"), {id}, op).changed != 1)
                throw DbError(op, QStringLiteral("there is no page %1; nothing removed").arg(id));
            ++removed;
        }
        // Counted inside the transaction, where the deletions above already show: with pages 1 and
        // 2, removing both gives 0 here and the throw restores them.
        if (count(conn, "SELECT count(*) FROM biao1", op) == 0)
            throw DbError(op, QStringLiteral("at least one page must stay; nothing removed"));
    });
    return removed;
}

Settings settings(Connection& conn) {
    const QString op = QStringLiteral("Reading the settings");
    const SqlRows r = conn.run(QStringLiteral("SELECT zd1, zd2, zd3 FROM biao3 LIMIT 1"), {}, op);
    // An empty table is an error and not a set of defaults, so the caller never takes made-up
    // settings for stored ones.
    if (r.rows.isEmpty()) throw DbError(op, QStringLiteral("biao3 is empty"));
    const auto& row = r.rows.first();
    return Settings{int(row.value(0).toLongLong()), int(row.value(1).toLongLong()),
                    int(row.value(2).toLongLong())};
}

void setSettings(Connection& conn, const Settings& s) {
    const QString op = QStringLiteral("Writing the settings");
    // Tested before the transaction, so a number out of range reaches no statement. Both ends, 0
    // and kMaximum, are accepted.
    for (int v : {s.cycles, s.seconds})
        if (v < 0 || v > entry::kMaximum)
            throw DbError(op, QStringLiteral("%1 is out of 0..%2").arg(v).arg(entry::kMaximum));
    conn.inTransaction(op, [&] {
        // The UPDATE below has no WHERE and relies on this count. With no record it would change
        // nothing and report no error; with two it would overwrite both.
        if (count(conn, "SELECT count(*) FROM biao3", op) != 1)
            throw DbError(op, QStringLiteral("biao3 does not hold exactly one record"));
        conn.run(QStringLiteral("UPDATE biao3 SET zd1 = ?, zd2 = ?, zd3 = ?"),
                 {qint64(s.mode), qint64(s.cycles), qint64(s.seconds)}, op);
    });
}

QString formatName(int format) {
    if (format == 3)
        return QStringLiteral("3 (SQLCipher 3's settings: read and written by SQLCipher 3.4 and 4)");
    return QStringLiteral(
               "%1 (SQLCipher 4's own: SQLCipher 3.x cannot read it; zentrovactl migrate "
               "--format 3 turns it back)")
        .arg(format);
}

// Looks at the file's raw first bytes, then opens it through a Connection. A failed "encrypted"
// does not end the run; a path that is not a regular file, or one that does not open, does,
// because the later checks need the connection.
QList<Check> check(const QString& path, const QString& password) {
    QList<Check> out;
    {
        // Opened without waiting, and read only when it is a regular file: a
        // FIFO would block the read for good.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st{};
        QString cause;
        // Stays true when open() itself fails: the report then has the system's cause under
        // "encrypted", and the Connection is still tried and gives its own cause under "opens".
        bool regular = true;
        if (fd < 0) {
            cause = QString::fromLocal8Bit(strerror(errno));
        } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            cause = QStringLiteral("not a regular file");
            regular = false;
        }
        QByteArray head;
        if (cause.isEmpty()) {
            // A plain SQLite database starts with a fixed 16-byte header, where an SQLCipher file
            // by default has its random salt. Reading these bytes needs no password.
            head.resize(16);
            const ssize_t n = ::read(fd, head.data(), 16);
            // read() returns -1 on an error and less than 16 for a short file. The buffer is cut
            // to what arrived, so a file of 5 bytes leaves a size of 5 and does not pass as
            // encrypted.
            head.resize(n > 0 ? n : 0);
        }
        if (fd >= 0) ::close(fd);
        const bool plain = head.startsWith("SQLite format 3");
        out << Check{QStringLiteral("encrypted"), cause.isEmpty() && head.size() == 16 && !plain,
                     !cause.isEmpty() ? cause
                     : plain          ? QStringLiteral("the file is a plain SQLite database")
                                      : QStringLiteral("no plain database header")};
        if (!regular) {
            out << Check{QStringLiteral("opens"), false, cause};
            return out;
        }
    }
    Connection conn;
    try {
        // Opened for reading, so checking a list does not change it.
        conn.ConnectionString = connectionString(path, password) + ";Mode=Read";
        conn.Open();
        out << Check{QStringLiteral("opens"), true, QStringLiteral("opened with the password")};
        out << Check{QStringLiteral("format"), true, formatName(conn.format())};
    } catch (const DbError& e) {
        out << Check{QStringLiteral("opens"), false, e.cause()};
        return out;
    }
    checked(out, QStringLiteral("tables"), [&] {
        // The values stay default, since tablesCheck() looks at names alone for a file. When a
        // table is missing, columns() throws and its message becomes the whole result of this
        // check.
        QHash<QString, Found> have;
        for (const char* table : schema::tables())
            for (const QString& c : columns(conn, table)) have.insert(QLatin1String(table) + '.' + c, {});
        return tablesCheck(have, false);
    });
    checked(out, QStringLiteral("integrity"), [&] {
        const SqlRows r = conn.run(QStringLiteral("PRAGMA integrity_check"), {}, QStringLiteral("Check"));
        QStringList found;
        for (const auto& row : r.rows) found << row.value(0).toString();
        // SQLite answers with a single row "ok" for a sound database and otherwise with a row for
        // each problem, so the comparison is with a list of exactly that one text.
        const bool ok = found == QStringList{QStringLiteral("ok")};
        return Check{QStringLiteral("integrity"), ok, ok ? QStringLiteral("ok") : found.join("; ")};
    });
    recordChecks(conn, out);
    return out;
}

bool init(Connection& conn, int mode, int cycles, int seconds, const QStringList& pages,
          const roles::Roles* grants) {
    const QString op = QStringLiteral("Creating the tables");
    // Everything below speaks PostgreSQL (its catalog, schema and roles), so a file is turned away
    // before the first statement.
    if (!conn.isServer()) throw DbError(op, QStringLiteral("a file is made with zentrova_makedb, not here"));
    const SqlRows there = conn.run(
        QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = ? AND tablename IN "
                       "('biao1', 'biao3')"),
        {QString::fromLatin1(ServerLink::kSchema)}, op);
    // The count is 0, 1 or 2, and only 0 lets the tables be made: one of the two on its own
    // already counts as an existing list and is not built over. When they exist, the call goes on
    // just for the sake of the roles.
    const bool made = there.rows.value(0).value(0).toLongLong() == 0;
    if (!made && !grants)
        throw DbError(op, QStringLiteral("the tables exist already on this server; nothing was changed"));
    conn.inTransaction(op, [&] {
        if (made) {
            // Each statement that changes a table raises one notice on the
            // channel; a transaction's notices reach the listeners as one.
            for (const QString& sql : schema::serverStatements()) conn.run(sql, {}, op);
            // This one record has to be made with the tables: setSettings() changes an existing
            // record and never adds one, and checkServer() expects exactly one.
            conn.run(QStringLiteral("INSERT INTO zentrova.biao3 (zd1, zd2, zd3) VALUES (?, ?, ?)"),
                     {qint64(mode), qint64(cycles), qint64(seconds)}, op);
            for (const QString& p : pages)
                if (!p.isEmpty())
                    conn.run(QStringLiteral("INSERT INTO zentrova.biao1 (db1) VALUES (?)"), {p}, op);
        }
        // The roles are granted on every table, those made since the first
        // init too: each is made here where it is missing.
        if (grants) {
            for (const QString& sql : schema::serverLaterStatements()) conn.run(sql, {}, op);
            // Has to follow the statements above, since PostgreSQL refuses to grant rights on a
            // table that does not exist.
            roles::grantIn(conn, *grants);
        }
    });
    return made;
}

QList<Check> checkServer(Connection& conn) {
    QList<Check> out;
    // Runs no statement: the entry stands for the connection the caller hands in. A query that
    // fails later is reported under its own check.
    out << Check{QStringLiteral("connects"), true, QStringLiteral("the server answers")};
    const QString op = QStringLiteral("Check");
    checked(out, QStringLiteral("tables"), [&] {
        // The names are joined as "biao1.db1", the form tablesCheck() looks up, and identity and
        // default become one truth value for Found::given. A missing table gives no rows, so its
        // columns are listed as missing. PostgreSQL shows a role just the columns it has some
        // right to here, so a role without rights gets the same answer.
        const SqlRows r =
            conn.run(QStringLiteral(
                         "SELECT table_name || '.' || column_name, data_type,"
                         " is_identity = 'YES' OR column_default IS NOT NULL FROM information_schema.columns"
                         " WHERE table_schema = ? AND table_name IN ('biao1', 'biao3')"),
                     {QString::fromLatin1(ServerLink::kSchema)}, op);
        QHash<QString, Found> have;
        for (const auto& row : r.rows)
            have.insert(row.value(0).toString(), Found{row.value(1).toString(), row.value(2).toBool()});
        return tablesCheck(have, true);
    });
    checked(out, QStringLiteral("notices"), [&] {
        const QStringList triggers = schema::serverTriggers();
        const SqlRows r = conn.run(
            QStringLiteral("SELECT t.tgname FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c ON"
                           " c.oid = t.tgrelid JOIN pg_catalog.pg_namespace s ON s.oid = c.relnamespace"
                           " WHERE s.nspname = ?"),
            {QString::fromLatin1(ServerLink::kSchema)}, op);
        qint64 n = 0;
        // Triggers under other names are ignored, so a server may have more of its own. Rows are
        // counted and not names: a name found on two tables counts twice.
        for (const auto& row : r.rows) n += triggers.contains(row.value(0).toString()) ? 1 : 0;
        return Check{QStringLiteral("notices"), n == 2,
                     n == 2 ? QStringLiteral("both tables tell the screens of a change")
                            : QStringLiteral("%1 of the 2 change triggers are there").arg(n)};
    });
    checked(out, QStringLiteral("screens"), [&] {
        const SqlRows r = conn.run(QStringLiteral("SELECT column_name FROM information_schema.columns"
                                                  " WHERE table_schema = ? AND table_name = 'screens'"),
                                   {QString::fromLatin1(ServerLink::kSchema)}, op);
        // Starts from all the wanted columns and strikes off those found, so extra columns do no
        // harm: wanting a, b and c and finding a, c and x leaves b.
        QStringList missing = schema::screensColumns();
        for (const auto& row : r.rows) missing.removeAll(row.value(0).toString());
        // Asked before the missing columns are, because an absent table would otherwise be
        // reported as a table that lacks every column.
        if (r.rows.isEmpty())
            return Check{QStringLiteral("screens"), false,
                         QStringLiteral("there is no table screens: a screen makes it when it starts, "
                                        "zentrovactl init with the other tables")};
        return Check{QStringLiteral("screens"), missing.isEmpty(),
                     missing.isEmpty() ? QStringLiteral("the screens' own table has its columns")
                                       : "the table screens lacks " + missing.join(QStringLiteral(", "))};
    });
    for (const QString& table : {QStringLiteral("commands"), QStringLiteral("screenshots"),
                                 QStringLiteral("overrides"), QStringLiteral("timelines")}) {
        // The last branch takes "timelines" without testing for it, so a table added to the loop
        // needs a branch of its own or it is held to the columns of timelines.
        const QStringList wanted = table == QLatin1String("commands")      ? schema::commandsColumns()
                                   : table == QLatin1String("screenshots") ? schema::screenshotsColumns()
                                   : table == QLatin1String("overrides")   ? schema::overridesColumns()
                                                                           : schema::timelinesColumns();
        // The lambda refers to `table` and `wanted` of this round of the loop; that holds because
        // checked() runs it at once and does not keep it.
        checked(out, table, [&] {
            const SqlRows r = conn.run(QStringLiteral("SELECT column_name FROM information_schema.columns"
                                                      " WHERE table_schema = ? AND table_name = ?"),
                                       {QString::fromLatin1(ServerLink::kSchema), table}, op);
            QStringList missing = wanted;
            for (const auto& row : r.rows) missing.removeAll(row.value(0).toString());
            if (r.rows.isEmpty())
                return Check{table, false,
                             QStringLiteral("there is no table %1: a screen makes it when it starts, "
                                            "zentrovactl init with the other tables")
                                 .arg(table)};
            return Check{
                table, missing.isEmpty(),
                missing.isEmpty()
                    ? QStringLiteral("the remote commands' table %1 has its columns").arg(table)
                    : QStringLiteral("the table %1 lacks %2").arg(table, missing.join(QStringLiteral(", ")))};
        });
    }
    recordChecks(conn, out);
    return out;
}

namespace {

// The file at path copied under newPassword in format (0: its own), the copy
// read back, and then moved over the file in one step: a failure anywhere leaves the
// file as it was. The copy is made beside the file as path + suffix.
void replaceWithCopy(const QString& given, const QString& oldPassword, const QString& newPassword, int format,
                     const QString& op, const char* suffix) {
    // The copy replaces the file itself: through a link it would replace the
    // link and leave the file as it was.
    const QString resolved = QFileInfo(given).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. The path then stays as given,
    // and the failure is left to the steps below.
    const QString path = resolved.isEmpty() ? given : resolved;
    // The copy has to be in the same folder, as rename() cannot move a file to another file
    // system. For /a/fre.dll and ".rekey" it is /a/fre.dll.rekey.
    const QString tmp = path + QLatin1String(suffix);
    // A copy left by a run that was cut short is removed first, so that the export starts from an
    // empty file.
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
        // IMMEDIATE takes the write lock now; a plain BEGIN would wait for the first write, which
        // never comes on this connection. Readers are not kept out, so the second connection below
        // can still read the file.
        exec(writers, QStringLiteral("BEGIN IMMEDIATE"), op);
        Connection conn;
        conn.ConnectionString = connectionString(path, oldPassword);
        conn.Open();
        pagesBefore = count(conn, "SELECT count(*) FROM biao1", op);
        // From here on, format is a definite number, used both to write the copy and to test it.
        // Re-keying a format 3 file passes 0, which becomes 3, and the copy must then report 3 as
        // well.
        if (format == 0) format = conn.format();
        // The whole file under the new key, beside it. The connection may not
        // create files: the copy starts as an empty file, which SQLite takes
        // for a new database, its owner's only, as every database file.
        database::createPrivate(tmp, op);
        // The new password is bound as a value, so a quote in it cannot break the statement.
        conn.run(QStringLiteral("ATTACH DATABASE ? AS copied KEY ?"), {tmp, newPassword}, op);
        // SQLCipher 4 gives an attached file its own default format, not the
        // main file's: the copy is told its format before it is written.
        Connection::useFormat(conn.handle(), format, "copied");
        exec(conn, QStringLiteral("SELECT sqlcipher_export('copied')"), op);
        // Detached and closed before the read-back, so that the test goes by what is in the file
        // and not by what this connection still holds in memory.
        exec(conn, QStringLiteral("DETACH DATABASE copied"), op);
        conn.Close();
        // Read back under the new key before it replaces anything.
        Connection check;
        check.ConnectionString = connectionString(tmp, newPassword) + ";Mode=Read";
        check.Open();
        if (check.format() != format)
            throw DbError(
                op,
                QStringLiteral("the copy was written in format %1, not %2").arg(check.format()).arg(format));
        const SqlRows integrity = check.run(QStringLiteral("PRAGMA integrity_check"), {}, op);
        // Should no row come back, the value is an empty text, so the absence of an answer counts
        // as a failure too.
        if (integrity.rows.value(0).value(0).toString() != QLatin1String("ok"))
            throw DbError(op, QStringLiteral("the copy did not pass its integrity check"));
        // The two counts can be compared because the lock has kept writers out since before the
        // first one was taken.
        if (count(check, "SELECT count(*) FROM biao1", op) != pagesBefore)
            throw DbError(op, QStringLiteral("the copy does not hold every page"));
    } catch (...) {
        // Any exception, not just a DbError, removes the unfinished copy and then goes on to the
        // caller unchanged.
        dropTmp();
        throw;
    }
    // The copy's contents must be on disk before the rename. Otherwise a power cut could leave the
    // list's name on a file whose data was never written.
    if (!syncFile(tmp)) {
        dropTmp();
        throw DbError(op, QStringLiteral("the copy could not be written to disk"));
    }
    // rename() swaps the name in one step: whoever opens the path gets the whole old file or the
    // whole new one.
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        // The cause is read before the copy is dropped, because removing a file can change errno.
        const QString cause = QString::fromLocal8Bit(strerror(errno));
        dropTmp();
        throw DbError(op, "the copy could not replace the file: " + cause);
    }
    // The new name is an entry in the folder, so the folder is flushed too. The file is already
    // replaced by now, and the outcome no longer changes anything.
    syncFile(QFileInfo(path).absolutePath());
    // The lock goes with the old file, which nothing was written to.
    exec(writers, QStringLiteral("ROLLBACK"), op);
}

// The format of the file at path, as it opens with password.
int formatOf(const QString& path, const QString& password) {
    // The connection ends with this function, so it is gone before migrate() has the file
    // replaced.
    Connection conn;
    conn.ConnectionString = connectionString(path, password) + ";Mode=Read";
    conn.Open();
    return conn.format();
}

}  // namespace

void rekey(const QString& path, const QString& oldPassword, const QString& newPassword) {
    const QString op = QStringLiteral("Changing the password");
    // SQLCipher writes an attached database under an empty key as plain SQLite, so the copy would
    // lose its encryption.
    if (newPassword.isEmpty()) throw DbError(op, QStringLiteral("the new password is empty"));
    // The file keeps its format.
    replaceWithCopy(path, oldPassword, newPassword, 0, op, ".rekey");
}

bool migrate(const QString& path, const QString& password, int format) {
    const QString op = QStringLiteral("Changing the format");
    if (format != 3 && format != 4) throw DbError(op, QStringLiteral("there is no format %1").arg(format));
    // A library of major version 3 asked for format 4 stops here, as 4 is more than 3; version 4
    // writes both formats.
    if (format > Connection::cipherMajor())
        throw DbError(op, QStringLiteral("SQLCipher %1 here cannot write format %2; migrate where SQLCipher "
                                         "%2 is installed")
                              .arg(Connection::cipherVersion())
                              .arg(format));
    // Asked before any copy is made, so a file already in the wanted format is opened for reading
    // and otherwise left alone.
    if (formatOf(path, password) == format) return false;
    // The same password on both sides: the copy differs in its format, not in what opens it.
    replaceWithCopy(path, password, password, format, op, ".migrate");
    return true;
}

}  // namespace liststore
