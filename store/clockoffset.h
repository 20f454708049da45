#pragma once

#include <QStringList>
#include <QtGlobal>
#include <functional>

struct pg_conn;

// How far this machine's clock is from the server's: the screens of a group
// read their shared timeline on the server's clock, each through its own
// offset, so that they cut together even when their clocks do not agree.
//
// One try reads this machine's clock, then the server's clock_timestamp()
// (the time the statement runs, not the start of its transaction), then this
// machine's clock again; the server's reading is taken to fall halfway, so
// the try is off by at most half its round trip. The try with the shortest
// round trip is kept.
namespace clockoffset {

// This machine's clock, in microseconds since the epoch. Tests hand in
// another.
using LocalClock = std::function<qint64()>;
qint64 systemMicros();

struct Reading {
    qint64 offsetUs = 0;     // the server's clock minus this machine's
    qint64 roundTripUs = 0;  // of the try it comes from: the offset is within half of it
    // The offset in whole ms, rounded to the nearest.
    qint64 offsetMs() const;
};

// The best of `tries` (at least 1) over a connection that someone else holds
// open (heartbeat::Link's). Throws DbError with the server's cause, the
// secrets taken out, when the server does not answer; or when no try could
// be used (this machine's clock went back during each).
Reading measure(pg_conn* conn, const QStringList& secrets, int tries = 5,
                const LocalClock& local = systemMicros);

}  // namespace clockoffset
