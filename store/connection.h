#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "store/serverlink.h"

struct sqlite3;
struct sqlite3_stmt;

// One row handed out by Connection::eachRow, valid during that call only.
class RowView {
public:
    qint64 integer(int col) const;
    // The text as the database holds it (UTF-8); valid until the next call.
    QByteArrayView bytes(int col) const;

private:
    friend class Connection;
    sqlite3_stmt* m_st = nullptr;
    const QVector<QVariant>* m_row = nullptr;
    mutable QByteArray m_text;
};

// The file format new page files are made in: SQLCipher 3's settings (pages
// of 1024 bytes, PBKDF2-HMAC-SHA1 with 64000 rounds, HMAC-SHA1). SQLCipher 3.4
// reads and writes it as its own, SQLCipher 4 with its compatibility setting;
// SQLCipher 4's own format (4) is not readable by 3.x.
inline constexpr int kFileFormat = 3;

// The one database connection of the program. The connection string names the
// file ("Data Source", surrounding blanks ignored) and its password
// ("Jet OLEDB:Database Password"); "Mode=Read" opens the file read-only.
// A data source that is a PostgreSQL connection URI ("postgresql://…" or
// "postgres://…") opens the list on that server instead; the password, when
// given, is then the server's.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QString ConnectionString;
    int ConnectionTimeout = 15;  // seconds; the busy timeout of the file

    // 0 closed, 1 open.
    int State() const { return m_db || m_server ? 1 : 0; }

    // Opens the file named by the connection string (or by cs when not empty),
    // or connects to the server it names. Never creates a file. Throws
    // DbError naming the cause.
    void Open(const QString& cs = {}, const QString& user = {}, const QString& password = {},
              int options = -1);
    void Close();

    sqlite3* handle() const { return m_db; }
    QString dataSource() const { return m_path; }

    // Runs one statement with no result (used to create files and by tests).
    void execute(const QString& sql);

    // Whether the list is on a server rather than in a file.
    bool isServer() const { return m_server != nullptr; }
    // Whether a data source names a PostgreSQL server (a connection URI).
    static bool isServerLocation(const QString& source);
    // The server link (its change notices), or null for a file.
    ServerLink* server() const { return m_server.get(); }

    // One statement, '?' marks bound to params in order, on either backend.
    // Throws DbError(operation, cause).
    SqlRows run(const QString& sql, const QVariantList& params, const QString& operation);
    // The same, handing out each row as it is read: a file's rows are never
    // all held at once.
    void eachRow(const QString& sql, const QVariantList& params, const QString& operation,
                 const std::function<void(const RowView&)>& f);
    // An INSERT; returns the new row's key (see rowKey).
    qint64 insert(const QString& sql, const QVariantList& params, const QString& operation);
    // The column that identifies a row for update and delete: the file's
    // rowid, the server tables' id.
    QString rowKey() const { return m_server ? QStringLiteral("id") : QStringLiteral("rowid"); }
    // body inside one write transaction: all of it or nothing is stored.
    void inTransaction(const QString& operation, const std::function<void()>& body);

    // SQLite's data version of the file: it changes when another connection
    // (zentrovactl, a second program) has committed a change; -1 when closed.
    // On a server: the link's count of other writers' changes and returns.
    qint64 dataVersion() const;

    // The last error text of the library, for messages.
    QString lastError() const;
    // The same for any handle; a damaged file is called so.
    static QString errorText(sqlite3* db);

    // The open file's format (3 or 4, see kFileFormat), found when it was
    // opened; 0 for a server or when closed.
    int format() const { return m_format; }
    // The SQLCipher library in this process ("3.4.1", "4.6.1 community") and
    // its major version; empty and 0 when it does not encrypt.
    static QString cipherVersion();
    static int cipherMajor();
    // Sets a keyed handle's format before its first read: SQLCipher 4's
    // compatibility setting; SQLCipher 3 knows only format 3 and ignores it.
    // schema: "main" or an attached database's name.
    static void useFormat(sqlite3* db, int format, const char* schema = "main");
    // Whether a file's handle opened on one thread may be used on another
    // afterwards (the library does its own locking): then a connection can be
    // opened on a worker and handed to the program's thread.
    static bool handlesMoveBetweenThreads();

    // Throws DbError(operation, ...) unless the path still names the file that
    // was opened. SQLite keeps writing to an open file that was removed or
    // replaced, and every such change would be lost at exit; writes call
    // this first.
    void requireSameFile(const QString& operation) const;
    // Why the path no longer names the file that was opened ("the database
    // file … was removed while the program ran", or replaced); empty while
    // it does, and for a server.
    QString fileTrouble() const;

private:
    sqlite3_stmt* prepared(const QString& sql, const QString& operation);
    void dropPrepared();

    sqlite3* m_db = nullptr;
    std::unique_ptr<ServerLink> m_server;
    // Statements kept prepared for reuse, by their text.
    QHash<QString, sqlite3_stmt*> m_prepared;
    QString m_path;
    int m_format = 0;
    // Identity of the opened file.
    quint64 m_device = 0;
    quint64 m_inode = 0;
};
