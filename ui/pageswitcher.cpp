#include "ui/pageswitcher.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QStackedLayout>
#include <QWidget>
#include <ctime>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "store/address.h"
#include "ui/browserlog.h"
#include "ui/pagepolicy.h"
#include "ui/pageview.h"

namespace {

// The processor time of the program's thread, in microseconds: what making
// and dropping a view costs it, for the log.
qint64 threadMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The picture of the page on screen, standing over it while the next page
// loads in its place. Not marked opaque: the view under it goes on being
// painted, so that the page's last frame is in it at the cut (a view kept
// from painting draws its page only a few frames after it is uncovered).
class StillPicture : public QWidget {
public:
    explicit StillPicture(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("StillPicture"));
        hide();
    }
    void show(const QPixmap& picture) {
        m_picture = picture;
        setGeometry(parentWidget()->rect());
        raise();
        QWidget::show();
    }
    void clear() {
        hide();
        m_picture = QPixmap();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (m_picture.isNull())
            p.fillRect(rect(), palette().window());
        else
            p.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
};

}  // namespace

PageSwitcher::PageSwitcher(QWidget* area, ViewFactory factory)
    : QObject(area),
      m_area(area),
      m_factory(std::move(factory)),
      m_loadTimeoutMs(PagePolicy::kDefaultLoadTimeoutMs) {
    // Every view is shown; the one on screen lies on top of the one being
    // prepared.
    m_stack = new QStackedLayout(area);
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_cutDeadline.setSingleShot(true);
    connect(&m_cutDeadline, &QTimer::timeout, this, [this] {
        if (m_phase != Phase::CutPending || !prepared()) return;
        qCWarning(lcBrowser) << "the prepared page" << address::brief(prepared()->location)
                             << "drew nothing within the load timeout; cut to it all the same";
        cut();
    });
    m_cutSettle.setSingleShot(true);
    connect(&m_cutSettle, &QTimer::timeout, this, [this] {
        PageView* p = prepared();
        if (m_phase == Phase::CutPending && p && p->drawnLevel() >= 1 && p->sinceLive() >= 0) cut();
    });
    m_releaseLater.setSingleShot(true);
    connect(&m_releaseLater, &QTimer::timeout, this, [this] {
        PageView* p = prepared();
        if (p && p->held()) {
            qCDebug(lcBrowser) << "the prepared page runs again:" << address::brief(p->location);
            p->release();
        }
    });
    m_trimLater.setSingleShot(true);
    m_trimLater.setInterval(kTrimDelayMs);
    connect(&m_trimLater, &QTimer::timeout, this, [] {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    });
    m_spareLater.setSingleShot(true);
    m_spareLater.setInterval(kSpareDelayMs);
    connect(&m_spareLater, &QTimer::timeout, this, [this] {
        if (m_keepReady && !m_spare && m_front) m_spare = newView();
    });
    m_viewLater.setSingleShot(true);
    m_viewLater.setInterval(kViewDelayMs);
    connect(&m_viewLater, &QTimer::timeout, this, [this] {
        if (m_spare || m_next || !m_front) return;
        qCDebug(lcBrowser) << "an empty view made for the next page";
        m_spare = newView();
    });
    m_stillLater.setSingleShot(true);
    connect(&m_stillLater, &QTimer::timeout, this,
            [this] { startStill(std::exchange(m_stillUrl, QString())); });
    if (!m_factory) return;
    m_front = newView();
    m_front->setOnScreen(true);
    m_stack->setCurrentWidget(m_front->widget());
    m_area->setFocusProxy(m_front->widget());
}

PageSwitcher::~PageSwitcher() {
    qDeleteAll(m_retiring);
    delete m_spare;
    delete m_next;
    delete m_front;
}

