/*
 * Holds one libpq connection, opened by open() with a blocking call and, after a loss, rebuilt
 * step by step from the event loop. One socket notifier serves both phases: while m_connecting is
 * set it drives pollConnect(), otherwise it calls takeNotices(). lose() clears m_up and starts
 * m_retry, whose timeout runs attempt(); pollConnect() then ends either in setUp(), which marks
 * the link as up, or in a longer wait. run() and quotedIdentifier() throw while isUp() is false.
 * An open() that fails starts no retries, since lose() acts only on a link that was up.
 */
#include "store/serverlink.h"

#include <libpq-fe.h>

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "store/dberror.h"
#include "store/serveraddress.h"
#include "store/storelog.h"

Q_LOGGING_CATEGORY(lcStore, "zentrova.store", QtWarningMsg)

namespace {

// Type identifiers of the server's built-in types (pg_type.oid).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

// Results arrive in text form (run() asks for format 0), so numbers are parsed here. A numeric
// becomes a double and may lose digits; a boolean "t" becomes the integer 1, not a bool.
// fromRawData only borrows the bytes, which is enough while the result is alive.
QVariant valueOf(PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col)) return QVariant();
    const char* v = PQgetvalue(r, row, col);
    const int n = PQgetlength(r, row, col);
    switch (PQftype(r, col)) {
        case kInt2:
        case kInt4:
        case kInt8:
            return QVariant(QByteArray::fromRawData(v, n).toLongLong());
        case kFloat4:
        case kFloat8:
        case kNumeric:
            return QVariant(QByteArray::fromRawData(v, n).toDouble());
        case kBool:
            return QVariant(qlonglong(n > 0 && v[0] == 't' ? 1 : 0));
        default:
            return QVariant(QString::fromUtf8(v, n));
    }
}

// The connection's keywords and values as libpq takes them, each list ended
// by a null.
struct Params {
    // These pointers borrow the bytes of the QByteArrays passed in, which must stay alive and
    // unmodified until libpq has taken them.
    std::vector<const char*> keys, values;
    Params(const QVector<QByteArray>& k, const QVector<QByteArray>& v) {
        for (const QByteArray& b : k) keys.push_back(b.constData());
        for (const QByteArray& b : v) values.push_back(b.constData());
        keys.push_back(nullptr);
        values.push_back(nullptr);
    }
};

// Seventeen significant digits bring a double back unchanged. Null values do not come here: run()
// passes them as null pointers.
QByteArray textOf(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
            return v.toBool() ? "1" : "0";
        case QMetaType::Double:
        case QMetaType::Float:
            return QByteArray::number(v.toDouble(), 'g', 17);
        default:
            return v.toString().toUtf8();
    }
}

QString libpqText(pg_conn* c) {
    return c ? QString::fromUtf8(PQerrorMessage(c)).simplified() : QStringLiteral("no connection");
}

// The server's notices (and libpq's own, such as a connection ended by the
// server) go to the log, not straight to standard error.
void toLog(void* secrets, const char* message) {
    qCDebug(lcStore).noquote() << serveraddress::scrubbed(QString::fromUtf8(message).simplified(),
                                                          *static_cast<const QStringList*>(secrets));
}

}  // namespace

ServerLink::ServerLink(const QString& uri, const QString& password, QObject* parent)
    : QObject(parent), m_secrets(serveraddress::secrets(uri, password)) {
    // The URI first, expanded by libpq; what follows overrides it. Only what
    // libpq parses as a URI is handed to it: anything else would go to the
    // default server whole, as a database name.
    m_keys << "dbname";
    m_values << serveraddress::forLibpq(uri, &m_refusal).toUtf8();
    if (!password.isEmpty()) {
        m_keys << "password";
        m_values << password.toUtf8();
    }
    // The fallback applies only when the URI sets no application_name of its own.
    m_keys << "fallback_application_name";
    m_values << "zentrova";
    m_retry = new QTimer(this);
    // Single shot, because each failed attempt starts the timer again with its own, longer delay.
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &ServerLink::attempt);
}

ServerLink::~ServerLink() {
    // The notifier goes first, so that it does not watch a descriptor that PQfinish has closed.
    dropWatch();
    if (m_conn) PQfinish(m_conn);
}

// 0 gives 1000, 5 gives 32000, and 6 gives 64000, cut to 60000. The clamp also keeps the shift
// within an int however many attempts have failed.
int ServerLink::backoffMs(int attempt) {
    return std::min(60000, 1000 << std::clamp(attempt, 0, 6));
}

