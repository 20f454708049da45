/*
 * Runs a repeating tick on a single-shot timer, started anew after each handler against due times
 * on its own clock. While a handler runs, a new switch setting or interval is only stored, and
 * fire() reads both afterwards.
 */
#include "ui/timer.h"

Timer::Timer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, &Timer::fire);
}

void Timer::setEnabled(bool on) {
    if (on == m_enabled) return;
    m_enabled = on;
    if (!on) {
        m_timer.stop();
        return;
    }
    schedule();
}

void Timer::setInterval(int ms) {
    if (ms < 0) ms = 0;
    if (ms == m_interval) return;
    m_interval = ms;
    if (m_inTick) return;  // the end of the tick schedules
    // Outside a tick a new interval counts from now; the rest of the old one is dropped.
    m_timer.stop();
    if (m_enabled && m_interval > 0) schedule();
}

void Timer::schedule() {
    if (m_inTick) return;  // fire() schedules once the handler has returned
    if (!m_enabled || m_interval <= 0) return;
    const qint64 now = m_clock.elapsed();
    m_due = now + m_interval;
    m_timer.start(m_interval);
}

void Timer::fire() {
    const qint64 due = m_due;
    m_inTick = true;
    emit Tick();
    m_inTick = false;
    if (!m_enabled || m_interval <= 0) return;
    const qint64 now = m_clock.elapsed();
    m_due = nextDue(due, now, m_interval);
    m_timer.start(static_cast<int>(std::max<qint64>(0, m_due - now)));
}

qint64 Timer::nextDue(qint64 due, qint64 now, int interval) {
    const qint64 next = due + interval;
    // With due 1000 and interval 1000, now 1300 gives 2000, now 2500 still gives 2000 (fired at
    // once), and now 3200 gives 4200.
    return next < now - interval ? now + interval : next;
}