PageView* PageSwitcher::newView() {
    const qint64 began = threadMicros();
    PageView* view = m_factory();
    view->setLoadTimeout(m_loadTimeoutMs);
    connect(view, &PageView::drawn, this, [this, view] { onDrawn(view); });
    connect(view, &PageView::wentLive, this, [this, view] { onDrawn(view); });
    connect(view, &PageView::failed, this,
            [this, view](const QString& cause, bool crashed) { onFailed(view, cause, crashed); });
    connect(view, &PageView::rendererGone, this, [this, view] { onRendererGone(view); });
    connect(view, &PageView::addressChanged, this, [this, view](const QUrl& url) {
        // Not while it loads the next page under its picture.
        if (view == m_front && !m_stillUp) emit frontAddressChanged(url);
    });
    m_stack->addWidget(view->widget());
    // A new view lies under the one on screen.
    if (m_front) m_front->widget()->raise();
    qCDebug(lcBrowser) << "view made in" << (threadMicros() - began) / 1000.0 << "ms of the program's thread";
    return view;
}

PageView* PageSwitcher::takeView() {
    // The next one is made a while after this one is taken (with short
    // pages the next preparation comes at the very next cut).
    if (m_keepReady && !m_spareLater.isActive()) m_spareLater.start();
    if (PageView* spare = std::exchange(m_spare, nullptr)) return spare;
    return newView();
}

void PageSwitcher::retire(PageView* view) {
    if (!view) return;
    const qint64 began = threadMicros();
    m_stack->removeWidget(view->widget());
    delete view;
    qCDebug(lcBrowser) << "view dropped in" << (threadMicros() - began) / 1000.0
                       << "ms of the program's thread";
}

void PageSwitcher::setLead(int seconds) {
    m_lead = seconds;
    updateKeepReady();
}

void PageSwitcher::setPageTime(int seconds, int pages) {
    m_pageTime = seconds;
    m_pages = pages;
    updateKeepReady();
}

void PageSwitcher::setStill(bool on) {
    if (on == m_still) return;
    dropPreparation();
    m_still = on;
    qCDebug(lcBrowser) << (on ? "the page on screen stands still while the next one is prepared"
                              : "the page on screen runs on while the next one is prepared");
    updateKeepReady();
}

void PageSwitcher::updateKeepReady() {
    // Standing still, the next page loads in the view on screen.
    setKeepReady(!m_still && m_lead > 0 && m_pages > 1 && m_pageTime <= m_lead + 1);
}

bool PageSwitcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area && event->type() == QEvent::Resize && m_picture && !m_picture->isHidden())
        m_picture->setGeometry(m_area->rect());
    return QObject::eventFilter(watched, event);
}

void PageSwitcher::setKeepReady(bool on) {
    if (on == m_keepReady) return;
    m_keepReady = on;
    qCDebug(lcBrowser) << (on ? "an empty view kept ready" : "no empty view kept ready");
    if (on) {
        if (!m_spare && !m_spareLater.isActive()) m_spareLater.start();
        return;
    }
    m_spareLater.stop();
    retire(std::exchange(m_spare, nullptr));
}

void PageSwitcher::prepareView() {
    if (m_spare || m_next || !m_front || m_viewLater.isActive()) return;
    m_viewLater.start();
}

void PageSwitcher::prepare(const QString& url, int secondsLeft, int lead) {
    if (lead < 0) lead = m_lead;
    if (lead <= 0 || url.isEmpty() || secondsLeft > lead + 1) return;
    if (m_still) {
        prepareStill(url, secondsLeft, lead);
        return;
    }
    if (secondsLeft > lead) {
        // A second before the lead: the view it goes into, made half a
        // second later, away from both ticks, so that the preparation
        // itself only loads.
        prepareView();
        return;
    }
    preload(url);
    if (m_phase != Phase::Preparing || m_preloaded != url) return;
    // The cut comes a second after the countdown's last second.
    m_cutAt = QDeadlineTimer(qint64(secondsLeft + 1) * 1000);
    if (m_next && m_next->held())
        timeRelease();
    else
        holdIfReady();
}

