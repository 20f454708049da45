#include "ui/webbrowser.h"

#include <QApplication>
#include <QAuthenticator>
#include <QElapsedTimer>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "store/address.h"
#include "store/zoomprefs.h"
#include "ui/browserlog.h"
#include "ui/enginecompat.h"
#include "ui/failurecard.h"
#include "ui/pagepolicy.h"
#include "ui/twips.h"

Q_LOGGING_CATEGORY(lcBrowser, "zentrova.browser", QtWarningMsg)

namespace {

bool& engineOn() {
    static bool on = true;
    return on;
}

const QColor kPageBackground(24, 26, 30);
// See m_cutSettle: three frames at 60 Hz.
constexpr int kCutSettleMs = 50;
// The empty view for the next preparation is made this long after a cut:
// away from the cut's own frames.
constexpr int kSpareDelayMs = 500;
// Asked for on a tick of the countdown, the view is made halfway to the
// next one: making it holds the program's thread for tens of milliseconds,
// which must not fall on a tick.
constexpr int kViewDelayMs = 500;
// A page cut away from is dropped this long after the cut, under the new one.
constexpr int kRetireDelayMs = 200;
// The heap is handed back this long after a page was dropped: once the
// engine has let go of what it held for it.
constexpr int kTrimDelayMs = 300;

// A page that never opens a window or a dialog of its own while silent.
class SilentPage : public QWebEnginePage {
public:
    SilentPage(QWebEngineProfile* profile, WebBrowser* owner)
        : QWebEnginePage(profile, owner), m_owner(owner) {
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
        setBackgroundColor(kPageBackground);
    }

    PagePolicy* policy = nullptr;

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return policy && policy->onNavigationRequest(url, type, isMainFrame);
    }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    void javaScriptAlert(const QUrl& origin, const QString& msg) override {
        if (!m_owner->Silent) QWebEnginePage::javaScriptAlert(origin, msg);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& msg) override {
        return m_owner->Silent ? false : QWebEnginePage::javaScriptConfirm(origin, msg);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& def,
                          QString* result) override {
        return m_owner->Silent ? false : QWebEnginePage::javaScriptPrompt(origin, msg, def, result);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    WebBrowser* m_owner;
};

// Before-unload handlers would hold a navigation behind a question; pages
// shown here get none.
const char* kNoBeforeUnload = R"JS(
(function () {
  try {
    Object.defineProperty(window, 'onbeforeunload', { configurable: false, get: function () { return null; }, set: function () {} });
    var add = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function (type) {
      if (this === window && String(type).toLowerCase() === 'beforeunload') return;
      return add.apply(this, arguments);
    };
  } catch (e) {}
})();
)JS";

// Each title a page sets goes to the program's main thread, where the engine
// handles it: a page setting thousands a second would hold that thread. The
// title is taken at most ten times a second, the last one set always.
// (A page that gets round this is stopped by its PagePolicy.)
const char* kTitlePace = R"JS(
(function () {
  try {
    var d = Object.getOwnPropertyDescriptor(Document.prototype, 'title');
    if (!d || !d.set || !d.get) return;
    var pending = null, timer = 0, last = 0;
    function apply() { timer = 0; last = Date.now(); var t = pending; pending = null; d.set.call(document, t); }
    Object.defineProperty(Document.prototype, 'title', {
      configurable: false, enumerable: d.enumerable,
      get: function () { return pending !== null ? pending : d.get.call(this); },
      set: function (v) {
        if (this !== document) return d.set.call(this, v);
        pending = String(v);
        if (!timer) timer = setTimeout(apply, Math.max(0, 100 - (Date.now() - last)));
      }
    });
  } catch (e) {}
})();
)JS";

bool& keepLoginsFlag() {
    static bool on = false;
    return on;
}

