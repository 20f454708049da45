#include "store/remotecommands.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

#include "store/dberror.h"
#include "store/schema.h"
#include "store/serveraddress.h"

namespace remote {

namespace {

using Rows = QList<QList<QByteArray>>;

// The rows asked, with their notice; the old rows go in the same statement.
// A command for one screen names it in its notice, so that the others need
// not look; one for more names none (a notice a screen would reach every
// listener once for each screen).
constexpr const char* kAsk =
    "WITH gone AS (DELETE FROM zentrova.commands WHERE asked_at < now() - make_interval(secs => $4::integer)"
    " OR answered_at < now() - make_interval(secs => $5::integer)),"
    " made AS (INSERT INTO zentrova.commands (screen, command, argument)"
    " SELECT s, $2::text, $3::text FROM unnest($1::text[]) AS s RETURNING id, screen)"
    " SELECT made.id, made.screen, pg_notify('zentrova_commands',"
    " CASE WHEN cardinality($1::text[]) = 1 THEN ($1::text[])[1] ELSE '' END) FROM made";

constexpr const char* kPending =
    "SELECT id, command, argument FROM zentrova.commands WHERE screen = $1 AND answered_at IS NULL"
    " AND asked_at > now() - make_interval(secs => $2::integer) AND NOT (id = ANY ($3::bigint[])) ORDER BY "
    "id";

// The picture first, then the row and its notice; a picture only with a PNG.
constexpr const char* kAnswer =
    "WITH shot AS (INSERT INTO zentrova.screenshots AS p (screen, taken_at, width, height, png)"
    " SELECT $4, now(), $5::integer, $6::integer, $7::bytea WHERE $7::bytea IS NOT NULL"
    " ON CONFLICT (screen) DO UPDATE SET taken_at = EXCLUDED.taken_at, width = EXCLUDED.width,"
    " height = EXCLUDED.height, png = EXCLUDED.png)"
    " UPDATE zentrova.commands SET answered_at = now(), ok = $2::boolean, answer = $3"
    " WHERE id = $1::bigint AND screen = $4 RETURNING pg_notify('zentrova_answers', id::text)";

// Of the rows that apply, the last set; the seconds left on the server's
// clock, so that the screen's own clock does not move the end.
constexpr const char* kOverrideFor =
    "SELECT scope, name, url, (extract(epoch FROM set_at) * 1000000)::bigint,"
    " CASE WHEN until IS NULL THEN 0 ELSE greatest(1, ceil(extract(epoch FROM until - now())))::integer END"
    " FROM zentrova.overrides WHERE (until IS NULL OR until > now()) AND (scope = 'all'"
    " OR (scope = 'screen' AND name = $1) OR (scope = 'group' AND $2 <> '' AND name = $2))"
    " ORDER BY set_at DESC, scope LIMIT 1";

// The scope's row set anew; the rows past their end (but this one) go.
constexpr const char* kSetOverride =
    "WITH gone AS (DELETE FROM zentrova.overrides WHERE until <= now() AND NOT (scope = $1 AND name = $2)),"
    " made AS (INSERT INTO zentrova.overrides (scope, name, url, set_at, until)"
    " VALUES ($1, $2, $3, clock_timestamp(), CASE WHEN $4::integer > 0"
    " THEN clock_timestamp() + make_interval(secs => $4::integer) END)"
    " ON CONFLICT (scope, name) DO UPDATE SET url = EXCLUDED.url, set_at = EXCLUDED.set_at,"
    " until = EXCLUDED.until RETURNING 1)"
    " SELECT pg_notify('zentrova_override', '') FROM made";

constexpr const char* kClearOverrides =
    "WITH gone AS (DELETE FROM zentrova.overrides WHERE $1::boolean OR (scope = $2 AND name = $3)"
    " OR until <= now() RETURNING until IS NULL OR until > now() AS live)"
    " SELECT (SELECT count(*) FROM gone WHERE live), pg_notify('zentrova_override', '')";

constexpr const char* kTimeline =
    "SELECT start_at, paused_at, page_id, offset_ms, passes_left FROM zentrova.timelines"
    " WHERE screen_group = $1";

// Set anew, or only where the group has none; the notice only when written.
constexpr const char* kSetTimeline =
    "WITH made AS (INSERT INTO zentrova.timelines AS t (screen_group, start_at, paused_at, page_id,"
    " offset_ms, passes_left, set_at) VALUES ($1, $2::bigint, $3::bigint, $4::bigint, $5::bigint,"
    " $6::integer, clock_timestamp()) ON CONFLICT (screen_group) DO UPDATE SET start_at = EXCLUDED.start_at,"
    " paused_at = EXCLUDED.paused_at, page_id = EXCLUDED.page_id, offset_ms = EXCLUDED.offset_ms,"
    " passes_left = EXCLUDED.passes_left, set_at = EXCLUDED.set_at WHERE NOT $7::boolean RETURNING 1)"
    " SELECT pg_notify('zentrova_timeline', $1) FROM made";

QByteArray utf8(const QString& s) {
    return s.toUtf8();
}

}  // namespace

struct Channel::Result {
    Rows rows;
};

QString arrayLiteral(const QStringList& values) {
    QStringList quoted;
    for (QString v : values) {
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted << QLatin1Char('"') + v + QLatin1Char('"');
    }
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

Channel::Result Channel::exec(const QString& operation, const char* sql, const QList<Param>& params,
                              bool binaryResult) {
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
        throw DbError(operation, QStringLiteral("the database server cannot be reached just now"));
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        values.push_back(p.null ? nullptr : p.value.constData());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    const std::unique_ptr<PGresult, void (*)(PGresult*)> r(
        PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), lengths.data(), formats.data(),
                     binaryResult ? 1 : 0),
        PQclear);
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* primary = r ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        throw DbError(operation, serveraddress::scrubbed(
                                     primary ? QString::fromUtf8(primary)
                                             : QString::fromUtf8(PQerrorMessage(m_conn)).simplified(),
                                     m_secrets));
    }
    Result out;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        QList<QByteArray> cells;
        for (int c = 0; c < PQnfields(r.get()); ++c)
            cells << (PQgetisnull(r.get(), row, c)
                          ? QByteArray()
                          : QByteArray(PQgetvalue(r.get(), row, c), PQgetlength(r.get(), row, c)));
        out.rows << cells;
    }
    return out;
}

