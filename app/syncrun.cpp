/*
 * Keeps one screen in step with its group by deriving what it shows from a timeline row, the local
 * page list and a corrected clock. Rows arrive through takeRow(), or are built by the run controls
 * and pass through change(), which hands them to the `write` callback. Both paths lead to apply(),
 * which puts page and countdown on the form and arms a single-shot timer. Its timeout runs fire(),
 * which applies again, so the chain carries itself on while the run counts. An override or a run
 * that is not counting stops it until apply() is called anew.
 */
#include "app/syncrun.h"

#include <QApplication>
#include <QDateTime>
#include <QLoggingCategory>

#include "app/form1.h"
#include "app/metrics.h"
#include "app/override.h"
#include "store/heartbeat.h"
#include "store/recordset.h"
#include "ui/datagrid.h"
#include "ui/guard.h"
#include "ui/msgbox.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

Q_LOGGING_CATEGORY(lcSync, "zentrova.sync", QtWarningMsg)

SyncRun::SyncRun(Form1* main, const QString& group) : QObject(main), m_main(*main), m_group(group) {
    m_mono.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { guard::unguarded(QStringLiteral("cut"), [this] { fire(); }); });
}

// Between takes the answer comes from the monotonic clock alone, so a changed system clock has no
// effect here before the next beat.
qint64 SyncRun::now() {
    const qint64 mono = m_mono.elapsed();
    // The mapping is taken anew once a beat: a slewing clock is followed,
    // a step seen (and the offset measured again).
    if (m_lastTake < 0 || mono - m_lastTake >= heartbeat::kBeatSeconds * 1000) {
        m_lastTake = mono;
        if (m_map.take(QDateTime::currentMSecsSinceEpoch() + m_offsetMs, mono) == ClockMap::Taken::Stepped) {
            qCInfo(lcSync) << "the clock stepped by" << m_map.lastDrift() << "ms; measured again";
            if (remeasure) remeasure();
        }
    }
    return m_map.wallAt(mono);
}

// Without a row this is an idle timeline. The row is read against m_pages as last filled, so
// callers that need the current list call readPages() first.
Timeline SyncRun::timeline() const {
    return m_row ? Timeline(m_pages.pages, *m_row) : Timeline();
}

// Rebuilds m_pages from the open recordset, marking which rows are for this group. Page numbers in
// a timeline index this list, not the grid; m_pages.rows leads back to the grid's rows.
void SyncRun::readPages() {
    Form1& f = m_main;
    Recordset& rs = f.pages.RS1();
    QList<grouprun::ListPage> list;
    list.reserve(rs.rowCount());
    for (int row = 0; row < rs.rowCount(); ++row)
        list << grouprun::ListPage{rs.value(row, 0).toLongLong(), f.secondsAt(row),
                                   f.optionsAt(row).isFor(m_group)};
    m_pages = grouprun::pagesOf(list);
    if (!m_warnedHours && f.pageSchedule().anyScheduled()) {
        m_warnedHours = true;
        qCWarning(lcSync).noquote() << "the pages' hours and days are not applied while the group \"" +
                                           m_group + "\" cuts in step (Sync=on): every page for it is played";
    }
}

// Gives -1 for a row that is not among the group's pages; callers must handle that before building
// a timeline.
int SyncRun::pageOfRow(int row) const {
    return int(m_pages.rows.indexOf(row));
}

void SyncRun::takeRow(const std::optional<Timeline::Row>& row, quint64 written) {
    // A reading from before this screen's own last write: that write's
    // reading comes.
    if (written < m_writes) return;
    // While no pages have been read, even an unchanged row goes on to apply(), as nothing has been
    // shown from it yet.
    const bool first = m_pages.rows.isEmpty();
    if (first) readPages();
    if (row == m_row && !first) return;
    const bool had = m_row.has_value();
    m_row = row;
    if (!m_row) {
        // No run yet: the screen's own start-up goes on until one begins.
        if (!had) return;
        // The group's run was removed on the server: this screen waits.
        m_timer.stop();
        m_main.Timer1->setEnabled(false);
        m_main.setLabel5(QStringLiteral("Please click start, operate program."));
        return;
    }
    apply();
}

// Clearing m_lastTake makes the next now() use the new offset at once instead of at the next beat.
// The run is applied again because its current instant has moved.
void SyncRun::takeOffset(qint64 ms) {
    if (ms == m_offsetMs && m_lastTake >= 0) return;
    m_offsetMs = ms;
    m_lastTake = -1;
    if (m_row) apply();
}

