#include "store/schedule.h"

#include <algorithm>

namespace schedule {
namespace {

// 1970-01-01 as a Julian day.
constexpr qint64 kEpochDay = 2440588;
// No zone's clock has gone back by more than this at once.
constexpr qint64 kLongestFallBack = 3 * 60 * kMinute;

qint64 offsetMs(qint64 instant) {
    return qint64(QDateTime::fromMSecsSinceEpoch(instant).offsetFromUtc()) * 1000;
}

qint64 readingAt(qint64 instant) {
    return instant + offsetMs(instant);
}

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The first instant in (lo, hi] at which pred holds, pred false at lo and
// true at hi; offsets change on whole seconds.
template <typename Pred>
qint64 firstWhere(qint64 lo, qint64 hi, Pred pred) {
    lo = floorDiv(lo, 1000) * 1000;
    hi = -floorDiv(-hi, 1000) * 1000;
    while (hi - lo > 1000) {
        const qint64 mid = lo + floorDiv(hi - lo, 2000) * 1000;
        if (mid <= lo) break;
        (pred(mid) ? hi : lo) = mid;
    }
    return hi;
}

}  // namespace

qint64 reading(const QDate& date, const QTime& time) {
    return (date.toJulianDay() - kEpochDay) * kDay + time.msecsSinceStartOfDay();
}

Moment moment(const QDateTime& at) {
    Moment m;
    m.instant = at.toMSecsSinceEpoch();
    const qint64 now = offsetMs(m.instant);
    m.reading = m.instant + now;
    // While an hour is shown a second time, the reading stays at the last it
    // showed before the clock went back.
    const qint64 before = offsetMs(m.instant - kLongestFallBack);
    if (before > now) {
        const qint64 change =
            firstWhere(m.instant - kLongestFallBack, m.instant, [&](qint64 t) { return offsetMs(t) <= now; });
        m.reading = std::max(m.reading, change - 1 + before);
    }
    m.day = floorDiv(m.reading, kDay);
    m.msOfDay = m.reading - m.day * kDay;
    return m;
}

QDateTime instantOf(qint64 r) {
    // The offsets in force a day and a half either side cover any zone.
    const qint64 early = offsetMs(r - 36 * 60 * kMinute), late = offsetMs(r + 36 * 60 * kMinute);
    std::optional<qint64> first;
    for (qint64 off : {early, late}) {
        const qint64 t = r - off;
        if (readingAt(t) == r && (!first || t < *first)) first = t;
    }
    if (!first) {
        // The reading falls in a gap: it happens when the gap ends.
        const qint64 lo = std::min(r - early, r - late), hi = std::max(r - early, r - late);
        first = firstWhere(lo, hi, [&](qint64 t) { return readingAt(t) >= r; });
    }
    return QDateTime::fromMSecsSinceEpoch(*first);
}

Schedule Schedule::of(const pageoptions::Options& o, const QString& group) {
    Schedule s;
    s.here = o.isFor(group);
    s.days = o.days();
    s.hours = o.hours();
    if (o.from()) s.from = *o.from();
    if (o.until()) s.until = *o.until();
    s.always = s.here && s.days == pageoptions::kEveryDay && s.hours.isEmpty() && !o.from() && !o.until();
    return s;
}

bool Schedule::isOn(const Moment& m) const {
    if (always) return true;
    if (!here) return false;
    if (m.reading < from || m.reading >= until) return false;
    const int today = weekday(m.day);
    if (hours.isEmpty()) return days & (1 << today);
    const int yesterday = (today + 6) % 7;
    const qint64 t = m.msOfDay;
    for (const pageoptions::Window& w : hours) {
        const qint64 s = w.start * kMinute, e = w.end * kMinute;
        if (s < e) {
            if ((days & (1 << today)) && t >= s && t < e) return true;
        } else {
            // Past midnight: the evening belongs to today, the early hours to
            // the window that began yesterday.
            if ((days & (1 << today)) && t >= s) return true;
            if ((days & (1 << yesterday)) && t < e) return true;
        }
    }
    return false;
}

std::optional<qint64> Schedule::nextOnReading(const Moment& m) const {
    if (always) return m.reading;
    if (!here) return std::nullopt;
    const qint64 start = std::max(m.reading, from);
    if (start >= until) return std::nullopt;
    std::optional<qint64> best;
    auto consider = [&](qint64 s, qint64 e) {
        if (e <= start) return;
        const qint64 c = std::max(s, start);
        if (!best || c < *best) best = c;
    };
    const qint64 first = floorDiv(start, kDay);
    // The window that began the day before, then a week of days: every set
    // of days has one in it.
    for (qint64 d = first - 1; d <= first + 7 && !best; ++d) {
        if (!(days & (1 << weekday(d)))) continue;
        const qint64 base = d * kDay;
        if (hours.isEmpty()) {
            consider(base, base + kDay);
            continue;
        }
        for (const pageoptions::Window& w : hours) {
            const qint64 s = base + w.start * kMinute;
            const qint64 e = base + w.end * kMinute + (w.end <= w.start ? kDay : 0);
            consider(s, e);
        }
    }
    if (!best || *best >= until) return std::nullopt;
    return best;
}

namespace {

// The first instant at or after the moment at which the schedule is on. A
// stretch of readings that the clock skips is passed over: its window comes
// to nothing that day.
std::optional<qint64> firstInstantOn(const Schedule& s, Moment m) {
    for (int tries = 0; tries < 8; ++tries) {
        if (s.isOn(m)) return m.instant;
        const std::optional<qint64> r = s.nextOnReading(m);
        if (!r) return std::nullopt;
        const qint64 t = instantOf(*r).toMSecsSinceEpoch();
        const Moment then = moment(QDateTime::fromMSecsSinceEpoch(t));
        if (s.isOn(then)) return t;
        if (then.reading <= m.reading) return std::nullopt;  // no way forward
        m = then;
    }
    return std::nullopt;
}

}  // namespace

bool isOn(const pageoptions::Options& o, const QDateTime& at, const QString& group) {
    return Schedule::of(o, group).isOn(moment(at));
}

QDateTime nextOn(const pageoptions::Options& o, const QDateTime& at, const QString& group) {
    const Schedule s = Schedule::of(o, group);
    const Moment m = moment(at);
    if (s.isOn(m)) return at;
    const std::optional<qint64> t = firstInstantOn(s, m);
    return t ? QDateTime::fromMSecsSinceEpoch(*t) : QDateTime();
}

ListSchedule::ListSchedule(const QList<qint64>& ids, const QHash<qint64, pageoptions::Options>& options,
                           const QString& group) {
    m_slot.assign(size_t(ids.size()), -1);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto it = options.constFind(ids[i]);
        if (it == options.cend()) {
            ++m_here;
            continue;
        }
        Schedule s = Schedule::of(*it, group);
        m_here += s.here;
        if (s.always) continue;
        m_slot[size_t(i)] = int(m_schedules.size());
        m_schedules.push_back(std::move(s));
    }
}

