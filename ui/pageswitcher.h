#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>

#include "store/address.h"

class PageView;
class QStackedLayout;
class QWidget;

// When the next page is made, loaded and cut to. It owns the views of the
// browser's area: the page on screen, the one being prepared under it, an
// empty view kept ready for the next preparation, and the pages cut away
// from until they are dropped.
//
// The rotation says, at each tick, which page comes next and how many
// seconds are left of the one on screen (prepare); from that and the lead
// (how many seconds before the end the next page is prepared) the switcher
// decides:
//   - a second before the lead, an empty view is made half a second later,
//     between two ticks, so that the preparation itself only loads;
//   - within the lead, the next page is loaded into that view, under the one
//     on screen (a hidden view would not be painted by the engine);
//   - with pages no longer than the lead and a second, every preparation
//     comes at a cut or a second after it: an empty view is kept ready
//     instead, made half a second after the last one was taken.
// A prepared page that has drawn all of itself is held still (no frames, no
// scripts: PageView::hold) until kReleaseAheadMs before its cut, when it runs
// again, so that the cut shows it live, not as it was when it was made.
// A switch to the prepared page (switchToPrepared) cuts to it at once when it
// has a frame of its own running and that frame has had the time to reach
// the view, else at that moment (a held page is released first), at the
// latest after the load timeout. The page
// cut away from is dropped a moment later, and the heap handed back after
// that. Any other switch loads in place, in the view on screen.
//
// With the page on screen standing still (setStill), there is no second
// view: at the preparation the picture of the page on screen is put over
// it, and the next page loads in its place, under the picture; the cut takes
// the picture away. The preparation begins as long before the cut as the
// page took to draw all of itself at its last turn, with a margin (the
// lead at most; the whole lead at its first turn), so that the screen
// stands still for little longer than the load the bare view would show.
// A page under the picture is not held: it runs from its load on. Every
// setFreshEvery pages it loads in a fresh view under the picture instead,
// with a renderer of its own, and the view the picture was taken of is
// dropped a moment later.
//
// Views come from the factory; without one (a browser without the engine)
// the switcher only records what it was to prepare.
class PageSwitcher : public QObject {
    Q_OBJECT
public:
    enum class Phase {
        Showing,     // the page on screen; nothing prepared
        Preparing,   // the next page being prepared (preparedAddress())
        CutPending,  // switched to the prepared page, waiting for its frame
    };
    Q_ENUM(Phase)

    using ViewFactory = std::function<PageView*()>;
    PageSwitcher(QWidget* area, ViewFactory factory);
    ~PageSwitcher() override;

    // Seconds before a page's time is up when the next one is prepared; 0
    // loads every page in place.
    void setLead(int seconds);
    int lead() const { return m_lead; }
    // While the next page is prepared, the page on screen runs on (false,
    // the default: a second view) or stands as its last picture while the
    // next page loads in its place (true: one view). A preparation under
    // way is dropped.
    void setStill(bool on);
    bool still() const { return m_still; }
    // Whether the picture of the page on screen stands over it now.
    bool stillShown() const { return m_stillUp; }
    // Standing still, every `pages`-th page loads in a fresh view under the
    // picture (its own renderer), the others in place; 0: all in place.
    void setFreshEvery(int pages) { m_freshEvery = std::max(0, pages); }
    // How long the page at `url` took from the start of its preparation to
    // a frame of all of itself (of its parsed document, when it never
    // finished), at its last turn; -1: not known.
    qint64 drawTime(const QString& url) const { return m_drawMs.value(url, -1); }
    // The countdown's seconds of a page (it stays a second longer, showing
    // 00:00:00), and how many pages the rotation goes through.
    void setPageTime(int seconds, int pages);

    // The page that comes next (empty: none does) and the countdown's
    // seconds left of the one on screen; `lead` is the next page's own
    // (-1: setLead's).
    void prepare(const QString& url, int secondsLeft, int lead = -1);
    // Prepares `url` now; another preparation, or a switch elsewhere, drops
    // it. Nothing happens when it is prepared already, nor while a cut is
    // pending (the page switched to holds the second view).
    void preload(const QString& url);
    // Drops the page being prepared, if any.
    void dropPreparation();
    // The rule the pages it prepares are checked by: those of the list
    // (WebBrowser::setListSource).
    void setListRule(address::Source from, const QString& localFiles);

    // The view prepared for `url`, if it is the one being prepared.
    PageView* preparedFor(const QString& url) const;
    // Switches to the page being prepared (preparedFor gave its view).
    void switchToPrepared();
    // The page on screen goes to `target` (sent as `location`); a renderer
    // that hangs is ended first, and the load waits for its end.
    void loadInPlace(const QString& location, const QUrl& target);
    // The card in the view on screen.
    void showCardInPlace(const QString& location, const QString& cause);
    // The nothing-on card with `message` in the view on screen, for
    // `location` (WebBrowser::nothingOnAddress()); a renderer that dies
    // under it shows it again.
    void showNothingOnInPlace(const QString& location, const QString& message);
    // The page on screen loaded again (after a crash), as sent before.
    void reloadInPlace(const QString& location, const QUrl& target);

    Phase phase() const { return m_phase; }
    QString preparedAddress() const { return m_preloaded; }
    // Whether the page being prepared has loaded and drawn all of itself.
    bool preparedReady() const;
    bool keepsReady() const { return m_keepReady; }
    // Whether the page on screen waits for its hung renderer's end.
    bool waitsForRendererEnd() const { return !m_afterRendererEnd.isEmpty(); }

