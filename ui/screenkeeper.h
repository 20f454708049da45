#pragma once

#include <QObject>
#include <QTimer>

// Keeps the screen on (no screen saver, no display power-off) while asked
// to: through the desktop's screen-saver inhibit on the session bus
// (org.freedesktop.ScreenSaver) where there is one, and on an X display by
// resetting the X server's own screen saver every second, which also holds
// off its display power management. Released when asked, and when it goes.
class ScreenKeeper : public QObject {
    Q_OBJECT
public:
    explicit ScreenKeeper(QObject* parent = nullptr);
    ~ScreenKeeper() override;

    void setKeepOn(bool on);
    bool keepsOn() const { return m_on; }
    // Whether the session bus took the inhibit (a cookie is held).
    bool inhibitedOnBus() const { return m_cookie != 0; }

private:
    void resetX();

    bool m_on = false;
    uint m_cookie = 0;
    QTimer m_reset;
};
