#pragma once

#include <QStringList>
#include <QUrl>
#include <QWidget>

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;

// The embedded browser. Navigate sends it to an address; Silent keeps pages
// from raising dialogs of their own; the bar and full-screen flags are kept as
// set (this browser has no bars of its own and never goes full screen).
//
// Hardened for running unattended: no pop-up windows, no downloads, every
// permission request denied, certificate errors refused without a prompt,
// local pages may not read other file: or remote addresses, and a dark page
// background so that no white frame flashes between pages.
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

    // Recovery from a dead renderer: the page is loaded again after a
    // back-off that doubles on each crash in a row (from 1 s up to 60 s).
    int rendererRestarts() const { return m_restarts; }

    // Turns an address as the user typed it into a URL ("example.org" is
    // taken as http://example.org).
    static QUrl toUrl(const QString& address);

signals:
    void navigated(const QString& url);

private:
    void reloadAfterCrash();
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
    QStringList m_navigations;
    QString m_location;
    int m_restarts = 0;
    int m_crashesInRow = 0;
};
