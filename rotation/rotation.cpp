// The rotation engine and the run control of the main window.
//
// The rotation never navigates: it moves the current record of rs1, the grid
// follows, and the grid's row change sends the browser to the new page.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScopeGuard>

#include "app/form1.h"
#include "app/form5.h"
#include "rotation/nextpage.h"
#include "store/address.h"
#include "store/connection.h"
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
    const guard::Steps step(lcRotation(), "Timer1_Tick");
    step("timer off", [&] { Timer1->setEnabled(false); });
    m_runEnded = false;  // a tick after the notice goes on with the run
    if (countOneSecond(Timer1)) {
        announceNext();
        return;
    }
    // The page's time is used up.
    qCDebug(lcRotation) << "countdown ended";
    step("timer off at the end", [&] { Timer1->setEnabled(false); });
    step("beep", [&] { QApplication::beep(); });
    bool more = true;
    step("passes left", [&] { more = clickcount != 0; });
    if (more) {
        if (takeOutsideChanges())
            step("show the new first page", [&] { DataGrid1_RowColChange(DataGrid1->Row(), 0); });
        else
            step("advance", [&] { Command7_Click(); });
        step("timer interval", [&] { Timer1->setInterval(1000); });
        step("countdown to the switching time", [&] { countdown.setSeconds(interval); });
        step("show the countdown", [&] { showCountdown(); });
        step("timer on", [&] { Timer1->setEnabled(true); });
        tellPageTime();
        // A switching time within the lead: the next page at once.
        announceNext();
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
    const guard::Steps step(lcRotation(), "Timer2_Tick");
    step("timer off", [&] { Timer2->setEnabled(false); });
    if (countOneSecond(Timer2)) return;
    // The automatic-start countdown is over for good.
    bool automatic = false;
    step("read the mode", [&] { automatic = settings.automatic(); });
    if (automatic) {
        step("show the page", [&] { DataGrid1_RowColChange(DataGrid1->Row(), 0); });
        step("Timer1 interval", [&] { Timer1->setInterval(1000); });
        step("first countdown", [&] { countdown.setSeconds(5); });
        step("show the countdown", [&] { showCountdown(); });
        step("Timer1 on", [&] { Timer1->setEnabled(true); });
    } else {
        step("show the prompt", [&] { setLabel5(kPrompt); });
    }
}

void Form1::ShockwaveFlash1_Activate() {
    // Start: the settings are read again; the page is not changed.
    clickcount = settings.cycleNumber();
    interval = settings.switchingTime();
    Timer1->setInterval(1000);
    countdown.setSeconds(interval);
    showCountdown();
    Timer1->setEnabled(true);
    m_runEnded = false;
    tellPageTime();
    announceNext();
    Text1->setFocus();
}

void Form1::tellPageTime() {
    int count = 0;
    guard::step(lcRotation(), "tellPageTime", "count the pages", [&] { count = pages.RS1().RecordCount(); });
    WebBrowser1->setPageTime(interval, count);
}

void Form1::announceNext() {
    if (WebBrowser1->lead() <= 0 || !Timer1->isTicking()) return;
    guard::step(lcRotation(), "announceNext", "say which page comes next", [&] {
        Recordset& rs = pages.RS1();
        const int row =
            nextpage::nextRow(rs.position(), rs.RecordCount(), pages.currentId() == pages.lastid, clickcount);
        // None when the run ends with this page.
        WebBrowser1->Preload(row < 0 ? QString() : pages.addressAt(row), countdown.seconds());
    });
}

void Form1::ShockwaveFlash2_Activate() {
    // Stop: pause, or resume from the time that was left.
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
    step("show the address", [&] { Label1->setText(pageurl); });
}
