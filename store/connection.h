#pragma once

#include <QString>

struct sqlite3;

// The one database connection of the program. The connection string names the
// file ("Data Source", surrounding blanks ignored) and its password
// ("Jet OLEDB:Database Password"); "Mode=Read" opens the file read-only.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QString ConnectionString;
    int ConnectionTimeout = 15;  // seconds; the busy timeout of the file

    // 0 closed, 1 open.
    int State() const { return m_db ? 1 : 0; }

    // Opens the file named by the connection string (or by cs when not empty).
    // Never creates a file. Throws DbError naming the cause.
    void Open(const QString& cs = {}, const QString& user = {}, const QString& password = {},
              int options = -1);
    void Close();

    sqlite3* handle() const { return m_db; }
    QString dataSource() const { return m_path; }

    // Runs one statement with no result (used to create files and by tests).
    void execute(const QString& sql);

    // SQLite's data version of the file: it changes when another connection
    // (zentrovactl, a second program) has committed a change; -1 when closed.
    qint64 dataVersion() const;

    // The last error text of the library, for messages.
    QString lastError() const;

    // Throws DbError(operation, ...) unless the path still names the file that
    // was opened. SQLite keeps writing to an open file that was removed or
    // replaced, and every such change would be lost at exit; writes call
    // this first.
    void requireSameFile(const QString& operation) const;

private:
    sqlite3* m_db = nullptr;
    QString m_path;
    // Identity of the opened file.
    quint64 m_device = 0;
    quint64 m_inode = 0;
};
