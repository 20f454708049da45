#include "rotation/countdown.h"

void Countdown::setSeconds(int s) {
    // A time of day: negative times make no countdown, and a day wraps.
    m_secs = s < 0 ? 0 : s % 86400;
}

void Countdown::takeSecond() {
    if (m_secs > 0) --m_secs;
}

QString Countdown::display() const {
    const auto two = [](int v) { return QString::number(v).rightJustified(2, '0'); };
    return two(m_secs / 3600) + ':' + two(m_secs / 60 % 60) + ':' + two(m_secs % 60);
}
