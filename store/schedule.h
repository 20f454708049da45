#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <limits>
#include <optional>
#include <vector>

#include "store/pageoptions.h"

// When a page is on: its days, its hours and its from/until, on the
// machine's clock (local time).
//
// A time of day or a date and time is a reading of the clock face. Each
// reading stands for the first instant at which the clock shows it or a later
// one, so that across a daylight-saving change a window is one stretch of
// time a day and from/until are single instants:
//   - the hour that is skipped (02:00 to 03:00 in spring): a reading inside
//     it happens at the end of the gap. A window 02:30-04:00 comes on at
//     03:00; a window 02:00-02:30 does not come on that day.
//   - the hour that is repeated (03:00 back to 02:00 in autumn): a reading
//     inside it is its first showing. A window 01:00-02:30 ends at the first
//     02:30 and does not come back for the second; a window 02:00-03:00 runs
//     through both showings, to 03:00. While the clock shows the hour for the
//     second time the reading stays at the latest it had shown (02:59:59.999).
//
// Checking a page against a moment is a few comparisons; a moment is made
// once for all the pages of a list.
namespace schedule {

inline constexpr qint64 kMinute = 60 * 1000;
inline constexpr qint64 kDay = 24 * 60 * kMinute;

// The clock-face reading of a date and time, in ms since 1970-01-01 00:00.
qint64 reading(const QDate& date, const QTime& time = QTime(0, 0));
// Day 0 is 1970-01-01, a Thursday; 0 is Monday.
inline int weekday(qint64 day) {
    return int(((day + 3) % 7 + 7) % 7);
}

// One instant, seen once for all the pages.
struct Moment {
    qint64 instant = 0;  // ms since the epoch (UTC)
    qint64 reading = 0;  // the clock's reading as above
    qint64 day = 0;      // reading's day
    qint64 msOfDay = 0;
};
Moment moment(const QDateTime& at);
// The first instant at which the clock shows `reading` or a later one.
QDateTime instantOf(qint64 reading);

// A page's schedule, compiled from its options: what a switch checks.
struct Schedule {
    bool always = true;  // for this screen, and no days, hours, from or until
    bool here = true;    // for this screen's group (or for every screen): else never on
    int days = pageoptions::kEveryDay;
    QList<pageoptions::Window> hours;
    qint64 from = std::numeric_limits<qint64>::min();
    qint64 until = std::numeric_limits<qint64>::max();

    // The schedule on a screen of `group` (empty: of none).
    static Schedule of(const pageoptions::Options& o, const QString& group = {});
    bool isOn(const Moment& m) const;
    // The first reading at or after the moment's at which it is on; nothing
    // when it never is again.
    std::optional<qint64> nextOnReading(const Moment& m) const;
};

// Whether the page is on at `at`, and when it next comes on: `at` itself
// when it is on, an invalid QDateTime when never; on a screen of `group`.
bool isOn(const pageoptions::Options& o, const QDateTime& at, const QString& group = {});
QDateTime nextOn(const pageoptions::Options& o, const QDateTime& at, const QString& group = {});

// The schedules of a list on one screen, in the list's order, made once per
// change of the list or of the options: what the rotation asks at each
// switch. A page for other screens' groups is never on.
class ListSchedule {
public:
    ListSchedule() = default;
    // `ids` in the list's order; a page without options is always on.
    // `group`: the screen's (empty: none).
    ListSchedule(const QList<qint64>& ids, const QHash<qint64, pageoptions::Options>& options,
                 const QString& group = {});

    int size() const { return int(m_slot.size()); }
    bool anyScheduled() const { return !m_schedules.empty(); }
    // Whether the page of the row is for this screen (its groups allow it).
    bool isHere(int row) const;
    // How many pages of the list are for this screen.
    int pagesHere() const { return m_here; }
    bool anyHere() const { return m_here > 0; }
    bool isOn(int row, const Moment& m) const;
    // The first row at or after `row`, going round (a row past the end is
    // the first), that is on; -1 when none.
    int nextOn(int row, const Moment& m) const;
    // When the first page of the list comes on, at or after the moment:
    // invalid when none ever will.
    QDateTime nextComesOn(const Moment& m) const;

private:
    std::vector<int> m_slot;  // index into m_schedules, -1 for always on
    std::vector<Schedule> m_schedules;
    int m_here = 0;  // the pages for this screen
};

}  // namespace schedule
