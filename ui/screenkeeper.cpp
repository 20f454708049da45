#include "ui/screenkeeper.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QLoggingCategory>

// Xlib's macros (None, Bool, KeyPress ...) clash with Qt's names: the X
// headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

Q_LOGGING_CATEGORY(lcScreen, "zentrova.screen", QtWarningMsg)

namespace {
const char* kService = "org.freedesktop.ScreenSaver";
const char* kPath = "/org/freedesktop/ScreenSaver";

// The program's X connection; null on another platform (Wayland, offscreen).
Display* xDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Whether the X server has DPMS and it can be used now.
bool dpmsThere(Display* dpy) {
    int event = 0, error = 0;
    return DPMSQueryExtension(dpy, &event, &error) && DPMSCapable(dpy);
}
}  // namespace

ScreenKeeper::ScreenKeeper(QObject* parent) : QObject(parent) {
    m_reset.setInterval(1000);
    connect(&m_reset, &QTimer::timeout, this, &ScreenKeeper::resetX);
}

ScreenKeeper::~ScreenKeeper() {
    // A program that ends leaves the screen on and lets it go.
    setScreenOff(false);
    setKeepOn(false);
}

void ScreenKeeper::setKeepOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    // While the screen is off it stays off; it is kept on once woken.
    if (!m_off) hold(on);
}

void ScreenKeeper::hold(bool on) {
    if (on == m_held) return;
    m_held = on;
    // Only a session that has a bus: asking for one without it would have
    // the bus library start one of its own (autolaunch) on a bare display.
    const bool session = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = session ? QDBusConnection::sessionBus() : QDBusConnection(QString());
    const bool busThere = session && bus.isConnected() && bus.interface() &&
                          bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
    if (on) {
        resetX();
        m_reset.start();
        if (busThere) {
            QDBusInterface saver(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                 QString::fromLatin1(kService), bus);
            const QDBusReply<uint> cookie = saver.call(QStringLiteral("Inhibit"), QStringLiteral("Zentrova"),
                                                       QStringLiteral("Showing pages"));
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

void ScreenKeeper::setScreenOff(bool off) {
    if (off == m_off) return;
    m_off = off;
    Display* dpy = xDisplay();
    if (off) {
        // Nothing may wake it: neither the reset every second nor the inhibit.
        hold(false);
        if (!dpy) {
            qCDebug(lcScreen) << "screen off asked for without an X display: left as it is";
            return;
        }
        // The X screen saver always (it blanks where there is no DPMS, and
        // tells the session that the screen is idle); the display's power
        // off where the server can.
        XForceScreenSaver(dpy, ScreenSaverActive);
        const bool dpms = dpmsThere(dpy);
        if (dpms) {
            // Forcing a level needs DPMS on; where it was off, it is put
            // back off on waking.
            CARD16 level = 0;
            BOOL enabled = 0;
            DPMSInfo(dpy, &level, &enabled);
            m_dpmsEnabledHere = !enabled;
            if (!enabled) DPMSEnable(dpy);
            DPMSForceLevel(dpy, DPMSModeOff);
        }
        XFlush(dpy);
        qCDebug(lcScreen) << "screen off" << (dpms ? "(screen saver and display power)" : "(screen saver)");
        return;
    }
    if (dpy) {
        if (dpmsThere(dpy)) {
            DPMSForceLevel(dpy, DPMSModeOn);
            if (m_dpmsEnabledHere) DPMSDisable(dpy);
        }
        m_dpmsEnabledHere = false;
        XForceScreenSaver(dpy, ScreenSaverReset);
        XFlush(dpy);
    }
    qCDebug(lcScreen) << "screen on again";
    hold(m_on);
}

void ScreenKeeper::resetX() {
    Display* dpy = xDisplay();
    if (!dpy) return;
    XResetScreenSaver(dpy);
    XFlush(dpy);
}
