// The options of a page: their rules and words, when a page is on (on the
// machine's clock, in a zone with daylight saving), and where they are kept:
// a file from before, a file opened read-only, a page removed with its
// options by every path that removes pages.
#include <QApplication>
#include <QTest>
#include <ctime>

#include "app/form1.h"
#include "store/connection.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "store/optionstable.h"
#include "store/pageoptions.h"
#include "store/recordset.h"
#include "store/schedule.h"
#include "tests/fixture.h"
#include "ui/msgbox.h"
#include "ui/timer.h"

using pageoptions::Name;
using pageoptions::Options;

namespace {

// "name=value;name=value" as options; every value must pass.
Options optionsOf(const QString& spec) {
    // Starts from empty options, so an empty spec gives options with nothing set. The values pass
    // through set() one at a time, which checks each value alone; rules between options are left
    // to conflict(), so a spec may hold a conflicting pair.
    Options o;
    for (const QString& item : spec.split(';', Qt::SkipEmptyParts)) {
        // Only the first '=' splits the item, and ';' has already cut the spec apart, so a value
        // that holds a semicolon cannot be written this way; rules_data() passes such a value to
        // set() directly.
        const qsizetype eq = item.indexOf('=');
        const auto n = pageoptions::byName(item.left(eq));
        // The QTest macros leave the function with a plain return, which a function returning a
        // value cannot use. A mistake in a test's own table therefore ends the whole program here
        // instead of testing with other options than the row names.
        if (!n) qFatal("no option %s", qPrintable(item));
        if (const QString why = o.set(*n, item.mid(eq + 1)); !why.isEmpty()) qFatal("%s", qPrintable(why));
    }
    return o;
}

// An ISO date and time: local without an offset, UTC with Z.
QDateTime at(const QString& iso) {
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    // An unreadable time would otherwise go on as an invalid QDateTime, and the tests read an
    // invalid QDateTime as "never comes on".
    if (!t.isValid()) qFatal("not a time: %s", qPrintable(iso));
    return t;
}

// Counts by a query on the file itself, apart from optionstable, so a test can see rows that
// load() might leave out. An empty result would read as 0, because value() gives a default outside
// its range.
qint64 optionRows(const QString& db) {
    return readRows(db, QStringLiteral("SELECT count(*) FROM biao1_options")).value(0).value(0).toLongLong();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls each test once for every
// row of its _data function. The tests down to listScheduleOfAScreen work on options in memory;
// those after it each build a Fixture of their own, so no test depends on what another wrote.
class TestPageOptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A zone with daylight saving: in 2026 its clocks go from 02:00 to
        // 03:00 on 29 March and from 03:00 back to 02:00 on 25 October.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again after the change. The two comparisons then prove that
        // the zone is in force: 03:00 is already at two hours from UTC and 01:59 still at one. If
        // they fail, Qt Test runs none of the other tests, whose expected instants all assume this
        // zone.
        tzset();
        QCOMPARE(at("2026-03-29T03:00").offsetFromUtc(), 7200);
        QCOMPARE(at("2026-03-29T01:59").offsetFromUtc(), 3600);
    }

    // Each value alone: its text form once accepted, or the refusal, which
    // names the option and the rule.
    void rules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");  // empty: refused
        QTest::addColumn<QString>("refusal");

