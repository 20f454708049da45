#pragma once

#include <QHash>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <optional>

#include "store/address.h"

class QLabel;
class QWebEngineView;
class PagePolicy;
class PageSwitcher;
class PageView;

// The embedded browser. Navigate sends it to an address; Silent keeps pages
// from raising dialogs of their own; the bar and full-screen flags are kept as
// set (this browser has no bars of its own and never goes full screen).
//
// Hardened for running unattended: no pop-up windows, no downloads, every
// permission request denied, certificate errors refused without a prompt,
// local pages may not read other file: or remote addresses, and a dark page
// background so that no white frame flashes between pages. What a page may do
// beyond that (navigate, hang, flood, open windows) is its PagePolicy's.
//
// Only the addresses that address::check() allows reach the engine; for any
// other address, and for a page that cannot be shown, the browser shows the
// failure card in the page's slot. shownChanged() gives the address of what is
// on screen: the address sent, the page's own address when it went elsewhere,
// or the card's address.
//
// Switching without a blank frame: the rotation says at each tick which page
// comes next and how many seconds are left (Preload); the PageSwitcher
// prepares it in a second view under the one on screen and cuts to it when
// a Navigate asks for it. At most two pages are alive: the one on screen and
// the one being prepared (a third, just cut away from, for a moment).
//
// Tests that need no real engine switch it off before creating browsers; the
// browser then only records where it was sent and what it was to prepare.
class WebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit WebBrowser(QWidget* parent = nullptr);
    ~WebBrowser() override;

    static void setEngineEnabled(bool on);
    static bool engineEnabled();
    // Before the first browser: keep the pages' cookies and storage across
    // restarts in profileFolder() (the user's data folder), instead of the
    // default profile that writes nothing.
    static void setKeepLogins(bool on);
    static QString profileFolder();
    // Starts the browser engine ahead of the first browser (after
    // setKeepLogins): the pages' profile is made now, which is the engine's
    // own start, on this thread, so that what other threads do meanwhile
    // overlaps it. Nothing with the engine off.
    static void startEngine();

    // The zoom of every page (default 1); a host whose zoom the user changed
    // with Ctrl+Plus, Ctrl+Minus or Ctrl+0 over its page keeps its own,
    // remembered in the user's configuration folder.
    void setZoom(double factor);
    double zoomFor(const QUrl& url) const;
    // The zooms the list gives its own pages, by address (their zoom
    // option): they come before the zoom a host keeps and the zoom of every
    // page.
    void setPageZooms(const QHash<QString, double>& byAddress);
    // The zoom of the page on screen.
    double zoomFactor() const;
    // One zoom step for the page on screen's host: up (1), down (-1) or back
    // to the zoom of every page (0).
    void stepZoom(int direction);

    // An address of the page list, checked by the list's rule
    // (setListSource).
    void Navigate(const QString& url);
    // An address of the screen's own settings (the start page): the user's
    // own, wherever the list is kept.
    void NavigateOwn(const QString& url);
    // The address on screen again, under the rule it was sent with.
    void Reload();
    // How the list's addresses are checked: the user's own
    // (address::Source::List), or those of a list on a server, written by
    // others (address::Source::Shared: files only from inside `localFiles`).
    void setListSource(address::Source from, const QString& localFiles = {});
    QString LocationURL() const;
    // The addresses Navigate was given, in order: the most recent ones only
    // (between kHistory / 2 and kHistory of them once that many were given),
    // so that a run of days does not grow the list without end.
    static constexpr int kHistory = 2000;
    const QStringList& navigations() const { return m_navigations; }

    // The page that comes next (empty: none does) and the countdown's
    // seconds left of the one on screen; the switcher decides from them and
    // the lead when to make its view and when to load it. Nothing happens
    // when it is prepared already, nor while the page switched to has not
    // drawn yet (it holds the second view); another page, or a Navigate
    // elsewhere, drops it.
    // `lead`: the next page's own lead in seconds (its preload option);
    // -1 takes the lead of every page (setLead).
    void Preload(const QString& url, int secondsLeft, int lead = -1);
    // Seconds before a page's time is up when the next one is prepared
    // (Preload in zentrova.ini); 0 navigates in place.
    void setLead(int seconds);
    int lead() const;
    // PreloadWhile=still in zentrova.ini: the page on screen stands as its
    // last picture while the next page loads in its place (PageSwitcher).
    void setPreloadStill(bool on);
    // FreshViewEvery in zentrova.ini: standing still, every `pages`-th page
    // loads in a fresh view; 0: all in place.
    void setFreshViewEvery(int pages);
    // The countdown's seconds of a page, and how many pages the rotation
    // goes through.
    void setPageTime(int seconds, int pages);
    // Whether an empty view is kept ready for the next preparation (pages no
    // longer than the lead and a second, more than one of them).
    bool keepsReady() const;
    // The address being prepared; empty when none is.
    QString preloadedAddress() const;
    // Whether the page being prepared has loaded and drawn all of itself.
    bool preloadReady() const;
    PageSwitcher* switcher() const { return m_switcher; }

    // The page just sent (Navigate) scrolls smoothly from its top to its
    // bottom over `ms`, counted from when it is on screen (the cut to a
    // prepared page, else now) and reaching the bottom by then: it starts
    // once the page has loaded, rests at the top and at the bottom (2 s each,
    // a fifth of its time each when that is shorter), and moves on every
    // frame between (ui/scripts/scroll.js); a page that fits does not move,
    // a card never does. 0: it does not scroll. Another Navigate, or the
    // nothing-on card, ends it.
    void setScroll(int ms);
    int scrollTime() const { return m_scrollMs; }

    // Nothing of the list is on now: the program's dark card with `message`
    // in place of a page (failurecard::nothingOnHtml), the preparation
    // dropped; no page is requested. shownAddress() gives nothingOnAddress()
    // while it is there. The next Navigate replaces it as any page, also by
    // a cut to a page prepared while it is there.
    void showNothingOn(const QString& message);
    static QString nothingOnAddress();
    // The card's message; empty while a page is shown.
    QString nothingOnMessage() const { return m_nothingOn; }

    // An address shown at once over whatever is on (a page, a card, the
    // nothing-on card), checked by the list's rule, with a small mark in the
    // top-left corner that says so. While it is on, Navigate, NavigateOwn,
    // showNothingOn and setScroll only note what is to come back when it
    // ends, and nothing is prepared. A second one replaces the first. False
    // (nothing changed) when the rule refuses the address: `cause` says why.
    bool showOverride(const QString& url, QString* cause = nullptr);
    // Back to what the rotation last asked for: the page (loaded again in
    // place) or the nothing-on card.
    void endOverride();
    bool overrideOn() const { return m_override.has_value(); }
    // The mark over the page while an override is on; null before the first.
    QLabel* overrideMark() const { return m_overrideMark; }
    static QString overrideMarkText();

    // How long a page may take to load before it is stopped and its card
    // shown, in seconds (default 30).
    void setLoadTimeout(int seconds);

    bool Silent = false;
    bool StatusBar = true;
    bool AddressBar = true;
    bool MenuBar = true;
    bool FullScreen = false;
    bool Resizable = true;
    void setSilent(bool on);
    void setResizable(bool on);
    void setSizeTwips(int width, int height);

    // The view on screen and its page's policy; null without the engine.
    QWebEngineView* view() const;
    PagePolicy* policy() const;

    // Recovery from a renderer that died by itself: after the card, the page
    // is loaded again after a back-off that doubles on each crash in a row
    // (from 1 s up to 60 s).

    // The cause on the card in the page's slot; empty while a page is shown.
    QString cardCause() const { return m_cardCause; }
    // The address of what is on screen.
    QString shownAddress() const { return m_shown; }
    // How many times a page's renderer died and the page was loaded again.
    int rendererRestarts() const { return m_restarts; }

