/*
 * Puts pages in a widget's single slot and decides what is shown there, leaving the views
 * themselves to a PageSwitcher. Page requests meet in go(), which cuts to a prepared page, loads
 * the address in place, or shows a card when the address check refuses it. The switcher reports
 * back through onCut, onFrontFailed and onFrontAddressChanged, which bring the shown address, the
 * card's cause and the signals up to date. While an override is on, the rotation's calls only
 * rewrite the record in m_override, and endOverride replays it. setScroll belongs after the
 * navigation it is meant for, because go() clears the scroll time.
 */
#include "ui/webbrowser.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QWebEngineView>
#include <utility>

#include "store/address.h"
#include "store/zoomprefs.h"
#include "ui/browserlog.h"
#include "ui/browserprofile.h"
#include "ui/pagepolicy.h"
#include "ui/pageswitcher.h"
#include "ui/pageview.h"
#include "ui/twips.h"

// The category lets warnings and above through by default, so the qCDebug lines here stay silent
// until logging rules turn them on.
Q_LOGGING_CATEGORY(lcBrowser, "zentrova.browser", QtWarningMsg)

namespace {

// A page's own zoom is found by the address it was sent to.
QString zoomKey(const QUrl& url) {
    // Paths such as /a/../b/ and /b give the same key. The query and the fragment stay in it, so
    // pages that differ only there can have different zooms.
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toString();
}

// The flag lives inside the function, so it is initialised on first use, whatever the order in
// which other statics are set up.
bool& engineOn() {
    static bool on = true;
    return on;
}

}  // namespace

void WebBrowser::setKeepLogins(bool on) {
    browserprofile::setKeepLogins(on);
}

QString WebBrowser::profileFolder() {
    return browserprofile::folder();
}

void WebBrowser::startEngine() {
    if (engineOn()) browserprofile::shared();
}

void WebBrowser::setEngineEnabled(bool on) {
    engineOn() = on;
}
bool WebBrowser::engineEnabled() {
    return engineOn();
}

WebBrowser::WebBrowser(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, browserprofile::pageBackground());
    setPalette(pal);
    PageSwitcher::ViewFactory factory;
    // The switch is read once, here: with the engine off the switcher gets an empty factory, and a
    // later setEngineEnabled does not change this browser.
    if (engineOn())
        factory = [this]() -> PageView* {
            auto* view = new WebPageView(
                this, {[this](const QUrl& url) { return zoomFor(url); }, [this] { return Silent; }});
            // Any view that loads ends the run of crashes, also one being prepared. Only the front
            // view's load may count as shown, and not while a cut is pending or a still picture
            // covers it; a prepared page is reported by onCut instead.
            connect(view, &PageView::loaded, this, [this, view] {
                m_crashesInRow = 0;
                // Loaded in place: on screen now.
                if (view == m_switcher->front() && m_switcher->phase() != PageSwitcher::Phase::CutPending &&
                    !m_switcher->stillShown())
                    noteShown();
            });
            return view;
        };
    m_switcher = new PageSwitcher(this, std::move(factory));
    connect(m_switcher, &PageSwitcher::cutDone, this, &WebBrowser::onCut);
    connect(m_switcher, &PageSwitcher::frontFailed, this, &WebBrowser::onFrontFailed);
    connect(m_switcher, &PageSwitcher::frontAddressChanged, this, &WebBrowser::onFrontAddressChanged);
    // A view made or cut to lies over the override's mark until it is
    // raised again.
    connect(this, &WebBrowser::shownChanged, this, &WebBrowser::raiseOverrideMark);
}

// Deleting the switcher here, while this class's members still exist, matters because the views'
// callbacks read m_pageZooms, m_zoom and Silent through this. Left to the QWidget destructor, it
// would go after those members.
WebBrowser::~WebBrowser() {
    // The views go before the widget they lie in.
    delete m_switcher;
}