QWebEngineProfile* sharedProfile() {
    static QWebEngineProfile* profile = [] {
        QWebEngineProfile* p = nullptr;
        if (keepLoginsFlag()) {
            // Cookies (session ones too) and local storage in the user's data
            // folder, so that a page logged into once stays logged in. The
            // pages' cache stays in memory: it would only grow on disk.
            p = new QWebEngineProfile(QStringLiteral("zentrova"));
            p->setPersistentStoragePath(WebBrowser::profileFolder());
            p->setCachePath(WebBrowser::profileFolder() + QStringLiteral("/cache"));
            p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
            p->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
        } else {
            // An off-the-record profile: nothing of the pages is kept on
            // disk, and nothing is written beside the program.
            p = new QWebEngineProfile();
            p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
            p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        }
        p->setSpellCheckEnabled(false);
        QObject::connect(p, &QWebEngineProfile::downloadRequested, p,
                         [](QWebEngineDownloadRequest* d) { d->cancel(); });
        // Both run in the page's own world before any script of the page.
        auto addScript = [p](const char* name, const char* source, bool subFrames) {
            QWebEngineScript script;
            script.setName(QString::fromLatin1(name));
            script.setInjectionPoint(QWebEngineScript::DocumentCreation);
            script.setWorldId(QWebEngineScript::MainWorld);
            script.setRunsOnSubFrames(subFrames);
            script.setSourceCode(QString::fromLatin1(source));
            p->scripts()->insert(script);
        };
        addScript("zentrova-no-beforeunload", kNoBeforeUnload, true);
        addScript("zentrova-title-pace", kTitlePace, false);
        auto* s = p->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
        s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        s->setAttribute(QWebEngineSettings::ShowScrollBars, true);
        // A page that cannot be shown gets the program's card, not the
        // engine's white error page.
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        return p;
    }();
    return profile;
}

// How far the document in a page has drawn, asked in the program's own
// script world: 0 nothing of it yet (still the empty document, still being
// parsed, or its fonts still coming), 1 a frame of the parsed document with
// its fonts, 2 a frame after the page with everything in it had loaded. A
// frame is counted two animation frames
// after the state was first seen; an engine that throttles a view it
// considers hidden never gets there.
const char* kFrameProbe = R"JS(
(function () {
  if (document.URL === 'about:blank' || document.readyState === 'loading' || document.fonts.status !== 'loaded')
    return window.__zentrovaDrawn || 0;
  var state = document.readyState === 'complete' ? 2 : 1;
  if (window.__zentrovaSeen !== state) {
    window.__zentrovaSeen = state;
    requestAnimationFrame(function () {
      requestAnimationFrame(function () { window.__zentrovaDrawn = Math.max(window.__zentrovaDrawn || 0, state); });
    });
  }
  return window.__zentrovaDrawn || 0;
})()
)JS";

}  // namespace

// One page of the browser: its view, its page and the page's policy, and
// what it holds (the address it was given, the card's cause).
class WebBrowser::Slot {
public:
    Slot(WebBrowser* owner, int loadTimeoutMs) : m_owner(owner) {
        view = new QWebEngineView(owner);
        page = new SilentPage(sharedProfile(), owner);
        view->setPage(page);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        // The page's surface covers the whole view: the views under the one
        // on screen (the page being prepared, the one just left, the empty
        // one kept ready) are then left out of every repaint instead of
        // being drawn in full under it.
        view->setAttribute(Qt::WA_OpaquePaintEvent);
        // The view follows nothing of the page that the program does not
        // show: a page can fire these thousands of times a second.
        QObject::disconnect(page, &QWebEnginePage::titleChanged, view, nullptr);
        QObject::disconnect(page, &QWebEnginePage::urlChanged, view, nullptr);
        QObject::disconnect(page, &QWebEnginePage::iconChanged, view, nullptr);
        QObject::disconnect(page, &QWebEnginePage::iconUrlChanged, view, nullptr);
        QObject::disconnect(page, &QWebEnginePage::loadProgress, view, nullptr);
        QObject::disconnect(page, &QWebEnginePage::selectionChanged, view, nullptr);
        policy = new PagePolicy(page, owner);
        policy->setLoadTimeout(loadTimeoutMs);
        page->policy = policy;
        QObject::connect(policy, &PagePolicy::failed, owner, [this](const QString& cause, bool byItself) {
            m_owner->slotFailed(this, cause, byItself);
        });
        QObject::connect(policy, &PagePolicy::rendererGone, owner,
                         [this] { m_owner->slotRendererGone(this); });
        QObject::connect(policy, &PagePolicy::pageUrlChanged, owner,
                         [this](const QUrl& url) { m_owner->slotUrlChanged(this, url); });
        // A page that went to another host takes that host's zoom.
        QObject::connect(page, &QWebEnginePage::urlChanged, owner, [this](const QUrl& url) {
            if (!cardShown && url.host() != m_zoomHost) {
                m_zoomHost = url.host();
                page->setZoomFactor(m_owner->zoomFor(url));
            }
        });
        QObject::connect(page, &QWebEnginePage::loadFinished, owner, [this](bool ok) {
            if (ok && !cardShown) m_owner->m_crashesInRow = 0;
        });
        // From each load on: how far has its document drawn?
        QObject::connect(page, &QWebEnginePage::loadStarted, owner, [this] {
            drawn = 0;
            firstFrame.invalidate();
            ++m_probeTries;
            m_probe.start();
        });
        m_probe.setInterval(33);
        QObject::connect(&m_probe, &QTimer::timeout, owner, [this] { probe(); });
    }
    ~Slot() {
        m_probe.stop();
        QObject::disconnect(policy, nullptr, m_owner, nullptr);
        QObject::disconnect(page, nullptr, m_owner, nullptr);
        // The page goes before its view.
        view->setPage(nullptr);
        delete page;
        view->hide();
        view->deleteLater();
    }