void PageSwitcher::prepareStill(const QString& url, int secondsLeft, int lead) {
    if (secondsLeft > lead || m_phase == Phase::CutPending) return;
    // The cut comes a second after the countdown's last second.
    const qint64 cutMs = qint64(secondsLeft + 1) * 1000;
    if ((m_phase == Phase::Preparing && m_preloaded == url) || (m_stillLater.isActive() && m_stillUrl == url))
        return;
    dropPreparation();
    // From as long before the cut as the page took to draw at its last turn,
    // and a margin; the whole lead when that is not known.
    const qint64 took = drawTime(url);
    const qint64 ahead = took < 0 ? cutMs : std::min(cutMs, took + took / 4 + kStillMarginMs);
    m_cutAt = QDeadlineTimer(cutMs);
    m_stillUrl = url;
    m_stillLater.start(int(cutMs - ahead));
}

void PageSwitcher::startStill(const QString& url) {
    if (url.isEmpty() || !m_front || m_phase != Phase::Showing || !m_afterRendererEnd.isEmpty()) return;
    const address::Verdict verdict = address::check(url, m_listSource, m_localFiles);
    // A refused address shows its card at its switch, in place.
    if (!verdict.allowed) return;
    if (!m_picture) {
        m_picture = new StillPicture(m_area);
        m_area->installEventFilter(this);
    }
    auto* picture = static_cast<StillPicture*>(m_picture);
    picture->show(m_front->widget()->grab());
    m_wasLocation = m_front->location;
    m_wasTarget = m_front->target;
    m_wasCause = m_front->cardShown ? m_front->cardCause : QString();
    m_wasNothingOn = m_front->nothingOn;
    m_front->stopScroll();
    m_front->setOnScreen(false);
    const bool fresh = m_freshEvery > 0 && ++m_sinceFresh >= m_freshEvery;
    qCDebug(lcBrowser) << "the page on screen stands still while" << address::brief(url)
                       << (fresh ? "loads in a fresh view under it" : "loads in its place");
    if (fresh) {
        // A fresh view, and with it a fresh renderer: one that has loaded
        // page after page in place keeps what their heaps grew to. The view
        // the picture was taken of goes a moment later.
        m_sinceFresh = 0;
        PageView* old = std::exchange(m_front, newView());
        m_front->setOnScreen(false);
        handOver(old->widget(), m_front->widget());
        picture->raise();
        old->hold();
        retireLater(old);
    }
    loadInPlace(url, verdict.url);
    m_preloaded = url;
    m_phase = Phase::Preparing;
    m_stillUp = true;
    m_prepClock.start();
}

void PageSwitcher::endStill(bool restore) {
    if (!std::exchange(m_stillUp, false)) return;
    static_cast<StillPicture*>(m_picture)->clear();
    if (!m_front) return;
    m_front->setOnScreen(true);
    m_front->release();
    if (!restore) return;
    // The page that stood still comes back: what was loading under its
    // picture is not to be shown.
    qCDebug(lcBrowser) << "back to" << address::brief(m_wasLocation);
    if (!m_wasNothingOn.isEmpty())
        showNothingOnInPlace(m_wasLocation, m_wasNothingOn);
    else if (!m_wasCause.isEmpty() || m_wasTarget.isEmpty())
        showCardInPlace(m_wasLocation, m_wasCause);
    else
        loadInPlace(m_wasLocation, m_wasTarget);
}

void PageSwitcher::holdIfReady() {
    PageView* p = prepared();
    if (m_phase != Phase::Preparing || !p || p->held() || p->drawnLevel() < 2) return;
    // Not under the picture: released there, the view on screen showed
    // the page's new frames only some 150 ms after the cut. With its draw
    // time known it has less than a second to wait anyway.
    if (m_stillUp) return;
    if (m_cutAt.isForever() || m_cutAt.remainingTime() < kReleaseAheadMs + kHoldAtLeastMs) return;
    p->hold();
    if (!p->held()) return;
    qCDebug(lcBrowser) << "the prepared page held until its cut:" << address::brief(p->location);
    timeRelease();
}

