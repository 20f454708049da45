#pragma once

#include <QObject>
#include <QTimer>

// Keeps the screen on (no screen saver, no display power-off) while asked
// to: through the desktop's screen-saver inhibit on the session bus
// (org.freedesktop.ScreenSaver) where there is one, and on an X display by
// resetting the X server's own screen saver every second, which also holds
// off its display power management. Released when asked, and when it goes.
//
// While nothing is on, the screen can be put to sleep instead (setScreenOff):
// on an X display the X server's screen saver is forced on and, where the
// server has the DPMS extension, the display is switched off; what keeps it
// on is let go meanwhile. Woken, the display comes back on and the screen is
// kept on again if it was asked to be.
class ScreenKeeper : public QObject {
    Q_OBJECT
public:
    explicit ScreenKeeper(QObject* parent = nullptr);
    ~ScreenKeeper() override;

    void setKeepOn(bool on);
    // Whether the screen is asked to be kept on (also while it is off).
    bool keepsOn() const { return m_on; }
    // Whether the session bus took the inhibit (a cookie is held).
    bool inhibitedOnBus() const { return m_cookie != 0; }

    void setScreenOff(bool off);
    bool screenOff() const { return m_off; }

private:
    void hold(bool on);
    void resetX();

    bool m_on = false;
    bool m_off = false;
    bool m_held = false;             // the inhibit and the reset timer are in place
    bool m_dpmsEnabledHere = false;  // DPMS was off, and put on to switch the display off
    uint m_cookie = 0;
    QTimer m_reset;
};
