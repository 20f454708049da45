#pragma once

#include <QStringList>
#include <QUrl>
#include <QWidget>

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;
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
// Tests that need no real engine switch it off before creating browsers; the
// browser then only records where it was sent.
class WebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit WebBrowser(QWidget* parent = nullptr);
    ~WebBrowser() override;

    static void setEngineEnabled(bool on);
    static bool engineEnabled();

    void Navigate(const QString& url);
    QString LocationURL() const;
    // The addresses Navigate was given, in order: the most recent ones only
    // (between kHistory / 2 and kHistory of them once that many were given),
    // so that a run of days does not grow the list without end.
    static constexpr int kHistory = 2000;
    const QStringList& navigations() const { return m_navigations; }

    bool Silent = false;
    bool StatusBar = true;
    bool AddressBar = true;
    bool MenuBar = true;
    bool FullScreen = false;
    bool Resizable = true;
    void setSilent(bool on);
    void setResizable(bool on);
    void setSizeTwips(int width, int height);

    QWebEngineView* view() const { return m_view; }

    // Recovery from a renderer that died by itself: after the card, the page
    // is loaded again after a back-off that doubles on each crash in a row
    // (from 1 s up to 60 s).

    // The cause on the card in the page's slot; empty while a page is shown.
    QString cardCause() const { return m_cardCause; }
    // The address of what is on screen.
    QString shownAddress() const { return m_shown; }
    PagePolicy* policy() const { return m_policy; }

signals:
    void shownChanged(const QString& address);

private:
    void load(const QUrl& url);
    void showCard(const QString& address, const QString& cause);
    void setShown(const QString& address);
    void reloadAfterCrash();
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
    PagePolicy* m_policy = nullptr;
    QUrl m_target;    // what the address in m_location was sent as
    QUrl m_deferred;  // waits for the end of an unresponsive renderer
    QString m_cardCause;
    QString m_shown;
    QStringList m_navigations;
    QString m_location;
    int m_crashesInRow = 0;
};
