#include "rotation/clockmap.h"

#include <algorithm>
#include <cstdlib>

ClockMap::Taken ClockMap::take(qint64 wallMs, qint64 monoMs) {
    Taken taken = Taken::First;
    m_drift = 0;
    // A monotonic reading that went back is from another clock: start over.
    if (m_set && monoMs >= m_mono) {
        m_drift = wallMs - wallAt(monoMs);
        taken = std::abs(m_drift) > kStepMs ? Taken::Stepped : Taken::Followed;
    }
    m_wall = wallMs;
    m_mono = monoMs;
    m_set = true;
    return taken;
}

qint64 ClockMap::msUntil(qint64 wallMs, qint64 monoNow) const {
    return std::max<qint64>(monoAt(wallMs) - monoNow, 0);
}
