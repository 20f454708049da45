#pragma once

#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "store/address.h"

class QStackedLayout;
class QWebEngineView;
class PagePolicy;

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
// Switching without a blank frame: Preload prepares the page that comes next
// in a second view that lies, shown, under the one on screen (a hidden view
// would not be painted by the engine). A Navigate to the prepared address
// then cuts to it at once when it has drawn (all of it, for a page that
// loads within the lead), else at its first frame; the page on screen stays
// until then, at most the load timeout. At most two
// pages are alive: the one on screen and the one being prepared.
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

    // The zoom of every page (default 1); a host whose zoom the user changed
    // with Ctrl+Plus, Ctrl+Minus or Ctrl+0 over its page keeps its own,
    // remembered in the user's configuration folder.
    void setZoom(double factor);
    double zoomFor(const QUrl& url) const;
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

    // Prepares the page at `url` out of sight; another Preload, or a Navigate
    // elsewhere, drops it. Nothing happens when it is prepared already, nor
    // while the page switched to has not drawn yet (it holds the second view).
    void Preload(const QString& url);
    // Whether an empty view is kept ready for the next preparation, so that
    // a preparation only loads (making a view takes the program's thread
    // for tens of milliseconds). Worth its renderer only when preparations
    // come at the cut or a second after it; with longer pages the rotation
    // asks for the view before the lead (prepareView).
    void setKeepReady(bool on);
    bool keepsReady() const { return m_keepReady; }
    // Makes the empty view for the next preparation half a second from now
    // (between two ticks), if there is none by then.
    void prepareView();
    // The address being prepared; empty when none is.
    QString preloadedAddress() const;
    // Whether the page being prepared has loaded and drawn all of itself.
    bool preloadReady() const;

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

signals:
    void shownChanged(const QString& address);

private:
    class Slot;
    friend class Slot;
    Slot* newSlot();
    void retire(Slot* slot);
    void dropPreload();
    void cut();
    void slotFailed(Slot* slot, const QString& cause, bool crashed);
    void slotPainted(Slot* slot);
    void slotRendererGone(Slot* slot);
    void slotUrlChanged(Slot* slot, const QUrl& url);
    void load(const QUrl& url);
    void go(const QString& url, address::Source from);
    void showCard(const QString& address, const QString& cause);
    void setShown(const QString& address);
    void reloadAfterCrash();

    QStackedLayout* m_stack = nullptr;
    Slot* m_front = nullptr;  // on screen
    Slot* m_next = nullptr;   // being prepared, under it
    // An empty view made ahead, away from the switch and the preparation,
    // so that preparing the next page only has to load it; made once the
    // program keeps one ready (setKeepReady) or asks for it (prepareView).
    Slot* m_spare = nullptr;
    bool m_keepReady = false;
    // Pages cut away from, dropped once the new one is on screen: dropping
    // a page takes the program's thread long enough to hold up that frame.
    QList<Slot*> m_retiring;
    QTimer m_spareLater;
    QTimer m_viewLater;  // prepareView's view, half a second after asking
    QTimer m_trimLater;  // hands the heap back after a page was dropped
    Slot* takeSlot();
    QString m_preloaded;  // the address being prepared (also without the engine)
    bool m_cutPending = false;
    QTimer m_cutDeadline;
    // From the first frame reported by the page to the cut: the frame's
    // way from the renderer to the view on screen.
    QTimer m_cutSettle;
    int m_loadTimeoutMs;
    double m_zoom = 1.0;
    QUrl m_target;    // what the address in m_location was sent as
    QUrl m_deferred;  // waits for the end of an unresponsive renderer
    QString m_cardCause;
    QString m_shown;
    QStringList m_navigations;
    QString m_location;
    address::Source m_locationSource = address::Source::List;
    address::Source m_listSource = address::Source::List;
    QString m_localFiles;
    int m_crashesInRow = 0;
};