void Channel::ensureTables() {
    const QString op = QStringLiteral("Making the tables of the remote commands");
    const Rows r = exec(op,
                        "SELECT to_regclass('zentrova.commands') IS NOT NULL AND"
                        " to_regclass('zentrova.screenshots') IS NOT NULL AND"
                        " to_regclass('zentrova.overrides') IS NOT NULL"
                        " AND to_regclass('zentrova.timelines') IS NOT NULL",
                        {})
                       .rows;
    if (r.value(0).value(0) == "t") return;
    for (const QString& sql : schema::remoteStatements()) exec(op, sql.toUtf8().constData(), {});
}

void Channel::listen(const char* channel) {
    // The name is one of the fixed ones, never outside input.
    exec(QStringLiteral("Listening for the remote commands"), (QByteArray("LISTEN ") + channel).constData(),
         {});
}

int Channel::socket() const {
    return m_conn ? PQsocket(m_conn) : -1;
}

Notices Channel::notified(bool* broken, const QString& group, const QString& screen) {
    if (broken) *broken = false;
    if (!m_conn || PQconsumeInput(m_conn) == 0) {
        if (broken) *broken = true;
        return {};
    }
    const QByteArray myGroup = utf8(group), myName = utf8(screen);
    // A notice naming someone concerns them alone; one naming nobody, or
    // heard by a listener that gave no name, concerns everyone.
    const auto concerns = [](const QByteArray& named, const QByteArray& mine) {
        return named.isEmpty() || mine.isEmpty() || named == mine;
    };
    Notices out;
    while (PGnotify* n = PQnotifies(m_conn)) {
        const QByteArray channel(n->relname);
        const QByteArray named(n->extra ? n->extra : "");
        if (channel == kCommandsChannel) {
            if (concerns(named, myName)) out |= Notice::Commands;
        } else if (channel == kOverrideChannel) {
            out |= Notice::Override;
        } else if (channel == kTimelineChannel) {
            if (concerns(named, myGroup)) out |= Notice::Timeline;
        }
        PQfreemem(n);
    }
    return out;
}

QList<Command> Channel::pending(const QString& screen, const QSet<qint64>& busy) {
    QStringList ids;
    for (qint64 id : busy) ids << QString::number(id);
    const Rows r = exec(QStringLiteral("Reading the screen's commands"), kPending,
                        {{utf8(screen)},
                         {QByteArray::number(kFreshSeconds)},
                         {utf8(QLatin1Char('{') + ids.join(QLatin1Char(',')) + QLatin1Char('}'))}})
                       .rows;
    QList<Command> out;
    for (const auto& c : r)
        out << Command{c.value(0).toLongLong(), QString::fromUtf8(c.value(1)), QString::fromUtf8(c.value(2))};
    return out;
}

bool Channel::answer(const QString& screen, const Answer& a) {
    const bool picture = !a.png.isEmpty();
    const Rows r = exec(QStringLiteral("Answering a command"), kAnswer,
                        {{QByteArray::number(a.id)},
                         {a.ok ? QByteArrayLiteral("true") : QByteArrayLiteral("false")},
                         {utf8(a.text)},
                         {utf8(screen)},
                         {QByteArray::number(a.width)},
                         {QByteArray::number(a.height)},
                         {a.png, !picture, true}})
                       .rows;
    return !r.isEmpty();
}

