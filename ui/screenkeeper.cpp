/*
 * Holds off the screen saver by two routes that start and stop together in setKeepOn(). A
 * one-second timer resets the X server's saver, while an inhibit on the session bus lasts until
 * its cookie is handed back. Either route may be absent without affecting the other. A cookie of 0
 * means that no inhibit is held.
 */
#include "ui/screenkeeper.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QLoggingCategory>

// Xlib's macros (None, Bool, KeyPress ...) clash with Qt's names: the X
// header comes last.
#include <X11/Xlib.h>

Q_LOGGING_CATEGORY(lcScreen, "zentrova.screen", QtWarningMsg)

namespace {
const char* kService = "org.freedesktop.ScreenSaver";
const char* kPath = "/org/freedesktop/ScreenSaver";
}  // namespace

ScreenKeeper::ScreenKeeper(QObject* parent) : QObject(parent) {
    m_reset.setInterval(1000);
    connect(&m_reset, &QTimer::timeout, this, &ScreenKeeper::resetX);
}

ScreenKeeper::~ScreenKeeper() {
    setKeepOn(false);
}

void ScreenKeeper::setKeepOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    // Only a session that has a bus: asking for one without it would have
    // the bus library start one of its own (autolaunch) on a bare display.
    const bool session = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = session ? QDBusConnection::sessionBus() : QDBusConnection(QString());
    const bool busThere = session && bus.isConnected() && bus.interface() &&
                          bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
    if (on) {
        // The timer first fires after a full second, so the first reset is made here.
        resetX();
        m_reset.start();
        if (busThere) {
            QDBusInterface saver(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                 QString::fromLatin1(kService), bus);
            const QDBusReply<uint> cookie = saver.call(QStringLiteral("Inhibit"), QStringLiteral("Zentrova"),
                                                       QStringLiteral("Showing pages"));
            // A refused or failed call leaves the cookie at 0, and the release then sends no
            // UnInhibit.
            if (cookie.isValid()) m_cookie = cookie.value();
        }
        qCDebug(lcScreen) << "screen kept on" << (m_cookie ? "(session bus and X)" : "(X)");
    } else {
        m_reset.stop();
        if (m_cookie && busThere) {
            QDBusInterface saver(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                 QString::fromLatin1(kService), bus);
            saver.call(QStringLiteral("UnInhibit"), m_cookie);
        }
        m_cookie = 0;
        qCDebug(lcScreen) << "screen saver allowed again";
    }
}

void ScreenKeeper::resetX() {
    // Null without an application object or on a platform other than X11, such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    XResetScreenSaver(x11->display());
    // The reset has no reply to wait for; without the flush it could sit in Xlib's output buffer.
    XFlush(x11->display());
}
