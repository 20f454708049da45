/*
 * Turns on pg_stat_statements in a test cluster and reads from it how often three heartbeat
 * queries ran. enable() comes first; reset() then starts a new count, which heartbeatReads() sums
 * by the start of each statement's text.
 */
#include "tests/statementcounts.h"

#include <QStringList>

#include "tests/pgcluster.h"

namespace statementcounts {

namespace {

// The heartbeat's three reads in store/remotecommands.cpp, by the start of
// their text: kPending (its commands), kOverrideFor (the override) and
// kTimeline (its group's run).
constexpr const char* kCounts =
    "SELECT coalesce(sum(calls) FILTER (WHERE query LIKE 'SELECT id, command, argument FROM "
    "zentrova.commands%'), 0), coalesce(sum(calls) FILTER (WHERE query LIKE 'SELECT scope, name, "
    "url,%'), 0), coalesce(sum(calls) FILTER (WHERE query LIKE 'SELECT start_at, paused_at, page_id, "
    "offset_ms, passes_left FROM zentrova.timelines%'), 0) FROM pg_stat_statements";

}  // namespace

QString HeartbeatReads::text() const {
    return QStringLiteral("%1 %2 %3").arg(commands).arg(override).arg(timeline);
}

bool enable(PgCluster& pg) {
    if (!pg.psql(QStringLiteral("ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'")))
        return false;
    // PostgreSQL reads shared_preload_libraries only at server start, so the restart has to come
    // before the extension is used.
    pg.stop();
    return pg.startAgain() && pg.psql(QStringLiteral("CREATE EXTENSION pg_stat_statements"));
}

bool reset(PgCluster& pg) {
    return pg.psql(QStringLiteral("SELECT pg_stat_statements_reset()"));
}

std::optional<HeartbeatReads> heartbeatReads(PgCluster& pg) {
    QString out;
    if (!pg.psql(QString::fromLatin1(kCounts), &out)) return std::nullopt;
    const QStringList f = out.trimmed().split('|');
    // A row "12|3|0" becomes 12 commands, 3 overrides and 0 timelines. A missing field reads as 0.
    return HeartbeatReads{f.value(0).toLongLong(), f.value(1).toLongLong(), f.value(2).toLongLong()};
}

}  // namespace statementcounts