QList<std::pair<qint64, QString>> Channel::ask(const QStringList& screens, const QString& command,
                                               const QString& argument) {
    const Rows r = exec(QStringLiteral("Asking the screens"), kAsk,
                        {{utf8(arrayLiteral(screens))},
                         {utf8(command)},
                         {utf8(argument), argument.isEmpty()},
                         {QByteArray::number(kKeepSeconds)},
                         {QByteArray::number(kAnsweredKeepSeconds)}})
                       .rows;
    QList<std::pair<qint64, QString>> out;
    for (const auto& c : r) out.append({c.value(0).toLongLong(), QString::fromUtf8(c.value(1))});
    return out;
}

QList<Answered> Channel::answers(const QList<qint64>& ids) {
    QStringList list;
    for (qint64 id : ids) list << QString::number(id);
    const Rows r = exec(QStringLiteral("Reading the screens' answers"),
                        "SELECT id, screen, ok, answer FROM zentrova.commands WHERE id = ANY ($1::bigint[])"
                        " AND answered_at IS NOT NULL",
                        {{utf8(QLatin1Char('{') + list.join(QLatin1Char(',')) + QLatin1Char('}'))}})
                       .rows;
    QList<Answered> out;
    for (const auto& c : r)
        out << Answered{c.value(0).toLongLong(), QString::fromUtf8(c.value(1)), c.value(2) == "t",
                        QString::fromUtf8(c.value(3))};
    return out;
}

std::optional<Picture> Channel::picture(const QString& screen) {
    // Binary results: the PNG as it is, its size in network order.
    const Rows r =
        exec(QStringLiteral("Reading the screenshot"),
             "SELECT png, width, height FROM zentrova.screenshots WHERE screen = $1", {{utf8(screen)}}, true)
            .rows;
    if (r.isEmpty()) return std::nullopt;
    auto int4 = [](const QByteArray& b) {
        if (b.size() != 4) return 0;
        return int((quint32(quint8(b[0])) << 24) | (quint32(quint8(b[1])) << 16) |
                   (quint32(quint8(b[2])) << 8) | quint32(quint8(b[3])));
    };
    return Picture{r[0].value(0), int4(r[0].value(1)), int4(r[0].value(2))};
}

const char* scopeWord(Override::Scope scope) {
    switch (scope) {
        case Override::Scope::All:
            return "all";
        case Override::Scope::Screen:
            return "screen";
        case Override::Scope::Group:
            return "group";
    }
    return "all";
}

std::optional<Override> Channel::overrideFor(const QString& screen, const QString& group) {
    const Rows r =
        exec(QStringLiteral("Reading the override"), kOverrideFor, {{utf8(screen)}, {utf8(group)}}).rows;
    if (r.isEmpty()) return std::nullopt;
    Override o;
    const QByteArray scope = r[0].value(0);
    o.scope = scope == "screen"  ? Override::Scope::Screen
              : scope == "group" ? Override::Scope::Group
                                 : Override::Scope::All;
    o.name = QString::fromUtf8(r[0].value(1));
    o.url = QString::fromUtf8(r[0].value(2));
    o.setAt = r[0].value(3).toLongLong();
    o.secondsLeft = r[0].value(4).toInt();
    return o;
}

void Channel::setOverride(Override::Scope scope, const QString& name, const QString& url, int seconds) {
    exec(QStringLiteral("Setting the override"), kSetOverride,
         {{QByteArray(scopeWord(scope))},
          {utf8(scope == Override::Scope::All ? QString() : name)},
          {utf8(url)},
          {QByteArray::number(seconds)}});
}

int Channel::clearOverrides(bool everything, Override::Scope scope, const QString& name) {
    const Rows r = exec(QStringLiteral("Clearing the override"), kClearOverrides,
                        {{everything ? QByteArrayLiteral("true") : QByteArrayLiteral("false")},
                         {QByteArray(scopeWord(scope))},
                         {utf8(scope == Override::Scope::All ? QString() : name)}})
                       .rows;
    return r.value(0).value(0).toInt();
}

std::optional<QList<QByteArray>> Channel::timeline(const QString& group) {
    const Rows r = exec(QStringLiteral("Reading the group's run"), kTimeline, {{utf8(group)}}).rows;
    if (r.isEmpty()) return std::nullopt;
    return r.first();
}

bool Channel::setTimeline(const QString& group, const QList<QByteArray>& values, bool onlyIfNone) {
    QList<Param> params{{utf8(group)}};
    for (const QByteArray& v : values) params << Param{v, v.isNull()};
    while (params.size() < 6) params << Param{{}, true};
    params << Param{onlyIfNone ? QByteArrayLiteral("true") : QByteArrayLiteral("false")};
    return !exec(QStringLiteral("Writing the group's run"), kSetTimeline, params).rows.isEmpty();
}

QSet<QString> Channel::groupsInStep() {
    const Rows r =
        exec(QStringLiteral("Reading the groups' runs"), "SELECT screen_group FROM zentrova.timelines", {})
            .rows;
    QSet<QString> out;
    for (const auto& c : r) out.insert(QString::fromUtf8(c.value(0)));
    return out;
}

}  // namespace remote
