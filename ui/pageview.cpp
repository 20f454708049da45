#include "ui/pageview.h"

#include <QAuthenticator>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <algorithm>
#include <utility>

#include "ui/browserprofile.h"
#include "ui/enginecompat.h"
#include "ui/failurecard.h"
#include "ui/pagepolicy.h"

void PageView::load(const QUrl& url) {
    release();
    cardShown = false;
    crashed = false;
    nothingOn.clear();
    startLoad(url);
}

void PageView::showCard(const QString& address, const QString& cause) {
    cardShown = true;
    cardCause = cause;
    nothingOn.clear();
    startCard(address, cause);
}

void PageView::showNothingOn(const QString& message) {
    cardShown = true;
    cardCause.clear();
    nothingOn = message;
    startNothingOn(message);
}

void PageView::scrollUntil(const QDeadlineTimer& end) {
    m_scrolls = true;
    m_scrollEnd = end;
    if (hasLoaded() && !end.hasExpired()) startScroll(end.remainingTime());
}

void PageView::stopScroll() {
    if (!std::exchange(m_scrolls, false)) return;
    endScroll();
}

void PageView::pageLoaded() {
    if (m_scrolls && !cardShown && !m_scrollEnd.hasExpired()) startScroll(m_scrollEnd.remainingTime());
}

void PageView::drawingRestarts() {
    m_drawn = 0;
    m_firstFrame.invalidate();
    m_live.invalidate();
    // A new document's first frame is drawn running: a release before it
    // waits for nothing more.
    m_released = false;
}

void PageView::hold() {
    if (m_held || !startHold()) return;
    m_held = true;
    m_released = false;
}

void PageView::release() {
    if (!m_held) return;
    m_held = false;
    m_released = true;
    m_live.invalidate();
    startRelease();
}

void PageView::reportLive() {
    if (m_held || !m_released) return;
    m_released = false;
    m_live.start();
    emit wentLive();
}

qint64 PageView::sinceLive() const {
    if (m_held || m_released) return -1;
    if (m_live.isValid()) return std::min(m_live.elapsed(), std::max<qint64>(sinceFirstFrame(), 0));
    return sinceFirstFrame();
}

void PageView::reportDrawn(int level) {
    if (level <= m_drawn) return;
    m_drawn = level;
    if (!m_firstFrame.isValid()) m_firstFrame.start();
    emit drawn();
}

// A page that never opens a window or a dialog of its own while silent, and
// refuses what a person at the screen would be asked about.
class WebPageView::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QObject* parent, std::function<bool()> silent)
        : QWebEnginePage(profile, parent), m_silent(std::move(silent)) {
        enginecompat::refusePermissions(this);
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest r) { r.reject(); });
        connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& e) {
            const_cast<QWebEngineCertificateError&>(e).rejectCertificate();
        });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest r) { r.reject(); });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [](QWebEngineFileSystemAccessRequest r) { r.reject(); });
        connect(this, &QWebEnginePage::authenticationRequired, this, [](const QUrl&, QAuthenticator* a) {
            *a = QAuthenticator();  // no prompt: the request fails
        });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [](const QUrl&, QAuthenticator* a, const QString&) { *a = QAuthenticator(); });
        setBackgroundColor(browserprofile::pageBackground());
    }

    PagePolicy* policy = nullptr;

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return policy && policy->onNavigationRequest(url, type, isMainFrame);
    }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
        return policy ? policy->onChooseFiles() : QStringList();
    }
    void javaScriptAlert(const QUrl& origin, const QString& msg) override {
        if (!m_silent()) QWebEnginePage::javaScriptAlert(origin, msg);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& msg) override {
        return m_silent() ? false : QWebEnginePage::javaScriptConfirm(origin, msg);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& def,
                          QString* result) override {
        return m_silent() ? false : QWebEnginePage::javaScriptPrompt(origin, msg, def, result);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    std::function<bool()> m_silent;
};

WebPageView::WebPageView(QWidget* area, Hooks hooks) : PageView(nullptr), m_hooks(std::move(hooks)) {
    m_view = new QWebEngineView(area);
    m_page = new Page(browserprofile::shared(), area, m_hooks.silent);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    // The page's surface covers the whole view: the views under the one on
    // screen (the page being prepared, the one just left, the empty one kept
    // ready) are then left out of every repaint instead of being drawn in
    // full under it.
    m_view->setAttribute(Qt::WA_OpaquePaintEvent);
    // The view follows nothing of the page that the program does not show:
    // a page can fire these thousands of times a second.
    QObject::disconnect(m_page, &QWebEnginePage::titleChanged, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::urlChanged, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::iconChanged, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::iconUrlChanged, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::loadProgress, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::selectionChanged, m_view, nullptr);
    m_policy = new PagePolicy(m_page, area);
    m_page->policy = m_policy;
    connect(m_policy, &PagePolicy::failed, this, &PageView::failed);
    connect(m_policy, &PagePolicy::rendererGone, this, &PageView::rendererGone);
    connect(m_policy, &PagePolicy::pageUrlChanged, this, &PageView::addressChanged);
    // A page that went to another host takes that host's zoom.
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!cardShown && url.host() != m_zoomHost) {
            m_zoomHost = url.host();
            m_page->setZoomFactor(m_hooks.zoomFor(url));
        }
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_loaded = ok;
        if (!ok || cardShown) return;
        emit loaded();
        pageLoaded();
    });
    m_liveProbe = new QTimer(this);
    m_liveProbe->setInterval(16);
    connect(m_liveProbe, &QTimer::timeout, this, &WebPageView::probeLive);
    // From each load on: how far has its document drawn?
    m_probe = new QTimer(this);
    m_probe->setInterval(33);
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_loaded = false;
        // The mark the live probe waits for goes with the document.
        m_liveProbe->stop();
        drawingRestarts();
        ++m_probeTries;
        m_probe->start();
    });
    connect(m_probe, &QTimer::timeout, this, &WebPageView::probe);
    // The window shown again (from the tray, say) shows every view, and the
    // view makes its page visible: one that is held is held again.
    connect(m_page, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
        if (visible && held())
            QTimer::singleShot(0, this, [this] {
                if (held()) freeze();
            });
    });
}