void WebBrowser::setZoom(double factor) {
    m_zoom = factor;
    for (PageView* view : {m_switcher->front(), m_switcher->next()})
        if (view && !view->cardShown)
            // A page still on its way has no address of its own yet; a page
            // with a zoom of its own is found by the address it was sent to.
            view->setZoomFactor(zoomFor(
                view->pageUrl().isEmpty() || m_pageZooms.contains(zoomKey(view->target)) ? view->target
                                                                                         : view->pageUrl()));
}

void WebBrowser::setPageZooms(const QHash<QString, double>& byAddress) {
    // The new set replaces the old one whole, and addresses that the list's rule refuses are left
    // out. The rule is the one in force at this call, so setListSource has to come first; the keys
    // are not checked again later.
    m_pageZooms.clear();
    for (auto it = byAddress.begin(); it != byAddress.end(); ++it) {
        const address::Verdict verdict = address::check(it.key(), m_listSource, m_localFiles);
        if (verdict.allowed) m_pageZooms.insert(zoomKey(verdict.url), it.value());
    }
    // Setting the unchanged general zoom again applies the new table to the views already alive.
    setZoom(m_zoom);
}

// The first match wins: the page's own zoom, then the host's remembered one, with the general zoom
// passed along as the fallback.
double WebBrowser::zoomFor(const QUrl& url) const {
    const auto own = m_pageZooms.constFind(zoomKey(url));
    if (own != m_pageZooms.constEnd()) return *own;
    return zoomprefs::forHost(url.host(), m_zoom);
}

double WebBrowser::zoomFactor() const {
    return m_switcher->front() ? m_switcher->front()->zoomFactor() : m_zoom;
}

void WebBrowser::stepZoom(int direction) {
    PageView* front = m_switcher->front();
    if (!front || front->cardShown) return;
    // The steps a browser's zoom keys take.
    static const double steps[] = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                   1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
    const QUrl url = front->pageUrl();
    // Steps start from the zoom in effect, which need not be in the table: from 1.2, up gives 1.25
    // and down gives 1.1. The 0.005 margin keeps a factor read back slightly off, such as 1.0999
    // for 1.1, from being stepped to itself. At either end of the table the value stays at 5.0 or
    // 0.25.
    const double now = front->zoomFactor();
    double next = m_zoom;
    if (direction > 0) {
        next = steps[std::size(steps) - 1];
        for (double s : steps)
            if (s > now + 0.005) {
                next = s;
                break;
            }
    } else if (direction < 0) {
        // The table ascends, so without a break the last match is the nearest step below.
        next = steps[0];
        for (double s : steps)
            if (s < now - 0.005) next = s;
    }
    // What is stored belongs to the host, so a page listed in m_pageZooms gets its own zoom back
    // the next time zoomFor is asked.
    zoomprefs::setForHost(url.host(), next, m_zoom);
    for (PageView* view : {front, m_switcher->next()})
        if (view && !view->cardShown && view->pageUrl().host() == url.host()) view->setZoomFactor(next);
    qCDebug(lcBrowser) << "zoom of" << url.host() << "now" << next;
}

QWebEngineView* WebBrowser::view() const {
    auto* web = qobject_cast<WebPageView*>(m_switcher->front());
    return web ? web->view() : nullptr;
}

PagePolicy* WebBrowser::policy() const {
    auto* web = qobject_cast<WebPageView*>(m_switcher->front());
    return web ? web->policy() : nullptr;
}

void WebBrowser::setLoadTimeout(int seconds) {
    // Zero and negative values become one second.
    m_switcher->setLoadTimeout(std::max(1, seconds) * 1000);
}

void WebBrowser::Preload(const QString& url, int secondsLeft, int lead) {
    if (m_override) return;
    m_switcher->prepare(url, secondsLeft, lead);
}

void WebBrowser::setLead(int seconds) {
    m_switcher->setLead(seconds);
}

