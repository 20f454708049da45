#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <optional>

// The X display the real-program suites run on, seen and driven from outside
// the program as a person would: the windows on it, mouse clicks and keys
// sent through the XTest extension (the same path as a real mouse), and the
// pixels on screen. Works without a window manager.
namespace xdisplay {

struct Window {
    unsigned long id = 0;
    QString title;                  // WM_NAME
    qint64 pid = 0;                 // _NET_WM_PID, 0 when the window does not say
    QRect geometry;                 // in root (screen) coordinates
    bool overrideRedirect = false;  // menus, tooltips, pop-ups
};

// True when $DISPLAY names a display that answers and has XTest.
bool available();

// The mapped windows directly under the root window, bottom to top.
QList<Window> topLevels();
// Those of one process (by _NET_WM_PID).
QList<Window> windowsOf(qint64 pid);
// Waits (running the Qt event loop) for a mapped window of the process whose
// title equals `title` (any title when empty).
std::optional<Window> waitForWindow(qint64 pid, const QString& title, int timeoutMs = 30000);
// True once no mapped window of the process has this title.
bool waitForNoWindow(qint64 pid, const QString& title, int timeoutMs = 10000);

// A click (press and release) with `button` (1 left, 2 middle, 3 right) at
// `pos` in the window's own coordinates, after moving the pointer there.
void click(const Window& w, QPoint pos, int button = 1);
void moveTo(QPoint rootPos);
// One key with modifiers, given as X key names joined by '+'
// ("Tab", "ctrl+plus", "shift+Tab", "Escape", "F11").
void key(const QString& combo);
// Types plain text (letters, digits and the usual punctuation).
void type(const QString& text);

// The X server's own screen saver, off from the first call of any function
// here: on after `seconds` without input (0: off),
// drawn as a window over the screen rather than by blanking, so that a grab
// shows it.
void setScreenSaver(int seconds);
// Whether the X server's screen saver is on now (MIT-SCREEN-SAVER); empty
// when the server does not have the extension.
std::optional<bool> screenSaverOn();

// The screen's pixels in `rect` (root coordinates; the whole screen when
// empty), read from the X server.
QImage grab(const QRect& rect = {});
// How many pixels of `image` are of this colour, give or take `tolerance`
// in each channel.
qsizetype pixelsOf(const QImage& image, QRgb colour, int tolerance = 6);
// The share (0 to 1) of the pixels in `area` of `image` that are of this
// colour; 0 when the area is outside the image.
double share(const QImage& image, const QRect& area, QRgb colour);

// The process's windows as the X server lists them ("'title' x,y wxh",
// joined by commas), for a failure message.
QString describeWindows(qint64 pid);

// An X server of the test's own (Xvfb, `screen` as its -screen argument), so
// that a program on it is alone there and a picture of it is its own. `name`
// (":N") is empty when it did not start. Ended with the object.
struct OwnDisplay {
    QProcess server;
    QString name;
    explicit OwnDisplay(const QString& screen = QStringLiteral("1280x1024x24"));
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
};

// Another X display than the default one (an Xvfb of the test's own), read
// on a connection of its own: one object a thread.
class Other {
public:
    explicit Other(const QString& name);
    ~Other();
    Other(const Other&) = delete;
    Other& operator=(const Other&) = delete;
    bool isOpen() const { return m_dpy != nullptr; }
    // Its pixels in `rect` (root coordinates); null when it cannot be read.
    QImage grab(const QRect& rect);

private:
    void* m_dpy = nullptr;
};

}  // namespace xdisplay

// The first line of a suite that needs the display: without one it is
// skipped, unless the test command asked for it (ZENTROVA_NEED_DISPLAY=1),
// where a skip would hide that nothing was tested.
#define ZENTROVA_REQUIRE_DISPLAY()                                                           \
    do {                                                                                     \
        if (!xdisplay::available()) {                                                        \
            if (qEnvironmentVariableIntValue("ZENTROVA_NEED_DISPLAY"))                       \
                QFAIL("no X display with XTest, but the test command needs one (xvfb-run)"); \
            QSKIP("needs an X display with XTest (the test command runs it under xvfb)");    \
        }                                                                                    \
    } while (false)
