// The rotation engine and the run control of the main window.
//
// The rotation never navigates: it moves the current record of rs1, the grid
// follows, and the grid's row change sends the browser to the new page.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QScopeGuard>

#include "app/form1.h"
#include "app/form5.h"
#include "app/metrics.h"
#include "app/override.h"
#include "app/syncrun.h"
#include "rotation/nextpage.h"
#include "store/address.h"
#include "store/connection.h"
#include "store/optionstable.h"
#include "store/recordset.h"
#include "ui/datagrid.h"
#include "ui/guard.h"
#include "ui/msgbox.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

Q_LOGGING_CATEGORY(lcRotation, "zentrova.rotation", QtWarningMsg)

namespace {
const QString kPrompt = QStringLiteral("Please click start, operate program.");
}

bool Form1::countOneSecond(Timer* timer) {
    const guard::Steps step(lcRotation(), timer == Timer1 ? "Timer1_Tick" : "Timer2_Tick");
    if (countdown.atEnd()) return false;  // it reads 00:00:00
    step("take a second off", [&] { countdown.takeSecond(); });
    step("show the second", [&] { showCountdown(); });
    step("timer on again", [&] { timer->setEnabled(true); });
    return true;
}

void Form1::Timer1_Tick() {
    // Held under an override: on again when it ends.
    if (overridePage && overridePage->holdsTick(Timer1)) return;
    // In step with the group: its run times the countdown and the cut.
    if (sync) {
        sync->tick();
        return;
    }
    const guard::Steps step(lcRotation(), "Timer1_Tick");
    step("timer off", [&] { Timer1->setEnabled(false); });
    m_runEnded = false;  // a tick after the notice goes on with the run
    if (m_nothingOn) {
        restWhileNothingOn();
        return;
    }
    if (countOneSecond(Timer1)) {
        announceNext();
        return;
    }
    // The page's time is used up.
    qCDebug(lcRotation) << "countdown ended";
    metrics::countdownEnded();
    step("timer off at the end", [&] { Timer1->setEnabled(false); });
    step("beep", [&] { QApplication::beep(); });
    bool more = true;
    step("passes left", [&] { more = clickcount != 0; });
    if (more) {
        const bool nextIsCurrent = takeOutsideChanges();
        bool scheduled = false;
        step("the pages' hours", [&] { scheduled = pageSchedule().anyScheduled(); });
        if (scheduled) {
            bool shown = true;
            step("advance to a page that is on", [&] { shown = advanceToNextOn(nextIsCurrent); });
            if (!shown) {
                enterNothingOn();
                step("timer on while nothing is on", [&] { Timer1->setEnabled(true); });
                return;
            }
        } else if (nextIsCurrent) {
            step("show the new first page", [&] { DataGrid1_RowColChange(DataGrid1->Row(), 0); });
        } else {
            step("advance", [&] { Command7_Click(); });
        }
        beginPageTime();
        return;
    }
    // The run is finished.
    qCDebug(lcRotation) << "run finished";
    step("the notice", [&] {
        msgbox::show(QStringLiteral("The task have been finished."), msgbox::CancelTryContinue,
                     QStringLiteral("Note！"));
    });
    step("show the prompt", [&] { setLabel5(kPrompt); });
    step("passes from the settings", [&] { clickcount = settings.cycleNumber(); });
    m_runEnded = true;
}