void WebBrowser::setPreloadStill(bool on) {
    m_switcher->setStill(on);
}

void WebBrowser::setFreshViewEvery(int pages) {
    m_switcher->setFreshEvery(pages);
}

int WebBrowser::lead() const {
    return m_switcher->lead();
}

void WebBrowser::setPageTime(int seconds, int pages) {
    m_switcher->setPageTime(seconds, pages);
}

bool WebBrowser::keepsReady() const {
    return m_switcher->keepsReady();
}

QString WebBrowser::preloadedAddress() const {
    return m_switcher->preparedAddress();
}

bool WebBrowser::preloadReady() const {
    return m_switcher->preparedReady();
}

void WebBrowser::setListSource(address::Source from, const QString& localFiles) {
    // Only later checks use the new rule; the current page keeps its own in m_locationSource,
    // which Reload uses.
    m_listSource = from;
    m_localFiles = localFiles;
    m_switcher->setListRule(from, localFiles);
}

void WebBrowser::Navigate(const QString& url) {
    if (m_override) {
        *m_override = {url, m_listSource, true, {}, 0};
        return;
    }
    m_showPending = true;
    go(url, m_listSource);
}

void WebBrowser::NavigateOwn(const QString& url) {
    if (m_override) {
        *m_override = {url, address::Source::List, false, {}, 0};
        return;
    }
    m_showPending = false;
    go(url, address::Source::List);
}

void WebBrowser::Reload() {
    m_showPending = false;
    go(m_location, m_locationSource);
}

void WebBrowser::noteShown() {
    // The flag is cleared before the signal goes out, so one Navigate gives at most one pageShown,
    // and a slot that navigates again does not lose its new flag.
    if (std::exchange(m_showPending, false)) emit pageShown();
}

void WebBrowser::setScroll(int ms) {
    if (m_override) {
        m_override->scrollMs = std::max(0, ms);
        return;
    }
    // Kept even when there is no view or a cut is pending, since onCut reads it to start the
    // scroll then.
    m_scrollMs = std::max(0, ms);
    PageView* front = m_switcher->front();
    if (!front) return;
    if (m_scrollMs == 0) {
        front->stopScroll();
        return;
    }
    // Waiting for the prepared page's frame: its time begins at the cut
    // (onCut). Else the page just sent is on screen from now: cut to at
    // once, or loading in place.
    if (m_switcher->phase() == PageSwitcher::Phase::CutPending || front->cardShown) return;
    front->scrollUntil(QDeadlineTimer(m_scrollMs));
}

QString WebBrowser::nothingOnAddress() {
    return QStringLiteral("about:nothing-scheduled");
}

void WebBrowser::showNothingOn(const QString& message) {
    if (m_override) {
        *m_override = {{}, address::Source::List, false, message, 0};
        return;
    }
    m_showPending = false;
    stopScrolling();
    m_switcher->dropPreparation();
    // m_nothingOn must not be empty while the card is up: showOverride tells by it whether a card
    // or a page has to come back. A blank message therefore gets the default text.
    m_nothingOn = message.trimmed().isEmpty() ? tr("Nothing is scheduled now.") : message;
    m_location = nothingOnAddress();
    // With no target, a crash reload still waiting on its timer does nothing.
    m_target.clear();
    m_cardCause.clear();
    setShown(nothingOnAddress());
    m_switcher->showNothingOnInPlace(nothingOnAddress(), m_nothingOn);
}

void WebBrowser::stopScrolling() {
    m_scrollMs = 0;
    // The page on screen stays where it is: loaded in place, it stays on
    // screen until the next one has come; cut away from, a moment under it.
    if (PageView* front = m_switcher->front()) front->stopScroll();
}

