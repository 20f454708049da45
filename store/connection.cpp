/*
 * Runs SQL against one store, an encrypted SQLite file or a PostgreSQL server, behind the same
 * calls. Opening takes the connection string apart and fills either m_db or m_server; later
 * methods branch on which is set, and neither set means closed. For a file, values go in through
 * bindOne and come out through columnOf or RowView, and run keeps its statements in m_prepared for
 * reuse. Opening also records the file's device and inode, which inTransaction checks against the
 * path once it holds the write lock, before the body may store anything.
 */
#include "store/connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "store/connstring.h"
#include "store/database.h"
#include "store/dberror.h"
#include "store/serveraddress.h"

namespace {

// Asks for the stored type first, so a value keeps the type SQLite holds it in. Text and blobs are
// copied, because SQLite's own buffers last only until the next step or reset. NULL becomes an
// invalid QVariant, which bindOne turns back into NULL.
QVariant columnOf(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(st, i));
        case SQLITE_TEXT:
            return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                              sqlite3_column_bytes(st, i)));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                       sqlite3_column_bytes(st, i)));
        default:
            return QVariant();
    }
}

// i counts from 1, as SQLite numbers its marks. A type without a case of its own is stored as the
// text QVariant makes of it, and a bool as 0 or 1.
int bindOne(sqlite3_stmt* st, int i, const QVariant& v) {
    if (v.isNull() || !v.isValid()) return sqlite3_bind_null(st, i);
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return sqlite3_bind_int64(st, i, v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return sqlite3_bind_double(st, i, v.toDouble());
        case QMetaType::QByteArray: {
            // SQLITE_TRANSIENT has SQLite take its own copy during the call; b is gone when this
            // function returns, well before the statement is stepped.
            const QByteArray b = v.toByteArray();
            return sqlite3_bind_blob64(st, i, b.constData(), static_cast<sqlite3_uint64>(b.size()),
                                       SQLITE_TRANSIENT);
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            return sqlite3_bind_text64(st, i, t.constData(), static_cast<sqlite3_uint64>(t.size()),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    }
}

// Why a file that the key did not open cannot be read, as far as its outside
// tells: the library cannot tell a wrong password from a damaged first page.
QString unreadable(const QString& path, qint64 size) {
    QFile f(path);
    // A file that cannot be opened gives an empty head, which matches nothing below, so the answer
    // then rests on the size alone.
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
    // The length of 16 takes in the terminating zero after the 15 visible characters; it is part
    // of the header of a plain SQLite file.
    if (head == QByteArray("SQLite format 3", 16))
        return QStringLiteral("the file is a plain SQLite database, not an encrypted page file");
    // Both formats write whole pages of 1024 (format 3) or 4096 bytes.
    if (size % 1024 != 0)
        return QStringLiteral("the file is damaged: its size (%1 bytes) is not a whole number of pages")
            .arg(size);
    // With version 4 or later Open has already tried both formats, so the format is ruled out as
    // the cause.
    if (Connection::cipherMajor() >= 4)
        return QStringLiteral(
            "wrong password, or the file is damaged at its start (it opens in neither SQLCipher 3's nor "
            "SQLCipher 4's format)");
    // Only a size that 4096 divides can be format 4: 8192 bytes could be either format, while 5120
    // (5 pages of 1024) cannot be format 4 and gets the shorter answer below.
    if (size % 4096 == 0)
        return QStringLiteral(
                   "wrong password, or the file is in SQLCipher 4's format (made or migrated "
                   "with SQLCipher 4), which SQLCipher %1 here cannot read, or the file is damaged "
                   "at its start")
            .arg(Connection::cipherVersion());
    return QStringLiteral("wrong password, or the file is damaged at its start");
}

}  // namespace

bool Connection::isServerLocation(const QString& source) {
    return serveraddress::isServer(source);
}

Connection::~Connection() {
    Close();
}

QString Connection::lastError() const {
    return m_db ? errorText(m_db) : QStringLiteral("not open");
}

QString Connection::errorText(sqlite3* db) {
    const QString text = QString::fromUtf8(sqlite3_errmsg(db));
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff is 11, SQLITE_CORRUPT. Without the mask such variants would not be called damage.
    if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_CORRUPT) return "the file is damaged (" + text + ")";
    return text;
}

QString Connection::cipherVersion() {
    static const QString version = [] {
        sqlite3* db = nullptr;
        QString v;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // Both calls accept null, so this cleans up whichever of the three steps above failed.
        sqlite3_finalize(st);
        sqlite3_close_v2(db);
        return v;
    }();
    return version;
}