signals:
    void shownChanged(const QString& address);
    // What the last Navigate asked for is on screen: the cut to it when it
    // was prepared, else the end of its load in place, or its card.
    void pageShown();
    // A card took the place of a page of the list, of this kind
    // (PagePolicy::failureKinds(); never the cause's text).
    void pageFailed(const QString& kind);
    // A card took the place of a page: the page's address and the cause.
    void cardShown(const QString& address, const QString& cause);

private:
    void go(const QString& url, address::Source from);
    void showCard(const QString& address, const QString& cause);
    void setShown(const QString& address);
    void reloadAfterCrash();
    void onCut(PageView* shown);
    void onFrontFailed(const QString& cause, bool crashed);
    void onFrontAddressChanged(const QUrl& url);
    void stopScrolling();
    void noteShown();
    void raiseOverrideMark();

    PageSwitcher* m_switcher = nullptr;
    bool m_showPending = false;  // a Navigate not on screen yet
    double m_zoom = 1.0;
    QUrl m_target;  // what the address in m_location was sent as
    QString m_cardCause;
    QString m_shown;
    QStringList m_navigations;
    QString m_location;
    int m_crashesInRow = 0;
    int m_restarts = 0;
    QHash<QString, double> m_pageZooms;  // by the address as sent to the engine
    int m_scrollMs = 0;
    QString m_nothingOn;
    address::Source m_locationSource = address::Source::List;
    address::Source m_listSource = address::Source::List;
    QString m_localFiles;
    // What is under an override: the last thing the rotation asked for.
    struct Under {
        QString location;  // empty: the nothing-on card
        address::Source source = address::Source::List;
        bool showPending = false;
        QString nothingOn;
        int scrollMs = 0;
    };
    std::optional<Under> m_override;
    QLabel* m_overrideMark = nullptr;
};
