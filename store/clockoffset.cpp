/*
 * Measures how far the database server's clock is from the local one, by asking the server for its
 * time between two local readings. The server's answer is set against the middle of the two, and
 * of several tries the one with the shortest round trip is returned. Adding the offset to a local
 * instant gives the server's.
 */
#include "store/clockoffset.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "store/dberror.h"
#include "store/serveraddress.h"

namespace clockoffset {

namespace {
const QString kOperation = QStringLiteral("Read the server's clock");
}

qint64 systemMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 Reading::offsetMs() const {
    // Halves away from zero, the same for a clock ahead and one behind.
    return offsetUs >= 0 ? (offsetUs + 500) / 1000 : -((-offsetUs + 500) / 1000);
}

Reading measure(pg_conn* conn, const QStringList& secrets, int tries, const LocalClock& local) {
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw DbError(kOperation, QStringLiteral("the database server cannot be reached just now"));
    std::optional<Reading> best;
    for (int i = 0; i < std::max(tries, 1); ++i) {
        const qint64 before = local();
        const std::unique_ptr<PGresult, void (*)(PGresult*)> r(
            PQexec(conn, "SELECT (extract(epoch FROM clock_timestamp()) * 1000000)::bigint"), PQclear);
        const qint64 after = local();
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) {
            // PQexec may return null, which PQresultStatus reports as a fatal error; the text then
            // comes from the connection.
            const char* primary = r ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            throw DbError(kOperation, serveraddress::scrubbed(
                                          primary ? QString::fromUtf8(primary)
                                                  : QString::fromUtf8(PQerrorMessage(conn)).simplified(),
                                          secrets));
        }
        bool ok = false;
        const qint64 server = QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong(&ok);
        if (!ok) throw DbError(kOperation, QStringLiteral("the server's clock reads as no number"));
        // A clock set back during the try tells nothing.
        if (after < before) continue;
        // The error is at most half the round trip: sent at 1000, back at 5000, server 9000 gives
        // 6000, give or take 2000.
        const Reading reading{server - (before + (after - before) / 2), after - before};
        if (!best || reading.roundTripUs < best->roundTripUs) best = reading;
    }
    if (!best) throw DbError(kOperation, QStringLiteral("this machine's clock went back during every try"));
    return *best;
}

}  // namespace clockoffset