// "3.4.1" gives 3 and "4.6.1 community" gives 4; an empty version gives 0, which Open takes as no
// encryption.
int Connection::cipherMajor() {
    return cipherVersion().section('.', 0, 0).toInt();
}

void Connection::useFormat(sqlite3* db, int format, const char* schema) {
    if (cipherMajor() < 4) return;
    // A schema name cannot be bound to a mark, so it goes into the statement as written and has to
    // be a plain identifier.
    const QByteArray sql =
        QByteArray("PRAGMA ") + schema + ".cipher_compatibility = " + QByteArray::number(format);
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
}

// Zero means the library was built without its mutexes. Otherwise the SQLITE_OPEN_FULLMUTEX that
// Open passes makes SQLite serialize the use of the handle.
bool Connection::handlesMoveBetweenThreads() {
    return sqlite3_threadsafe() != 0;
}

// Statements go before the handle: sqlite3_close_v2 keeps a connection alive behind the scenes
// while one of its statements remains. Closing twice does no harm, since everything released is
// also set back to empty.
void Connection::Close() {
    dropPrepared();
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_format = 0;
    m_server.reset();
}

void Connection::dropPrepared() {
    for (sqlite3_stmt* st : std::as_const(m_prepared)) sqlite3_finalize(st);
    m_prepared.clear();
}

// The statement returned belongs to m_prepared: callers reset it but must not finalize it, and it
// is valid only until dropPrepared runs. A reused one is reset and its bindings cleared, so no
// value from an earlier run lingers.
sqlite3_stmt* Connection::prepared(const QString& sql, const QString& operation) {
    if (sqlite3_stmt* st = m_prepared.value(sql)) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return st;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        throw DbError(operation, lastError());
    // A handful of statements are in use; an unbounded set would only come
    // from statements built with values in them, which nothing here makes.
    if (m_prepared.size() >= 32) dropPrepared();
    // Inserted after the drop, so the new statement survives it: with 32 held, the 33rd text
    // empties the set and is then the only one in it.
    m_prepared.insert(sql, st);
    return st;
}

SqlRows Connection::run(const QString& sql, const QVariantList& params, const QString& operation) {
    if (m_server) return m_server->run(sql, params, operation);
    if (!m_db) throw DbError(operation, "the connection is closed");
    sqlite3_stmt* st = prepared(sql, operation);
    // A statement left partway through its rows would keep its read lock on the file. The guard
    // also runs on a throw, after the error text has been taken.
    const auto done = qScopeGuard([st] { sqlite3_reset(st); });
    // More params than marks makes SQLite refuse the binding and ends in DbError; marks left
    // without a param read as NULL.
    for (int i = 0; i < params.size(); ++i)
        if (bindOne(st, i + 1, params[i]) != SQLITE_OK) throw DbError(operation, lastError());
    SqlRows out;
    const int cols = sqlite3_column_count(st);
    for (int c = 0; c < cols; ++c) out.columns << QString::fromUtf8(sqlite3_column_name(st, c));
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw DbError(operation, lastError());
        QVector<QVariant> row;
        row.reserve(cols);
        for (int c = 0; c < cols; ++c) row << columnOf(st, c);
        out.rows << std::move(row);
    }
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE on this connection, so after a
    // SELECT this still holds an earlier statement's number.
    out.changed = sqlite3_changes(m_db);
    return out;
}

// eachRow sets either m_st (a file's current row) or m_row (a row of the server's result), and
// both readers choose by m_st.
qint64 RowView::integer(int col) const {
    return m_st ? sqlite3_column_int64(m_st, col) : m_row->value(col).toLongLong();
}

QByteArrayView RowView::bytes(int col) const {
    if (m_st) {
        // The text is asked for before its length, since this call may convert the value and so
        // change the byte count. NULL comes back as an empty view.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_st, col));
        return t ? QByteArrayView(t, sqlite3_column_bytes(m_st, col)) : QByteArrayView();
    }
    // The converted text is kept in the object because the returned view only points at it; a
    // local would be gone on return.
    m_text = m_row->value(col).toString().toUtf8();
    return m_text;
}