    void load(const QUrl& url) {
        cardShown = false;
        crashed = false;
        policy->programNavigation(url);
        // The host's zoom before the page draws anything.
        page->setZoomFactor(m_owner->zoomFor(url));
        page->load(url);
    }
    void showCard(const QString& address, const QString& cause) {
        cardShown = true;
        cardCause = cause;
        policy->cardNavigation();
        page->setHtml(failurecard::html(address, cause));
    }

    QWebEngineView* view;
    SilentPage* page;
    PagePolicy* policy;
    QString location;  // the address it was given
    QUrl target;       // as sent to the engine; empty for a refused address
    QString cardCause;
    bool cardShown = false;
    bool crashed = false;  // its card stands for a renderer that died by itself
    // How far its document has drawn (see kFrameProbe); asked only while
    // it is the page being prepared.
    int drawn = 0;
    QElapsedTimer firstFrame;  // since its first frame was reported
    // How far it must have drawn for a cut: its first frame.
    int enough() const { return 1; }

private:
    void probe() {
        if (m_owner->m_front == this) {
            m_probe.stop();
            return;
        }
        // One question at a time; an answer about a load that another one
        // replaced meanwhile counts for nothing.
        if (m_asking) return;
        m_asking = true;
        const quint64 load = m_probeTries;
        page->runJavaScript(QString::fromLatin1(kFrameProbe), QWebEngineScript::ApplicationWorld,
                            [this, load](const QVariant& v) {
                                m_asking = false;
                                if (load != m_probeTries || v.toInt() <= drawn) return;
                                drawn = v.toInt();
                                if (drawn >= 2) m_probe.stop();
                                if (!firstFrame.isValid()) firstFrame.start();
                                m_owner->slotPainted(this);
                            });
    }

    WebBrowser* m_owner;
    QString m_zoomHost;
    QTimer m_probe;
    quint64 m_probeTries = 0;
    bool m_asking = false;
};

void WebBrowser::setKeepLogins(bool on) {
    keepLoginsFlag() = on;
}

QString WebBrowser::profileFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/zentrova/profile");
}

void WebBrowser::setZoom(double factor) {
    m_zoom = factor;
    for (Slot* slot : {m_front, m_next})
        if (slot && !slot->cardShown)
            // A page still on its way has no address of its own yet.
            slot->page->setZoomFactor(
                zoomFor(slot->page->url().isEmpty() ? slot->target : slot->page->url()));
}

double WebBrowser::zoomFor(const QUrl& url) const {
    return zoomprefs::forHost(url.host(), m_zoom);
}

double WebBrowser::zoomFactor() const {
    return m_front ? m_front->page->zoomFactor() : m_zoom;
}

