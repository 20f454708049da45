#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The options of one page and their rules: one rule for zentrovactl, the
// import and (later) the web page. Each option is either not set (the page
// behaves as the list does) or holds a value that passed its rule; its text
// form is what is stored, printed and exported.
//
//   seconds  its own switching time, 0..6000, read as the Preferences dialog
//            reads a number (store/entry.h: "12.9" is 12, "-25" is 25)
//   zoom     0.25..5, a number with "." as the decimal point
//   preload  its own lead in seconds, read as seconds, and no longer than
//            the page's own seconds when those are set
//   scroll   on or off
//   hours    windows of the day HH:MM-HH:MM separated by commas; a window
//            whose end is before its start runs past midnight and belongs
//            to the day it starts on; 24:00 may end a window
//   days     mon..sun, lists and ranges (mon-fri, sat,sun, fri-mon)
//   from     a date or a date and time (2026-12-24, 2026-12-24T18:00, or to
//            the second 2026-12-24T18:00:30): the page is on from then
//   until    the same: the page is on before then; a date alone means to the
//            end of that day. It must come after from.
//   groups   the screens' groups the page is for, names separated by commas
//            (letters, digits, '-', '_' and '.', at most 64 characters; a
//            name given twice is kept once; none at all: not set). A page
//            with groups plays only on a screen whose Group (zentrova.ini)
//            is one of them; a page without plays on every screen.
//
// Times are read on the machine's clock (local time); store/schedule.h says
// what happens across a daylight-saving change.
namespace pageoptions {

enum class Name { Seconds, Zoom, Preload, Scroll, Hours, Days, From, Until, Groups };
inline constexpr int kCount = 9;
// Every option, in the order they are printed and exported.
inline constexpr std::array<Name, kCount> kAll{Name::Seconds, Name::Zoom,  Name::Preload,
                                               Name::Scroll,  Name::Hours, Name::Days,
                                               Name::From,    Name::Until, Name::Groups};

// "seconds", "zoom", ...
QString nameOf(Name n);
std::optional<Name> byName(const QString& name);

// A window of the day in minutes (0..1440); end < start runs past midnight.
struct Window {
    int start = 0;
    int end = 0;
    bool operator==(const Window&) const = default;
};

// Days as bits: bit 0 Monday .. bit 6 Sunday.
inline constexpr int kEveryDay = 0x7f;

class Options {
public:
    // Sets the option from its text form. Returns the refusal, which names
    // the option, the value and the rule; empty when it was set. A refused
    // value leaves the option as it was. Groups with no name in them (""
    // or ",") clear the option.
    QString set(Name n, const QString& text);
    void clear(Name n);
    bool has(Name n) const { return !m_text[index(n)].isEmpty(); }
    // The text form; empty when not set.
    QString text(Name n) const { return m_text[index(n)]; }
    bool isEmpty() const;

    // The rules between options (until after from, preload within seconds):
    // the refusal, or empty.
    QString conflict() const;

    std::optional<int> seconds() const { return m_seconds; }
    std::optional<double> zoom() const { return m_zoom; }
    std::optional<int> preload() const { return m_preload; }
    std::optional<bool> scroll() const { return m_scroll; }
    // Empty when hours are not set.
    const QList<Window>& hours() const { return m_hours; }
    // kEveryDay when days are not set.
    int days() const { return m_days; }
    // The wall-clock readings (see schedule::reading) where the page starts
    // and stops being on; not set: no limit.
    std::optional<qint64> from() const { return m_from; }
    std::optional<qint64> until() const { return m_until; }
    // Empty when groups are not set.
    const QStringList& groups() const { return m_groups; }
    // Whether the page plays on a screen of this group (empty: a screen of
    // none): a page without groups plays everywhere.
    bool isFor(const QString& screenGroup) const;

    bool operator==(const Options& o) const { return m_text == o.m_text; }
    bool operator!=(const Options& o) const { return !(*this == o); }

private:
    static int index(Name n) { return static_cast<int>(n); }
    std::array<QString, kCount> m_text;
    std::optional<int> m_seconds, m_preload;
    std::optional<double> m_zoom;
    std::optional<bool> m_scroll;
    QList<Window> m_hours;
    int m_days = kEveryDay;
    std::optional<qint64> m_from, m_until;
    QStringList m_groups;
};

// The rule of one value alone, without setting anything: its refusal or
// empty (Options::set uses these).
QString refusal(Name n, const QString& text);

}  // namespace pageoptions
