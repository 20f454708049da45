#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct pg_conn;

// Every screen of a list on a server keeps one row of zentrova.screens up to
// date: who it is, what it shows and how it is. The row is written by one
// statement a beat over a libpq connection of its own, never the list's, so
// that a slow or absent server never holds up the rotation (the beats are
// sent from a thread of their own, app/screenbeat.h).
namespace heartbeat {

// Seconds between beats; a screen not seen for kOfflineBeats of them is
// offline, and its name is free for another.
constexpr int kBeatSeconds = 5;
constexpr int kOfflineBeats = 3;
constexpr int kOfflineSeconds = kBeatSeconds * kOfflineBeats;

// What one beat tells of a screen.
struct Beat {
    QString name, group, host, version;
    QString instance;  // this run's own token: a name taken over by another run is told apart
    qint64 pid = 0;
    QDateTime started;
    qint64 pageId = -1;  // -1: no page of the list on screen
    QString pageUrl;
    int countdown = -1;  // seconds left of the page; -1 when no countdown runs
    int passesLeft = 0;
    QString state;  // "running", "paused", "ended", "waiting", "starting", "nothing-on"
    bool fullscreen = false;
    QString failureUrl, failureCause;
    QDateTime failureAt;   // invalid: no failure since the start
    qint64 memoryKb = -1;  // Pss of the program and its browser processes; -1 when unknown
    int rendererRestarts = 0;
    // This screen's clock against the server's (the server's minus this
    // one's), in ms; none when not measured.
    std::optional<qint64> clockOffsetMs;
};

// A row of the table as zentrovactl lists it.
struct Row {
    Beat beat;
    QDateTime lastSeen;
    qint64 secondsAgo = 0;  // since the last beat, by the server's clock
    bool offline() const { return secondsAgo >= kOfflineSeconds; }
};

// Pss of this process and of its browser processes (QtWebEngineProcess
// below it), in kB, from /proc/<pid>/smaps_rollup; -1 when none can be read.
qint64 memoryKb();
// The same for one process tree's root.
qint64 memoryKb(qint64 rootPid);

// Whether a process of this machine is alive (for a name held by a run of
// this host that ended without its row saying so).
bool processAlive(qint64 pid);

// One connection to the server for the heartbeat. Every call blocks for as
// long as the server takes (at most the connect timeout to connect); each
// throws DbError with the server's cause, the password taken out.
class Link {
public:
    // `uri` and `password` as the list's connection has them.
    Link(const QString& uri, const QString& password);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    bool isUp() const;
    // The connection, for other statements on it (store/remotecommands.h),
    // and what is taken out of their messages.
    pg_conn* handle() const { return m_conn; }
    const QStringList& secrets() const { return m_secrets; }
    void open(int connectTimeoutSeconds = 5);
    void close();

    // Who holds a name that a claim did not get.
    struct Holder {
        QString host;
        qint64 pid = 0;
        qint64 secondsAgo = 0;
    };
    // Takes `beat.name` for this run and writes its first row. A name whose
    // row was seen within kOfflineSeconds and belongs to another run is
    // refused, unless that run was on this host and its process is gone.
    // Nothing comes back when the name is this run's; the holder when it is
    // not. The table is made when the server has none.
    std::optional<Holder> claim(const Beat& beat);
    // One beat: the row written (one statement). False when another run took
    // the name while this one was away (its row is left alone).
    bool beat(const Beat& beat);
    // The rows, by name.
    QList<Row> rows();
    // Whether the server has the table.
    bool hasTable();
    // Gives a table made before them its newer columns (the table's owner
    // may; another role is refused: the beats go on without them).
    void addLaterColumns();

private:
    // One statement, its values sent apart from its text (a null QString
    // is NULL); the rows as text, NULL as a null QString.
    QList<QStringList> exec(const QString& operation, const char* sql, const QStringList& params,
                            qint64* changed = nullptr);
    bool upsert(const Beat& beat, const QString& takeOver);
    QByteArray m_conninfo, m_password;
    QStringList m_secrets;
    QString m_refusal;
    pg_conn* m_conn = nullptr;
    // Whether the table has the clock's column (a table made before it may
    // not, and the screen's role may not add it): looked at once a
    // connection, so that no beat fails for it.
    std::optional<bool> m_offsetColumn;
};

// A name as written at the default: the host's name, with the program
// folder's id after it when `sharedHost` (another program runs on this host).
QString defaultName(const QString& host, const QString& folderId, bool sharedHost);

}  // namespace heartbeat
