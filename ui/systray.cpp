/*
 * Keeps the wanted state of the tray icon apart from the platform's icon object, which sync()
 * makes at the first showing that finds a notification area. Tip and image are stored, so they can
 * be set before that. A watch timer reports through lost() when the area is missing while the icon
 * is wanted.
 */
#include "ui/systray.h"

#include <QCursor>
#include <QSystemTrayIcon>
#include <QTimer>

static std::function<bool()>& checkOverride() {
    static std::function<bool()> check;
    return check;
}

void SysTray::setAvailabilityCheck(std::function<bool()> check) {
    checkOverride() = std::move(check);
}
std::function<bool()> SysTray::availabilityCheck() {
    return checkOverride();
}

bool SysTray::available() const {
    if (checkOverride()) return checkOverride()();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

SysTray::SysTray(QObject* parent) : QObject(parent) {
    // The notification area can come and go while the program runs (a panel
    // restarted); look every few seconds while the icon is meant to show.
    auto* watch = new QTimer(this);
    watch->setInterval(3000);
    connect(watch, &QTimer::timeout, this, [this] {
        // Raised again on each tick for as long as the area is missing and the icon is wanted.
        if (m_inTray && !available()) emit lost();
    });
    watch->start();
}

SysTray::~SysTray() {
    // The icon is also a child of this object; deleting it here takes it off the child list, so it
    // is not deleted twice.
    delete m_icon;
}

void SysTray::setInTray(bool on) {
    m_inTray = on;
    sync();
}

void SysTray::setTrayTip(const QString& tip) {
    m_tip = tip;
    if (m_icon) m_icon->setToolTip(tip);
}

void SysTray::setTrayIcon(const QIcon& icon) {
    m_image = icon;
    if (m_icon) m_icon->setIcon(icon);
}

bool SysTray::iconVisible() const {
    return m_inTray && available();
}

void SysTray::sync() {
    if (!m_inTray) {
        // Hidden rather than deleted, so its connection is made only once.
        if (m_icon) m_icon->hide();
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;  // nothing to show it in
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(m_image, this);
        m_icon->setToolTip(m_tip);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick)
                emit DblClick(QCursor::pos());
            else if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::Context ||
                     r == QSystemTrayIcon::MiddleClick)
                emit MouseDown(QCursor::pos());
        });
    }
    m_icon->show();
}