WebPageView::~WebPageView() {
    m_probe->stop();
    m_liveProbe->stop();
    // Nothing the page says while it goes reaches the switcher.
    QObject::disconnect(m_policy, nullptr, this, nullptr);
    QObject::disconnect(m_page, nullptr, this, nullptr);
    // The page goes before its view.
    m_view->setPage(nullptr);
    delete m_page;
    m_view->hide();
    m_view->deleteLater();
}

QWidget* WebPageView::widget() const {
    return m_view;
}

bool WebPageView::endIfUnresponsive() {
    return m_policy->endIfUnresponsive();
}

void WebPageView::setLoadTimeout(int ms) {
    m_policy->setLoadTimeout(ms);
}

void WebPageView::setOnScreen(bool on) {
    m_onScreen = on;
}

double WebPageView::zoomFactor() const {
    return m_page->zoomFactor();
}

void WebPageView::setZoomFactor(double factor) {
    m_page->setZoomFactor(factor);
}

QUrl WebPageView::pageUrl() const {
    return m_page->url();
}

void WebPageView::startLoad(const QUrl& url) {
    // Loaded only once this load has (the signals of the load it replaces
    // may still come).
    m_loaded = false;
    m_loadSent.start();
    m_policy->programNavigation(url);
    // The host's zoom before the page draws anything.
    m_page->setZoomFactor(m_hooks.zoomFor(url));
    m_page->load(url);
}

void WebPageView::startCard(const QString& address, const QString& cause) {
    m_loaded = false;
    m_loadSent.start();
    m_policy->cardNavigation();
    m_page->setHtml(failurecard::html(address, cause));
}

void WebPageView::startNothingOn(const QString& message) {
    m_loaded = false;
    m_loadSent.start();
    m_policy->cardNavigation();
    m_page->setHtml(failurecard::nothingOnHtml(message));
}

void WebPageView::startScroll(qint64 ms) {
    static const QString scroll = browserprofile::script("scroll");
    m_page->runJavaScript(scroll + QStringLiteral("(%1);").arg(ms), QWebEngineScript::ApplicationWorld);
}

void WebPageView::endScroll() {
    m_page->runJavaScript(QStringLiteral("if (window.__zentrovaScroll) window.__zentrovaScroll.stop();"),
                          QWebEngineScript::ApplicationWorld);
}

bool WebPageView::startHold() {
    freeze();
    return true;
}

void WebPageView::freeze() {
    // Out of sight for the engine, it draws no more frames; frozen, its
    // scripts and timers wait (what its feed sends meanwhile is handed over
    // when it runs again). Only a page the engine sees as hidden can be.
    m_policy->setHeld(true);
    m_page->setVisible(false);
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
}

void WebPageView::startRelease() {
    if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_page->setVisible(true);
    m_policy->setHeld(false);
    ++m_releases;
    // Live once two animation frames have come: the second one is drawn
    // with the page running again.
    m_page->runJavaScript(
        QStringLiteral("window.__zentrovaLive = 0;"
                       "requestAnimationFrame(function () {"
                       "  requestAnimationFrame(function () { window.__zentrovaLive = 1; });"
                       "});"),
        QWebEngineScript::ApplicationWorld);
    m_liveProbe->start();
}

void WebPageView::probeLive() {
    if (held()) {
        m_liveProbe->stop();
        return;
    }
    const quint64 release = m_releases;
    m_page->runJavaScript(QStringLiteral("window.__zentrovaLive || 0"), QWebEngineScript::ApplicationWorld,
                          [this, release](const QVariant& v) {
                              if (release != m_releases || held() || v.toInt() != 1) return;
                              m_liveProbe->stop();
                              reportLive();
                          });
}

void WebPageView::probe() {
    // Asked only while it is not on screen.
    if (m_onScreen) {
        m_probe->stop();
        return;
    }
    // One question at a time; an answer about a load that another one
    // replaced meanwhile counts for nothing.
    if (m_asking) return;
    m_asking = true;
    const quint64 load = m_probeTries;
    static const QString frameProbe = browserprofile::script("frame-probe");
    m_page->runJavaScript(frameProbe, QWebEngineScript::ApplicationWorld, [this, load](const QVariant& v) {
        m_asking = false;
        const QVariantList answer = v.toList();
        int level = answer.value(0).toInt();
        // Loaded in place, the document this load replaces answers until the
        // new one is there: it is older than this load.
        if (answer.value(1).toDouble() > double(m_loadSent.elapsed()) + kAgeSlackMs) level = 0;
        if (load != m_probeTries || level <= drawnLevel()) return;
        if (level >= 2) m_probe->stop();
        reportDrawn(level);
    });
}