bool Form1::takeOutsideChanges() {
    const guard::Steps step(lcRotation(), "takeOutsideChanges");
    Connection& conn = Form5::instance().adocnaccess;
    qint64 version = -1;
    step("read the data version", [&] { version = conn.dataVersion(); });
    const bool changed = version >= 0 && version != seenDataVersion && seenDataVersion >= 0;
    if (version >= 0 && seenDataVersion < 0)
        seenDataVersion = version;  // the state the window was loaded with
    // A file removed or replaced gives no new version: it is looked at
    // every time. What cannot be shown leaves the list and the settings held.
    PageList::Readable readable{false, false};
    step("look at the file", [&] { readable = pages.checkSource(conn, changed); });
    if (!changed) return false;
    const qint64 before = seenDataVersion;
    seenDataVersion = version;
    if (!readable.pages && !readable.settings) {
        // Looked at again at the next switch.
        seenDataVersion = before;
        return false;
    }
    // What could not be read now (a server gone again) is read at the next
    // switch; until then the list on screen goes on.
    bool read = true;
    qCDebug(lcRotation) << "the list was changed elsewhere; the list and the settings are read again";
    // The settings: the switching time and what the window shows of them;
    // the passes of this run go on.
    if (readable.settings)
        read &= step("read the settings again", [&] {
            settings.RS2().Requery(-1);
            interval = settings.switchingTime();
            showSettingLines(ModeText::Changed);
        });
    if (!readable.pages) {
        if (!read) seenDataVersion = before;
        return false;
    }
    // The list, with the page on view still current (the next page follows
    // it); a page removed meanwhile is followed by the first page with a
    // larger key: the row before that one is made current, or, when the
    // removed page was the first, the new first page itself (the pass goes
    // on: the advance would take it for the end of a pass). Nothing is shown
    // by the row moves here.
    bool nextIsCurrent = false;
    const QString current = pages.currentId();
    m_inRowChange = true;
    const auto reset = qScopeGuard([this] { m_inRowChange = false; });
    read &= step("read the list again", [&] { pages.reloadAfterAdd(); });
    if (!read) seenDataVersion = before;
    readPageOptions();
    step("show the list", [&] { showPageList(); });
    step("keep the page on view current", [&] {
        if (pages.moveTo(current)) return;
        Recordset& rs = pages.RS1();
        int rowBefore = -1;
        for (int row = 0; row < rs.rowCount(); ++row)
            if (rs.value(row, 0).toLongLong() < current.toLongLong()) rowBefore = row;
        // None with a smaller key: the new first page follows, and is made
        // current itself.
        if (rowBefore >= 0) {
            rs.setPosition(rowBefore);
        } else {
            rs.MoveFirst();
            nextIsCurrent = true;
        }
    });
    step("show the count line", [&] { showCountLine(); });
    return nextIsCurrent;
}

void Form1::Command7_Click() {
    const guard::Steps step(lcRotation(), "Command7_Click");
    // Pages with hours: the next that is on now, a page off passed over
    // (none on: nothing moves).
    bool scheduled = false;
    step("the pages' hours", [&] { scheduled = pageSchedule().anyScheduled(); });
    if (scheduled) {
        step("advance to a page that is on", [&] { advanceToNextOn(false); });
        return;
    }
    QString current;
    step("key column", [&] { DataGrid1->setCol(0); });
    step("read the current key", [&] { current = DataGrid1->Text(); });
    if (current == pages.lastid) {
        step("wrap to the first page", [&] { pages.RS1().MoveFirst(); });
        step("count a pass", [&] { clickcount = static_cast<std::int16_t>(clickcount - 1); });
    } else {
        step("move to the next page", [&] { pages.RS1().MoveNext(); });
    }
    // The grid follows rs1 and its row change shows the page.
}

void Form1::Timer2_Tick() {
    if (overridePage && overridePage->holdsTick(Timer2)) return;
    const guard::Steps step(lcRotation(), "Timer2_Tick");
    step("timer off", [&] { Timer2->setEnabled(false); });
    if (countOneSecond(Timer2)) return;
    // The automatic-start countdown is over for good.
    bool automatic = false;
    step("read the mode", [&] { automatic = settings.automatic(); });
    if (automatic && sync) {
        // The group's run begins here, unless another screen began it.
        step("begin the group's run", [&] { sync->autoStart(); });
        return;
    }
    if (automatic) {
        bool scheduled = false;
        step("the pages' hours", [&] { scheduled = pageSchedule().anyScheduled(); });
        bool shown = true;
        if (scheduled)
            step("show a page that is on", [&] { shown = advanceToNextOn(true); });
        else
            step("show the page", [&] { DataGrid1_RowColChange(DataGrid1->Row(), 0); });
        if (!shown) {
            step("Timer1 interval", [&] { Timer1->setInterval(1000); });
            enterNothingOn();
            // The page on the current row has not had its turn yet.
            m_restFromCurrent = true;
            step("Timer1 on", [&] { Timer1->setEnabled(true); });
            return;
        }
        step("Timer1 interval", [&] { Timer1->setInterval(1000); });
        step("first countdown", [&] { countdown.setSeconds(5); });
        // A page that scrolls does so over this first, shorter time.
        step("scroll over the first countdown", [&] {
            if (optionsAt(pages.RS1().position()).scroll().value_or(false)) WebBrowser1->setScroll(6000);
        });
        step("show the countdown", [&] { showCountdown(); });
        step("Timer1 on", [&] { Timer1->setEnabled(true); });
    } else {
        step("show the prompt", [&] { setLabel5(kPrompt); });
    }
}