// Shows the change here without waiting for the server. m_writes goes up before the write is
// handed over, so takeRow() can tell readings that predate it. A timeline without a row changes
// nothing.
void SyncRun::change(const Timeline& t, bool onlyIfNone) {
    const std::optional<Timeline::Row> row = t.row();
    if (!row) return;
    m_row = row;
    ++m_writes;
    if (write) write(*row, onlyIfNone, m_writes);
    apply();
}

void SyncRun::apply(qint64 atLeast) {
    Form1& f = m_main;
    // Under an override nothing moves; its end comes back here.
    if (f.overrideOn()) {
        m_timer.stop();
        return;
    }
    if (m_pages.rows.isEmpty()) readPages();
    // `atLeast` keeps a timer that fired early from computing the instant before its target and
    // showing the old second again.
    const qint64 t = std::max(now(), atLeast);
    const Timeline::At at = timeline().at(t);
    const grouprun::View v = grouprun::viewOf(m_pages, at);
    // Cleared before the early returns below, so an old cut is not counted again by fire().
    m_aimedCut = -1;
    if (v.row < 0) {
        m_timer.stop();
        return;
    }
    const guard::Steps step(lcSync(), "the group's run");
    // The start-up countdown gives way to the group's run.
    f.Timer2->setEnabled(false);
    step("the page on", [&] {
        Recordset& rs = f.pages.RS1();
        if (rs.position() != v.row) rs.setPosition(v.row);  // the grid follows and shows it
        // apply() comes back each second of the countdown, so the page is brought on only when its
        // address differs from the one showing.
        if (f.pageurl != f.pages.currentAddress()) f.DataGrid1_RowColChange(f.DataGrid1->Row(), 0);
    });
    // The form's counter has 16 bits: 40000 passes left would show as 32767, while the timeline's
    // own count is untouched.
    f.clickcount = std::int16_t(std::clamp(v.passesLeft, -32768, 32767));
    f.stopcount = v.paused ? 1 : 0;
    f.m_runEnded = v.ended;
    f.m_nothingOn = false;
    step("the countdown", [&] {
        f.countdown.setSeconds(v.seconds);
        if (v.ended)
            f.setLabel5(QStringLiteral("Please click start, operate program."));
        else
            f.showCountdown();
    });
    f.Timer1->setInterval(1000);
    f.Timer1->setEnabled(v.counting);
    step("the page to prepare", [&] {
        if (!v.counting || (f.WebBrowser1->lead() <= 0 && !f.m_anyOwnLead)) return;
        // -1 stands for no lead of the page's own.
        const int lead = v.nextRow < 0 ? -1 : f.optionsAt(v.nextRow).preload().value_or(-1);
        f.WebBrowser1->Preload(v.nextRow < 0 ? QString() : f.pages.addressAt(v.nextRow), v.seconds, lead);
    });
    if (!v.counting || at.nextCut < 0) {
        m_timer.stop();
        return;
    }
    // The next second of the countdown, or the cut.
    const qint64 from = at.nextCut - at.msLeft;
    // Lands on whole seconds before the cut: with 3500 ms left the next stop is 500 ms on, leaving
    // 3000; with 3000 left it is a full 1000 on. The -1 and +1 keep an exact second from giving a
    // zero wait, which would fire the timer again at once.
    const qint64 boundary = from + ((at.msLeft - 1) % 1000) + 1;
    m_aimedCut = at.nextCut;
    m_aimedEnds = at.cutEnds;
    m_aimedAt = std::min(boundary, at.nextCut);
    m_timer.start(int(std::min<qint64>(m_map.msUntil(m_aimedAt, m_mono.elapsed()), 24 * 3600 * 1000)));
}

void SyncRun::fire() {
    // Both are read before apply(), which aims the timer at the next instant and overwrites these
    // fields.
    const bool cut = m_aimedCut >= 0 && m_aimedAt >= m_aimedCut;
    const bool ends = cut && m_aimedEnds;
    // A timer a millisecond early still brings what was aimed at.
    apply(m_aimedAt);
    if (!cut) return;
    Form1& f = m_main;
    metrics::countdownEnded();
    QApplication::beep();
    // What another program changed in the list is taken up after the cut.
    f.takeOutsideChanges();
    const grouprun::Pages before = m_pages;
    readPages();
    // The first apply() used the old list. It is repeated only if the list changed or the run now
    // points to another row, sparing a second pass at an ordinary cut.
    if (!(before == m_pages) ||
        f.pages.RS1().position() != grouprun::viewOf(m_pages, timeline().at(now())).row)
        apply();
    if (ends) {
        qCDebug(lcSync) << "the group's run finished";
        msgbox::show(QStringLiteral("The task have been finished."), msgbox::CancelTryContinue,
                     QStringLiteral("Note！"));
        f.setLabel5(QStringLiteral("Please click start, operate program."));
    }
}