void WebBrowser::stepZoom(int direction) {
    if (!m_front || m_front->cardShown) return;
    // The steps a browser's zoom keys take.
    static const double steps[] = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                   1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
    const QUrl url = m_front->page->url();
    const double now = m_front->page->zoomFactor();
    double next = m_zoom;
    if (direction > 0) {
        next = steps[std::size(steps) - 1];
        for (double s : steps)
            if (s > now + 0.005) {
                next = s;
                break;
            }
    } else if (direction < 0) {
        next = steps[0];
        for (double s : steps)
            if (s < now - 0.005) next = s;
    }
    zoomprefs::setForHost(url.host(), next, m_zoom);
    for (Slot* slot : {m_front, m_next})
        if (slot && !slot->cardShown && slot->page->url().host() == url.host())
            slot->page->setZoomFactor(next);
    qCDebug(lcBrowser) << "zoom of" << url.host() << "now" << next;
}

void WebBrowser::setEngineEnabled(bool on) {
    engineOn() = on;
}
bool WebBrowser::engineEnabled() {
    return engineOn();
}

WebBrowser::WebBrowser(QWidget* parent)
    : QWidget(parent), m_loadTimeoutMs(PagePolicy::kDefaultLoadTimeoutMs) {
    // Every view is shown; the one on screen lies on top of the one being
    // prepared.
    m_stack = new QStackedLayout(this);
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_stack->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageBackground);
    setPalette(pal);
    m_cutDeadline.setSingleShot(true);
    connect(&m_cutDeadline, &QTimer::timeout, this, [this] {
        if (!m_cutPending || !m_next) return;
        qCWarning(lcBrowser) << "the prepared page" << address::brief(m_next->location)
                             << "drew nothing within the load timeout; cut to it all the same";
        cut();
    });
    m_cutSettle.setSingleShot(true);
    connect(&m_cutSettle, &QTimer::timeout, this, [this] {
        if (m_cutPending && m_next && m_next->drawn >= m_next->enough()) cut();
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
        if (m_keepReady && !m_spare && m_front) m_spare = newSlot();
    });
    m_viewLater.setSingleShot(true);
    m_viewLater.setInterval(kViewDelayMs);
    connect(&m_viewLater, &QTimer::timeout, this, [this] {
        if (m_spare || m_next || !m_front) return;
        qCDebug(lcBrowser) << "an empty view made for the next page";
        m_spare = newSlot();
    });
    if (!engineOn()) return;
    m_front = newSlot();
    m_stack->setCurrentWidget(m_front->view);
    setFocusProxy(m_front->view);
}

WebBrowser::~WebBrowser() {
    qDeleteAll(m_retiring);
    delete m_spare;
    delete m_next;
    delete m_front;
}

WebBrowser::Slot* WebBrowser::newSlot() {
    auto* slot = new Slot(this, m_loadTimeoutMs);
    m_stack->addWidget(slot->view);
    // A new view lies under the one on screen.
    if (m_front) m_front->view->raise();
    return slot;
}

