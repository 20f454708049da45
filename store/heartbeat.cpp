/*
 * Keeps a screen's row in a PostgreSQL table current and reads the rows back. Link owns one libpq
 * connection: open() must succeed before any statement, claim() takes the name, and beat()
 * refreshes the row. Both write through upsert(), whose WHERE clause decides whether an existing
 * row may be replaced. Statements run through exec(), which throws DbError on failure and drops a
 * broken connection, so the caller has to open() again. Missing values travel as null QStrings,
 * which exec() turns into SQL NULL.
 */
#include "store/heartbeat.h"

#include <libpq-fe.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTimeZone>
#include <cerrno>
#include <vector>

#include "store/dberror.h"
#include "store/schema.h"
#include "store/serveraddress.h"

namespace heartbeat {

namespace {

// Every beat is this one statement. A row another run holds is left alone
// while that run is alive; one not seen for three beats is anybody's.
constexpr const char* kUpsert =
    "INSERT INTO zentrova.screens AS s (name, screen_group, host, version, instance, pid, started,"
    " last_seen, page_id, page_url, countdown, passes_left, state, fullscreen, failure_url,"
    " failure_cause, failure_at, memory_kb, renderer_restarts)"
    " VALUES ($1, $2, $3, $4, $5, $6::bigint, $7::timestamptz, now(), $8::bigint, $9, $10::integer,"
    " $11::integer, $12, $13::boolean, $14, $15, $16::timestamptz, $17::bigint, $18::integer)"
    " ON CONFLICT (name) DO UPDATE SET screen_group = EXCLUDED.screen_group, host = EXCLUDED.host,"
    " version = EXCLUDED.version, instance = EXCLUDED.instance, pid = EXCLUDED.pid,"
    " started = EXCLUDED.started, last_seen = EXCLUDED.last_seen, page_id = EXCLUDED.page_id,"
    " page_url = EXCLUDED.page_url, countdown = EXCLUDED.countdown, passes_left = EXCLUDED.passes_left,"
    " state = EXCLUDED.state, fullscreen = EXCLUDED.fullscreen, failure_url = EXCLUDED.failure_url,"
    " failure_cause = EXCLUDED.failure_cause, failure_at = EXCLUDED.failure_at,"
    " memory_kb = EXCLUDED.memory_kb, renderer_restarts = EXCLUDED.renderer_restarts"
    " WHERE s.instance = EXCLUDED.instance OR s.last_seen < now() - make_interval(secs => $19::integer)"
    " OR s.instance = $20::text";

constexpr const char* kHasOffsetColumn =
    "SELECT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema = 'zentrova'"
    " AND table_name = 'screens' AND column_name = 'clock_offset_ms')";

// The same with the clock's offset, where the table has its column.
const QString kUpsertWithOffset =
    QString::fromLatin1(kUpsert)
        .replace(QLatin1String("renderer_restarts)"), QLatin1String("renderer_restarts, clock_offset_ms)"))
        .replace(QLatin1String("$18::integer)"), QLatin1String("$18::integer, $21::integer)"))
        .replace(QLatin1String("renderer_restarts = EXCLUDED.renderer_restarts"),
                 QLatin1String("renderer_restarts = EXCLUDED.renderer_restarts,"
                               " clock_offset_ms = EXCLUDED.clock_offset_ms"));

// An invalid time gives a null QString, which exec() sends as NULL. UTC with its Z suffix makes
// the text independent of the server session's time zone.
QString stamp(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// The server sends seconds as text, perhaps with a fraction: "1700000000.25" becomes 1700000000250
// ms. NULL gives an invalid time.
QDateTime fromEpoch(const QString& seconds) {
    if (seconds.isNull()) return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds.toDouble() * 1000.0), QTimeZone::utc());
}

QString number(qint64 n, bool present = true) {
    return present ? QString::number(n) : QString();
}

// A field of /proc/<pid>/stat after the command's closing parenthesis.
qint64 parentOf(const QByteArray& stat) {
    // The command may itself hold spaces and parentheses, so the last one counts. From "12 (a) b)
    // S 1 ..." the text after it is "S 1 ...", where field 0 is the state and field 1 the parent,
    // here 1. An empty text, from a process that has ended, gives -1.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

QByteArray readProc(qint64 pid, const char* what) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 pssOf(qint64 pid) {
    const QByteArray rollup = readProc(pid, "smaps_rollup");
    // A line such as "Pss:   1234 kB" gives 1234. The colon in the prefix keeps out lines such as
    // "Pss_Anon:".
    for (const QByteArray& line : rollup.split('\n'))
        if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

}  // namespace

qint64 memoryKb() {
    return memoryKb(qint64(::getpid()));
}

qint64 memoryKb(qint64 rootPid) {
    // The browser's processes are the root's children and theirs (the zygote
    // forks the renderers), all named QtWebEngineProcess.
    QHash<qint64, QList<qint64>> children;
    // A process's stat file names its parent, not its children, so one pass over /proc builds the
    // reverse map. Entries that are not numbers are not processes.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok) continue;
        const qint64 parent = parentOf(readProc(pid, "stat"));
        if (parent > 0) children[parent] << pid;
    }
    qint64 total = pssOf(rootPid);
    // Without the root's own figure the answer is unknown, not a partial sum.
    if (total < 0) return -1;
    QList<qint64> todo = children.value(rootPid);
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        if (readProc(pid, "comm").trimmed() != "QtWebEngineProcess") continue;
        if (const qint64 kb = pssOf(pid); kb > 0) total += kb;
        todo << children.value(pid);
    }
    return total;
}