bool ListSchedule::isOn(int row, const Moment& m) const {
    if (row < 0 || row >= size()) return false;
    const int slot = m_slot[size_t(row)];
    return slot < 0 || m_schedules[size_t(slot)].isOn(m);
}

bool ListSchedule::isHere(int row) const {
    if (row < 0 || row >= size()) return false;
    const int slot = m_slot[size_t(row)];
    return slot < 0 || m_schedules[size_t(slot)].here;
}

int ListSchedule::nextOn(int row, const Moment& m) const {
    const int n = size();
    if (n == 0) return -1;
    row = (row % n + n) % n;
    for (int k = 0; k < n; ++k) {
        const int i = row + k < n ? row + k : row + k - n;
        const int slot = m_slot[size_t(i)];
        if (slot < 0 || m_schedules[size_t(slot)].isOn(m)) return i;
    }
    return -1;
}

QDateTime ListSchedule::nextComesOn(const Moment& m) const {
    std::optional<qint64> best;
    for (size_t i = 0; i < m_slot.size(); ++i) {
        const int slot = m_slot[i];
        if (slot < 0) return QDateTime::fromMSecsSinceEpoch(m.instant);
        const std::optional<qint64> t = firstInstantOn(m_schedules[size_t(slot)], m);
        if (t && (!best || *t < *best)) best = t;
    }
    return best ? QDateTime::fromMSecsSinceEpoch(*best) : QDateTime();
}

}  // namespace schedule
