#include "ui/browserprofile.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWidget>

namespace browserprofile {

namespace {

bool& keepLoginsFlag() {
    static bool on = false;
    return on;
}

// The program's one filter on every window it shows.
class WindowGuard : public QObject {
public:
    static WindowGuard& instance() {
        static auto* guard = [] {
            // Every dialog is Qt's own window, so that the guard sees it.
            QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
            auto* g = new WindowGuard(qApp);
            qApp->installEventFilter(g);
            return g;
        }();
        return *guard;
    }

    void add(QWidget* area) {
        m_areas.removeAll(nullptr);
        if (!m_areas.contains(area)) m_areas << area;
    }

    bool belongsToPage(const QWidget* w) const {
        for (const QWidget* p = w; p; p = p->parentWidget())
            for (const QPointer<QWidget>& a : m_areas)
                if (a == p) return true;
        return false;
    }

    bool closeIfPages(QWidget* w) {
        if (!w->isWindow() || !belongsToPage(w)) return false;
        // Never mapped; closed once the engine's call that opened it has
        // returned.
        w->setAttribute(Qt::WA_DontShowOnScreen);
        QPointer<QWidget> window(w);
        QTimer::singleShot(0, this, [window] {
            if (!window) return;
            if (auto* d = qobject_cast<QDialog*>(window.data()))
                d->reject();
            else
                window->close();
        });
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && watched->isWidgetType())
            closeIfPages(static_cast<QWidget*>(watched));
        else if (e->type() == QEvent::ToolTip && watched->isWidgetType() &&
                 belongsToPage(static_cast<QWidget*>(watched)))
            return true;  // the page's tooltips would stand outside the browser area
        return false;
    }

private:
    using QObject::QObject;
    QList<QPointer<QWidget>> m_areas;
};

}  // namespace

void setKeepLogins(bool on) {
    keepLoginsFlag() = on;
}

QString folder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/zentrova/profile");
}

QColor pageBackground() {
    return QColor(24, 26, 30);
}

QString script(const char* name) {
    QFile f(QStringLiteral(":/zentrova/scripts/%1.js").arg(QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly)) qFatal("the program's script %s is missing from its resources", name);
    return QString::fromUtf8(f.readAll());
}

QWebEngineProfile* shared() {
    static QWebEngineProfile* profile = [] {
        QWebEngineProfile* p = nullptr;
        if (keepLoginsFlag()) {
            // Cookies (session ones too) and local storage in the user's data
            // folder, so that a page logged into once stays logged in. The
            // pages' cache stays in memory: it would only grow on disk.
            p = new QWebEngineProfile(QStringLiteral("zentrova"));
            p->setPersistentStoragePath(folder());
            p->setCachePath(folder() + QStringLiteral("/cache"));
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
        auto addScript = [p](const char* name, const char* file, bool subFrames) {
            QWebEngineScript s;
            s.setName(QString::fromLatin1(name));
            s.setInjectionPoint(QWebEngineScript::DocumentCreation);
            s.setWorldId(QWebEngineScript::MainWorld);
            s.setRunsOnSubFrames(subFrames);
            s.setSourceCode(script(file));
            p->scripts()->insert(s);
        };
        addScript("zentrova-no-beforeunload", "no-beforeunload", true);
        addScript("zentrova-title-pace", "title-pace", false);
        addScript("zentrova-resize-told", "resize-told", false);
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

void guardWindowsOf(QWidget* area) {
    WindowGuard::instance().add(area);
}

bool closeIfPagesWindow(QWidget* w) {
    return WindowGuard::instance().closeIfPages(w);
}

}  // namespace browserprofile