// A doubled quote closes and reopens the quoted part, so 'it''s ?' = ? becomes 'it''s ?' = $1.
// Only the two quote characters are tracked: a '?' in an SQL comment or in dollar quoting is
// numbered too.
QString ServerLink::numberedMarks(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 8);
    int n = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$' + QString::number(++n);
        } else {
            out += c;
        }
    }
    return out;
}

QString ServerLink::causeOf(pg_conn* c) const {
    return serveraddress::scrubbed(libpqText(c), m_secrets);
}

void ServerLink::open() {
    // A refused URI left an empty dbname in m_values, with which libpq would fall back to its
    // defaults.
    if (!m_refusal.isEmpty()) throw DbError("Open", m_refusal);
    const Params p(m_keys, m_values);
    // The final 1 lets libpq expand the dbname value as a URI.
    m_conn = PQconnectdbParams(p.keys.data(), p.values.data(), 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        // Copied first: the message belongs to the connection that PQfinish frees.
        const QString cause = causeOf(m_conn);
        if (m_conn) PQfinish(m_conn);
        m_conn = nullptr;
        throw DbError("Open", cause);
    }
    try {
        setUp();
    } catch (...) {
        PQfinish(m_conn);
        m_conn = nullptr;
        throw;
    }
}

// Both tests are needed: libpq may already know of a broken connection before lose() has cleared
// m_up.
bool ServerLink::isUp() const {
    return m_up && m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

// The search path and LISTEN belong to the server session, so this runs after every connect, first
// or repeated. m_up is set only once both have succeeded.
void ServerLink::setUp() {
    // The tables are found in their own schema; the list's changes are heard.
    PGresult* r = PQexec(m_conn,
                         "SELECT pg_catalog.set_config('search_path', 'zentrova', false);"
                         " LISTEN zentrova_changed");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    if (!ok) throw DbError("Open", causeOf(m_conn));
    // libpq keeps this pointer for the life of the connection; m_secrets outlives it, as the
    // destructor's body finishes the connection before members are destroyed.
    PQsetNoticeProcessor(m_conn, toLog, &m_secrets);
    m_up = true;
    m_attempts = 0;
    watch(PQsocket(m_conn), false);
}

// A new notifier for each wait, since libpq may change sockets between polls, for instance when it
// tries another address.
void ServerLink::watch(int fd, bool forWrite) {
    dropWatch();
    if (fd < 0) return;
    m_notifier = new QSocketNotifier(fd, forWrite ? QSocketNotifier::Write : QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (m_connecting)
            pollConnect();
        else
            takeNotices();
    });
}

void ServerLink::dropWatch() {
    if (!m_notifier) return;
    m_notifier->setEnabled(false);
    // Deleted later, because this can run inside the notifier's own activated signal.
    m_notifier->deleteLater();
    m_notifier = nullptr;
}

void ServerLink::takeNotices() {
    if (!m_conn || !m_up) return;
    if (!PQconsumeInput(m_conn) || PQstatus(m_conn) == CONNECTION_BAD) {
        lose(causeOf(m_conn));
        return;
    }
    bool other = false;
    const int self = PQbackendPID(m_conn);
    while (PGnotify* n = PQnotifies(m_conn)) {
        // The server also sends a session its own notifications; the process ID tells them apart.
        // However many are waiting, they raise the version by one and give one signal.
        other |= n->be_pid != self;
        PQfreemem(n);
    }
    if (other) {
        ++m_version;
        qCDebug(lcStore) << "another writer changed the list";
        // Told from the event loop: a listener that reads the list must not
        // run inside a statement of its caller (run() takes notices too).
        QMetaObject::invokeMethod(this, &ServerLink::changed, Qt::QueuedConnection);
    }
}

void ServerLink::lose(const QString& cause) {
    // run() and the notifier can both find the same loss; the second call ends here. m_conn is
    // kept until attempt() replaces it.
    if (!m_up) return;
    m_up = false;
    dropWatch();
    qCWarning(lcStore).noquote() << "the database server went away (" + cause +
                                        "); the list on screen goes on, and the link is tried again";
    emit wentAway();
    m_retry->start(backoffMs(m_attempts));
}