// An idle group begins at the selected row, or at its first page when that row is not for the
// group; otherwise the existing timeline is started again with the cycle count from the settings.
void SyncRun::start() {
    Form1& f = m_main;
    f.clickcount = f.settings.cycleNumber();
    f.interval = f.settings.switchingTime();
    readPages();
    const qint64 t = now() + kChangeLeadMs;
    const Timeline tl = timeline();
    if (tl.isIdle()) {
        const int page = std::max(pageOfRow(f.pages.RS1().position()), 0);
        change(Timeline::begin(m_pages.pages, page, f.clickcount, t));
    } else {
        change(tl.start(t, f.clickcount));
    }
    f.tellPageTime();
}

void SyncRun::autoStart() {
    Form1& f = m_main;
    readPages();
    const int page = std::max(pageOfRow(f.pages.RS1().position()), 0);
    // `true` asks for the row to be written only where the group has none. If another screen began
    // first, its row replaces this one through takeRow().
    change(Timeline::begin(m_pages.pages, page, f.clickcount, now() + kChangeLeadMs), true);
    f.tellPageTime();
}

void SyncRun::stopOrGo() {
    const qint64 t = now() + kChangeLeadMs;
    const Timeline tl = timeline();
    // The state is judged at the instant the change takes effect, not now: a run that finishes
    // within the lead is neither paused nor resumed.
    const Timeline::State s = tl.at(t).state;
    if (s == Timeline::State::Paused)
        change(tl.resume(t));
    else if (s == Timeline::State::Running || s == Timeline::State::Waiting)
        change(tl.pause(t));
}

void SyncRun::clicked() {
    Form1& f = m_main;
    readPages();
    const qint64 t = now() + kChangeLeadMs;
    const int page = pageOfRow(f.pages.RS1().position());
    const Timeline tl = timeline();
    if (tl.isIdle()) {
        // Begun and paused at the same instant, so the clicked page keeps its whole time for when
        // the run is resumed.
        if (page >= 0) change(Timeline::begin(m_pages.pages, page, f.clickcount, t).pause(t));
        return;
    }
    // A click on a row that is not for the group still holds the run, on the page it is at.
    change(page >= 0 ? tl.show(page, t).pause(t) : tl.pause(t));
}

void SyncRun::next() {
    change(timeline().next(now() + kChangeLeadMs));
}

void SyncRun::previous() {
    const qint64 t = now() + kChangeLeadMs;
    const Timeline tl = timeline();
    const Timeline::At at = tl.at(t);
    if (at.page < 0) return;
    const int n = int(tl.pages().size());
    // Adding n before the remainder wraps backwards: from page 0 of 4, (0 + 4 - 1) % 4 gives 3.
    change(tl.show((at.page + n - 1) % n, t));
}

// Unlike stopOrGo(), refuses rather than toggles. `why` is written only on refusal and must not be
// null; true means the change was made here, not that the server has taken it.
bool SyncRun::pause(QString* why) {
    const qint64 t = now() + kChangeLeadMs;
    const Timeline tl = timeline();
    const Timeline::State s = tl.at(t).state;
    if (s != Timeline::State::Running && s != Timeline::State::Waiting) {
        *why = s == Timeline::State::Paused ? QStringLiteral("the rotation is paused already")
                                            : QStringLiteral("the rotation is not running");
        return false;
    }
    change(tl.pause(t));
    return true;
}

bool SyncRun::resume(QString* why) {
    const qint64 t = now() + kChangeLeadMs;
    const Timeline tl = timeline();
    const Timeline::State s = tl.at(t).state;
    if (s != Timeline::State::Paused) {
        *why = s == Timeline::State::Running || s == Timeline::State::Waiting
                   ? QStringLiteral("the rotation is running")
                   : QStringLiteral("the rotation is not paused (Start starts it)");
        return false;
    }
    change(tl.resume(t));
    return true;
}

// Looks the page up by id among the group's pages, so an id that is in the list but not for this
// group gives false.
bool SyncRun::show(qint64 id) {
    readPages();
    int page = -1;
    for (int i = 0; i < m_pages.pages.size(); ++i)
        if (m_pages.pages[i].id == id) page = i;
    if (page < 0) return false;
    const qint64 t = now() + kChangeLeadMs;
    const Timeline tl = timeline();
    // As a click on its row: shown, and the run held.
    change(tl.isIdle() ? Timeline::begin(m_pages.pages, page, m_main.clickcount, t).pause(t)
                       : tl.show(page, t).pause(t));
    return true;
}

void SyncRun::rejoin() {
    if (m_row) apply();
}

void SyncRun::tick() {
    // The countdown and the cut are timed by the group's run; a timer that
    // should be running and is not (a dialog held the run) is armed again.
    if (m_row && !m_timer.isActive() && !m_main.overrideOn()) apply();
}
