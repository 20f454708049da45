#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <functional>

class QSystemTrayIcon;

// The notification-area icon: while InTray is on, the icon with its tip is
// shown; setting it off removes it. A mouse press on the icon raises
// MouseDown, a double-click raises DblClick.
//
// Where the desktop has no notification area, hiding a window into it would
// leave no way back; available() tells the window so. Tests replace the
// availability check.
class SysTray : public QObject {
    Q_OBJECT
public:
    explicit SysTray(QObject* parent = nullptr);
    ~SysTray() override;

    bool InTray() const { return m_inTray; }
    void setInTray(bool on);
    void setTrayTip(const QString& tip);
    QString TrayTip() const { return m_tip; }
    void setTrayIcon(const QIcon& icon);

    // Whether a notification area exists now.
    bool available() const;
    // Tests replace the check; an empty one asks the platform.
    static void setAvailabilityCheck(std::function<bool()> check);
    static std::function<bool()> availabilityCheck();

    // True while the icon is really on show (InTray on and an area exists).
    bool iconVisible() const;

signals:
    void MouseDown(QPoint pos);
    void DblClick(QPoint pos);
    // The notification area went away while the icon was meant to be in it.
    void lost();

private:
    void sync();
    QSystemTrayIcon* m_icon = nullptr;
    bool m_inTray = false;
    QString m_tip;
    QIcon m_image;
};
