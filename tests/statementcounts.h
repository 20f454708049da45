#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class PgCluster;

// The server's own count of the statements it runs (pg_stat_statements), for
// what a screen's heartbeat reads on the server: its commands, the override
// and its group's run.
namespace statementcounts {

struct HeartbeatReads {
    qint64 commands = 0, override = 0, timeline = 0;
    qint64 all() const { return commands + override + timeline; }
    // "commands override timeline"
    QString text() const;
    bool operator==(const HeartbeatReads&) const = default;
};

// Restarts the server with pg_stat_statements loaded (and whatever else was
// set with ALTER SYSTEM before) and creates the extension. False with the
// cluster's lastError() set on any failure.
bool enable(PgCluster& pg);
// Counts from zero.
bool reset(PgCluster& pg);
// The heartbeat's reads since the last reset; none when psql fails.
std::optional<HeartbeatReads> heartbeatReads(PgCluster& pg);

}  // namespace statementcounts
