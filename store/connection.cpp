#include "store/connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "store/connstring.h"
#include "store/dberror.h"

Connection::~Connection() {
    Close();
}

QString Connection::lastError() const {
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not open");
}

void Connection::Close() {
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void Connection::execute(const QString& sql) {
    if (!m_db) throw DbError("Execute", "the connection is closed");
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString cause = err ? QString::fromUtf8(err) : lastError();
        sqlite3_free(err);
        throw DbError("Execute", cause);
    }
}

void Connection::Open(const QString& cs, const QString&, const QString&, int) {
    if (m_db) throw DbError("Open", "the connection is already open");
    if (!cs.isEmpty()) ConnectionString = cs;

    const auto source = connstring::value(ConnectionString, "Data Source");
    if (!source || source->trimmed().isEmpty())
        throw DbError("Open", "no data source in the connection string");
    const QString path = source->trimmed();
    const QString password =
        connstring::value(ConnectionString, "Jet OLEDB:Database Password").value_or(QString());
    const QString mode = connstring::value(ConnectionString, "Mode").value_or(QString()).trimmed();
    const bool readOnly = mode.compare("Read", Qt::CaseInsensitive) == 0;

    // SQLite takes a missing or empty file for a new, empty database; here that
    // is a failure, and the file must stay as it is.
    const QFileInfo info(path);
    if (!info.exists()) throw DbError("Open", "the database file " + path + " does not exist");
    if (!info.isFile()) throw DbError("Open", path + " is not a file");
    if (info.size() == 0) throw DbError("Open", "the database file " + path + " is empty");

    sqlite3* db = nullptr;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    auto fail = [&](const QString& cause) {
        sqlite3_close_v2(db);
        throw DbError("Open", cause);
    };
    if (rc != SQLITE_OK) fail(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, std::max(0, ConnectionTimeout) * 1000);
    sqlite3_extended_result_codes(db, 1);

    const QByteArray key = password.toUtf8();
    if (sqlite3_key(db, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        fail("the key could not be set: " + QString::fromUtf8(sqlite3_errmsg(db)));

    // The plain SQLite library is in the process as well; make sure the one we
    // reach really encrypts, or every page would be written in the clear.
    sqlite3_stmt* st = nullptr;
    bool cipher = false;
    if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* v = sqlite3_column_text(st, 0);
        cipher = v && *v;
    }
    sqlite3_finalize(st);
    if (!cipher) fail("the database library in use does not encrypt (no cipher_version)");

    // The key is only tried when the file is first read.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        if ((rc & 0xff) == SQLITE_NOTADB) fail("wrong password, or the file is not a database");
        fail(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    if (!readOnly && sqlite3_db_readonly(db, "main") == 1) fail("the database file is read-only");

    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        fail("the database file " + path + " was removed while it was opened");

    m_db = db;
    m_path = path;
    m_device = static_cast<quint64>(file.st_dev);
    m_inode = static_cast<quint64>(file.st_ino);
}

qint64 Connection::dataVersion() const {
    if (!m_db) return -1;
    sqlite3_stmt* st = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

void Connection::requireSameFile(const QString& operation) const {
    if (!m_db) throw DbError(operation, "the connection is closed");
    struct stat st {};
    const bool same = ::stat(QFile::encodeName(m_path).constData(), &st) == 0 &&
                      static_cast<quint64>(st.st_dev) == m_device &&
                      static_cast<quint64>(st.st_ino) == m_inode;
    if (!same)
        throw DbError(operation, "the database file " + m_path +
                                     " was removed or replaced while the program ran; nothing more can be "
                                     "stored in it until the program is started again");
}
