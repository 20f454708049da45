#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A window timer: Enabled and Interval (ms), idle while the interval is 0.
//
// It keeps a true schedule. A tick handler that switches its own timer off at
// its start and on again at its end does not push the next tick back by the
// time it took: the next tick is due one interval after the previous one was
// due, not one interval after the handler ended. Only when the timer is
// enabled from outside its own tick (a start, a resume) does the schedule
// begin anew from that moment.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int Interval() const { return m_interval; }
    void setInterval(int ms);

    // True while the timer would tick (enabled with an interval above 0).
    bool isTicking() const { return m_enabled && m_interval > 0; }

    // The schedule's rule, on readings of the timer's clock (ms): a tick that
    // was due at `due` and whose handler returned at `now` has its successor
    // due one interval after `due` (a slow handler does not push the ticks
    // back; a late one is caught up at once), unless the clock has moved on
    // by more than an interval past that (the machine slept, a handler hung):
    // then one interval from now, with no burst of ticks to catch up.
    static qint64 nextDue(qint64 due, qint64 now, int interval);

signals:
    void Tick();

private:
    void schedule();
    void fire();

    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_enabled = true;
    int m_interval = 0;
    bool m_inTick = false;
    qint64 m_due = 0;  // ms on m_clock when the pending tick is due
};
