/*
 * Turns the text of a page's options into checked values, or says in words why a text is refused.
 * Options::set() hands the text to the reader for that option; a reader returns the value, or
 * nothing with the reason in `why`, and only then does set() change the object. An accepted option
 * is held twice, as a typed member and as tidied text in m_text, so set() and clear() must keep
 * the two in step. set() looks at one option alone; rules between options are left to conflict(),
 * to be asked once all changes are in.
 */
#include "store/pageoptions.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

#include "store/entry.h"
#include "store/schedule.h"

namespace pageoptions {
namespace {

// Indexed by the number of the enum value in nameOf() and byName(), so the order must follow that
// of Name.
const char* const kNames[kCount] = {"seconds", "zoom", "preload", "scroll", "hours",
                                    "days",    "from", "until",   "groups"};
// The position is also the bit number in the mask of readDays(): mon is bit 0, sun is bit 6.
const char* const kDayNames[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

QString refused(Name n, const QString& value, const QString& rule) {
    // One arg() call with three texts fills the places in a single pass, so a "%3" typed as part
    // of the value stays as it is.
    return QStringLiteral("%1: %2 %3").arg(nameOf(n), value.isEmpty() ? QStringLiteral("\"\"") : value, rule);
}

// Seconds as the Preferences dialog reads them.
std::optional<int> readSeconds(Name n, const QString& text, QString& why) {
    // Blanks around the number are ignored, but a refusal quotes the text as it was given.
    const entry::Result r = entry::read(text.trimmed(), QLocale::c());
    switch (r.kind) {
        case entry::Kind::Accepted:
            return r.value;
        case entry::Kind::TooLarge:
            why = refused(n, text, QStringLiteral("should not overpass %1").arg(entry::kMaximum));
            return std::nullopt;
        case entry::Kind::Empty:
        case entry::Kind::NotNumeric:
            break;
    }
    why = refused(n, text,
                  QStringLiteral("should be a positive integral number, 0 to %1").arg(entry::kMaximum));
    return std::nullopt;
}

std::optional<double> readZoom(const QString& text, QString& why) {
    bool ok = false;
    // The C locale takes a point as the decimal sign whatever the desktop's language is.
    const double z = QLocale::c().toDouble(text.trimmed(), &ok);
    // Both limits are allowed. Infinity and NaN are refused, even where the conversion accepts
    // them.
    if (ok && std::isfinite(z) && z >= 0.25 && z <= 5) return z;
    why = refused(Name::Zoom, text, QStringLiteral("should be a number from 0.25 to 5"));
    return std::nullopt;
}

std::optional<bool> readScroll(const QString& text, QString& why) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("on")) return true;
    if (t == QLatin1String("off")) return false;
    why = refused(Name::Scroll, text, QStringLiteral("should be on or off"));
    return std::nullopt;
}

// "HH:MM" as minutes of the day; 24:00 only as an end.
std::optional<int> readClock(const QString& text, bool isEnd, QString& why) {
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    // `why` stays empty here, unlike for an impossible time below: readHours() then reports the
    // whole window as malformed.
    if (!m.hasMatch()) return std::nullopt;
    const int h = m.captured(1).toInt(), min = m.captured(2).toInt();
    // 24:00 becomes 1440, one past the last minute of the day, so 18:00-24:00 is {1080, 1440}. As
    // a start, or as 24:30, it falls through to the refusal.
    if (h == 24 && min == 0 && isEnd) return 24 * 60;
    if (h > 23 || min > 59) {
        why = refused(
            Name::Hours, text,
            QStringLiteral("is not a time of day (00:00 to 23:59, and 24:00 as the end of a window)"));
        return std::nullopt;
    }
    return h * 60 + min;
}

QString clockText(int minutes) {
    // Two digits each: 570 gives 09:30, and 1440 gives 24:00 again.
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QList<Window>> readHours(const QString& text, QString& canonical, QString& why) {
    QList<Window> out;
    QStringList parts;
    for (const QString& raw : text.split(',')) {
        const QString w = raw.trimmed();
        const qsizetype dash = w.indexOf('-');
        // Without a dash, or with one at the very front, neither end is read and the item is
        // refused as no window.
        const auto start = dash > 0 ? readClock(w.left(dash).trimmed(), false, why) : std::nullopt;
        // Tested before the end is read, so that the first wrong time is the one named:
        // 25:00-99:00 reports 25:00.
        if (!why.isEmpty()) return std::nullopt;
        const auto end = dash > 0 ? readClock(w.mid(dash + 1).trimmed(), true, why) : std::nullopt;
        if (!why.isEmpty()) return std::nullopt;
        if (!start || !end) {
            why = refused(Name::Hours, w,
                          QStringLiteral("is not a window HH:MM-HH:MM (windows separated by commas)"));
            return std::nullopt;
        }
        // 00:00 and 24:00 are the same time of day.
        if (*start == *end % (24 * 60)) {
            why =
                refused(Name::Hours, w, QStringLiteral("is an empty window: its start and end are the same"));
            return std::nullopt;
        }
        // The end may be earlier than the start: 22:00-02:00 is accepted and kept as {1320, 120}.
        out << Window{*start, *end};
        // The tidied form has leading zeros and no blanks: " 8:00 - 9:30" becomes 08:00-09:30.
        parts << clockText(*start) + '-' + clockText(*end);
    }
    canonical = parts.join(',');
    return out;
}

std::optional<int> readDay(const QString& text) {
    for (int d = 0; d < 7; ++d)
        if (text.compare(QLatin1String(kDayNames[d]), Qt::CaseInsensitive) == 0) return d;
    return std::nullopt;
}

std::optional<int> readDays(const QString& text, QString& canonical, QString& why) {
    int mask = 0;
    QStringList parts;
    for (const QString& raw : text.split(',')) {
        const QString item = raw.trimmed();
        // A dash without a day after it, as in "mon-", gives an empty second end, which readDay()
        // does not know, so it is refused.
        const QStringList ends = item.split('-');
        if (ends.size() > 2 || item.isEmpty()) {
            why = refused(Name::Days, item, QStringLiteral("is not a day or a range of days (mon-fri)"));
            return std::nullopt;
        }
        std::optional<int> first, last;
        for (int i = 0; i < ends.size(); ++i) {
            const QString e = ends[i].trimmed();
            const auto d = readDay(e);
            if (!d) {
                why = refused(Name::Days, e,
                              QStringLiteral("is not a day (mon, tue, wed, thu, fri, sat, sun)"));
                return std::nullopt;
            }
            (i == 0 ? first : last) = d;
        }
        // A single day is a range that ends where it starts.
        if (!last) last = first;
        // A range may go round the end of the week: fri-mon.
        for (int d = *first;; d = (d + 1) % 7) {
            // For fri-mon, d runs 4, 5, 6, 0 and sets 16 + 32 + 64 + 1 = 113. Days named twice set
            // the same bit again and do no harm.
            mask |= 1 << d;
            // Tested after the bit is set: a single day sets its own bit before the loop stops,
            // and mon-sun ends at sun without a second round.
            if (d == *last) break;
        }
        parts << (first == last ? QLatin1String(kDayNames[*first])
                                : QLatin1String(kDayNames[*first]) + '-' + QLatin1String(kDayNames[*last]));
    }
    canonical = parts.join(',');
    return mask;
}

// A date, or a date and time to the minute or the second: its reading where
// it starts, and whether it had a time.
std::optional<qint64> readStamp(Name n, const QString& text, QString& canonical, bool& dateOnly,
                                QString& why) {
    const QString t = text.trimmed();
    const QDate date = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (t.size() == 10 && date.isValid()) {
        dateOnly = true;
        canonical = date.toString(QStringLiteral("yyyy-MM-dd"));
        return schedule::reading(date);
    }
    // Read as parts, never as a QDateTime: a time the clock skips is a
    // reading all the same.
    const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    // The length chooses the form: 16 characters are a time to the minute, 19 one to the second.
    const QTime tm =
        QTime::fromString(t.mid(11), t.size() == 19 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    // The length is tested first, so t[10] is there when it is read. Only a T may stand between
    // date and time; a blank is refused.
    if ((t.size() == 16 || t.size() == 19) && t[10] == 'T' && d.isValid() && tm.isValid()) {
        dateOnly = false;
        canonical = t;
        return schedule::reading(d, tm);
    }
    why =
        refused(n, text, QStringLiteral("is not a date or a date and time (2026-12-24 or 2026-12-24T18:00)"));
    return std::nullopt;
}

// Group names, in the order given, each once; blanks around a name are not
// part of it, and an empty item between commas is passed over.
std::optional<QStringList> readGroups(const QString& text, QString& why) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    QStringList out;
    for (const QString& raw : text.split(',')) {
        const QString g = raw.trimmed();
        if (g.isEmpty()) continue;
        if (!form.match(g).hasMatch()) {
            // The whole list is refused for one bad name, and the message quotes that name alone.
            why = refused(Name::Groups, g,
                          g.size() > 64 ? QStringLiteral("is longer than 64 characters: a group name is "
                                                         "at most 64")
                                        : QStringLiteral("is not a group name (letters a-z and A-Z, digits, "
                                                         "'-', '_' and '.'; names separated by commas)"));
            return std::nullopt;
        }
        // Names are compared with their case: "Lobby, lobby, Lobby" keeps Lobby and lobby.
        if (!out.contains(g)) out << g;
    }
    return out;
}

}  // namespace

QString nameOf(Name n) {
    return QLatin1String(kNames[static_cast<int>(n)]);
}

std::optional<Name> byName(const QString& name) {
    for (Name n : kAll)
        if (name == QLatin1String(kNames[static_cast<int>(n)])) return n;
    return std::nullopt;
}

QString refusal(Name n, const QString& text) {
    // The value is tried on an object that is thrown away, so the check cannot differ from what
    // set() accepts.
    Options o;
    return o.set(n, text);
}

QString Options::set(Name n, const QString& text) {
    // `why` must start empty, because readHours() takes any text in it as a refusal.
    QString why, canonical;
    switch (n) {
        case Name::Seconds:
        case Name::Preload: {
            const auto v = readSeconds(n, text, why);
            if (!v) return why;
            (n == Name::Seconds ? m_seconds : m_preload) = v;
            canonical = QString::number(*v);
            break;
        }
        case Name::Zoom: {
            const auto v = readZoom(text, why);
            if (!v) return why;
            m_zoom = v;
            // Written from the number and not from the input, so "1.50" is kept as 1.5.
            canonical = QString::number(*v, 'g', QLocale::FloatingPointShortest);
            break;
        }
        case Name::Scroll: {
            const auto v = readScroll(text, why);
            if (!v) return why;
            m_scroll = v;
            canonical = *v ? QStringLiteral("on") : QStringLiteral("off");
            break;
        }
        case Name::Hours: {
            auto v = readHours(text, canonical, why);
            if (!v) return why;
            m_hours = std::move(*v);
            break;
        }
        case Name::Days: {
            const auto v = readDays(text, canonical, why);
            if (!v) return why;
            m_days = *v;
            break;
        }
        case Name::From:
        case Name::Until: {
            bool dateOnly = false;
            // `canonical` keeps the date as given even when the value moves on by a day below, so
            // storing the text and reading it again does not add a second day.
            const auto v = readStamp(n, text, canonical, dateOnly, why);
            if (!v) return why;
            // "until 2026-12-24" takes in the whole of that day.
            if (n == Name::From)
                m_from = v;
            else
                m_until = dateOnly ? *v + schedule::kDay : *v;
            break;
        }
        case Name::Groups: {
            auto v = readGroups(text, why);
            if (!v) return why;
            m_groups = std::move(*v);
            // A text of commas and blanks alone is accepted with no names; the text is then empty,
            // and isEmpty() counts the option as not set.
            canonical = m_groups.join(',');
            break;
        }
    }
    // Reached only with an accepted value; after a refusal both the old value and its text are
    // still in place.
    m_text[index(n)] = canonical;
    return {};
}

void Options::clear(Name n) {
    m_text[index(n)].clear();
    switch (n) {
        case Name::Seconds:
            m_seconds.reset();
            break;
        case Name::Zoom:
            m_zoom.reset();
            break;
        case Name::Preload:
            m_preload.reset();
            break;
        case Name::Scroll:
            m_scroll.reset();
            break;
        case Name::Hours:
            m_hours.clear();
            break;
        case Name::Days:
            // Without the option the page is not limited to certain days, so the mask goes back to
            // kEveryDay; a 0 would contain no day at all.
            m_days = kEveryDay;
            break;
        case Name::From:
            m_from.reset();
            break;
        case Name::Until:
            m_until.reset();
            break;
        case Name::Groups:
            m_groups.clear();
            break;
    }
}

bool Options::isFor(const QString& screenGroup) const {
    // A page without groups is for every screen. One with groups needs a screen in one of them, so
    // a screen without a group does not get it.
    return m_groups.isEmpty() || (!screenGroup.isEmpty() && m_groups.contains(screenGroup));
}

bool Options::isEmpty() const {
    for (const QString& t : m_text)
        if (!t.isEmpty()) return false;
    return true;
}

QString Options::conflict() const {
    // The same reading for both is a conflict too. From and until on the same date are not: until
    // has had a day added, so together they cover that one day.
    if (m_from && m_until && *m_until <= *m_from)
        return refused(
            Name::Until, text(Name::Until),
            QStringLiteral("is not after from (%1): until must come after from").arg(text(Name::From)));
    // Checked only when the page has both options. With 10 seconds, a preload of 10 passes and 11
    // is refused.
    if (m_preload && m_seconds && *m_preload > *m_seconds)
        return refused(
            Name::Preload, text(Name::Preload),
            QStringLiteral("is longer than the page's seconds (%1): the lead must be within its time")
                .arg(*m_seconds));
    return {};
}

}  // namespace pageoptions