void PageSwitcher::forgetCutTime() {
    m_releaseLater.stop();
    m_cutAt = QDeadlineTimer(QDeadlineTimer::Forever);
}

void PageSwitcher::timeRelease() {
    m_releaseLater.start(int(std::max<qint64>(0, m_cutAt.remainingTime() - kReleaseAheadMs)));
}

void PageSwitcher::preload(const QString& url) {
    if (!m_preloaded.isEmpty() && m_preloaded == url) return;
    // The page switched to is still drawing its first frame in the second
    // view: no third page; the rotation asks again on its next tick.
    if (m_phase == Phase::CutPending) return;
    dropPreparation();
    if (m_still) {
        startStill(url);
        return;
    }
    m_preloaded = url;
    m_phase = Phase::Preparing;
    qCDebug(lcBrowser) << "preload" << address::brief(url);
    if (!m_front) return;
    m_prepClock.start();
    m_next = takeView();
    m_next->location = url;
    const address::Verdict verdict = address::check(url, m_listSource, m_localFiles);
    if (!verdict.allowed) {
        // Never handed to the engine: its card waits for its turn.
        m_next->showCard(url, verdict.cause);
        return;
    }
    m_next->target = verdict.url;
    m_next->load(verdict.url);
}

void PageSwitcher::setListRule(address::Source from, const QString& localFiles) {
    m_listSource = from;
    m_localFiles = localFiles;
}

void PageSwitcher::dropPreparation() {
    drop(true);
}

void PageSwitcher::drop(bool restore) {
    m_stillLater.stop();
    m_stillUrl.clear();
    if (m_preloaded.isEmpty() && !m_next && !m_stillUp) return;
    qCDebug(lcBrowser) << "preload dropped" << address::brief(m_next ? m_next->location : m_preloaded);
    m_preloaded.clear();
    m_phase = Phase::Showing;
    m_cutDeadline.stop();
    m_cutSettle.stop();
    forgetCutTime();
    m_prepClock.invalidate();
    retire(std::exchange(m_next, nullptr));
    endStill(restore);
}

PageView* PageSwitcher::preparedFor(const QString& url) const {
    PageView* p = prepared();
    return m_phase == Phase::Preparing && p && m_preloaded == url ? p : nullptr;
}

bool PageSwitcher::preparedReady() const {
    return prepared() && prepared()->drawnLevel() >= 2;
}

void PageSwitcher::switchToPrepared() {
    PageView* p = prepared();
    if (m_phase != Phase::Preparing || !p) return;
    // Cut to it as soon as it has drawn, running.
    m_preloaded.clear();
    forgetCutTime();
    if (p->held()) {
        qCDebug(lcBrowser) << "the prepared page runs again at its switch:" << address::brief(p->location);
        p->release();
    }
    const qint64 sinceFrame = p->sinceLive();
    if (p->drawnLevel() >= 1 && sinceFrame >= kCutSettleMs) {
        cut();
        return;
    }
    qCDebug(lcBrowser) << "switch waits for the first frame of" << address::brief(p->location);
    m_phase = Phase::CutPending;
    m_cutDeadline.start(m_loadTimeoutMs);
    if (p->drawnLevel() >= 1 && sinceFrame >= 0)
        m_cutSettle.start(int(std::max<qint64>(0, kCutSettleMs - sinceFrame)));
}