void Connection::eachRow(const QString& sql, const QVariantList& params, const QString& operation,
                         const std::function<void(const RowView&)>& f) {
    RowView view;
    if (m_server) {
        // The server's whole result is in memory before f sees its first row, unlike the file's
        // rows below.
        const SqlRows r = m_server->run(sql, params, operation);
        for (const auto& row : r.rows) {
            view.m_row = &row;
            f(view);
        }
        return;
    }
    if (!m_db) throw DbError(operation, "the connection is closed");
    // A statement of its own, not one kept for reuse: f may run others.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        throw DbError(operation, lastError());
    // Finalizes the statement also when f throws, which is how a caller can stop early.
    const auto done = qScopeGuard([st] { sqlite3_finalize(st); });
    for (int i = 0; i < params.size(); ++i)
        if (bindOne(st, i + 1, params[i]) != SQLITE_OK) throw DbError(operation, lastError());
    view.m_st = st;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) throw DbError(operation, lastError());
        f(view);
    }
}

// sql must be a single-row INSERT with no closing semicolon or RETURNING of its own, as the server
// branch appends one. With several rows the file branch would give the key of the last one.
qint64 Connection::insert(const QString& sql, const QVariantList& params, const QString& operation) {
    if (m_server) {
        const SqlRows r = m_server->run(sql + QStringLiteral(" RETURNING id"), params, operation);
        if (r.rows.isEmpty()) throw DbError(operation, "the server gave no key for the new record");
        return r.rows.first().value(0).toLongLong();
    }
    run(sql, params, operation);
    return sqlite3_last_insert_rowid(m_db);
}

void Connection::inTransaction(const QString& operation, const std::function<void()>& body) {
    // IMMEDIATE takes the file's write lock now, waiting up to the busy timeout, rather than at
    // the first write inside body. It stands outside the try because a failed BEGIN leaves nothing
    // to roll back.
    run(m_server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), {}, operation);
    try {
        // Checked once the write lock is ours: a re-key holds it until its
        // copy has replaced the file, so a writer that waited for it finds
        // the file replaced here rather than storing into the old one.
        requireSameFile(operation);
        // body must not call inTransaction again, since SQLite refuses a BEGIN inside an open
        // transaction. Whatever it throws undoes its changes and reaches the caller unchanged.
        body();
    } catch (...) {
        try {
            run(QStringLiteral("ROLLBACK"), {}, operation);
        } catch (const DbError&) {
            // The link is gone: the server drops the transaction itself.
        }
        throw;
    }
    try {
        // A COMMIT that fails, as when the file is busy, can leave the transaction open; without
        // the ROLLBACK below the next BEGIN would be refused.
        run(QStringLiteral("COMMIT"), {}, operation);
    } catch (...) {
        try {
            run(QStringLiteral("ROLLBACK"), {}, operation);
        } catch (const DbError&) {
        }
        throw;
    }
}

void Connection::execute(const QString& sql) {
    if (m_server) {
        m_server->run(sql, {}, QStringLiteral("Execute"));
        return;
    }
    if (!m_db) throw DbError("Execute", "the connection is closed");
    char* err = nullptr;
    // sqlite3_exec runs each statement in the text in turn and stops at the first that fails;
    // those before it stay done unless a transaction surrounds them.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString cause = err ? QString::fromUtf8(err) : lastError();
        // The message is SQLite's own allocation and is copied into cause first; freeing null is
        // allowed.
        sqlite3_free(err);
        throw DbError("Execute", cause);
    }
}

