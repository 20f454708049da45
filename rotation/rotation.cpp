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
    using guard::step;
    if (countdown.atEnd()) return false;  // it reads 00:00:00
    step([&] { countdown.takeSecond(); });
    step([&] { setLabel5(countdown.display()); });
    step([&] { timer->setEnabled(true); });
    return true;
}

void Form1::Timer1_Tick() {
    using guard::step;
    step([&] { Timer1->setEnabled(false); });
    if (countOneSecond(Timer1)) {
        announceNext();
        return;
    }
    // The page's time is used up.
    qCDebug(lcRotation) << "countdown ended";
    step([&] { Timer1->setEnabled(false); });
    step([&] { QApplication::beep(); });
    bool more = true;
    step([&] { more = clickcount != 0; });
    if (more) {
        if (takeOutsideChanges())
            step([&] { DataGrid1_RowColChange(DataGrid1->Row(), 0); });
        else
            step([&] { Command7_Click(); });
        step([&] { Timer1->setInterval(1000); });
        step([&] { countdown.setSeconds(interval); });
        step([&] { setLabel5(countdown.display()); });
        step([&] { Timer1->setEnabled(true); });
        tellPageTime();
        // A switching time within the lead: the next page at once.
        announceNext();
        return;
    }
    // The run is finished.
    qCDebug(lcRotation) << "run finished";
    step([&] {
        msgbox::show(QStringLiteral("The task have been finished."), msgbox::CancelTryContinue,
                     QStringLiteral("Note！"));
    });
    step([&] { setLabel5(kPrompt); });
    step([&] { clickcount = settings.cycleNumber(); });
}

bool Form1::takeOutsideChanges() {
    using guard::step;
    qint64 version = -1;
    step([&] { version = Form5::instance().adocnaccess.dataVersion(); });
    if (version < 0 || version == seenDataVersion) return false;
    const bool first = seenDataVersion < 0;
    const qint64 before = seenDataVersion;
    seenDataVersion = version;
    if (first) return false;  // the state the window was loaded with
    // What could not be read now (a server gone again) is read at the next
    // switch; until then the list on screen goes on.
    bool read = true;
    qCDebug(lcRotation) << "the list was changed elsewhere; the list and the settings are read again";
    // The settings: the switching time and what the window shows of them;
    // the passes of this run go on.
    read &= step([&] {
        settings.RS2().Requery(-1);
        interval = settings.switchingTime();
        Label8->setText(settings.text(RunSettings::kCycleNumber));
        Label9->setText(settings.text(RunSettings::kSwitchingTime));
        Label11->setText(settings.automatic() ? QStringLiteral("Automatic") : QStringLiteral("Manual"));
    });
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
    read &= step([&] { pages.reloadAfterAdd(); });
    if (!read) seenDataVersion = before;
    step([&] { showPageList(); });
    step([&] {
        if (pages.moveTo(current)) return;
        Recordset& rs = pages.RS1();
        int before = -1;
        for (int row = 0; row < rs.rowCount(); ++row)
            if (rs.value(row, 0).toLongLong() < current.toLongLong()) before = row;
        // None with a smaller key: the new first page follows, and is made
        // current itself.
        if (before >= 0) {
            rs.setPosition(before);
        } else {
            rs.MoveFirst();
            nextIsCurrent = true;
        }
    });
    step([&] { Label2->setText(pages.countLine()); });
    return nextIsCurrent;
}

void Form1::Command7_Click() {
    using guard::step;
    QString current;
    step([&] { DataGrid1->setCol(0); });
    step([&] { current = DataGrid1->Text(); });
    if (current == pages.lastid) {
        step([&] { pages.RS1().MoveFirst(); });
        step([&] { clickcount = static_cast<std::int16_t>(clickcount - 1); });
    } else {
        step([&] { pages.RS1().MoveNext(); });
    }
    // The grid follows rs1 and its row change shows the page.
}

void Form1::Timer2_Tick() {
    using guard::step;
    step([&] { Timer2->setEnabled(false); });
    if (countOneSecond(Timer2)) return;
    // The automatic-start countdown is over for good.
    bool automatic = false;
    step([&] { automatic = settings.automatic(); });
    if (automatic) {
        step([&] { DataGrid1_RowColChange(DataGrid1->Row(), 0); });
        step([&] { Timer1->setInterval(1000); });
        step([&] { countdown.setSeconds(5); });
        step([&] { setLabel5(countdown.display()); });
        step([&] { Timer1->setEnabled(true); });
    } else {
        step([&] { setLabel5(kPrompt); });
    }
}

void Form1::ShockwaveFlash1_Activate() {
    // Start: the settings are read again; the page is not changed.
    clickcount = settings.cycleNumber();
    interval = settings.switchingTime();
    Timer1->setInterval(1000);
    countdown.setSeconds(interval);
    setLabel5(countdown.display());
    Timer1->setEnabled(true);
    tellPageTime();
    announceNext();
    Text1->setFocus();
}

void Form1::tellPageTime() {
    int count = 0;
    guard::step([&] { count = pages.RS1().RecordCount(); });
    WebBrowser1->setPageTime(interval, count);
}

void Form1::announceNext() {
    if (WebBrowser1->lead() <= 0 || !Timer1->isTicking()) return;
    guard::step([&] {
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
}

void Form1::DataGrid1_KeyPress(int& keyAscii) {
    // Nothing typed ever reaches a cell; the arrow keys still move.
    keyAscii = 0;
}

void Form1::DataGrid1_RowColChange(int, int) {
    using guard::step;
    // Binding the grid again below moves its current row, which reports a
    // row change of its own; that one has nothing to add.
    if (m_inRowChange) return;
    m_inRowChange = true;
    const auto reset = qScopeGuard([this] { m_inRowChange = false; });
    bool onView = false;
    step([&] { onView = DataGrid1->Row() >= 0; });
    if (onView) {
        step([&] {
            DataGrid1->setCol(0);
            tmid = DataGrid1->Text();
        });
    } else {
        step([&] { DataGrid1->setDataSource(&pages.RS1()); });
    }
    step([&] {
        if (tmid.isEmpty()) tmid = pages.firstid;
    });
    step([&] { pageurl = pages.currentAddress(); });
    qCDebug(lcRotation) << "switch to" << pageurl;
    step([&] { WebBrowser1->Navigate(pageurl); });
    step([&] { Label1->setText(pageurl); });
}