void PageSwitcher::cut() {
    m_phase = Phase::Showing;
    m_cutDeadline.stop();
    m_cutSettle.stop();
    forgetCutTime();
    if (m_stillUp) {
        // The page is on screen already, under its picture.
        endStill(false);
        m_area->repaint();
        qCDebug(lcBrowser) << "cut to" << address::brief(m_front->location);
        emit cutDone(m_front);
        return;
    }
    // Cut to at its load timeout: whatever it shows, it runs.
    m_next->release();
    PageView* old = m_front;
    m_front = std::exchange(m_next, nullptr);
    QWidget* now = m_front->widget();
    QWidget* was = old->widget();
    m_front->setOnScreen(true);
    old->setOnScreen(false);
    handOver(was, now);
    m_afterRendererEnd.clear();
    // The cut's frame is drawn now, before the program goes on to prepare
    // the page after this one, whose first steps would otherwise compete
    // with it for this thread.
    m_area->repaint();
    retireLater(old);
    if (m_keepReady && !m_spare && !m_spareLater.isActive()) m_spareLater.start();
    qCDebug(lcBrowser) << "cut to" << address::brief(m_front->location);
    emit cutDone(m_front);
}

void PageSwitcher::handOver(QWidget* was, QWidget* now) {
    m_stack->setCurrentWidget(now);
    now->raise();
    // The new view takes the old one's place in the tab order and the focus.
    const bool hadFocus = was->hasFocus() || was->isAncestorOf(QApplication::focusWidget());
    QWidget* before = was->previousInFocusChain();
    while (before && before != was && was->isAncestorOf(before)) before = before->previousInFocusChain();
    QWidget* after = was->nextInFocusChain();
    while (after && after != was && was->isAncestorOf(after)) after = after->nextInFocusChain();
    m_area->setFocusProxy(now);
    if (before && before != was) QWidget::setTabOrder(before, now);
    if (after && after != was) QWidget::setTabOrder(now, after);
    if (hadFocus) now->setFocus();
    was->lower();
}

void PageSwitcher::retireLater(PageView* old) {
    m_retiring << old;
    QTimer::singleShot(kRetireDelayMs, this, [this, old] {
        if (!m_retiring.removeOne(old)) return;
        retire(old);
        // What the page held on this side lies freed all over the heap; the
        // C library keeps it unless asked, and with a new view at every
        // switch that is a few megabytes for as long as it keeps it.
        m_trimLater.start();
    });
}

void PageSwitcher::onDrawn(PageView* view) {
    // The switch came before the page had drawn: cut at its first frame,
    // once that frame has had the time to reach the view. The page's script
    // sees the frame made; the view shows it a few frames later, and later
    // still for a view made just now (the card of a prepared page that
    // failed at its turn), which would otherwise show its bare background.
    if (view != prepared()) return;
    // Its draw time: to a frame of all of itself, or of its parsed document
    // for a page that never finishes.
    if (view->drawnLevel() >= 1 && m_prepClock.isValid()) {
        if (m_drawMs.size() >= kDrawTimesKept) m_drawMs.clear();
        m_drawMs.insert(view->location, m_prepClock.elapsed());
        if (view->drawnLevel() >= 2) m_prepClock.invalidate();
    }
    if (m_phase == Phase::Preparing) {
        holdIfReady();
        return;
    }
    if (m_phase == Phase::CutPending && view->drawnLevel() >= 1 && view->sinceLive() >= 0 &&
        !m_cutSettle.isActive())
        m_cutSettle.start(int(std::max<qint64>(0, kCutSettleMs - view->sinceLive())));
}

