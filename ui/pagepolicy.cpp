#include "ui/pagepolicy.h"

#include <QCoreApplication>
#include <QFile>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWidget>
#include <csignal>

#include "store/address.h"
#include "ui/browserprofile.h"

namespace {

QByteArray commandLine(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 parentOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return rest.size() > 1 ? rest[1].toLongLong() : 0;
}

// The page's renderer, by the pid the engine gives: only a process of ours
// that is a renderer is ended. Renderers say so on their command line, or,
// forked by the engine's zygote, keep the zygote's.
bool isRenderer(qint64 pid) {
    if (pid <= 0) return false;
    bool ours = false;
    for (qint64 p = parentOf(pid); p > 1 && !ours; p = parentOf(p))
        ours = p == QCoreApplication::applicationPid();
    if (!ours) return false;
    const QByteArray cmd = commandLine(pid);
    return cmd.contains("--type=renderer") ||
           (cmd.contains("--type=zygote") && commandLine(parentOf(pid)).contains("--type=zygote"));
}

bool webScheme(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// The causes this policy gives, each made from the words it begins with, so
// that failureKind() knows every one of them by those words.
struct Cause {
    const char* kind;
    const char* start;
};
constexpr Cause kHttp{"http", "The server answered with the error "};
constexpr Cause kCertificate{"certificate", "The site's certificate was not accepted ("};
constexpr Cause kDns{"dns", "The site's name was not found ("};
constexpr Cause kNetwork{"network", "The page could not be loaded ("};
constexpr Cause kTimeout{"timeout", "The page did not finish loading within "};
constexpr Cause kBusy{"busy", "The page kept the program too busy ("};
constexpr Cause kHung{"hung", "The page stopped responding."};
constexpr Cause kCrashed{"crashed", "The page's renderer ended unexpectedly."};
constexpr Cause kCauses[] = {kHttp, kCertificate, kDns, kNetwork, kTimeout, kBusy, kHung, kCrashed};

QString causeText(const Cause& c, const QString& rest = {}) {
    return QString::fromUtf8(c.start) + rest;
}

quint64 g_rendererRestarts = 0;

// What a failed load says on the card, in one plain line.
QString loadFailure(const QWebEngineLoadingInfo& info) {
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return causeText(kHttp, QStringLiteral("%1.").arg(info.errorCode()));
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain)
        return causeText(kCertificate, QStringLiteral("%1).").arg(info.errorString()));
    if (info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain)
        return causeText(kDns, QStringLiteral("%1).").arg(info.errorString()));
    // The engine leaves the text empty for some of its own errors: the
    // card names the error's number then.
    const QString what =
        info.errorString().isEmpty() ? QStringLiteral("error %1").arg(info.errorCode()) : info.errorString();
    return causeText(kNetwork, QStringLiteral("%1).").arg(what));
}

}  // namespace

const QStringList& PagePolicy::failureKinds() {
    static const QStringList kinds = [] {
        QStringList all{QStringLiteral("refused")};
        for (const Cause& c : kCauses) all << QString::fromLatin1(c.kind);
        all << QStringLiteral("other");
        return all;
    }();
    return kinds;
}

QString PagePolicy::failureKind(const QString& cause) {
    for (const Cause& c : kCauses)
        if (cause.startsWith(QString::fromUtf8(c.start))) return QString::fromLatin1(c.kind);
    return QStringLiteral("other");
}

quint64 PagePolicy::rendererRestarts() {
    return g_rendererRestarts;
}

PagePolicy::PagePolicy(QWebEnginePage* page, QWidget* area) : QObject(page), m_page(page) {
    m_watchdog.setInterval(kPingMs);
    connect(&m_watchdog, &QTimer::timeout, this, &PagePolicy::onWatchdogTick);
    m_loadTimeout.setSingleShot(true);
    m_loadTimeout.setInterval(kDefaultLoadTimeoutMs);
    connect(&m_loadTimeout, &QTimer::timeout, this, [this] {
        if (m_state == State::Loading)
            stop(causeText(kTimeout, QStringLiteral("%1 seconds.").arg(m_loadTimeout.interval() / 1000)));
    });
    m_urlFollow.setSingleShot(true);
    m_urlFollow.setInterval(kUrlFollowMs);
    connect(&m_urlFollow, &QTimer::timeout, this, [this] {
        if (onScreen()) emit pageUrlChanged(m_pendingUrl);
    });

    connect(page, &QWebEnginePage::loadingChanged, this, &PagePolicy::onLoadingChanged);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &PagePolicy::onRenderProcessTerminated);
    connect(page, &QWebEnginePage::urlChanged, this, &PagePolicy::onUrlChanged);
    // The title is not used; it is only counted, as a page can fire it at will.
    connect(page, &QWebEnginePage::titleChanged, this, &PagePolicy::onPageSignal);
    browserprofile::guardWindowsOf(area);
}

void PagePolicy::programNavigation(const QUrl& url) {
    m_state = State::Loading;
    m_target = url;
    m_stopCause.clear();
    m_signals = 0;
    // A page that was hung stays so: the ping still outstanding counts on.
    m_loadTimeout.start();
    if (!m_held) m_watchdog.start();
}

void PagePolicy::cardNavigation() {
    m_state = State::Card;
    m_loadTimeout.stop();
    m_watchdog.stop();
    m_urlFollow.stop();
    m_pingAnswered = m_pingSent;
    m_unansweredFor.invalidate();
}