void ServerLink::attempt() {
    if (m_conn) PQfinish(m_conn);
    const Params p(m_keys, m_values);
    m_conn = PQconnectStartParams(p.keys.data(), p.values.data(), 1);
    m_connecting = true;
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        m_connecting = false;
        // Incremented first: the wait after the loss was backoffMs(0), 1 s, so the first failed
        // attempt waits 2 s, the next 4 s.
        m_retry->start(backoffMs(++m_attempts));
        return;
    }
    // The first poll acts as if the socket had become writable.
    watch(PQsocket(m_conn), true);
}

void ServerLink::pollConnect() {
    switch (PQconnectPoll(m_conn)) {
        case PGRES_POLLING_READING:
            watch(PQsocket(m_conn), false);
            return;
        case PGRES_POLLING_WRITING:
            watch(PQsocket(m_conn), true);
            return;
        case PGRES_POLLING_OK:
            // Cleared before setUp(), whose notifier must lead to takeNotices() and not back here.
            m_connecting = false;
            dropWatch();
            try {
                setUp();
            } catch (const DbError&) {
                m_up = false;
                // The half-prepared connection stays in m_conn until the next attempt() finishes
                // it.
                m_retry->start(backoffMs(++m_attempts));
                return;
            }
            qCWarning(lcStore) << "the database server is back; the list is read again at the next switch";
            ++m_version;
            emit cameBack();
            emit changed();
            return;
        default:
            m_connecting = false;
            dropWatch();
            qCDebug(lcStore).noquote() << "still no database server:" << causeOf(m_conn);
            m_retry->start(backoffMs(++m_attempts));
            return;
    }
}

// Needs a live connection, as the quoting depends on its encoding. The result includes the quotes:
// a"b comes back as "a""b".
QString ServerLink::quotedIdentifier(const QString& name, const QString& operation) {
    if (!isUp())
        throw DbError(operation, QStringLiteral("the database server cannot be reached just now; "
                                                "nothing was sent to it"));
    const QByteArray utf8 = name.toUtf8();
    char* quoted = PQescapeIdentifier(m_conn, utf8.constData(), size_t(utf8.size()));
    if (!quoted) throw DbError(operation, causeOf(m_conn));
    const QString out = QString::fromUtf8(quoted);
    PQfreemem(quoted);
    return out;
}

SqlRows ServerLink::run(const QString& sql, const QVariantList& params, const QString& operation) {
    if (!isUp())
        throw DbError(operation, QStringLiteral("the database server cannot be reached just now; "
                                                "nothing was sent to it"));
    // Owns the bytes that values points into, so it must outlive PQexecParams. It is sized
    // beforehand and not grown.
    QVector<QByteArray> texts(params.size());
    std::vector<const char*> values(params.size());
    for (int i = 0; i < params.size(); ++i) {
        if (params[i].isNull() || !params[i].isValid()) {
            values[i] = nullptr;
        } else {
            texts[i] = textOf(params[i]);
            values[i] = texts[i].constData();
        }
    }
    const QByteArray text = numberedMarks(sql).toUtf8();
    // No parameter types are given, so the server infers each from its place in the statement.
    PGresult* r = PQexecParams(m_conn, text.constData(), int(params.size()), nullptr, values.data(), nullptr,
                               nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        // Both copied out before the result is freed.
        const char* stateField = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const QString state = stateField ? QString::fromLatin1(stateField) : QString();
        const QString cause =
            primary ? serveraddress::scrubbed(QString::fromUtf8(primary), m_secrets) : causeOf(m_conn);
        PQclear(r);
        // Only a broken connection starts the retries; after an ordinary SQL error the link stays
        // up.
        if (PQstatus(m_conn) == CONNECTION_BAD) lose(cause);
        throw DbError(operation, cause, state);
    }
    SqlRows out;
    const int cols = PQnfields(r), rows = PQntuples(r);
    for (int c = 0; c < cols; ++c) out.columns << QString::fromUtf8(PQfname(r, c));
    out.rows.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QVector<QVariant> cells;
        cells.reserve(cols);
        for (int c = 0; c < cols; ++c) cells << valueOf(r, row, c);
        out.rows << std::move(cells);
    }
    // Empty for a statement that reports no count, such as GRANT, which gives 0; for a SELECT it
    // is the number of rows returned.
    out.changed = QByteArray(PQcmdTuples(r)).toLongLong();
    PQclear(r);
    // Notices that came in with the answer are not announced by the socket.
    takeNotices();
    return out;
}