void Form1::ShockwaveFlash1_Activate() {
    // Start: the settings are read again; the page is not changed.
    if (sync) {
        sync->start();
        Text1->setFocus();
        return;
    }
    clickcount = settings.cycleNumber();
    interval = settings.switchingTime();
    Timer1->setInterval(1000);
    if (m_nothingOn) {
        // Nothing is on: the run rests until a page comes on.
        Timer1->setEnabled(true);
        m_runEnded = false;
        Text1->setFocus();
        return;
    }
    countdown.setSeconds(secondsAt(pages.RS1().position()));
    showCountdown();
    Timer1->setEnabled(true);
    m_runEnded = false;
    tellPageTime();
    announceNext();
    Text1->setFocus();
}

void Form1::tellPageTime() {
    int count = 0;
    int shortest = interval;
    guard::step(lcRotation(), "tellPageTime", "count the pages", [&] {
        count = pageSchedule().pagesHere();
        if (m_shortestOwn >= 0) shortest = std::min<int>(interval, m_shortestOwn);
    });
    WebBrowser1->setPageTime(shortest, count);
}

void Form1::announceNext() {
    if (!Timer1->isTicking() || m_nothingOn) return;
    guard::step(lcRotation(), "announceNext", "say which page comes next", [&] {
        const schedule::ListSchedule& hours = pageSchedule();
        if (WebBrowser1->lead() <= 0 && !m_anyOwnLead) return;
        Recordset& rs = pages.RS1();
        int row =
            nextpage::nextRow(rs.position(), rs.RecordCount(), pages.currentId() == pages.lastid, clickcount);
        if (row >= 0 && hours.anyScheduled()) {
            // The page that is on when this one's time is up.
            const schedule::Moment at = schedule::moment(clock().addSecs(countdown.seconds() + 1));
            row = hours.nextOn(rs.position() + 1, at);
            if (row == rs.position()) row = -1;  // onto itself: nothing is loaded
        }
        // None when the run ends with this page.
        const int lead = row < 0 ? -1 : optionsAt(row).preload().value_or(-1);
        WebBrowser1->Preload(row < 0 ? QString() : pages.addressAt(row), countdown.seconds(), lead);
    });
}

void Form1::readPageOptions() {
    Connection& conn = Form5::instance().adocnaccess;
    QStringList dropped;
    // Unreadable options leave the pages as the list has them.
    if (!guard::step(lcRotation(), "readPageOptions", "read the page options",
                     [&] { pageOptions = optionstable::load(conn, &dropped); }))
        pageOptions.clear();
    for (const QString& why : dropped)
        qCWarning(lcRotation).noquote() << "a stored page option is left out:" << why;
    ++m_optionsRead;
    // The grid marks the pages for other screens anew.
    DataGrid1->viewport()->update();
}

QString Form1::notForThisScreen(int row) {
    if (pageOptions.isEmpty()) return {};
    if (!screenGroup) screenGroup = RunSettings::group();
    const pageoptions::Options o = optionsAt(row);
    if (o.isFor(*screenGroup)) return {};
    return QStringLiteral("Not for this screen (%1): for the groups %2")
        .arg(screenGroup->isEmpty() ? QStringLiteral("no Group") : QStringLiteral("Group ") + *screenGroup,
             o.groups().join(QStringLiteral(", ")));
}

