#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineLoadingInfo;
class QWidget;

// What a page shown on the wall screen may do, for one browser page. The
// browser hands every decision of this kind to it, and shows the failure card
// when it reports that the page's slot cannot show the page.
//
// - Navigation: the program's own navigation always wins. While it is under
//   way (until it has loaded or failed) the page cannot navigate its main
//   frame by itself; afterwards it may go to http and https addresses only.
//   No scheme that would start another program (mailto: ...) is followed.
// - Watchdog: while a page is on screen it is pinged every kPingMs; a page
//   that has not answered for kHungMs, or that fires more than kFloodPerSecond
//   of the page signals the program follows in one second, is stopped: its
//   renderer is ended and the card shows in its place.
// - Failures: a failed load, a renderer that ended and a load that has not
//   finished within the load timeout are reported with one plain line.
// - Native windows: no file chooser; every window the page would open
//   outside the browser area (colour dialog, date and list pickers, tooltips)
//   is closed before it shows, by the program's one window guard
//   (browserprofile::guardWindowsOf), which the policy puts its area under.
class PagePolicy : public QObject {
    Q_OBJECT
public:
    static constexpr int kPingMs = 1000;
    static constexpr int kHungMs = 5000;
    // A renderer that has not answered for this long when the program moves
    // on is ended before the next page, so that the next page gets a fresh
    // one instead of waiting in a hung one of the same site.
    static constexpr int kLeaveHungMs = 800;
    static constexpr int kFloodPerSecond = 300;
    static constexpr int kDefaultLoadTimeoutMs = 30000;
    // The line under the browser follows the page's own address at most this
    // often.
    static constexpr int kUrlFollowMs = 250;

    // `area` is the browser's widget: windows whose parent chain reaches it
    // are the page's.
    PagePolicy(QWebEnginePage* page, QWidget* area);

    // How long a load of the program's may take before the page is stopped;
    // from the next navigation on.
    void setLoadTimeout(int ms) { m_loadTimeout.setInterval(ms); }
    int loadTimeout() const { return m_loadTimeout.interval(); }

    // The program sends the page to `url`; until that navigation has loaded
    // or failed the page's own navigations are refused.
    void programNavigation(const QUrl& url);
    // The program is about to send the page elsewhere. True when the
    // renderer was not answering and is being ended: the navigation waits
    // for `rendererGone` (a few milliseconds).
    bool endIfUnresponsive();
    // The program puts the card in the page's slot.
    void cardNavigation();
    // A page held still answers no ping: the watchdog rests meanwhile.
    void setHeld(bool held);

    // The engine's pages: about:blank after a renderer ended, and the like.
    bool onScreen() const { return m_state == State::Shown || m_state == State::Loading; }

    // Handlers.
    bool onNavigationRequest(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    // What the page's file chooser gets: nothing, without a dialog.
    QStringList onChooseFiles() const { return {}; }
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void onUrlChanged(const QUrl& url);
    void onPageSignal() { ++m_signals; }
    void onWatchdogTick();
    void onPingAnswer(quint64 seq);

    // The page's renderer, ended by the watchdog; 0 when none was.
    qint64 lastStoppedRenderer() const { return m_stoppedPid; }

    // What kind of failure a card's cause is, from a small fixed set (the
    // words of failureKinds()), for counting: never the text itself, which
    // may name the page's address. "refused" is the address rule's, whose
    // addresses never reach a page; a cause this policy did not make is
    // "other".
    static const QStringList& failureKinds();
    static QString failureKind(const QString& cause);
    // Renderers of pages that ended before their page was done with them in
    // this program (died by themselves, or ended because their page hung or
    // flooded the program); the engine starts a new one for the next load.
    static quint64 rendererRestarts();

signals:
    // The page's slot cannot show the page, for this cause: show the card.
    void failed(const QString& cause, bool rendererEnded);
    // The renderer that endIfUnresponsive() ended is gone.
    void rendererGone();
    // The page moved by itself to another address.
    void pageUrlChanged(const QUrl& url);

private:
    enum class State { Idle, Loading, Shown, Card };
    void stop(const QString& cause);
    bool endRenderer();

    QWebEnginePage* m_page;
    State m_state = State::Idle;
    QUrl m_target;
    QTimer m_watchdog;
    QTimer m_loadTimeout;
    QTimer m_urlFollow;
    QUrl m_pendingUrl;
    quint64 m_pingSent = 0;
    quint64 m_pingAnswered = 0;
    QElapsedTimer m_unansweredFor;
    int m_signals = 0;  // since the last tick
    QString m_stopCause;
    bool m_leaving = false;
    bool m_held = false;
    qint64 m_stoppedPid = 0;
};
