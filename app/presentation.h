#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class Form1;
class QPropertyAnimation;
class QScreen;

// The countdown and page count in the corner of the full-screen page. Its
// look (a dark rounded box, light text) is drawn into a picture only when
// its text changes: every frame of the page under it repaints the corner,
// and then only that picture is blended in, at the badge's opacity.
class OverlayBadge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    explicit OverlayBadge(QWidget* parent);
    QString text() const { return m_text; }
    // Sizes the badge to the text.
    void setText(const QString& text);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void draw();

    QString m_text;
    double m_opacity = 1.0;
    QPixmap m_picture;
};

// The page over the whole screen: the main window's browser, taken out of
// the designed window into a frameless window of the screen's size (the
// designed window stays as it was, behind it), with the countdown and the
// page count in a corner that fade out a few seconds after each switch. The
// rotation goes on as it is. F11 toggles it from either window; Esc leaves
// it. Over the page the pointer hides after 3 s without movement. It also
// takes the zoom keys over the page (Ctrl+Plus, Ctrl+Minus, Ctrl+0), in
// either window, before the page does.
class Presentation : public QWidget {
    Q_OBJECT
public:
    explicit Presentation(Form1* main);
    ~Presentation() override;

    void enter();
    void leave();
    void toggle() { isActive() ? leave() : enter(); }
    bool isActive() const { return m_active; }
    // The screen named by the Screen setting (a name or an index), else the
    // primary screen.
    static QScreen* chosenScreen(const QString& setting);
    // The overlay, for tests: its text and whether it is on show.
    OverlayBadge* overlay() const { return m_overlay; }
    bool overlayShown() const;
    // True while the page over the screen lies over all of the designed
    // window that is on a screen: that window then draws nothing (its
    // button movies make no frames, its countdown and labels are not
    // painted) until it is shown over the page or the page is left.
    bool coversMain() const;
    // The designed window was brought over the page (from the tray or the
    // task bar): it draws again.
    void mainRaised();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void followCover();
    void letMainDraw(bool on);
    void showOverlay();
    void updateOverlay();
    void hidePointer();
    void showPointer();

    Form1* m_main;
    bool m_active = false;
    QRect m_browserGeometry;  // where the browser sits in the designed window
    OverlayBadge* m_overlay;
    QPropertyAnimation* m_fadeOut;
    QTimer m_overlayHold;  // the overlay stays a while after a switch
    QTimer m_overlayTick;  // its countdown follows the main window's
    QTimer m_pointerIdle;
    bool m_pointerHidden = false;
    bool m_overlayOn = true;
};
