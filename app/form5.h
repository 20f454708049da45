#pragma once

#include <QString>
#include <future>
#include <optional>

#include "store/connection.h"
#include "store/listlocation.h"

// The hidden connection holder: it owns the program's one database
// connection, which stays open for the whole run. It is never shown.
class Form5 {
public:
    static Form5& instance();

    Connection adocnaccess;

    // Opens adocnaccess from the program folder's pic/fre.dll with the
    // database password. Returns "The database connect successed." after
    // opening it, "" when it was open already. When it cannot be opened, the
    // user is told and the program ends.
    QString OpenAccess();

    // OpenAccess in two halves, so that the file's key derivation runs
    // beside the browser engine's start: beginOpen looks the password up and,
    // for a list file, opens it on a worker thread (the connection is not
    // touched here until finishOpen); a server is connected to at once, here.
    // finishOpen waits for the worker and then does what OpenAccess does with
    // the outcome, on this thread: the same answer, message and end.
    void beginOpen();
    QString finishOpen();

    // The connection string as OpenAccess builds it.
    static QString connectionString(const QString& folder, const QString& password);
    // The same for the list file at `file`.
    static QString fileConnectionString(const QString& file, const QString& password);

    void Form_Load();

private:
    // Where the connection was opened from, and why it failed (the cause
    // for the log; empty when it opened).
    struct Attempt {
        bool onProgramThread = false;  // not tried yet: to be opened on the program's thread
        bool server = false;
        QString path;
        std::optional<QString> failure;
    };
    static Attempt open(Connection& conn, const QString& path, bool server);
    // The list file's open, with the file and password beginOpen found: on
    // the worker, or on this thread for a library that keeps a handle on
    // the thread that opened it.
    Attempt openList();

    // The worker's open, while one is on its way.
    std::optional<std::future<Attempt>> m_opening;
    std::optional<Attempt> m_opened;
    // The list file beginOpen found and its password, until it is opened.
    listlocation::Location m_list;
    QString m_password;
};
