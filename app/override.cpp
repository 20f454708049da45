/*
 * Puts a page over the rotation and gives the rotation back afterwards. show() asks the browser
 * first; if no override was on, hold() then saves the state of both run timers and stops them.
 * clear(), called directly or by the single-shot end timer, undoes this through release(). Ticks
 * that arrive meanwhile go through holdsTick(), which updates the same saved flags that release()
 * reads.
 */
#include "app/override.h"

#include <QLoggingCategory>
#include <QPushButton>
#include <array>

#include "app/form1.h"
#include "app/presentation.h"
#include "app/syncrun.h"
#include "store/address.h"
#include "ui/datagrid.h"
#include "ui/moviebutton.h"
#include "ui/systray.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

Q_LOGGING_CATEGORY(lcOverride, "zentrova.override", QtWarningMsg)

namespace {
// What moves the rotation in the designed window.
std::array<QWidget*, 4> heldControls(Form1& f) {
    return {f.DataGrid1, f.ShockwaveFlash1, f.ShockwaveFlash2, f.Command7};
}
}  // namespace

Override::Override(Form1* main) : QObject(main), m_main(main) {
    m_ends.setSingleShot(true);
    connect(&m_ends, &QTimer::timeout, this, [this] { clear(); });
}

QString Override::show(const QString& url, int seconds) {
    if (seconds < 0 || seconds > kMaxSeconds)
        return QStringLiteral("an override lasts 1 second to 7 days (or until cleared)");
    QString cause;
    if (!m_main->WebBrowser1->showOverride(url, &cause)) return cause;
    // Only the first override saves the run: a replacement would find the timers already off and
    // save that, and the rotation would stay stopped at the end.
    if (!m_on) hold();
    m_on = true;
    m_address = url.trimmed();
    if (seconds > 0) {
        m_end = QDateTime::currentDateTimeUtc().addSecs(seconds);
        // Fits an int at the limit: 604800 s give 604800000 ms. Starting a running timer restarts
        // it, so a replacement gets its full time.
        m_ends.start(seconds * 1000);
    } else {
        m_end = {};
        // Otherwise the end of a timed override replaced by this one would clear it.
        m_ends.stop();
    }
    qCInfo(lcOverride).noquote() << "override on:" << address::brief(m_address)
                                 << (seconds > 0 ? QStringLiteral("for %1 s").arg(seconds)
                                                 : QStringLiteral("until cleared"));
    return {};
}

bool Override::clear() {
    if (!m_on) return false;
    m_on = false;
    m_ends.stop();
    m_address.clear();
    m_end = {};
    m_main->WebBrowser1->endOverride();
    release();
    qCInfo(lcOverride) << "override cleared";
    return true;
}

bool Override::holdsTick(Timer* timer) {
    if (!m_on) return false;
    // A timer found ticking was switched on again after hold(), so release() must restart it.
    if (timer->isTicking()) (timer == m_main->Timer1 ? m_timer1 : m_timer2) = true;
    timer->setEnabled(false);
    return true;
}

void Override::hold() {
    Form1& f = *m_main;
    m_timer1 = f.Timer1->Enabled();
    m_timer2 = f.Timer2->Enabled();
    f.Timer1->setEnabled(false);
    f.Timer2->setEnabled(false);
    for (QWidget* w : heldControls(f)) w->setEnabled(false);
    const bool full = f.presentation && f.presentation->isActive();
    // In full screen the browser is in the other window, so a hidden main window does not count as
    // away.
    m_wasAway = !full && (!f.isVisible() || f.isMinimized());
    if (m_wasAway) f.mnuTrayRestore_Click();
}

void Override::release() {
    Form1& f = *m_main;
    for (QWidget* w : heldControls(f)) w->setEnabled(true);
    // The countdown goes on from the seconds it had; the start-up countdown
    // too.
    f.Timer2->setEnabled(m_timer2);
    f.Timer1->setEnabled(m_timer1);
    if (m_timer1) f.announceNext();
    // In step with a group: back where the group's run is now.
    if (f.sync) f.sync->rejoin();
    const bool full = f.presentation && f.presentation->isActive();
    if (m_wasAway && !full) {
        f.setWindowState(f.windowState() | Qt::WindowMinimized);
        if (!f.cSysTray1->available()) f.showMinimized();
    }
    m_wasAway = false;
}