// Signal 0 delivers nothing and just tests for existence; EPERM means the process exists but
// belongs to another user. Zero and negative numbers are turned away first, since kill() takes
// them for groups of processes.
bool processAlive(qint64 pid) {
    if (pid <= 0) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QString defaultName(const QString& host, const QString& folderId, bool sharedHost) {
    return sharedHost ? host + QLatin1Char('-') + folderId : host;
}

// Does not connect yet. A refusal that forLibpq() reports is kept in m_refusal and thrown by
// open().
Link::Link(const QString& uri, const QString& password)
    : m_password(password.toUtf8()), m_secrets(serveraddress::secrets(uri, password)) {
    m_conninfo = serveraddress::forLibpq(uri, &m_refusal).toUtf8();
}

Link::~Link() {
    close();
}

// PQstatus gives libpq's last known state and sends nothing, so a connection lost while idle
// counts as up until a statement fails.
bool Link::isUp() const {
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

// The cached answer about the offset column goes with the connection, so the next connection asks
// again.
void Link::close() {
    if (m_conn) PQfinish(m_conn);
    m_conn = nullptr;
    m_offsetColumn.reset();
}

void Link::open(int connectTimeoutSeconds) {
    close();
    if (!m_refusal.isEmpty()) throw DbError(QStringLiteral("Connecting for the heartbeat"), m_refusal);
    const QByteArray timeout = QByteArray::number(connectTimeoutSeconds);
    // A server that stops answering (a cable pulled) ends the statement
    // within seconds instead of the system's minutes; the URI's own
    // settings, after these, come first.
    std::vector<const char*> keys{
        "keepalives_idle", "keepalives_interval", "keepalives_count",         "tcp_user_timeout",
        "dbname",          "connect_timeout",     "fallback_application_name"};
    // Matches keys position by position. tcp_user_timeout is in milliseconds, the other times in
    // seconds. The pointers borrow from m_conninfo and timeout, which must outlive the connect
    // call.
    std::vector<const char*> values{
        "10", "5", "3", "15000", m_conninfo.constData(), timeout.constData(), "zentrova-heartbeat"};
    // Placed after dbname, this password overrides one in the URI, since libpq lets the later
    // setting win. An empty one is left out so that the URI's own still counts.
    if (!m_password.isEmpty()) {
        keys.push_back("password");
        values.push_back(m_password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 lets libpq expand dbname as a whole connection string or URI. The null entries
    // above end both arrays.
    m_conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!isUp()) {
        const QString cause = serveraddress::scrubbed(
            m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).simplified() : QStringLiteral("no connection"),
            m_secrets);
        close();
        throw DbError(QStringLiteral("Connecting for the heartbeat"), cause);
    }
    // The server's notices (a table made already) are not the program's.
    PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
}

QList<QStringList> Link::exec(const QString& operation, const char* sql, const QStringList& params,
                              qint64* changed) {
    if (!isUp()) throw DbError(operation, QStringLiteral("the database server cannot be reached just now"));
    // texts owns the UTF-8 bytes that values points into, so it must live until PQexecParams
    // returns. A null QString becomes NULL; an empty one stays an empty string.
    QList<QByteArray> texts;
    std::vector<const char*> values;
    texts.reserve(params.size());
    for (const QString& p : params) {
        texts << p.toUtf8();
        values.push_back(p.isNull() ? nullptr : texts.last().constData());
    }
    // The server infers the parameter types, helped by casts such as $6::bigint in kUpsert. The
    // last 0 asks for results as text. libpq accepts a single statement per call here.
    PGresult* r = PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const QString cause = serveraddress::scrubbed(
            primary ? QString::fromUtf8(primary) : QString::fromUtf8(PQerrorMessage(m_conn)).simplified(),
            m_secrets);
        PQclear(r);
        // A refused statement leaves the connection usable; a lost one is closed, so that isUp()
        // turns false.
        if (PQstatus(m_conn) == CONNECTION_BAD) close();
        throw DbError(operation, cause);
    }
    QList<QStringList> rows;
    for (int row = 0; row < PQntuples(r); ++row) {
        QStringList cells;
        for (int c = 0; c < PQnfields(r); ++c)
            cells << (PQgetisnull(r, row, c) ? QString() : QString::fromUtf8(PQgetvalue(r, row, c)));
        rows << cells;
    }
    // For an upsert the count is 1 when the row was written and 0 when the WHERE clause held it
    // back. A command without a count gives an empty text, hence 0.
    if (changed) *changed = QByteArray(PQcmdTuples(r)).toLongLong();
    PQclear(r);
    return rows;
}

bool Link::hasTable() {
    return exec(QStringLiteral("Reading the screens"), "SELECT to_regclass('zentrova.screens') IS NOT NULL",
                {})
               .value(0)
               .value(0) == QLatin1String("t");
}

void Link::addLaterColumns() {
    const QString op = QStringLiteral("Adding the screens' newer columns");
    // Looked at first: the statement would lock the table even where the
    // column is there, against every screen's beat.
    if (exec(op, kHasOffsetColumn, {}).value(0).value(0) == QLatin1String("t")) return;
    exec(op, schema::screensLaterColumns().toUtf8().constData(), {});
    // A cached false would keep the new column unwritten for the rest of the connection; now the
    // next upsert() looks again.
    m_offsetColumn.reset();
}

bool Link::upsert(const Beat& b, const QString& takeOver) {
    const bool failed = b.failureAt.isValid();
    qint64 changed = 0;
    if (!m_offsetColumn)
        m_offsetColumn =
            exec(QStringLiteral("Writing the screen's row"), kHasOffsetColumn, {}).value(0).value(0) ==
            QLatin1String("t");
    const QByteArray sql = (*m_offsetColumn ? kUpsertWithOffset : QString::fromLatin1(kUpsert)).toUtf8();
    // The order must stay that of $1 to $20 in kUpsert. Negative pageId, countdown and memoryKb
    // values go out as NULL, while 0 is sent as a real value. kOfflineSeconds, 5 * 3 = 15, fills
    // $19.
    QStringList params{b.name,
                       b.group.isEmpty() ? QString() : b.group,
                       b.host,
                       b.version,
                       b.instance,
                       number(b.pid),
                       stamp(b.started),
                       number(b.pageId, b.pageId >= 0),
                       b.pageUrl.isEmpty() ? QString() : b.pageUrl,
                       number(b.countdown, b.countdown >= 0),
                       number(b.passesLeft),
                       b.state,
                       b.fullscreen ? QStringLiteral("true") : QStringLiteral("false"),
                       failed ? b.failureUrl : QString(),
                       failed ? b.failureCause : QString(),
                       stamp(b.failureAt),
                       number(b.memoryKb, b.memoryKb >= 0),
                       number(b.rendererRestarts),
                       QString::number(kOfflineSeconds),
                       takeOver};
    // $21 stands in the longer statement alone, and the server rejects a parameter count that does
    // not match.
    if (*m_offsetColumn) params << (b.clockOffsetMs ? QString::number(*b.clockOffsetMs) : QString());
    exec(QStringLiteral("Writing the screen's row"), sql.constData(), params, &changed);
    return changed > 0;
}

std::optional<Link::Holder> Link::claim(const Beat& b) {
    const QString op = QStringLiteral("Taking the screen's name");
    if (!hasTable()) exec(op, schema::screensStatement().toUtf8().constData(), {});
    const QList<QStringList> held =
        exec(op,
             "SELECT instance, host, pid, extract(epoch FROM now() - last_seen)::bigint FROM zentrova.screens"
             " WHERE name = $1",
             {b.name});
    QString takeOver;
    if (!held.isEmpty()) {
        const QStringList& h = held.first();
        const Holder holder{h.value(1), h.value(2).toLongLong(), h.value(3).toLongLong()};
        // This run's own row, or one at least 15 seconds old, goes straight to the write. Another
        // run's row seen 4 seconds ago has to pass the host and process check first.
        if (h.value(0) != b.instance && holder.secondsAgo < kOfflineSeconds) {
            // A run of this host that is gone (a crash, a kill) left its row
            // looking alive: its successor takes it at once.
            if (holder.host != b.host || processAlive(holder.pid)) return holder;
            // Names the dead run's instance exactly: if a third run has replaced the row
            // meanwhile, $20 no longer matches and its fresh row is left alone.
            takeOver = h.value(0);
        }
    }
    if (upsert(b, takeOver)) return std::nullopt;
    // Taken by another run between the look and the write.
    const QStringList h = exec(op,
                               "SELECT host, pid, extract(epoch FROM now() - last_seen)::bigint FROM "
                               "zentrova.screens WHERE name = $1",
                               {b.name})
                              .value(0);
    return Holder{h.value(0), h.value(1).toLongLong(), h.value(2).toLongLong()};
}

bool Link::beat(const Beat& b) {
    // A null takeOver makes $20 NULL, which equals nothing, so the write needs this run's own row,
    // one older than 15 seconds, or no row.
    return upsert(b, QString());
}

QList<Row> Link::rows() {
    // Going through to_jsonb gives NULL for a clock_offset_ms column the table lacks, where naming
    // the column would be an error. One query thus serves both forms of the table.
    const QList<QStringList> r =
        exec(QStringLiteral("Reading the screens"),
             "SELECT name, screen_group, host, version, instance, pid, extract(epoch FROM started), page_id,"
             " page_url, countdown, passes_left, state, fullscreen, failure_url, failure_cause,"
             " extract(epoch FROM failure_at), memory_kb, renderer_restarts, extract(epoch FROM last_seen),"
             " floor(extract(epoch FROM now() - last_seen))::bigint, to_jsonb(s) ->> 'clock_offset_ms'"
             " FROM zentrova.screens s ORDER BY name",
             {});
    QList<Row> out;
    out.reserve(r.size());
    // The indexes below follow the column order of the SELECT, so the two have to change together.
    for (const QStringList& c : r) {
        Row row;
        Beat& b = row.beat;
        b.name = c.value(0);
        b.group = c.value(1);
        b.host = c.value(2);
        b.version = c.value(3);
        b.instance = c.value(4);
        b.pid = c.value(5).toLongLong();
        b.started = fromEpoch(c.value(6));
        // A null text would convert to 0 and look like a real page id, so NULL is mapped back to
        // -1.
        b.pageId = c.value(7).isNull() ? -1 : c.value(7).toLongLong();
        b.pageUrl = c.value(8);
        b.countdown = c.value(9).isNull() ? -1 : c.value(9).toInt();
        b.passesLeft = c.value(10).toInt();
        b.state = c.value(11);
        b.fullscreen = c.value(12) == QLatin1String("t");
        b.failureUrl = c.value(13);
        b.failureCause = c.value(14);
        b.failureAt = fromEpoch(c.value(15));
        b.memoryKb = c.value(16).isNull() ? -1 : c.value(16).toLongLong();
        b.rendererRestarts = c.value(17).toInt();
        row.lastSeen = fromEpoch(c.value(18));
        // The server rounds down: 14.9 seconds gives 14, still online, and Row::offline() turns
        // true at 15.
        row.secondsAgo = c.value(19).toLongLong();
        if (!c.value(20).isNull()) b.clockOffsetMs = c.value(20).toLongLong();
        out << row;
    }
    return out;
}

}  // namespace heartbeat
