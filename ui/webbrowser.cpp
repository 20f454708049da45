#include "ui/webbrowser.h"

#include <QAuthenticator>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "store/address.h"
#include "ui/failurecard.h"
#include "ui/pagepolicy.h"
#include "ui/twips.h"

namespace {

bool& engineOn() {
    static bool on = true;
    return on;
}

const QColor kPageBackground(24, 26, 30);

// A page that never opens a window or a dialog of its own while silent.
class SilentPage : public QWebEnginePage {
public:
    SilentPage(QWebEngineProfile* profile, WebBrowser* owner)
        : QWebEnginePage(profile, owner), m_owner(owner) {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, QWebEnginePage::Feature f) {
                    setFeaturePermission(origin, f, QWebEnginePage::PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest r) { r.reject(); });
        connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& e) {
            const_cast<QWebEngineCertificateError&>(e).rejectCertificate();
        });
        connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest r) { r.reject(); });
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

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return m_owner->policy() && m_owner->policy()->onNavigationRequest(url, type, isMainFrame);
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

QWebEngineProfile* sharedProfile() {
    // An off-the-record profile: nothing of the pages is kept on disk, and
    // nothing is written beside the program.
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile();
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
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

}  // namespace

void WebBrowser::setEngineEnabled(bool on) {
    engineOn() = on;
}
bool WebBrowser::engineEnabled() {
    return engineOn();
}

WebBrowser::WebBrowser(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageBackground);
    setPalette(pal);
    if (!engineOn()) return;
    m_view = new QWebEngineView(this);
    m_page = new SilentPage(sharedProfile(), this);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    // The view follows nothing of the page that the program does not show:
    // a page can fire these thousands of times a second.
    QObject::disconnect(m_page, &QWebEnginePage::titleChanged, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::urlChanged, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::iconChanged, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::iconUrlChanged, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::loadProgress, m_view, nullptr);
    QObject::disconnect(m_page, &QWebEnginePage::selectionChanged, m_view, nullptr);
    layout->addWidget(m_view);
    m_policy = new PagePolicy(m_page, this);
    connect(m_policy, &PagePolicy::failed, this, [this](const QString& cause, bool crashed) {
        showCard(m_location, cause);
        if (crashed) reloadAfterCrash();
    });
    connect(m_policy, &PagePolicy::rendererGone, this, [this] {
        if (m_deferred.isEmpty()) return;
        const QUrl url = m_deferred;
        m_deferred.clear();
        load(url);
    });
    connect(m_policy, &PagePolicy::pageUrlChanged, this, [this](const QUrl& url) {
        // The page's own address while it is the one sent; else where it went.
        const auto same = QUrl::StripTrailingSlash | QUrl::NormalizePathSegments;
        setShown(url.adjusted(same) == m_target.adjusted(same) ? m_location : url.toString());
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) m_crashesInRow = 0;
    });
}

WebBrowser::~WebBrowser() {
    // The page goes before the view and the profile.
    if (m_view) m_view->setPage(nullptr);
    delete m_page;
}

void WebBrowser::Navigate(const QString& url) {
    if (m_navigations.size() >= kHistory) m_navigations.remove(0, kHistory / 2);
    m_navigations << url;
    m_location = url;
    const address::Verdict verdict = address::check(url, address::Source::List);
    if (!verdict.allowed) {
        // Never handed to the engine.
        m_target.clear();
        showCard(url, verdict.cause);
    } else {
        m_target = verdict.url;
        m_cardCause.clear();
        setShown(url);
        if (m_policy && m_policy->endIfUnresponsive()) {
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
}

void WebBrowser::load(const QUrl& url) {
    if (!m_page) return;
    m_policy->programNavigation(url);
    m_page->load(url);
}

void WebBrowser::showCard(const QString& address, const QString& cause) {
    m_cardCause = cause;
    m_deferred.clear();
    setShown(address);
    if (!m_page) return;
    m_policy->cardNavigation();
    m_page->setHtml(failurecard::html(address, cause));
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
        if (m_page && m_location == target && !m_target.isEmpty()) {
            m_cardCause.clear();
            setShown(target);
            load(m_target);
        }
    });
}