void WebBrowser::go(const QString& url, address::Source from) {
    m_nothingOn.clear();
    stopScrolling();
    // At 2000 entries the oldest 1000 go, and the new one makes 1001. Dropping half at a time
    // avoids shifting the list on each navigation.
    if (m_navigations.size() >= kHistory) m_navigations.remove(0, kHistory / 2);
    m_navigations << url;
    m_location = url;
    m_locationSource = from;
    // A prepared page was checked by the list's rule.
    PageView* prepared = from == m_listSource ? m_switcher->preparedFor(url) : nullptr;
    if (prepared) {
        // Prepared: cut to it as soon as it has drawn.
        m_target = prepared->target;
        // The shown address and the card's cause are left alone here, because the old page stays
        // on screen until onCut.
        m_switcher->switchToPrepared();
        return;
    }
    m_switcher->dropPreparation();
    qCDebug(lcBrowser) << "navigate" << address::brief(url);
    const address::Verdict verdict = address::check(url, from, m_localFiles);
    if (!verdict.allowed) {
        // Never handed to the engine.
        m_target.clear();
        showCard(url, verdict.cause);
        // Must come before noteShown, which clears the flag tested here.
        if (m_showPending) emit pageFailed(QStringLiteral("refused"));
        noteShown();
        return;
    }
    m_target = verdict.url;
    m_cardCause.clear();
    setShown(url);
    m_switcher->loadInPlace(url, verdict.url);
    // setShown is silent when the address has not changed, so the mark cannot rely on shownChanged
    // alone.
    raiseOverrideMark();
}

QString WebBrowser::overrideMarkText() {
    return QStringLiteral("Override");
}

bool WebBrowser::showOverride(const QString& url, QString* cause) {
    // Checked before anything is touched, so a refusal leaves the screen and a running override as
    // they were.
    const address::Verdict verdict = address::check(url, m_listSource, m_localFiles);
    if (!verdict.allowed) {
        if (cause) *cause = verdict.cause;
        return false;
    }
    // A second override skips this; otherwise the first override's address would be saved as the
    // page to return to.
    if (!m_override) {
        // What is on now comes back at the end.
        Under under;
        if (!m_nothingOn.isEmpty()) {
            under.nothingOn = m_nothingOn;
        } else {
            under.location = m_location;
            under.source = m_locationSource;
            under.showPending = m_showPending;
            under.scrollMs = m_scrollMs;
        }
        m_override = under;
    }
    if (!m_overrideMark) {
        m_overrideMark = new QLabel(overrideMarkText(), this);
        m_overrideMark->setObjectName(QStringLiteral("OverrideMark"));
        m_overrideMark->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_overrideMark->setStyleSheet(
            QStringLiteral("QLabel { background: rgb(176, 0, 32); color: #ffffff; padding: 4px 10px;"
                           " border-radius: 4px; font: bold 14px 'DejaVu Sans'; }"));
        m_overrideMark->adjustSize();
        m_overrideMark->move(12, 12);
    }
    // The pending flag is already saved in the record. Cleared here, it keeps the override's page
    // from being announced as the rotation's.
    m_showPending = false;
    go(url, m_listSource);
    m_overrideMark->show();
    raiseOverrideMark();
    return true;
}

void WebBrowser::endOverride() {
    if (!m_override) return;
    // The record is taken out first, because showNothingOn and setScroll would only write into it
    // while it is set.
    const Under under = *std::exchange(m_override, std::nullopt);
    if (m_overrideMark) m_overrideMark->hide();
    // Also the case when nothing had been sent before the override: the message is empty too, and
    // showNothingOn puts in its default text.
    if (under.location.isEmpty()) {
        showNothingOn(under.nothingOn);
        return;
    }
    m_showPending = under.showPending;
    go(under.location, under.source);
    // After go(), which zeroes the scroll time. The page gets its full time again, not what was
    // left of it.
    if (under.scrollMs > 0) setScroll(under.scrollMs);
}

void WebBrowser::raiseOverrideMark() {
    if (m_override && m_overrideMark) m_overrideMark->raise();
}