// The three unnamed arguments are ignored; the password comes from the connection string. A
// non-empty cs stays in ConnectionString even when opening fails, but the connection itself stays
// closed then.
void Connection::Open(const QString& cs, const QString&, const QString&, int) {
    if (State() == 1) throw DbError("Open", "the connection is already open");
    if (!cs.isEmpty()) ConnectionString = cs;

    const auto source = connstring::value(ConnectionString, "Data Source");
    if (!source || source->trimmed().isEmpty())
        throw DbError("Open", "no data source in the connection string");
    const QString path = source->trimmed();
    const QString password =
        connstring::value(ConnectionString, "Jet OLEDB:Database Password").value_or(QString());
    if (isServerLocation(path)) {
        auto link = std::make_unique<ServerLink>(path, password);
        link->open();
        // Handed over only once open() has returned, so a failed connect leaves State() at 0.
        m_server = std::move(link);
        m_path = path;
        return;
    }
    const QString mode = connstring::value(ConnectionString, "Mode").value_or(QString()).trimmed();
    const bool readOnly = mode.compare("Read", Qt::CaseInsensitive) == 0;

    // SQLite takes a missing or empty file for a new, empty database; here that
    // is a failure, and the file must stay as it is.
    const QFileInfo info(path);
    if (!info.exists()) throw DbError("Open", "the database file " + path + " does not exist");
    if (!info.isFile()) throw DbError("Open", path + " is not a file");
    if (info.size() == 0) throw DbError("Open", "the database file " + path + " is empty");
    database::keepPrivate(path);

    // SQLITE_OPEN_CREATE is left out, so a file that vanishes after the checks above gives an
    // error, not a new database.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    const QByteArray key = password.toUtf8();
    sqlite3* db = nullptr;
    // Always throws, so code after a call to it is not reached. The cause is built before the
    // handle it was read from is closed.
    auto fail = [&](const QString& cause) {
        sqlite3_close_v2(db);
        throw DbError("Open", cause);
    };
    // Opens and keys the file in one format and reads its schema, which is
    // where the key is first tried; nothing is written. The result of the read.
    auto openAs = [&](int format) {
        // Each try starts on a fresh handle; on the first one db is null and this does nothing.
        sqlite3_close_v2(db);
        db = nullptr;
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
        if (rc != SQLITE_OK) fail(db ? errorText(db) : QString::fromUtf8(sqlite3_errstr(rc)));
        // Seconds to milliseconds: 15 becomes 15000. A negative timeout counts as 0, which fails
        // at once on a locked file.
        sqlite3_busy_timeout(db, std::max(0, ConnectionTimeout) * 1000);
        sqlite3_extended_result_codes(db, 1);
        if (sqlite3_key(db, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
            fail("the key could not be set: " + errorText(db));
        // The plain SQLite library is in the process as well; make sure the
        // one we reach really encrypts, or every page would be written in the
        // clear.
        if (cipherMajor() < 3) fail("the database library in use does not encrypt (no cipher_version)");
        // SQLCipher 4 writes every failed key to standard error; the cause
        // is told in the message instead.
        sqlite3_exec(db, "PRAGMA cipher_log_level = NONE", nullptr, nullptr, nullptr);
        useFormat(db, format);
        return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    };
    // The file's own format is found by trying: first the one files are made
    // in, then SQLCipher 4's own, which only SQLCipher 4 reads.
    int format = kFileFormat;
    int rc = openAs(format);
    // Only "not a database" is worth a second try, as that is what a wrong key or format gives; a
    // busy or damaged file keeps its own error. The mask is needed because extended codes are
    // switched on.
    if ((rc & 0xff) == SQLITE_NOTADB && cipherMajor() >= 4) rc = openAs(format = 4);
    if ((rc & 0xff) == SQLITE_NOTADB) fail(unreadable(path, info.size()));
    if (rc != SQLITE_OK) fail(errorText(db));
    // SQLite quietly falls back to read-only when it may not write to the file, so without this
    // check the first store would be what fails.
    if (!readOnly && sqlite3_db_readonly(db, "main") == 1) fail("the database file is read-only");

    struct stat file{};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        fail("the database file " + path + " was removed while it was opened");

    // The object takes the handle only here, after the last check that can fail; until then fail()
    // closes it.
    m_db = db;
    m_path = path;
    m_format = format;
    m_device = static_cast<quint64>(file.st_dev);
    m_inode = static_cast<quint64>(file.st_ino);
}

// This connection's own commits do not change SQLite's number. Only a difference between two
// readings on the same connection has meaning, not the size of the number; -1 also stands for a
// failed query.
qint64 Connection::dataVersion() const {
    if (m_server) return m_server->version();
    if (!m_db) return -1;
    sqlite3_stmt* st = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

QString Connection::fileTrouble() const {
    if (m_server || !m_db) return {};
    struct stat st{};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return "the database file " + m_path + " was removed while the program ran";
    // Both are compared because inode numbers are unique only within one device. A file changed in
    // place keeps the pair, while a copy renamed over the path brings another inode and is
    // reported.
    if (static_cast<quint64>(st.st_dev) != m_device || static_cast<quint64>(st.st_ino) != m_inode)
        return "the database file " + m_path + " was replaced while the program ran";
    return {};
}

void Connection::requireSameFile(const QString& operation) const {
    if (m_server) return;
    if (!m_db) throw DbError(operation, "the connection is closed");
    if (const QString trouble = fileTrouble(); !trouble.isEmpty())
        throw DbError(operation,
                      trouble + "; nothing more can be stored in it until the program is started again");
}
