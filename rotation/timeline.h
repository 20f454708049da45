#pragma once

#include <QList>
#include <QVariant>
#include <QtGlobal>
#include <optional>

// The run of a group of screens as one timeline: every screen of the group
// that has the same list and the same row reads the same page, the same time
// left and the same next cut from its clock, to the millisecond. A screen
// that starts late, restarts or comes back reads where the run is and joins
// it there.
//
// A value: no clock of its own, no widget. Instants are milliseconds since
// the epoch (UTC), on the group's clock (this machine's clock corrected by
// its offset from the server's, store/clockoffset.h). Every operation takes
// the instant it happens at and returns the new timeline, which is what a
// screen writes for the group.
//
// The row (what is written and read; five columns, every one a bigint but
// passes_left, an integer; only paused_at may be null):
//   start_at     the instant at which the run stood at the anchor (below);
//                before it the run waits on the anchor page, its time not
//                yet counting
//   paused_at    null while the run goes on; else the instant from which
//                it stands still
//   page_id      the anchor page: the page on at start_at (its id)
//   offset_ms    how far into the anchor page the run was at start_at
//   passes_left  the passes still to make at start_at; -1: the run has
//                ended, on the anchor page (what an ended run is rebased to,
//                so that no list read later can make it go on)
// The anchor names its page by id, not by row, so that a row is read the
// same way by a screen whose list has meanwhile gained or lost a page.
// Each operation writes a fresh anchor at its own instant.
//
// From the anchor the run goes through the list in its order, each page for
// its time; after the last page the first comes again and one pass less is
// left. When none is left, the page on is the run's last: the run ends when
// its time is up (so a run of N passes started on the first page shows the
// list N times and then the first page once more, and a run of 0 passes
// ends with the page it started on). From the end on the run has ended:
// the last page stays on and nothing cuts. The end notice belongs to the
// cut that ends the run (At::cutEnds): a screen that sees that cut shows it;
// one that joins after the end does not.
// Passes left never go below 0: a next past the last page with none left
// counts no pass, and the page it brings is the last.
//
// A list read against a row that was written for another list (a page
// added, removed, or with a new time):
//   - the anchor page is still there: the run goes on from it, as far into
//     it as the row says (a page whose time is now shorter than that has
//     ended at start_at, and the next one began then);
//   - the anchor page is gone: the first page after it, by id (the list is
//     in id order), begins at start_at; past the last page, the first page
//     begins and a pass is counted.
// A screen that sees its list change takes rebased() at that instant, so
// that the page on stays on with the time it has had; screens that do so
// at slightly different instants come out the same whenever the page on is
// still there with at least that much time.
class Timeline {
public:
    struct Page {
        qint64 id = 0;
        qint64 ms = 0;  // how long it is on screen: 1 ms to a day (beyond, the nearest)
        bool operator==(const Page&) const = default;
    };
    struct Row {
        qint64 startAt = 0;
        std::optional<qint64> pausedAt;
        qint64 pageId = 0;
        qint64 offset = 0;
        int passesLeft = 0;
        bool operator==(const Row&) const = default;

        // The five columns in order, as values to bind to a statement
        // (paused_at a null QVariant when not paused), and back from a row
        // of results (numbers or their text); nothing when a value is not a
        // whole number.
        QVariantList values() const;
        static std::optional<Row> fromValues(const QVariantList& values);
    };

    enum class State {
        Idle,     // no run: nothing started, or no page in the list
        Waiting,  // before start_at: the anchor page is on, its time not counting
        Running,
        Paused,
        Ended,
    };

    // Where the run is at one instant.
    struct At {
        State state = State::Idle;
        int page = -1;         // the row of the list on; -1 when Idle
        qint64 msLeft = 0;     // of the page on; its time while it waits, 0 when Ended
        int passesLeft = 0;    // the passes still to make
        qint64 nextCut = -1;   // the instant the page on ends; -1 when nothing cuts (Paused, Ended, Idle)
        bool cutEnds = false;  // the next cut ends the run
        qint64 endsAt = -1;    // the instant the run ends while it goes on; -1 otherwise
    };

    // A page of s seconds stays s + 1 seconds: its countdown shows s, s-1, ..., 0,
    // one second each, and the cut comes after 0 (negative seconds count as 0).
    static qint64 onScreenMs(int seconds);
    // What the countdown shows with `msLeft` of the page's time left.
    static int secondsShown(qint64 msLeft);

    Timeline() = default;
    // A row as written (by this or another screen) read against this
    // screen's list; an empty list makes an idle timeline.
    Timeline(QList<Page> pages, const Row& row);

    // A run of `passes` (below 0: 0) that begins at `now` on the list's row
    // `page` (out of the list: the first), with the page's full time.
    static Timeline begin(QList<Page> pages, int page, int passes, qint64 now);

    const QList<Page>& pages() const { return m_pages; }
    // The row to write; nothing when idle.
    std::optional<Row> row() const;
    bool isIdle() const { return m_pages.isEmpty() || !m_set; }

    At at(qint64 now) const;

    // A fresh run from `now` on the page that is on (after the end: the
    // last page), with its full time.
    Timeline start(qint64 now, int passes) const;
    // The page after the one on begins at `now` (past the last, the first,
    // with one pass less). Paused, it stays paused on the new page; ended,
    // nothing changes.
    Timeline next(qint64 now) const;
    // The list's row `page` begins at `now` with its full time; the passes
    // left stay. Paused, it stays paused on that page; after the end the
    // run stands paused on it with no pass left (resume plays it and the run
    // ends again). A row out of the list changes nothing.
    Timeline show(int page, qint64 now) const;
    // The run stands still at `now` with what is left of the page; a run
    // that is paused, has ended or is idle is as it was.
    Timeline pause(qint64 now) const;
    // A paused run goes on from `now` with the time it had left; any other is
    // as it was.
    Timeline resume(qint64 now) const;
    // The same run over a changed list, from `now`: the page on stays on
    // with the time it has had, as far as the list still has it (above).
    // An ended run stays ended.
    Timeline rebased(QList<Page> pages, qint64 now) const;

private:
    // The anchor resolved against the list: its row, how far into it, and
    // the passes left there.
    struct Anchor {
        int page = 0;
        qint64 into = 0;
        int passesLeft = 0;
    };
    Anchor anchor() const;
    // The same run re-anchored at `now` (the page on, how far into it).
    Timeline anchoredAt(qint64 now) const;
    qint64 msOf(int page) const;
    static QList<Page> withTimes(QList<Page> pages);
    qint64 cycleMs() const;

    QList<Page> m_pages;
    Row m_row;
    bool m_set = false;
};