pageoptions::Options Form1::optionsAt(int row) {
    if (pageOptions.isEmpty()) return {};
    Recordset& rs = pages.RS1();
    if (row < 0 || row >= rs.rowCount()) return {};
    return pageOptions.value(rs.value(row, 0).toLongLong());
}

int Form1::secondsAt(int row) {
    return optionsAt(row).seconds().value_or(interval);
}

const schedule::ListSchedule& Form1::pageSchedule() {
    const Recordset& rs = pages.RS1();
    if (m_scheduleOf == &rs && m_scheduleRows == rs.generation() && m_scheduleOptions == m_optionsRead)
        return m_schedule;
    m_scheduleOf = &rs;
    m_scheduleRows = rs.generation();
    m_scheduleOptions = m_optionsRead;
    QList<qint64> ids;
    QHash<QString, double> zooms;
    m_shortestOwn = -1;
    m_anyOwnLead = false;
    if (!screenGroup) screenGroup = RunSettings::group();
    ids.reserve(rs.rowCount());
    for (int row = 0; row < rs.rowCount(); ++row) {
        const qint64 id = rs.value(row, 0).toLongLong();
        ids << id;
        const auto own = pageOptions.constFind(id);
        // A page for other screens is never shown here: its own time and
        // lead do not count.
        if (own == pageOptions.constEnd() || !own->isFor(*screenGroup)) continue;
        if (own->zoom()) zooms.insert(rs.value(row, 1).toString(), *own->zoom());
        if (own->seconds())
            m_shortestOwn = m_shortestOwn < 0 ? *own->seconds() : std::min(m_shortestOwn, *own->seconds());
        if (own->preload().value_or(0) > 0) m_anyOwnLead = true;
    }
    m_schedule = schedule::ListSchedule(ids, pageOptions, *screenGroup);
    WebBrowser1->setPageZooms(zooms);
    return m_schedule;
}

bool Form1::advanceToNextOn(bool fromCurrent) {
    Recordset& rs = pages.RS1();
    const int count = rs.rowCount();
    if (count == 0) return false;
    const int current = std::clamp(rs.position(), 0, count - 1);
    const int row = pageSchedule().nextOn(fromCurrent ? current : current + 1, schedule::moment(clock()));
    if (row < 0) return false;
    // Past the last page the list starts again: a pass.
    const bool wrapped = fromCurrent ? row < current : row <= current;
    if (wrapped) clickcount = static_cast<std::int16_t>(clickcount - 1);
    if (row != rs.position()) {
        rs.setPosition(row);  // the grid follows and its row change shows the page
    } else if (fromCurrent || m_nothingOn) {
        DataGrid1_RowColChange(DataGrid1->Row(), 0);
    }
    // Onto itself (one page on) nothing is loaded, as with a list of one.
    return true;
}

void Form1::beginPageTime() {
    const guard::Steps step(lcRotation(), "beginPageTime");
    step("timer interval", [&] { Timer1->setInterval(1000); });
    step("countdown to the page's time", [&] { countdown.setSeconds(secondsAt(pages.RS1().position())); });
    step("show the countdown", [&] { showCountdown(); });
    step("timer on", [&] { Timer1->setEnabled(true); });
    tellPageTime();
    // A page's time within the lead: the next page at once.
    announceNext();
}

void Form1::enterNothingOn() {
    qCDebug(lcRotation) << "no page is on";
    m_nothingOn = true;
    m_restFromCurrent = false;
    countdown.setSeconds(0);
    guard::step(lcRotation(), "enterNothingOn", "show the countdown", [&] { showCountdown(); });
    showNothingOnCard();
}