void WebBrowser::setKeepReady(bool on) {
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

void WebBrowser::prepareView() {
    if (m_spare || m_next || !m_front || m_viewLater.isActive()) return;
    m_viewLater.start();
}

WebBrowser::Slot* WebBrowser::takeSlot() {
    // The next one is made a while after this one is taken (with short
    // pages the next preparation comes at the very next cut).
    if (m_keepReady && !m_spareLater.isActive()) m_spareLater.start();
    if (Slot* spare = std::exchange(m_spare, nullptr)) return spare;
    return newSlot();
}

void WebBrowser::retire(Slot* slot) {
    if (!slot) return;
    m_stack->removeWidget(slot->view);
    delete slot;
}

QWebEngineView* WebBrowser::view() const {
    return m_front ? m_front->view : nullptr;
}

PagePolicy* WebBrowser::policy() const {
    return m_front ? m_front->policy : nullptr;
}

void WebBrowser::setLoadTimeout(int seconds) {
    m_loadTimeoutMs = std::max(1, seconds) * 1000;
    for (Slot* slot : {m_front, m_next, m_spare})
        if (slot) slot->policy->setLoadTimeout(m_loadTimeoutMs);
}

QString WebBrowser::preloadedAddress() const {
    return m_preloaded;
}

bool WebBrowser::preloadReady() const {
    return m_next && m_next->drawn >= 2;
}

void WebBrowser::Preload(const QString& url) {
    if (!m_preloaded.isEmpty() && m_preloaded == url) return;
    // The page switched to is still drawing its first frame in the second
    // view: no third page; the rotation asks again on its next tick.
    if (m_cutPending) return;
    dropPreload();
    m_preloaded = url;
    qCDebug(lcBrowser) << "preload" << address::brief(url);
    if (!m_front) return;
    m_next = takeSlot();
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

void WebBrowser::dropPreload() {
    if (m_preloaded.isEmpty() && !m_next) return;
    qCDebug(lcBrowser) << "preload dropped" << address::brief(m_next ? m_next->location : m_preloaded);
    m_preloaded.clear();
    m_cutPending = false;
    m_cutDeadline.stop();
    m_cutSettle.stop();
    Slot* next = std::exchange(m_next, nullptr);
    retire(next);
}

void WebBrowser::setListSource(address::Source from, const QString& localFiles) {
    m_listSource = from;
    m_localFiles = localFiles;
}

void WebBrowser::Navigate(const QString& url) {
    go(url, m_listSource);
}

void WebBrowser::NavigateOwn(const QString& url) {
    go(url, address::Source::List);
}

void WebBrowser::Reload() {
    go(m_location, m_locationSource);
}

void WebBrowser::go(const QString& url, address::Source from) {
    if (m_navigations.size() >= kHistory) m_navigations.remove(0, kHistory / 2);
    m_navigations << url;
    m_location = url;
    m_locationSource = from;
    // A prepared page was checked by the list's rule.
    if (m_next && m_preloaded == url && from == m_listSource) {
        // Prepared: cut to it as soon as it has drawn.
        m_preloaded.clear();
        m_target = m_next->target;
        if (m_next->drawn >= m_next->enough() && m_next->firstFrame.elapsed() >= kCutSettleMs) {
            cut();
            return;
        }
        qCDebug(lcBrowser) << "switch waits for the first frame of" << address::brief(url);
        m_cutPending = true;
        m_cutDeadline.start(m_loadTimeoutMs);
        if (m_next->drawn >= m_next->enough())
            m_cutSettle.start(int(std::max<qint64>(0, kCutSettleMs - m_next->firstFrame.elapsed())));
        return;
    }
    dropPreload();
    qCDebug(lcBrowser) << "navigate" << address::brief(url);
    const address::Verdict verdict = address::check(url, from, m_localFiles);
    if (!verdict.allowed) {
        // Never handed to the engine.
        m_target.clear();
        showCard(url, verdict.cause);
        return;
    }
    m_target = verdict.url;
    m_cardCause.clear();
    setShown(url);
    if (m_front) {
        m_front->location = url;
        m_front->target = verdict.url;
    }
    if (m_front && m_front->policy->endIfUnresponsive()) {
        // A hung renderer would take the next page of its site too.
        m_deferred = verdict.url;
        QTimer::singleShot(500, this, [this, target = verdict.url] {
            if (m_deferred == target) {
                m_deferred.clear();
                load(target);
            }
        });
    } else {
        m_deferred.clear();
        load(verdict.url);
    }
}

void WebBrowser::cut() {
    m_cutPending = false;
    m_cutDeadline.stop();
    m_cutSettle.stop();
    Slot* old = m_front;
    m_front = std::exchange(m_next, nullptr);
    m_stack->setCurrentWidget(m_front->view);
    m_front->view->raise();
    // The new view takes the old one's place in the tab order and the focus.
    const bool hadFocus = old->view->hasFocus() || old->view->isAncestorOf(QApplication::focusWidget());
    QWidget* before = old->view->previousInFocusChain();
    while (before && before != old->view && old->view->isAncestorOf(before))
        before = before->previousInFocusChain();
    QWidget* after = old->view->nextInFocusChain();
    while (after && after != old->view && old->view->isAncestorOf(after)) after = after->nextInFocusChain();
    setFocusProxy(m_front->view);
    if (before && before != old->view) QWidget::setTabOrder(before, m_front->view);
    if (after && after != old->view) QWidget::setTabOrder(m_front->view, after);
    if (hadFocus) m_front->view->setFocus();
    m_deferred.clear();
    old->view->lower();
    // The cut's frame is drawn now, before the program goes on to prepare
    // the page after this one, whose first steps would otherwise compete
    // with it for this thread.
    repaint();
    m_retiring << old;
    QTimer::singleShot(kRetireDelayMs, this, [this, old] {
        if (!m_retiring.removeOne(old)) return;
        retire(old);
        // What the page held on this side lies freed all over the heap; the
        // C library keeps it unless asked, and with a new view at every
        // switch that is a few megabytes for as long as it keeps it.
        m_trimLater.start();
    });
    if (m_keepReady && !m_spare && !m_spareLater.isActive()) m_spareLater.start();
    m_cardCause = m_front->cardShown ? m_front->cardCause : QString();
    setShown(m_front->location);
    qCDebug(lcBrowser) << "cut to" << address::brief(m_front->location);
    if (m_front->crashed) reloadAfterCrash();
}

void WebBrowser::slotPainted(Slot* slot) {
    // The switch came before the page had drawn: cut at its first frame,
    // once that frame has had the time to reach the view. The page's script
    // sees the frame made; the view shows it a few frames later, and later
    // still for a view made just now (the card of a prepared page that
    // failed at its turn), which would otherwise show its bare background.
    if (slot == m_next && m_cutPending && slot->drawn >= slot->enough() && !m_cutSettle.isActive())
        m_cutSettle.start(kCutSettleMs);
}

void WebBrowser::slotFailed(Slot* slot, const QString& cause, bool crashed) {
    if (crashed)
        qCWarning(lcBrowser) << "the renderer of" << address::brief(slot->location) << "ended unexpectedly";
    else
        qCWarning(lcBrowser) << "page failed:" << address::brief(slot->location) << "-" << cause;
    if (slot == m_next) {
        // A prepared page shows its card at its turn, from a fresh view: a
        // covered view whose renderer was ended may go on showing the dead
        // one's last frame. Replaced once the signal has returned.
        QTimer::singleShot(0, this, [this, slot, cause, crashed] {
            if (slot != m_next) return;
            const QString location = slot->location;
            const QUrl target = slot->target;
            retire(slot);
            m_next = newSlot();
            m_next->location = location;
            m_next->target = target;
            m_next->showCard(location, cause);
            m_next->crashed = crashed;
        });
        return;
    }
    slot->showCard(slot->location, cause);
    slot->crashed = crashed;
    if (slot != m_front) return;
    m_cardCause = cause;
    m_deferred.clear();
    setShown(slot->location);
    if (crashed) reloadAfterCrash();
}

void WebBrowser::slotRendererGone(Slot* slot) {
    if (slot != m_front || m_deferred.isEmpty()) return;
    const QUrl url = m_deferred;
    m_deferred.clear();
    load(url);
}

void WebBrowser::slotUrlChanged(Slot* slot, const QUrl& url) {
    if (slot != m_front) return;
    // The page's own address while it is the one sent; else where it went.
    const auto same = QUrl::StripTrailingSlash | QUrl::NormalizePathSegments;
    setShown(url.adjusted(same) == slot->target.adjusted(same) ? slot->location : url.toString());
}

void WebBrowser::load(const QUrl& url) {
    if (!m_front) return;
    m_front->load(url);
}

void WebBrowser::showCard(const QString& address, const QString& cause) {
    m_cardCause = cause;
    m_deferred.clear();
    setShown(address);
    if (!m_front) return;
    m_front->location = address;
    m_front->target.clear();
    m_front->showCard(address, cause);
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
    Resizable = on;
    if (!on)
        setFixedSize(size());
    else
        setMinimumSize(0, 0), setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void WebBrowser::setSizeTwips(int width, int height) {
    const QSize s(twips::toPx(width), twips::toPx(height));
    if (!Resizable)
        setFixedSize(s);
    else
        resize(s);
}

void WebBrowser::reloadAfterCrash() {
    const int delayMs = std::min(60000, 1000 << std::min(m_crashesInRow, 6));
    ++m_crashesInRow;
    const QString target = m_location;
    QTimer::singleShot(delayMs, this, [this, target] {
        // Only if nothing else was asked for meanwhile: the rotation may have
        // moved on, or the card is there for a refused address.
        if (m_front && m_location == target && !m_target.isEmpty() && !m_cutPending) {
            m_cardCause.clear();
            setShown(target);
            m_front->location = target;
            m_front->target = m_target;
            load(m_target);
        }
    });
}
