#pragma once

#include <QString>

// The time left on the current page, kept as a time of day and shown as
// "hh:nn:ss". Setting it to s seconds carries into minutes and hours
// (100 -> 00:01:40, 6000 -> 01:40:00); "00:00:00" ends a countdown.
class Countdown {
public:
    void setSeconds(int s);
    // One second off; never below 00:00:00.
    void takeSecond();
    int seconds() const { return m_secs; }
    QString display() const;
    bool atEnd() const { return m_secs == 0; }

private:
    int m_secs = 0;
};