void WebBrowser::onCut(PageView* shown) {
    raiseOverrideMark();
    m_cardCause = shown->cardShown ? shown->cardCause : QString();
    // The address and the cause are set before the signals below, so their slots read the state of
    // the page now on screen.
    setShown(shown->location);
    // A prepared page that failed, or whose address was refused, shows its
    // card at its turn.
    if (shown->cardShown && shown->nothingOn.isEmpty())
        emit pageFailed(shown->target.isEmpty() ? QStringLiteral("refused")
                                                : PagePolicy::failureKind(shown->cardCause));
    noteShown();
    if (!m_cardCause.isEmpty()) emit cardShown(m_shown, m_cardCause);
    // Told to scroll while it was waiting for its frame: its time on screen
    // begins now.
    if (m_scrollMs > 0 && !shown->cardShown && !shown->scrolls())
        shown->scrollUntil(QDeadlineTimer(m_scrollMs));
    // A page that crashed while being prepared starts its back-off only now, at its turn on
    // screen.
    if (shown->crashed) reloadAfterCrash();
}

void WebBrowser::onFrontFailed(const QString& cause, bool crashed) {
    m_cardCause = cause;
    setShown(m_switcher->front()->location);
    emit pageFailed(PagePolicy::failureKind(cause));
    noteShown();
    emit cardShown(m_shown, cause);
    if (crashed) reloadAfterCrash();
}

void WebBrowser::onFrontAddressChanged(const QUrl& url) {
    // The page's own address while it is the one sent; else where it went.
    const auto same = QUrl::StripTrailingSlash | QUrl::NormalizePathSegments;
    PageView* front = m_switcher->front();
    // Both sides are normalised, so an engine that merely adds a trailing slash does not replace
    // the address as it was sent.
    setShown(url.adjusted(same) == front->target.adjusted(same) ? front->location : url.toString());
}

void WebBrowser::showCard(const QString& address, const QString& cause) {
    m_cardCause = cause;
    setShown(address);
    m_switcher->showCardInPlace(address, cause);
    raiseOverrideMark();
    emit cardShown(address, cause);
}

void WebBrowser::setShown(const QString& address) {
    if (address == m_shown) return;
    m_shown = address;
    emit shownChanged(address);
}

QString WebBrowser::LocationURL() const {
    return m_location;
}

void WebBrowser::setSilent(bool on) {
    Silent = on;
}

void WebBrowser::setResizable(bool on) {
    // A fixed size sets both the minimum and the maximum, so making the widget resizable again has
    // to lift both.
    Resizable = on;
    if (!on)
        setFixedSize(size());
    else
        setMinimumSize(0, 0), setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void WebBrowser::setSizeTwips(int width, int height) {
    // For example, 4800 twips give (4800 + 7) / 15 = 320 pixels.
    const QSize s(twips::toPx(width), twips::toPx(height));
    if (!Resizable)
        setFixedSize(s);
    else
        resize(s);
}

void WebBrowser::reloadAfterCrash() {
    // The waits run 1, 2, 4, 8, 16 and 32 s; the seventh would be 64 s and is cut to 60. Capping
    // the shift at 6 keeps a long run of crashes from overflowing the int.
    const int delayMs = std::min(60000, 1000 << std::min(m_crashesInRow, 6));
    ++m_crashesInRow;
    ++m_restarts;
    const QString target = m_location;
    // With this as the timer's context, the call is dropped if the browser is destroyed first. The
    // address is captured by value, so it can be compared with m_location when the wait ends.
    QTimer::singleShot(delayMs, this, [this, target] {
        // Only if nothing else was asked for meanwhile: the rotation may have
        // moved on, or the card is there for a refused address.
        if (m_switcher->front() && m_location == target && !m_target.isEmpty() &&
            m_switcher->phase() != PageSwitcher::Phase::CutPending) {
            m_cardCause.clear();
            setShown(target);
            m_switcher->reloadInPlace(target, m_target);
        }
    });
}