        // A row counts as accepted when its stored column is not empty, so a value that is
        // accepted and leaves no text cannot be listed here. Group lists that clear the option are
        // tested in groupsForAScreen() for that reason.
        auto ok = [](const char* row, const char* n, const char* v, const char* stored) {
            QTest::newRow(row) << n << v << stored << "";
        };
        // The refusal may be just the beginning of the message after the option's name, since
        // rules() looks for it inside the whole text. Its part before the first colon must be the
        // option's name.
        auto no = [](const char* row, const char* n, const char* v, const char* refusal) {
            QTest::newRow(row) << n << v << "" << refusal;
        };
        ok("seconds", "seconds", "60", "60");
        ok("seconds: the dialog cuts the fraction", "seconds", "12.9", "12");
        ok("seconds: the dialog drops the sign", "seconds", "-25", "25");
        ok("seconds: 0 and 6000", "seconds", "6000", "6000");
        no("seconds: 6001", "seconds", "6001", "seconds: 6001 should not overpass 6000");
        no("seconds: not a number", "seconds", "ten",
           "seconds: ten should be a positive integral number, 0 to 6000");
        no("seconds: empty", "seconds", "", "seconds: \"\" should be a positive integral number");
        // The stored text is the number written anew and not the text as typed, so the trailing
        // zero goes.
        ok("zoom", "zoom", "1.50", "1.5");
        ok("zoom: the lower end", "zoom", "0.25", "0.25");
        ok("zoom: the upper end", "zoom", "5", "5");
        no("zoom: below", "zoom", "0.2", "zoom: 0.2 should be a number from 0.25 to 5");
        no("zoom: a decimal comma", "zoom", "1,5", "zoom: 1,5 should be a number from 0.25 to 5");
        no("zoom: nan", "zoom", "nan", "zoom: nan should be a number");
        ok("preload", "preload", "10", "10");
        no("preload: too large", "preload", "7000", "preload: 7000 should not overpass 6000");
        ok("scroll on", "scroll", "on", "on");
        ok("scroll OFF", "scroll", "OFF", "off");
        no("scroll: yes", "scroll", "yes", "scroll: yes should be on or off");
        // The text is brought to one form: hours get two digits and the blank after the comma
        // goes. The second window ends earlier than it starts, which is allowed and means that it
        // ends on the next day.
        ok("hours: windows, one past midnight", "hours", "9:00-12:00, 22:00-06:00",
           "09:00-12:00,22:00-06:00");
        ok("hours: to the end of the day", "hours", "18:00-24:00", "18:00-24:00");
        no("hours: 25:00", "hours", "25:00-26:00",
           "hours: 25:00 is not a time of day (00:00 to 23:59, and 24:00 as the end of a window)");
        no("hours: 12:60", "hours", "12:00-12:60", "hours: 12:60 is not a time of day");
        // 24:00 passes as the end of a window, as in 18:00-24:00 above, but not as its start,
        // where the same moment is 00:00 of the next day.
        no("hours: 24:00 as a start", "hours", "24:00-06:00", "hours: 24:00 is not a time of day");
        no("hours: an empty window", "hours", "12:00-12:00",
           "hours: 12:00-12:00 is an empty window: its start and end are the same");
        no("hours: 00:00-00:00", "hours", "00:00-00:00", "hours: 00:00-00:00 is an empty window");
        no("hours: no dash", "hours", "09:00", "hours: 09:00 is not a window HH:MM-HH:MM");
        // The trailing comma leaves an empty item, and for hours that is an error. Groups treat
        // the same thing differently: there empty items are dropped.
        no("hours: an empty item", "hours", "09:00-10:00,", "hours: \"\" is not a window HH:MM-HH:MM");
        ok("days: a range", "days", "mon-fri", "mon-fri");
        ok("days: a list, any case", "days", "Sat, SUN", "sat,sun");
        ok("days: round the end of the week", "days", "fri-mon,wed", "fri-mon,wed");
        no("days: mon-xyz", "days", "mon-xyz", "days: xyz is not a day (mon, tue, wed, thu, fri, sat, sun)");
        no("days: monday", "days", "monday", "days: monday is not a day");
        no("days: two dashes", "days", "mon-tue-wed", "days: mon-tue-wed is not a day or a range of days");
        ok("from: a date", "from", "2026-12-24", "2026-12-24");
        ok("until: a date and time", "until", "2026-12-24T18:00", "2026-12-24T18:00");
        // 02:30 does not exist on that day in this zone, yet the value is accepted and its text
        // kept as written. What instant it stands for is settled when the schedule is worked out;
        // whenOn_data() expects 03:00, which is 01:00Z.
        ok("from: a time the clock skips", "from", "2026-03-29T02:30", "2026-03-29T02:30");
        no("from: no such day", "from", "2026-02-30", "from: 2026-02-30 is not a date or a date and time");
        ok("until: to the second", "until", "2026-12-24T18:00:30", "2026-12-24T18:00:30");
        no("until: no such second", "until", "2026-12-24T18:00:60",
           "until: 2026-12-24T18:00:60 is not a date or a date and time (2026-12-24 or 2026-12-24T18:00)");
        // Unlike the end of a window in hours, a moment in until cannot be written as 24:00. A
        // bare date says the same, since it takes in its whole day.
        no("until: 24:00", "until", "2026-12-24T24:00",
           "until: 2026-12-24T24:00 is not a date or a date and time");
        ok("groups", "groups", "lobby,hall", "lobby,hall");
        ok("groups: blanks and empty items dropped, a name given twice kept once", "groups",
           " lobby , ,hall,lobby, ", "lobby,hall");
        ok("groups: letters, digits, - _ .", "groups", "Hall-2_b.east,0", "Hall-2_b.east,0");
        ok("groups: another case is another name", "groups", "lobby,Lobby", "lobby,Lobby");
        // The limit is tested from both sides: 64 characters pass and 65 do not. In the refused
        // row a valid name stands first, so the message has to quote the name at fault and not the
        // whole value.
        const QByteArray longest(64, 'g');
        QTest::newRow("groups: 64 characters") << "groups" << QString(longest) << QString(longest) << "";
        QTest::newRow("groups: 65 characters")
            << "groups" << "lobby," + QString(65, 'g') << ""
            << "groups: " + QString(65, 'g') + " is longer than 64 characters: a group name is at most 64";
        no("groups: a blank inside a name", "groups", "lobby,front hall",
           "groups: front hall is not a group name (letters a-z and A-Z, digits, '-', '_' and '.'; names "
           "separated by commas)");
        no("groups: a semicolon is no separator", "groups", "lobby;hall",
           "groups: lobby;hall is not a group name");
        // The escaped letter stands in a narrow literal, which QTest reads as UTF-8 when it fills
        // a QString column. Value and refusal are written the same way, so the message must give
        // the letter back unharmed.
        no("groups: a letter outside a-z", "groups", "caf\u00e9", "groups: caf\u00e9 is not a group name");
        no("groups: a quote", "groups", "lobby'--", "groups: lobby'-- is not a group name");
    }
    void rules() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, stored);
        QFETCH(QString, refusal);
        Options o;
        // Another option is set first so that a refusal has something to damage. If set() cleared
        // or half changed the options before it refused, the comparison with the copy would show
        // it.
        QVERIFY(o.set(Name::Days, "tue").isEmpty());
        const Options before = o;
        const QString why = o.set(*pageoptions::byName(name), value);
        if (stored.isEmpty()) {
            // Two checks in one: the message must begin with the option's name, taken from the
            // refusal up to its first colon, and must contain the whole fragment. For "zoom: nan
            // should be a number" it must start with "zoom" and may go on after "number".
            QVERIFY2(why.startsWith(refusal.left(refusal.indexOf(':'))) && why.contains(refusal),
                     qPrintable(why));
            QVERIFY(o == before);  // a refused value leaves the options as they were
        } else {
            QVERIFY2(why.isEmpty(), qPrintable(why));
            QCOMPARE(o.text(*pageoptions::byName(name)), stored);
            // The stored text passes again, to itself.
            Options again;
            // Fresh options are used so that nothing from the first call helps. A text that
            // changed on a second pass would make options differ after being written out and read
            // back.
            QVERIFY(again.set(*pageoptions::byName(name), stored).isEmpty());
            QCOMPARE(again.text(*pageoptions::byName(name)), stored);
        }
    }

    // Which screens a page plays on: a page without groups on every one, a
    // page with groups on the screens of those groups only (a screen of no
    // group plays none of them). Groups with no name in them are no groups:
    // they clear the option.
    void groupsForAScreen_data() {
        QTest::addColumn<QString>("groups");  // as given to set; "-": never set
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("plays");
        QTest::newRow("no groups, a screen of none") << "-" << "" << true;
        QTest::newRow("no groups, a screen of a group") << "-" << "lobby" << true;
        QTest::newRow("one of its groups") << "lobby,hall" << "hall" << true;
        QTest::newRow("not one of them") << "lobby,hall" << "kitchen" << false;
        QTest::newRow("a screen of no group") << "lobby,hall" << "" << false;
        QTest::newRow("names match as written") << "lobby" << "Lobby" << false;
        QTest::newRow("a whole name, not a part") << "lobby2" << "lobby" << false;
        QTest::newRow("an empty list clears them") << "" << "" << true;
        QTest::newRow("commas only clear them") << " , ," << "kitchen" << true;
    }
    void groupsForAScreen() {
        QFETCH(QString, groups);
        QFETCH(QString, screen);
        QFETCH(bool, plays);
        // The options start with a group, so a list without names must really clear it and not
        // merely add nothing. In the row of an empty list and a screen of no group, a kitchen left
        // behind would keep the page from playing, and the row expects it to play.
        Options o = optionsOf("groups=kitchen;seconds=5");
        if (groups == "-")
            o.clear(Name::Groups);
        else
            QVERIFY(o.set(Name::Groups, groups).isEmpty());
        QCOMPARE(o.isFor(screen), plays);
        // Taking out the commas and the outer blanks leaves nothing exactly when the list held no
        // name: " , ," becomes blanks and then an empty string. The "-" row is not empty by this
        // test, so has() and groups() are not checked for it.
        if (groups.split(',').join("").trimmed().isEmpty()) {
            QVERIFY(!o.has(Name::Groups));
            QVERIFY(o.groups().isEmpty());
        }
        // And on a list of that screen: never on, never coming on.
        const schedule::ListSchedule list({1}, {{1, o}}, screen);
        // These options hold no hours, days, from or until, so the time plays no part and every
        // answer below depends on the groups alone. With a single page, nextOn() can give only row
        // 0 or, when the page does not play here, -1.
        const schedule::Moment m = schedule::moment(at("2026-12-18T12:00"));
        QCOMPARE(list.isHere(0), plays);
        QCOMPARE(list.isOn(0, m), plays);
        QCOMPARE(list.nextOn(0, m), plays ? 0 : -1);
        QCOMPARE(list.nextComesOn(m).isValid(), plays);
        // The function for a single page must agree with the list's answer for the same screen.
        QCOMPARE(schedule::nextOn(o, at("2026-12-18T12:00"), screen).isValid(), plays);
    }

    // The rules between options.
    void conflicts_data() {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("conflict");
        QTest::newRow("until before from") << "from=2026-12-24;until=2026-12-23"
                                           << "until: 2026-12-23 is not after from (2026-12-24)";
        // The same instant for both would leave the page no time at all, so until must be later
        // than from and not just equal to it.
        QTest::newRow("until at from") << "from=2026-12-24T18:00;until=2026-12-24T18:00"
                                       << "until must come after from";
        // A bare date starts at its midnight as from, but as until it lasts to the end of that
        // day. Here the page is on for all of 24 December, so there is no conflict.
        QTest::newRow("until the same day takes in the whole day") << "from=2026-12-24;until=2026-12-24"
                                                                   << "";
        QTest::newRow("until the evening of the day") << "from=2026-12-24;until=2026-12-24T18:00"
                                                      << "";
        QTest::newRow("preload longer than seconds") << "seconds=8;preload=10"
                                                     << "preload: 10 is longer than the page's seconds (8)";
        // A preload as long as the page's seconds is still allowed; it is refused from one second
        // more, as with 10 against 8 above.
        QTest::newRow("preload within seconds") << "seconds=10;preload=10"
                                                << "";
    }
    void conflicts() {
        QFETCH(QString, spec);
        QFETCH(QString, conflict);
        // optionsOf() ends the program on a refused value, so reaching this line shows that set()
        // took every value by itself. The conflict is found by conflict() alone, and whoever
        // stores options has to ask for it.
        const QString found = optionsOf(spec).conflict();
        if (conflict.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found));
        else
            QVERIFY2(found.contains(conflict), qPrintable(found));
    }

    // Whether a page is on at a moment, and when it next comes on ("now",
    // "never", or an instant), in Europe/Berlin. 2026-12-18 is a Friday.
    void whenOn_data() {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("next");
        auto row = [](const char* name, const char* spec, const char* when, bool on, const char* next) {
            QTest::newRow(name) << spec << when << on << next;
        };
        row("no schedule", "seconds=5", "2026-12-18T03:00", true, "now");
        row("inside a window", "hours=09:00-17:00", "2026-12-18T09:00", true, "now");
        // A window includes its start and excludes its end: on at 09:00 in the row above, off at
        // 17:00 here.
        row("at its end", "hours=09:00-17:00", "2026-12-18T17:00", false, "2026-12-19T09:00");
        // The windows are written with the later one first. The next one must be found by time,
        // 08:00, and not by its place in the list.
        row("before the first of two windows", "hours=12:00-13:00,08:00-09:00", "2026-12-18T07:00", false,
            "2026-12-18T08:00");
        row("over midnight, in the evening", "hours=22:00-06:00", "2026-12-18T23:30", true, "now");
        row("over midnight, in the early hours", "hours=22:00-06:00", "2026-12-19T05:59", true, "now");
        row("over midnight, after it", "hours=22:00-06:00", "2026-12-19T06:00", false, "2026-12-19T22:00");
        // The days name the day on which a window starts. At 03:00 on Saturday the window that
        // began on Friday at 22:00 is still running, so days=fri holds; at 03:00 on Friday the
        // running window would be Thursday's, and the page waits until 22:00.
        row("over midnight: Saturday's early hours are Friday's window", "days=fri;hours=22:00-06:00",
            "2026-12-19T03:00", true, "now");
        row("over midnight: Friday's early hours are Thursday's", "days=fri;hours=22:00-06:00",
            "2026-12-18T03:00", false, "2026-12-18T22:00");
        row("to 24:00", "hours=18:00-24:00", "2026-12-18T23:59:59", true, "now");
        row("a day range, on Saturday", "days=mon-fri", "2026-12-19T12:00", false, "2026-12-21T00:00");
        row("a day range, on Friday night", "days=mon-fri", "2026-12-18T23:59", true, "now");
        // The range wraps and covers Friday to Monday. 22 December is a Tuesday, so the next day
        // of the range is Friday the 25th, from its first minute.
        row("a range round the week", "days=fri-mon", "2026-12-22T10:00", false, "2026-12-25T00:00");
        row("a list", "days=sat,sun;hours=10:00-11:00", "2026-12-20T11:00", false, "2026-12-26T10:00");
        row("from: a minute before", "from=2026-12-24", "2026-12-23T23:59", false, "2026-12-24T00:00");
        row("from: at it", "from=2026-12-24", "2026-12-24T00:00", true, "now");
        // Both conditions must hold. On the 24th the window closes at 17:00, before from is
        // reached at 18:00, so the first window that counts is the next day's.
        row("from with hours", "from=2026-12-24T18:00;hours=09:00-17:00", "2026-12-24T10:00", false,
            "2026-12-25T09:00");
        row("until a date: its last minute", "until=2026-12-24", "2026-12-24T23:59", true, "now");
        row("until a date: the next day", "until=2026-12-24", "2026-12-25T00:00", false, "never");
        row("until a time: at it", "until=2026-12-24T18:00", "2026-12-24T18:00", false, "never");
        // The next window would open at 09:00, an hour after until, so no later instant is left to
        // offer. In the row below, until falls inside the window, which still comes on for its
        // first half hour.
        row("until before the next window", "hours=09:00-10:00;until=2026-12-24T08:00", "2026-12-24T07:00",
            false, "never");
        row("until within the next window", "hours=09:00-10:00;until=2026-12-24T09:30", "2026-12-24T07:00",
            false, "2026-12-24T09:00");
        row("from and until, between", "from=2026-12-24;until=2026-12-26", "2026-12-25T12:00", true, "now");
        // The clock goes from 02:00 to 03:00 (01:00Z) on 29 March.
        row("spring: a window in the skipped hour does not come that day", "hours=02:00-02:30",
            "2026-03-29T01:00", false, "2026-03-30T02:00");
        // 02:30 is skipped, so the window opens at the first instant after the gap, 01:00Z or
        // 03:00 local. The window of the row above lies wholly inside the gap, has no time left
        // that day, and waits for the next.
        row("spring: a window from the skipped hour comes on when it ends", "hours=02:30-04:00",
            "2026-03-29T01:59", false, "2026-03-29T01:00:00Z");
        row("spring: on at 03:00", "hours=02:30-04:00", "2026-03-29T03:00", true, "now");
        row("spring: from in the skipped hour", "from=2026-03-29T02:30", "2026-03-29T00:30:00Z", false,
            "2026-03-29T01:00:00Z");
        // The end is a time on the clock and not a length added to the start. From 01:00 to 03:30
        // only an hour and a half passes on this day; counting two and a half hours from the start
        // would end it at 04:30.
        row("spring: a window over the skipped hour keeps its end", "hours=01:00-03:30", "2026-03-29T03:29",
            true, "now");
        // The clock goes from 03:00 back to 02:00 (01:00Z) on 25 October.
        row("autumn: the first 02:10 is inside 01:00-02:30", "hours=01:00-02:30", "2026-10-25T00:10:00Z",
            true, "now");
        // The window ends at the first 02:30, which is 00:30Z. The second 02:10 is 01:10Z and lies
        // after that, though the clock shows a time between start and end; comparing clock times
        // alone would switch the page on again.
        row("autumn: the second 02:10 is not", "hours=01:00-02:30", "2026-10-25T01:10:00Z", false,
            "2026-10-26T01:00");
        // The start is the first 02:00, at 00:00Z, and 03:00 comes once, at 02:00Z, so the window
        // lasts two real hours. 01:40Z is the second 02:40.
        row("autumn: 02:00-03:00 runs through both showings", "hours=02:00-03:00", "2026-10-25T01:40:00Z",
            true, "now");
        row("autumn: and ends at 03:00", "hours=02:00-03:00", "2026-10-25T02:00:00Z", false,
            "2026-10-26T02:00");
        // 23:00Z is 01:00 local on the 25th. The clock shows 02:30 at 00:30Z and again at 01:30Z,
        // and the earlier of the two counts.
        row("autumn: a window from the repeated hour comes on at its first showing", "hours=02:30-05:00",
            "2026-10-24T23:00:00Z", false, "2026-10-25T00:30:00Z");
        // until is reached at 00:30Z, the first 02:30. The next row looks at the second 02:10,
        // 01:10Z, and expects the page to stay off, since what is past until does not return.
        row("autumn: until in the repeated hour, its first showing ends it", "until=2026-10-25T02:30",
            "2026-10-25T00:40:00Z", false, "never");
        row("autumn: and the second showing does not bring it back", "until=2026-10-25T02:30",
            "2026-10-25T01:10:00Z", false, "never");
        row("autumn: from in the repeated hour, at its first showing", "from=2026-10-25T02:30",
            "2026-10-25T00:00:00Z", false, "2026-10-25T00:30:00Z");
    }
    void whenOn() {
        QFETCH(QString, spec);
        QFETCH(QString, when);
        QFETCH(bool, on);
        QFETCH(QString, next);
        const Options o = optionsOf(spec);
        const QDateTime t = at(when);
        QCOMPARE(schedule::isOn(o, t), on);
        const QDateTime comes = schedule::nextOn(o, t);
        if (next == "never") {
            QVERIFY2(!comes.isValid(), qPrintable(comes.toUTC().toString(Qt::ISODate)));
        } else {
            // Expected and found are compared as instants and printed in UTC, because in the
            // repeated hour two different instants show the same local time.
            const QDateTime expected = next == "now" ? t : at(next);
            QVERIFY2(comes.isValid() && comes.toMSecsSinceEpoch() == expected.toMSecsSinceEpoch(),
                     qPrintable(QStringLiteral("%1, expected %2")
                                    .arg(comes.toUTC().toString(Qt::ISODate),
                                         expected.toUTC().toString(Qt::ISODate))));
            // It is on then, and was not a second before (unless on now).
            QVERIFY(schedule::isOn(o, comes));
            // Being off one second earlier shows that the answer is the very moment the page comes
            // on and not one somewhere inside its window. When the page is on now, the second
            // before may be either, so it is left out.
            if (next != "now") QVERIFY(!schedule::isOn(o, comes.addSecs(-1)));
        }
    }

    // A list's schedules: the next page on, going round; none on, and when
    // the first comes on.
    void listSchedule() {
        // The ids differ from the row numbers on purpose: nextOn() takes and returns rows, and an
        // id returned by mistake would fail.
        const QList<qint64> ids{11, 12, 13, 14};
        QHash<qint64, Options> options{{11, optionsOf("hours=09:00-10:00")},
                                       {12, optionsOf("days=sat")},
                                       {13, optionsOf("seconds=30")},
                                       {14, optionsOf("until=2026-01-01")}};
        const schedule::ListSchedule list(ids, options);
        const schedule::Moment friday = schedule::moment(at("2026-12-18T12:00"));
        // The search starts with the given row itself. From row 0 on Friday noon, row 0 is outside
        // its hours and row 1 waits for Saturday, so row 2 is found. From row 3, whose until is
        // past, it goes on at row 0 and arrives at row 2 again.
        QCOMPARE(list.nextOn(0, friday), 2);  // options, but no schedule: always on
        QCOMPARE(list.nextOn(3, friday), 2);  // round the end
        // Past the end: from the first (after the last page, the first).
        QCOMPARE(schedule::ListSchedule({13, 99}, options).nextOn(2, friday), 0);
        QCOMPARE(list.nextComesOn(friday), at("2026-12-18T12:00"));

        options.remove(13);
        // Now no page is without a schedule. On Friday noon none is on, and the first to come on
        // is the Saturday page at midnight, ahead of the 09:00 window and of Sunday.
        options.insert(13, optionsOf("days=sun"));
        const schedule::ListSchedule scheduled(ids, options);
        QCOMPARE(scheduled.nextOn(1, friday), -1);
        QCOMPARE(scheduled.nextComesOn(friday), at("2026-12-19T00:00"));
        // Saturday at 09:30 has two pages on. From row 3 the search wraps to row 0, inside its
        // hours; from row 1 it stays there, since that page is on itself.
        QCOMPARE(scheduled.nextOn(3, schedule::moment(at("2026-12-19T09:30"))), 0);
        QCOMPARE(scheduled.nextOn(1, schedule::moment(at("2026-12-19T09:30"))), 1);

        // A list whose one page is past its until has neither a page to show nor a time to wait
        // for, so callers have to handle both -1 and an invalid time.
        const schedule::ListSchedule over({14}, options);
        QCOMPARE(over.nextOn(0, friday), -1);
        QVERIFY(!over.nextComesOn(friday).isValid());
    }

    // A list on screens of different groups: each goes round its own pages,
    // a page's groups and hours both holding; when none of its pages is on,
    // the next to come on is one of its own.
    void listScheduleOfAScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QList<int>>("next");  // nextOn from each row 0..4
        QTest::addColumn<int>("here");
        QTest::addColumn<QString>("comesOn");  // of the lobby,hall page alone, at 20:00; "never"
        // 0 everyone, 1 lobby, 2 hall, 3 lobby,hall 09:00-10:00, 4 hall.
        QTest::newRow("lobby, at noon")
            << "lobby" << "2026-12-18T12:00" << QList<int>{0, 1, 0, 0, 0} << 3 << "2026-12-19T09:00";
        // At 09:30 the page on row 3 is inside its hours, so from row 2, which belongs to the
        // hall, the search stops at 3. At noon the same search passes rows 3 and 4 and wraps to
        // row 0. The number of pages here is 3 both times, because it counts by group and not by
        // hour.
        QTest::newRow("lobby, at 09:30")
            << "lobby" << "2026-12-18T09:30" << QList<int>{0, 1, 3, 3, 0} << 3 << "2026-12-19T09:00";
        QTest::newRow("hall") << "hall" << "2026-12-18T12:00" << QList<int>{0, 2, 2, 4, 4} << 4
                              << "2026-12-19T09:00";
        QTest::newRow("no group") << "" << "2026-12-18T12:00" << QList<int>{0, 0, 0, 0, 0} << 1 << "never";
        QTest::newRow("a group of no page")
            << "kitchen" << "2026-12-18T12:00" << QList<int>{0, 0, 0, 0, 0} << 1 << "never";
    }
    void listScheduleOfAScreen() {
        QFETCH(QString, screen);
        QFETCH(QString, when);
        QFETCH(QList<int>, next);
        QFETCH(int, here);
        QFETCH(QString, comesOn);
        // Each id is its row plus one. Id 1 has no entry in the options, which makes it the page
        // for every screen.
        const QList<qint64> ids{1, 2, 3, 4, 5};
        const QHash<qint64, Options> options{{2, optionsOf("groups=lobby")},
                                             {3, optionsOf("groups=hall;seconds=20")},
                                             {4, optionsOf("groups=lobby,hall;hours=09:00-10:00")},
                                             {5, optionsOf("groups=hall")}};
        const schedule::ListSchedule list(ids, options, screen);
        const schedule::Moment m = schedule::moment(at(when));
        QList<int> found;
        for (int row = 0; row < ids.size(); ++row) found << list.nextOn(row, m);
        QCOMPARE(found, next);
        QCOMPARE(list.pagesHere(), here);
        // Expected for every screen of the table, also for the one of no group, where the only
        // page that plays has no options at all.
        QVERIFY(list.anyScheduled());

        // With the lobby,hall page alone, at 20:00 its window of the day is over, so a screen of
        // its groups waits for 09:00 the next day. Any other screen must be told that nothing
        // comes, or it would wait for a page it does not play.
        const schedule::ListSchedule alone({4}, options, screen);
        const QDateTime comes = alone.nextComesOn(schedule::moment(at("2026-12-18T20:00")));
        if (comesOn == "never") {
            QVERIFY2(!comes.isValid(), qPrintable(comes.toString(Qt::ISODate)));
            QVERIFY(!alone.anyHere());
        } else {
            QCOMPARE(comes, at(comesOn));
            QVERIFY(alone.anyHere());
        }
    }

    // A file made before there were options has no table: no options, also
    // read-only; the first write makes the table, and then a read-only
    // connection reads them and cannot change them.
    void fileFromBefore() {
        Fixture fx(listOf(3), false);
        const QList<qint64> ids = fx.ids();
        {
            // The block ends the read-only connection before the hash is taken and before the
            // connection that writes is opened.
            Connection ro;
            ro.Open(testConnectionString(fx.dbPath()) + ";Mode=Read");
            QVERIFY(!optionstable::exists(ro));
            QVERIFY(optionstable::load(ro).isEmpty());
            QVERIFY(optionstable::of(ro, ids[0]).isEmpty());
            QVERIFY_THROWS_EXCEPTION(DbError, optionstable::change(ro, ids[0], {{Name::Zoom, "2"}}, {}));
        }
        // Taken before the writable connection does anything. That connection then reads, is
        // refused a value and is refused an unknown page; the equal hash shows that all three
        // leave the file byte for byte as it was, so the table must not be made before the checks
        // have passed.
        const QByteArray untouched = fileHash(fx.dbPath());
        Connection c;
        c.Open(testConnectionString(fx.dbPath()));
        QVERIFY(optionstable::load(c).isEmpty());
        // Reading and a refused write change nothing in the file.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 optionstable::change(c, ids[0], {{Name::Hours, "25:00-26:00"}}, {}));
        QVERIFY_THROWS_EXCEPTION(DbError, optionstable::change(c, 999, {{Name::Zoom, "2"}}, {}));
        QCOMPARE(fileHash(fx.dbPath()), untouched);
        QVERIFY(!optionstable::exists(c));

        // The third argument is the values to set and the fourth the options to clear. The call
        // returns the page's options as they are afterwards, which the later reads are compared
        // with.
        const Options set = optionstable::change(c, ids[1], {{Name::Zoom, "2"}, {Name::Days, "mon-fri"}}, {});
        QCOMPARE(set.text(Name::Days), QStringLiteral("mon-fri"));
        QVERIFY(optionstable::exists(c));
        // A conflict with what is stored is refused as a whole.
        QVERIFY_THROWS_EXCEPTION(
            DbError,
            optionstable::change(c, ids[1], {{Name::From, "2026-12-24"}, {Name::Until, "2026-12-01"}}, {}));
        // Both dates pass alone and fail together, so neither may have been written: the page
        // still has just its zoom and days.
        QCOMPARE(optionstable::of(c, ids[1]), set);
        c.Close();

        Connection ro;
        ro.Open(testConnectionString(fx.dbPath()) + ";Mode=Read");
        const auto all = optionstable::load(ro);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.value(ids[1]), set);
        // Clearing an option is a write too, so the read-only connection refuses it just as it
        // refuses a new value.
        QVERIFY_THROWS_EXCEPTION(DbError, optionstable::change(ro, ids[1], {}, {Name::Zoom}));
        QCOMPARE(readRows(fx.dbPath(), "SELECT id, zoom, days FROM biao1_options"),
                 (QList<QVariantList>{{ids[1], 2.0, "mon-fri"}}));
        // Clearing the last option removes the page's row.
        Connection again;
        again.Open(testConnectionString(fx.dbPath()));
        // With nothing left to keep, the row goes instead of staying behind with all its columns
        // null.
        QVERIFY(optionstable::change(again, ids[1], {}, {Name::Zoom, Name::Days}).isEmpty());
        QCOMPARE(optionRows(fx.dbPath()), 0);
    }

    // A table made before there were groups: its options read as they are,
    // a write without options leaves it as it is, and the first write of
    // options gives it the column (the same on a server: test_fleet).
    void tableFromBeforeGroups() {
        Fixture fx(listOf(2), false);
        const QList<qint64> ids = fx.ids();
        Connection c;
        c.Open(testConnectionString(fx.dbPath()));
        c.execute(
            "CREATE TABLE biao1_options (id INTEGER PRIMARY KEY, seconds INTEGER, zoom REAL, preload "
            "INTEGER, "
            "scroll INTEGER, hours TEXT, days TEXT, valid_from TEXT, valid_until TEXT)");
        c.execute(QStringLiteral("INSERT INTO biao1_options (id, seconds, days) VALUES (%1, 30, 'sat')")
                      .arg(ids[0]));
        // SQLite keeps the text of the CREATE TABLE statement in sqlite_master and extends it when
        // a column is added, so looking for the column's name there tells whether the table was
        // changed. The lambda reads it anew at each call.
        const auto definition = [&] {
            return readRows(fx.dbPath(), "SELECT sql FROM sqlite_master WHERE name = 'biao1_options'")
                .value(0)
                .value(0)
                .toString();
        };
        QCOMPARE(optionstable::load(c).value(ids[0]), optionsOf("seconds=30;days=sat"));
        QCOMPARE(optionstable::of(c, ids[0]), optionsOf("seconds=30;days=sat"));
        // This page has no row and nothing is set, so there is nothing to store and no reason to
        // change the table.
        QVERIFY(optionstable::change(c, ids[1], {}, {Name::Zoom}).isEmpty());
        QVERIFY2(!definition().contains("screen_groups"), qPrintable(definition()));

        QCOMPARE(optionstable::change(c, ids[1], {{Name::Groups, "lobby,hall"}}, {}).groups(),
                 (QStringList{"lobby", "hall"}));
        QVERIFY2(definition().contains("screen_groups"), qPrintable(definition()));
        const auto rows =
            readRows(fx.dbPath(), "SELECT id, seconds, screen_groups FROM biao1_options ORDER BY id");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(1).toInt(), 30);
        // The row from before has NULL in the new column, and load() below must read that as no
        // groups and not as an empty list that keeps the page off every screen.
        QVERIFY(rows[0].value(2).isNull());
        QCOMPARE(rows[1].value(2).toString(), QStringLiteral("lobby,hall"));
        const auto all = optionstable::load(c);
        QCOMPARE(all.value(ids[0]), optionsOf("seconds=30;days=sat"));
        QCOMPARE(all.value(ids[1]), optionsOf("groups=lobby,hall"));
    }

    // A value written into the table by hand that the rules refuse is left
    // out, and said.
    void refusedStoredValue() {
        Fixture fx(listOf(2), false);
        Connection c;
        c.Open(testConnectionString(fx.dbPath()));
        optionstable::change(c, fx.ids()[0], {{Name::Seconds, "30"}}, {});
        // Goes past optionstable, and so past its rules: 25:00 is no time of day and 7 lies above
        // the zoom's limit of 5. The table holds one row, so the statement needs no WHERE.
        c.execute("UPDATE biao1_options SET hours = '25:00-26:00', zoom = 7");
        QStringList dropped;
        const auto all = optionstable::load(c, &dropped);
        QCOMPARE(all.value(fx.ids()[0]).text(Name::Seconds), QStringLiteral("30"));
        QVERIFY(!all.value(fx.ids()[0]).has(Name::Hours));
        // One message for each refused value. The seconds of the same row are kept, so a bad value
        // costs only itself and not the page's other options.
        QCOMPARE(dropped.size(), 2);
        QVERIFY2(dropped.join('\n').contains("hours: 25:00"), qPrintable(dropped.join('\n')));
    }

    // Every path that removes pages removes their options with them, in
    // the same transaction; the other pages keep theirs.
    void removedWithThePage_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("the delete button") << "button";
        QTest::newRow("zentrovactl remove") << "remove";
        QTest::newRow("import --replace") << "replace";
        QTest::newRow("a statement of another program") << "statement";
    }
    void removedWithThePage() {
        QFETCH(QString, path);
        Fixture fx(listOf(3));
        const QList<qint64> ids = fx.ids();
        {
            Connection c;
            c.Open(testConnectionString(fx.dbPath()));
            // Every page gets a row, so that both errors can show: a removed page's options left
            // behind, and a remaining page's options lost.
            for (qint64 id : ids)
                optionstable::change(c, id, {{Name::Seconds, QString::number(id * 10)}}, {});
        }
        QCOMPARE(optionRows(fx.dbPath()), 3);
        QList<qint64> kept{ids[0], ids[2]};
        if (path == "button") {
            std::unique_ptr<Form1> main = fx.loadMain();
            fx.answerAll(msgbox::Yes);
            // With the countdown off, the rotation cannot move the position between choosing the
            // second page and the click that deletes it. Positions count from 0, so 1 is the page
            // with ids[1].
            main->Timer1->setEnabled(false);
            main->pages.RS1().setPosition(1);
            main->ShockwaveFlash5_Activate();
            main->closeDialogs();
        } else {
            Connection c;
            c.Open(testConnectionString(fx.dbPath()));
            if (path == "remove") {
                liststore::remove(c, {ids[1]});
            } else if (path == "replace") {
                liststore::add(c, {"http://new.test/"}, true, {optionsOf("zoom=2")});
                // The new page's id is known only after the call, so it is read back from the
                // file. Its own options came with it and must be the only ones left.
                kept = {fx.ids().value(0)};
            } else {
                // Names only the page table and does not go through liststore, so the removal of
                // the options cannot rest on that code alone.
                c.execute(QStringLiteral("DELETE FROM biao1 WHERE id = %1").arg(ids[1]));
            }
        }
        QCOMPARE(fx.ids().size(), kept.size());
        QList<qint64> withOptions;
        for (const QVariantList& r : readRows(fx.dbPath(), "SELECT id FROM biao1_options ORDER BY id"))
            withOptions << r.value(0).toLongLong();
        // Comparing the ids and not just their number catches the case where the wrong page's
        // options were removed.
        QCOMPARE(withOptions, kept);
    }

    // A removal that is refused keeps the options too.
    void refusedRemovalKeepsThem() {
        Fixture fx(listOf(2), false);
        Connection c;
        c.Open(testConnectionString(fx.dbPath()));
        for (qint64 id : fx.ids()) optionstable::change(c, id, {{Name::Scroll, "on"}}, {});
        // A removal that would leave the list empty is refused. The next one names a real page
        // beside an unknown id and must fail as a whole, so the real page keeps its options as
        // well.
        QVERIFY_THROWS_EXCEPTION(DbError, liststore::remove(c, fx.ids()));
        QVERIFY_THROWS_EXCEPTION(DbError, liststore::remove(c, {fx.ids()[0], 999}));
        QCOMPARE(optionRows(fx.dbPath()), 2);
    }
};

// The delete button's test loads a Form1, so the program needs the application object that this
// macro creates. The class has Q_OBJECT in a source file, so its moc output is included after it.
QTEST_MAIN(TestPageOptions)
#include "test_pageoptions.moc"