    void setLoadTimeout(int ms);
    int loadTimeout() const { return m_loadTimeoutMs; }

    PageView* front() const { return m_front; }
    PageView* next() const { return m_next; }
    PageView* spare() const { return m_spare; }
    int dropping() const { return int(m_retiring.size()); }

    // See m_cutSettle: three frames at 60 Hz.
    static constexpr int kCutSettleMs = 50;
    // A held page runs again this long before its cut: enough to take up
    // what its feed sent meanwhile and draw it, a few frames.
    static constexpr int kReleaseAheadMs = 400;
    // Not held at all when its cut is nearer than this beyond the release.
    static constexpr int kHoldAtLeastMs = 600;
    // The empty view for the next preparation is made this long after a
    // cut: away from the cut's own frames.
    static constexpr int kSpareDelayMs = 500;
    // Asked for on a tick of the countdown, the view is made halfway to the
    // next one: making it holds the program's thread for tens of
    // milliseconds, which must not fall on a tick.
    static constexpr int kViewDelayMs = 500;
    // A page cut away from is dropped this long after the cut, under the
    // new one.
    static constexpr int kRetireDelayMs = 200;
    // The heap is handed back this long after a page was dropped: once the
    // engine has let go of what it held for it.
    static constexpr int kTrimDelayMs = 300;
    // While a hung renderer is being ended, whether it is gone is looked at
    // this often (its end is normally reported within a few milliseconds),
    // and the page loaded at the latest after kRendererEndChecks looks.
    static constexpr int kRendererEndCheckMs = 500;
    static constexpr int kRendererEndChecks = 10;
    // With the page standing still, its preparation begins this much
    // earlier than a quarter more than the page's last draw time.
    static constexpr int kStillMarginMs = 300;
    // At most this many draw times are kept; a list that changes over days
    // starts them afresh.
    static constexpr int kDrawTimesKept = 1000;

signals:
    // The cut is done: `shown` is on screen.
    void cutDone(PageView* shown);
    // The page on screen failed; its card is shown.
    void frontFailed(const QString& cause, bool crashed);
    // The page on screen moved by itself to `url`.
    void frontAddressChanged(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page being prepared: in the second view, or, standing still, in
    // the view on screen.
    PageView* prepared() const { return m_stillUp ? m_front : m_next; }
    void updateKeepReady();
    void prepareStill(const QString& url, int secondsLeft, int lead);
    void startStill(const QString& url);
    // The picture taken away; `restore`: the page it stood for comes back.
    void endStill(bool restore);
    // dropPreparation; `restore` as endStill's.
    void drop(bool restore);
    PageView* newView();
    PageView* takeView();
    void retire(PageView* view);
    void setKeepReady(bool on);
    void prepareView();
    void cut();
    // The view `now` goes on top in `was`'s place, with its focus.
    void handOver(QWidget* was, QWidget* now);
    // Dropped a moment later, and the heap handed back after that.
    void retireLater(PageView* old);
    void onDrawn(PageView* view);
    void holdIfReady();
    void timeRelease();
    // No cut time known: a held page stays held until its switch.
    void forgetCutTime();
    void onFailed(PageView* view, const QString& cause, bool crashed);
    void onRendererGone(PageView* view);
    void loadAfterRendererEnd(int checksLeft);

    QWidget* m_area;
    ViewFactory m_factory;
    QStackedLayout* m_stack;
    Phase m_phase = Phase::Showing;
    PageView* m_front = nullptr;  // on screen
    PageView* m_next = nullptr;   // being prepared, under it
    // An empty view made ahead, away from the switch and the preparation,
    // so that preparing the next page only has to load it.
    PageView* m_spare = nullptr;
    // Pages cut away from, dropped once the new one is on screen: dropping
    // a page takes the program's thread long enough to hold up that frame.
    QList<PageView*> m_retiring;
    QString m_preloaded;  // the address being prepared (also without views)
    address::Source m_listSource = address::Source::List;
    QString m_localFiles;
    int m_lead = 0;
    int m_pageTime = 0;
    int m_pages = 0;
    bool m_keepReady = false;
    int m_loadTimeoutMs;
    QTimer m_spareLater;
    QTimer m_viewLater;  // prepareView's view, half a second after asking
    QTimer m_trimLater;  // hands the heap back after a page was dropped
    QTimer m_cutDeadline;
    // When the prepared page's cut is due, from the countdown's last tick
    // (Forever: not known, as for preload()), and its release before it.
    QDeadlineTimer m_cutAt{QDeadlineTimer::Forever};
    QTimer m_releaseLater;
    // From the first frame reported by the page to the cut: the frame's
    // way from the renderer to the view on screen.
    QTimer m_cutSettle;
    // What the page on screen is to load once its hung renderer is gone.
    QUrl m_afterRendererEnd;

    bool m_still = false;
    bool m_stillUp = false;
    QWidget* m_picture = nullptr;  // made at the first still preparation
    QTimer m_stillLater;           // when the still preparation begins
    QString m_stillUrl;            // for which page
    int m_freshEvery = 0;
    int m_sinceFresh = 0;  // still preparations since the last fresh view
    // What stood on screen before the still preparation: the page, its card
    // or the nothing-on card, brought back if the preparation is dropped.
    QString m_wasLocation;
    QUrl m_wasTarget;
    QString m_wasCause;
    QString m_wasNothingOn;
    QElapsedTimer m_prepClock;  // since the preparation began
    QHash<QString, qint64> m_drawMs;
};
