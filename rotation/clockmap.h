#pragma once

#include <QtGlobal>

// The wall clock seen through the monotonic one (QElapsedTimer,
// std::chrono::steady_clock). A cut is aimed at an instant of the wall clock
// (the group's timeline), but timed on the monotonic clock, which neither
// jumps nor is slewed: the mapping between the two is taken once a beat, and
// between beats the wall clock is read from the monotonic clock.
//
// Each beat hands in one pair of readings, taken together. The wall clock
// against what the mapping said:
//   - within kStepMs: followed (a slewing clock, an NTP correction spread
//     over time, or the readings' own jitter); the mapping is taken anew;
//   - beyond it: a step (the clock set, a daemon's jump, a resume from
//     suspend); the mapping is taken anew too, and the beat says so, so
//     that a cut aimed on the old mapping is aimed again at once.
// Either way nothing moves between beats: a step of the wall clock in the
// middle of a page does not bring the cut forward or put it off; it is
// taken up at the next beat.
//
// The wall readings are those of the group's clock (this machine's clock
// plus its offset from the server's): when a beat sees a step, this
// machine's clock has moved, so the offset is to be measured again.
class ClockMap {
public:
    static constexpr qint64 kStepMs = 50;

    enum class Taken {
        First,     // the first pair, or one whose monotonic reading went back
        Followed,  // within kStepMs of the mapping
        Stepped,   // beyond it
    };

    // One pair of readings, in ms: the wall clock (since the epoch) and
    // the monotonic clock (from any origin).
    Taken take(qint64 wallMs, qint64 monoMs);
    bool isSet() const { return m_set; }
    // How far the last pair's wall reading was from the mapping before it
    // (0 for the first).
    qint64 lastDrift() const { return m_drift; }

    // The wall instant at a monotonic reading, and the monotonic reading at
    // a wall instant (where a cut is aimed).
    qint64 wallAt(qint64 monoMs) const { return m_wall + (monoMs - m_mono); }
    qint64 monoAt(qint64 wallMs) const { return m_mono + (wallMs - m_wall); }
    // How long from the monotonic reading `monoNow` to the wall instant
    // `wallMs`: the delay for a timer; 0 when the instant has passed.
    qint64 msUntil(qint64 wallMs, qint64 monoNow) const;

private:
    qint64 m_wall = 0;
    qint64 m_mono = 0;
    qint64 m_drift = 0;
    bool m_set = false;
};