void PagePolicy::setHeld(bool held) {
    m_held = held;
    if (held) {
        m_watchdog.stop();
        m_pingAnswered = m_pingSent;
        m_unansweredFor.invalidate();
    } else if (onScreen()) {
        m_watchdog.start();
    }
}

bool PagePolicy::onNavigationRequest(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
    const QString scheme = url.scheme().toLower();
    if (!isMainFrame) {
        // Frames show web content; a frame's external scheme would start
        // another program, and the engine itself refuses the rest.
        static const QStringList frames = {"http", "https", "about", "data", "blob", "file"};
        return frames.contains(scheme);
    }
    // The program's own navigations (the list's page, the card) come as typed
    // addresses; a page cannot make one of those.
    if (type == QWebEnginePage::NavigationTypeTyped) return true;
    switch (m_state) {
        case State::Loading:
            // Only the server's redirects of the program's navigation.
            return type == QWebEnginePage::NavigationTypeRedirect && webScheme(url);
        case State::Card:
        case State::Idle:
            return false;
        case State::Shown:
            return webScheme(url) && address::check(url.toString(), address::Source::Page).allowed;
    }
    return false;
}

void PagePolicy::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (m_state != State::Loading) return;
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            m_state = State::Shown;
            m_loadTimeout.stop();
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // The end of a renderer that endIfUnresponsive() is ending fails
            // what was under way in it: that is not the page's failure; the
            // program loads its page again once the renderer is gone.
            if (m_leaving) return;
            // Aborted: a navigation the policy refused, or one that a newer
            // navigation of the program replaced; neither is this page's failure.
            if (info.errorCode() == -3 /* net::ERR_ABORTED */ ||
                info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
                return;
            m_loadTimeout.stop();
            m_watchdog.stop();
            m_state = State::Idle;
            emit failed(loadFailure(info), false);
            return;
    }
}

void PagePolicy::onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int) {
    if (m_leaving) {
        // Whatever was under way in the renderer ended with it; what fails
        // of it from here on is not a page of the program's.
        ++g_rendererRestarts;
        m_leaving = false;
        m_state = State::Idle;
        m_loadTimeout.stop();
        m_pingAnswered = m_pingSent;
        m_unansweredFor.invalidate();
        emit rendererGone();
        return;
    }
    const bool ours = !m_stopCause.isEmpty();
    if (status == QWebEnginePage::NormalTerminationStatus && !ours) return;
    ++g_rendererRestarts;
    const QString cause = ours ? m_stopCause : causeText(kCrashed);
    m_stopCause.clear();
    m_watchdog.stop();
    m_loadTimeout.stop();
    m_state = State::Idle;
    m_pingAnswered = m_pingSent;
    m_unansweredFor.invalidate();
    emit failed(cause, !ours);
}

void PagePolicy::onUrlChanged(const QUrl& url) {
    ++m_signals;
    if (!onScreen()) return;
    m_pendingUrl = url;
    if (!m_urlFollow.isActive()) m_urlFollow.start();
}

void PagePolicy::onWatchdogTick() {
    if (!onScreen() || !m_stopCause.isEmpty()) return;
    const int signalsThisSecond = m_signals;
    m_signals = 0;
    // While the program's navigation is under way the signals may still be
    // the page being left; they end with it.
    if (m_state == State::Shown && signalsThisSecond > kFloodPerSecond) {
        stop(causeText(kBusy, QStringLiteral("%1 changes in a second).").arg(signalsThisSecond)));
        return;
    }
    if (m_pingAnswered < m_pingSent && m_unansweredFor.isValid() && m_unansweredFor.elapsed() >= kHungMs) {
        stop(causeText(kHung));
        return;
    }
    if (m_pingAnswered < m_pingSent) return;
    const quint64 seq = ++m_pingSent;
    m_unansweredFor.start();
    QPointer<PagePolicy> self(this);
    m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                          [self, seq](const QVariant&) {
                              if (self) self->onPingAnswer(seq);
                          });
}

void PagePolicy::onPingAnswer(quint64 seq) {
    if (seq > m_pingAnswered) m_pingAnswered = seq;
    if (m_pingAnswered >= m_pingSent) m_unansweredFor.invalidate();
}

bool PagePolicy::endRenderer() {
    const qint64 pid = m_page->renderProcessPid();
    if (!isRenderer(pid)) return false;
    m_stoppedPid = pid;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    return true;
}

void PagePolicy::stop(const QString& cause) {
    m_watchdog.stop();
    m_loadTimeout.stop();
    m_stopCause = cause;
    // The engine reports the renderer's end, and the card follows then.
    if (endRenderer()) return;
    m_stopCause.clear();
    m_state = State::Idle;
    emit failed(cause, false);
}

bool PagePolicy::endIfUnresponsive() {
    if (m_leaving) return true;  // still going
    if (m_state == State::Card || m_state == State::Idle || !m_stopCause.isEmpty()) return false;
    const bool unanswered =
        m_pingAnswered < m_pingSent && m_unansweredFor.isValid() && m_unansweredFor.elapsed() >= kLeaveHungMs;
    if (!unanswered) return false;
    m_watchdog.stop();
    m_leaving = endRenderer();
    return m_leaving;
}