void Form1::showNothingOnCard() {
    guard::step(lcRotation(), "showNothingOnCard", "show when the next page comes on", [&] {
        const QDateTime now = clock();
        const schedule::ListSchedule& list = pageSchedule();
        m_nextComesOn = list.nextComesOn(schedule::moment(now));
        QString message = QStringLiteral("Nothing is scheduled now. ");
        if (!list.anyHere()) {
            message += screenGroup->isEmpty()
                           ? QStringLiteral(
                                 "Every page of the list is for screens of a group, and this "
                                 "screen has no Group.")
                           : QStringLiteral("No page of the list is for this screen's group (%1).")
                                 .arg(*screenGroup);
        } else if (!m_nextComesOn.isValid()) {
            message += QStringLiteral("No page of the list will come on again.");
        } else {
            const QLocale english(QLocale::English);
            const QString time =
                m_nextComesOn.time().second() != 0 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
            message += m_nextComesOn.date() == now.date()
                           ? QStringLiteral("The next page comes on at %1.")
                                 .arg(english.toString(m_nextComesOn, time))
                           : QStringLiteral("The next page comes on %1 at %2.")
                                 .arg(english.toString(m_nextComesOn, QStringLiteral("dddd d MMMM yyyy")),
                                      english.toString(m_nextComesOn, time));
        }
        WebBrowser1->showNothingOn(message);
    });
}

void Form1::restWhileNothingOn() {
    const guard::Steps step(lcRotation(), "restWhileNothingOn");
    // Another program may have given a page its hours meanwhile.
    takeOutsideChanges();
    bool shown = false;
    step("a page that is on now", [&] { shown = advanceToNextOn(m_restFromCurrent); });
    if (shown) {
        qCDebug(lcRotation) << "a page is on again";
        m_nothingOn = false;
        beginPageTime();
        return;
    }
    QDateTime next;
    step("when the next page comes on",
         [&] { next = pageSchedule().nextComesOn(schedule::moment(clock())); });
    if (next != m_nextComesOn) showNothingOnCard();
    step("timer on", [&] { Timer1->setEnabled(true); });
}

void Form1::ShockwaveFlash2_Activate() {
    // Stop: pause, or resume from the time that was left.
    if (sync) {
        sync->stopOrGo();
        Text1->setFocus();
        return;
    }
    if (stopcount == 0) {
        Timer1->setEnabled(false);
        stopcount = static_cast<std::int16_t>(stopcount + 1);
    } else {
        Timer1->setEnabled(true);
        stopcount = 0;
    }
    Text1->setFocus();
}

void Form1::DataGrid1_Click() {
    if (sync) {
        // The group shows the page clicked, held.
        sync->clicked();
        return;
    }
    Timer1->setEnabled(false);
    setLabel5(kPrompt);
    m_runEnded = false;  // waiting for Start
}

void Form1::DataGrid1_KeyPress(int& keyAscii) {
    // Nothing typed ever reaches a cell; the arrow keys still move.
    keyAscii = 0;
}

void Form1::DataGrid1_RowColChange(int, int) {
    const guard::Steps step(lcRotation(), "DataGrid1_RowColChange");
    // Binding the grid again below moves its current row, which reports a
    // row change of its own; that one has nothing to add.
    if (m_inRowChange) return;
    m_inRowChange = true;
    const auto reset = qScopeGuard([this] { m_inRowChange = false; });
    bool onView = false;
    step("current row on view", [&] { onView = DataGrid1->Row() >= 0; });
    if (onView) {
        step("read the current key", [&] {
            DataGrid1->setCol(0);
            tmid = DataGrid1->Text();
        });
    } else {
        step("bind the grid again", [&] { DataGrid1->setDataSource(&pages.RS1()); });
    }
    step("key of the first page", [&] {
        if (tmid.isEmpty()) tmid = pages.firstid;
    });
    step("read the address", [&] { pageurl = pages.currentAddress(); });
    qCDebug(lcRotation) << "switch to" << address::brief(pageurl);
    step("navigate", [&] { WebBrowser1->Navigate(pageurl); });
    m_nothingOn = false;
    step("scroll", [&] {
        const int row = pages.RS1().position();
        if (optionsAt(row).scroll().value_or(false)) WebBrowser1->setScroll((secondsAt(row) + 1) * 1000);
    });
    step("show the address", [&] { Label1->setText(pageurl); });
}
