#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A PostgreSQL 15 server of the test's own: a cluster made in a temporary
// folder, listening on 127.0.0.1 at a free port and on a socket in that
// folder, with a database `zentrova` owned by the superuser `postgres`. Local
// (socket) connections are trusted; connections over TCP need a password.
// Run as root, every server program runs as the unprivileged user `nobody`
// (the server refuses to run as root). The server is driven by its own
// programs (initdb, pg_ctl, psql), so tests see it as a client would.
// Destroying the object stops the server, kills whatever of it is left, and
// removes the folder. Should the test process die without that (a crash, a
// kill), a watcher of its own, started with the cluster, does the same.
class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Why a cluster cannot be made on this machine (a server program
    // missing), or empty when it can: a suite skips with it
    // (ZENTROVA_REQUIRE_SERVER).
    static QString missing();

    // Makes the cluster and starts the server. False with lastError() set
    // (the failing command's output and the server's log) on any failure.
    bool start();
    // Stops the server (fast; immediate if that fails) and keeps its data.
    void stop();
    // The server again, on the same data and the same port.
    bool startAgain();
    bool running() const;

    // A libpq connection URI over the socket folder (trusted: no password):
    // postgresql://postgres@/zentrova?host=%2Ftmp%2F...&port=N
    QString uri(const QString& user = QStringLiteral("postgres"),
                const QString& db = QStringLiteral("zentrova")) const;
    // The same over TCP: postgresql://user@127.0.0.1:N/db (password needed).
    QString tcpUri(const QString& user = QStringLiteral("postgres"),
                   const QString& db = QStringLiteral("zentrova")) const;

    // Runs the statements with psql over the socket as `user`, stopping at
    // the first error. `out` gets the rows, unaligned, fields split by '|',
    // one row a line, without headers or command tags.
    bool psql(const QString& sql, QString* out = nullptr, const QString& user = QStringLiteral("postgres"));
    // The same against any connection URI, with PGPASSWORD set to `password`
    // when one is given (no password file is read).
    bool psqlAt(const QString& uri, const QString& sql, QString* out = nullptr,
                const QString& password = QString());
    // A role that can log in with this password.
    bool addRole(const QString& name, const QString& password);

    QString lastError() const { return m_error; }
    int port() const { return m_port; }
    QString socketDir() const { return m_dir ? m_dir->path() : QString(); }
    QString dataDir() const { return m_data; }
    // The server's log so far.
    QString serverLog() const;

    // The live processes of the server of a data folder: each server process
    // works in that folder (read from /proc/<pid>/cwd).
    static QList<qint64> processesIn(const QString& dataDir);

private:
    struct Result {
        bool ok = false;
        QString out;
        QString err;
    };
    // A server program, under runuser as `nobody` when run as root.
    Result runServerTool(const QString& program, const QStringList& args, int timeoutMs = 90000);
    bool startServer();
    void killLeftovers();
    bool startWatcher();
    void endWatcher();
    bool fail(const QString& what, const Result& r);
    bool fail(const QString& what);
    QProcessEnvironment cleanEnvironment() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_data;
    int m_port = 0;
    bool m_asRoot = false;
    int m_watchSocket = -1;  // the watcher's standard input: at its end, it clears up
    qint64 m_watcher = 0;
    QString m_error;
};

// The first step of a suite that needs a PostgreSQL server of its own:
// without one it is skipped, unless the test command asked for it
// (ZENTROVA_NEED_SERVER=1), where a skip would count as a pass that tested
// nothing.
#define ZENTROVA_REQUIRE_SERVER()                                                              \
    do {                                                                                       \
        if (const QString why_ = PgCluster::missing(); !why_.isEmpty()) {                      \
            if (qEnvironmentVariableIntValue("ZENTROVA_NEED_SERVER")) QFAIL(qPrintable(why_)); \
            QSKIP(qPrintable(why_));                                                           \
        }                                                                                      \
    } while (false)
