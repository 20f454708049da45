#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QTimer;
class QWidget;
class QWebEngineView;
class PagePolicy;

// One page in one view: what the page switcher moves between the screen,
// the preparation and the views kept ready. It holds what it was given (the
// address, the card's cause) and says how far its document has drawn; the
// engine's view (WebPageView) and a test's stand-in are both one.
class PageView : public QObject {
    Q_OBJECT
public:
    ~PageView() override = default;

    // The view's widget, a child of the browser's area.
    virtual QWidget* widget() const = 0;

    // Sends the page to `url` (the zoom of its host set first).
    void load(const QUrl& url);
    // Shows the failure card for `address` in place of a page.
    void showCard(const QString& address, const QString& cause);
    // Shows the card saying that nothing of the list is on, with `message`.
    void showNothingOn(const QString& message);

    // The page scrolls from its top to its bottom, to be there by `end`:
    // from now if it has loaded, else from its load over what is left (and
    // so again after a load by itself or a reload). Never a card. It ends
    // at stopScroll().
    void scrollUntil(const QDeadlineTimer& end);
    void stopScroll();
    bool scrolls() const { return m_scrolls; }
    // The program is about to send the page elsewhere. True when its
    // renderer was not answering and is being ended: rendererGone follows.
    virtual bool endIfUnresponsive() = 0;
    // How long a load may take before the page is stopped and fails.
    virtual void setLoadTimeout(int ms) = 0;
    // On screen, nobody asks how far it has drawn.
    virtual void setOnScreen(bool on) = 0;
    virtual double zoomFactor() const = 0;
    virtual void setZoomFactor(double factor) = 0;
    // The page's own address (empty while its first load is on its way).
    virtual QUrl pageUrl() const = 0;

    QString location;  // the address it was given
    QUrl target;       // as sent to the engine; empty for a refused address
    QString cardCause;
    bool cardShown = false;  // the failure card or the nothing-on card
    QString nothingOn;       // the nothing-on card's message while it is shown
    bool crashed = false;    // its card stands for a renderer that died by itself

    // How far its document has drawn since its last load: 0 nothing yet, 1 a
    // frame of the parsed document with its fonts, 2 a frame of all of it.
    int drawnLevel() const { return m_drawn; }
    // Milliseconds since its first frame was reported; -1 before.
    qint64 sinceFirstFrame() const { return m_firstFrame.isValid() ? m_firstFrame.elapsed() : -1; }

    // A page waiting out of sight for its turn, once it has drawn all of
    // itself, needs no more frames until then: held, it draws nothing and
    // runs none of its scripts. Released, it runs again, and is live once it
    // has drawn a frame since (wentLive). A view that cannot be held is
    // never held.
    void hold();
    void release();
    bool held() const { return m_held; }
    // Milliseconds since it has a frame of its own running to show: since its
    // first frame, or since it went live after its last release; -1 while it
    // has none (held, or released and not live yet).
    qint64 sinceLive() const;

signals:
    // It has drawn further (drawnLevel() rose).
    void drawn();
    // It cannot show its page, for this cause; crashed: its renderer died by
    // itself.
    void failed(const QString& cause, bool crashed);
    // The renderer that endIfUnresponsive() ended is gone.
    void rendererGone();
    // The page moved by itself to another address.
    void addressChanged(const QUrl& url);
    // A page (not a card) has loaded.
    void loaded();
    // Released, it has drawn a frame.
    void wentLive();

protected:
    explicit PageView(QObject* parent) : QObject(parent) {}
    virtual void startLoad(const QUrl& url) = 0;
    virtual void startCard(const QString& address, const QString& cause) = 0;
    virtual void startNothingOn(const QString& message) { startCard(QString(), message); }
    // Whether the page (not a card) has loaded since its last load began.
    virtual bool hasLoaded() const { return false; }
    // Runs the page's scroll over `ms` from now, and ends it.
    virtual void startScroll(qint64 ms) { Q_UNUSED(ms); }
    virtual void endScroll() {}
    // The page has loaded: a scroll asked for begins.
    void pageLoaded();
    // A new load: nothing of it has drawn.
    void drawingRestarts();
    // The page has drawn up to `level`.
    void reportDrawn(int level);
    // Holds the page still; false when this view cannot.
    virtual bool startHold() { return false; }
    // Lets it run again; reportLive() once it has drawn.
    virtual void startRelease() {}
    void reportLive();

private:
    int m_drawn = 0;
    QElapsedTimer m_firstFrame;
    bool m_held = false;
    bool m_released = false;  // released, and not live since
    QElapsedTimer m_live;     // since it went live after its last release
    bool m_scrolls = false;
    QDeadlineTimer m_scrollEnd;
};

// The engine's page in its own view, under the page's PagePolicy, in the
// program's one profile.
class WebPageView : public PageView {
    Q_OBJECT
public:
    struct Hooks {
        // The zoom of a page at this address.
        std::function<double(const QUrl&)> zoomFor;
        // Whether pages keep from raising dialogs of their own.
        std::function<bool()> silent;
    };
    WebPageView(QWidget* area, Hooks hooks);
    ~WebPageView() override;

    QWidget* widget() const override;
    bool endIfUnresponsive() override;
    void setLoadTimeout(int ms) override;
    void setOnScreen(bool on) override;
    double zoomFactor() const override;
    void setZoomFactor(double factor) override;
    QUrl pageUrl() const override;

    QWebEngineView* view() const { return m_view; }
    PagePolicy* policy() const { return m_policy; }

protected:
    void startLoad(const QUrl& url) override;
    void startCard(const QString& address, const QString& cause) override;
    void startNothingOn(const QString& message) override;
    bool hasLoaded() const override { return m_loaded && !cardShown; }
    void startScroll(qint64 ms) override;
    void endScroll() override;
    bool startHold() override;
    void startRelease() override;

private:
    class Page;
    void probe();
    void freeze();
    void probeLive();

    Hooks m_hooks;
    QWebEngineView* m_view;
    Page* m_page;
    PagePolicy* m_policy;
    QString m_zoomHost;
    QTimer* m_probe;
    QTimer* m_liveProbe;  // after a release: has it drawn since?
    quint64 m_probeTries = 0;
    quint64 m_releases = 0;
    bool m_asking = false;
    bool m_onScreen = false;
    bool m_loaded = false;
    // Since the program sent its last load (a page or a card): a document
    // older than that is the one the load replaces. The slack covers the
    // clocks' rounding and the way of the question to the renderer.
    QElapsedTimer m_loadSent;
    static constexpr double kAgeSlackMs = 50;
};