void PageSwitcher::onFailed(PageView* view, const QString& cause, bool crashed) {
    if (crashed)
        qCWarning(lcBrowser) << "the renderer of" << address::brief(view->location) << "ended unexpectedly";
    else
        qCWarning(lcBrowser) << "page failed:" << address::brief(view->location) << "-" << cause;
    if (!view->nothingOn.isEmpty()) {
        // Nothing of the list failed: the card comes back, once the signal
        // has returned.
        QTimer::singleShot(0, this, [this, view] {
            if ((view == m_front || view == m_next) && !view->nothingOn.isEmpty())
                view->showNothingOn(view->nothingOn);
        });
        return;
    }
    if (view == m_front && m_stillUp) {
        // Loading under the picture: its card is shown at its turn.
        view->showCard(view->location, cause);
        view->crashed = crashed;
        return;
    }
    if (view == m_next) {
        // A prepared page shows its card at its turn, from a fresh view: a
        // covered view whose renderer was ended may go on showing the dead
        // one's last frame. Replaced once the signal has returned.
        QTimer::singleShot(0, this, [this, view, cause, crashed] {
            if (view != m_next) return;
            const QString location = view->location;
            const QUrl target = view->target;
            retire(view);
            m_next = newView();
            m_next->location = location;
            m_next->target = target;
            m_next->showCard(location, cause);
            m_next->crashed = crashed;
        });
        return;
    }
    view->showCard(view->location, cause);
    view->crashed = crashed;
    if (view != m_front) return;
    m_afterRendererEnd.clear();
    emit frontFailed(cause, crashed);
}

void PageSwitcher::loadInPlace(const QString& location, const QUrl& target) {
    if (!m_front) return;
    // What is sent now replaces the page loading under the picture.
    if (m_stillUp) drop(false);
    m_front->location = location;
    m_front->target = target;
    if (m_front->endIfUnresponsive()) {
        // A hung renderer would take the next page of its site too. The page
        // is loaded once the renderer's end has been handled: a load sent
        // into the renderer being ended, or while its end is being reported,
        // fails with it.
        m_afterRendererEnd = target;
        QTimer::singleShot(kRendererEndCheckMs, this, [this, target] {
            if (m_afterRendererEnd == target) loadAfterRendererEnd(kRendererEndChecks - 1);
        });
        return;
    }
    m_afterRendererEnd.clear();
    m_front->load(target);
}

void PageSwitcher::loadAfterRendererEnd(int checksLeft) {
    if (!m_front || m_afterRendererEnd.isEmpty()) return;
    // Its end not reported yet: looked at again, up to a point.
    if (checksLeft > 0 && m_front->endIfUnresponsive()) {
        const QUrl target = m_afterRendererEnd;
        QTimer::singleShot(kRendererEndCheckMs, this, [this, target, checksLeft] {
            if (m_afterRendererEnd == target) loadAfterRendererEnd(checksLeft - 1);
        });
        return;
    }
    m_front->load(std::exchange(m_afterRendererEnd, QUrl()));
}

void PageSwitcher::onRendererGone(PageView* view) {
    if (view != m_front || m_afterRendererEnd.isEmpty()) return;
    // After the report has returned: the engine's handling of the end would
    // otherwise fail the load as well.
    const QUrl target = m_afterRendererEnd;
    QTimer::singleShot(0, this, [this, target] {
        if (m_front && m_afterRendererEnd == target) m_front->load(std::exchange(m_afterRendererEnd, QUrl()));
    });
}

void PageSwitcher::showCardInPlace(const QString& location, const QString& cause) {
    if (m_stillUp) drop(false);
    m_afterRendererEnd.clear();
    if (!m_front) return;
    m_front->location = location;
    m_front->target.clear();
    m_front->showCard(location, cause);
}

void PageSwitcher::showNothingOnInPlace(const QString& location, const QString& message) {
    if (m_stillUp) drop(false);
    m_afterRendererEnd.clear();
    if (!m_front) return;
    m_front->location = location;
    m_front->target.clear();
    m_front->showNothingOn(message);
}

void PageSwitcher::reloadInPlace(const QString& location, const QUrl& target) {
    if (m_stillUp) drop(false);
    if (!m_front) return;
    m_front->location = location;
    m_front->target = target;
    m_front->load(target);
}

void PageSwitcher::setLoadTimeout(int ms) {
    m_loadTimeoutMs = ms;
    for (PageView* view : {m_front, m_next, m_spare})
        if (view) view->setLoadTimeout(ms);
}
