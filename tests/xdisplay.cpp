/*
 * Looks at and operates an X display from a test: lists windows and waits for them, sends pointer
 * and key events through the XTest extension, and reads pixels back. Most of it shares the one
 * connection that dpy() opens on first use; the input functions need it open and with XTest, which
 * available() reports. Input takes effect through sync(), which also leaves the program under test
 * time to react. Other reads a display over a connection of its own, and OwnDisplay runs an Xvfb
 * server.
 */
#include "tests/xdisplay.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <csignal>

// Xlib's macros (None, Bool, KeyPress ...) clash with Qt's names: the X
// headers come last, and nothing of Qt's is named below them.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>

namespace xdisplay {

namespace {

// One connection for the test process; X errors (a window that went away
// between listing and reading it) are not fatal here.
Display* dpy() {
    // Opened once and kept until the process ends; a failed open is kept too, as null, so DISPLAY
    // has to be set before the first call.
    static Display* d = [] {
        Display* opened = XOpenDisplay(nullptr);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // The server's own screen saver would blank the screen after ten
        // minutes without input, in the middle of a long test run; a test
        // that wants it sets it (setScreenSaver).
        if (opened) {
            XSetScreenSaver(opened, 0, 0, DefaultBlanking, DefaultExposures);
            XResetScreenSaver(opened);
            XSync(opened, False);
        }
        return opened;
    }();
    return d;
}

QString utf8Property(::Window w, const char* name) {
    Atom prop = XInternAtom(dpy(), name, False);
    Atom utf8 = XInternAtom(dpy(), "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    QString out;
    // The length counts 32-bit units, so 4096 reads up to 16384 bytes. A property of another type
    // than UTF8_STRING comes back with no items and gives an empty string.
    if (XGetWindowProperty(dpy(), w, prop, 0, 4096, False, utf8, &type, &format, &n, &after, &data) ==
            Success &&
        data && format == 8)
        out = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
    if (data) XFree(data);
    return out;
}

qint64 pidOf(::Window w) {
    Atom prop = XInternAtom(dpy(), "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    qint64 pid = 0;
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, hence the read
    // through unsigned long. A window without the property gives 0.
    if (XGetWindowProperty(dpy(), w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 1 && format == 32)
        pid = static_cast<qint64>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

QString titleOf(::Window w) {
    QString t = utf8Property(w, "_NET_WM_NAME");
    if (!t.isEmpty()) return t;
    char* name = nullptr;
    if (XFetchName(dpy(), w, &name) && name) {
        t = QString::fromLocal8Bit(name);
        XFree(name);
    }
    return t;
}

// Finds the key that produces sym and whether Shift has to be held. On a US layout 'A' is the
// second level of the key whose first is 'a', so shifted is true; for 'a' it is false. A result of
// 0 means no key has the symbol.
KeyCode codeFor(KeySym sym, bool* shifted) {
    KeyCode code = XKeysymToKeycode(dpy(), sym);
    *shifted =
        code && XkbKeycodeToKeysym(dpy(), code, 0, 0) != sym && XkbKeycodeToKeysym(dpy(), code, 0, 1) == sym;
    return code;
}

void press(KeyCode code, bool down) {
    XTestFakeKeyEvent(dpy(), code, down ? True : False, CurrentTime);
}

void sync() {
    // Flushes the queued requests and waits until the server has processed them; False keeps the
    // events received so far in the queue.
    XSync(dpy(), False);
    // Let the program's event loop see the event before the next one.
    QThread::msleep(30);
}

}  // namespace

bool available() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !dpy()) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy(), &event, &error, &major, &minor);
}

QList<Window> topLevels() {
    QList<Window> out;
    if (!dpy()) return out;
    ::Window root = DefaultRootWindow(dpy()), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy(), root, &root, &parent, &children, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a{};
        // A window can vanish after XQueryTree listed it; the read then fails and it is left out,
        // as are windows that are not viewable.
        if (!XGetWindowAttributes(dpy(), children[i], &a) || a.map_state != IsViewable) continue;
        Window w;
        w.id = children[i];
        w.title = titleOf(children[i]);
        w.pid = pidOf(children[i]);
        w.geometry = QRect(a.x, a.y, a.width, a.height);
        w.overrideRedirect = a.override_redirect;
        out << w;
    }
    if (children) XFree(children);
    return out;
}

QList<Window> windowsOf(qint64 pid) {
    QList<Window> out;
    for (const Window& w : topLevels())
        if (w.pid == pid) out << w;
    return out;
}

// Looks before it checks the time, so a timeout of 0 still looks once. An empty title accepts any
// window of the process. QTest::qWait keeps the test's own events running between looks.
std::optional<Window> waitForWindow(qint64 pid, const QString& title, int timeoutMs) {
    for (QDeadlineTimer until(timeoutMs);; QTest::qWait(100)) {
        for (const Window& w : windowsOf(pid))
            if (title.isEmpty() || w.title == title) return w;
        if (until.hasExpired()) return std::nullopt;
    }
}

// Here an empty title is no wildcard: it stands for windows without a title. A process with no
// windows at all gives true at the first look.
bool waitForNoWindow(qint64 pid, const QString& title, int timeoutMs) {
    for (QDeadlineTimer until(timeoutMs);; QTest::qWait(100)) {
        bool there = false;
        for (const Window& w : windowsOf(pid)) there |= w.title == title;
        if (!there) return true;
        if (until.hasExpired()) return false;
    }
}

void setScreenSaver(int seconds) {
    if (!dpy()) return;
    XSetScreenSaver(dpy(), seconds, 0, DontPreferBlanking, AllowExposures);
    XResetScreenSaver(dpy());
    sync();
}

std::optional<bool> screenSaverOn() {
    int event = 0, error = 0;
    if (!dpy() || !XScreenSaverQueryExtension(dpy(), &event, &error)) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<bool> on;
    // A disabled saver also counts as not on; nullopt is kept for a state that could not be read.
    if (XScreenSaverQueryInfo(dpy(), DefaultRootWindow(dpy()), info)) on = info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

void moveTo(QPoint rootPos) {
    XTestFakeMotionEvent(dpy(), -1, rootPos.x(), rootPos.y(), CurrentTime);
    sync();
}

void click(const Window& w, QPoint pos, int button) {
    // The window may have moved since it was listed.
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(dpy(), static_cast<::Window>(w.id), DefaultRootWindow(dpy()), pos.x(), pos.y(), &x,
                          &y, &child);
    // XTest buttons act wherever the pointer is, so it has to be moved there first.
    moveTo(QPoint(x, y));
    XTestFakeButtonEvent(dpy(), static_cast<unsigned>(button), True, CurrentTime);
    sync();
    XTestFakeButtonEvent(dpy(), static_cast<unsigned>(button), False, CurrentTime);
    sync();
}

// Presses a chord such as "ctrl+shift+a": ctrl, shift and alt before the last part become
// modifiers, and the last part is an X key name, whose case matters ("Return"). Modifiers go down
// in order, then the key, and come up in reverse. An unknown name or a symbol without a key sends
// nothing.
void key(const QString& combo) {
    QList<KeyCode> mods;
    KeySym sym = 0;
    const QStringList parts = combo.split('+');
    for (int i = 0; i < parts.size(); ++i) {
        // "ctrl++" names the plus key.
        const QString part = parts[i].isEmpty() && i == parts.size() - 1 ? QStringLiteral("plus") : parts[i];
        // "ctrl++" splits into "ctrl", "" and "": the empty middle part is dropped here, and the
        // last has become plus.
        if (part.isEmpty()) continue;
        const QString lower = part.toLower();
        if (i + 1 < parts.size() && (lower == "ctrl" || lower == "shift" || lower == "alt")) {
            const char* name = lower == "ctrl" ? "Control_L" : lower == "shift" ? "Shift_L" : "Alt_L";
            mods << XKeysymToKeycode(dpy(), XStringToKeysym(name));
            continue;
        }
        sym = XStringToKeysym(part.toLatin1().constData());
    }
    if (!sym) return;
    bool shifted = false;
    const KeyCode code = codeFor(sym, &shifted);
    if (!code) return;
    // The symbol may need Shift though the combo does not name it: plus on a US layout is Shift
    // with the equals key.
    if (shifted) mods << XKeysymToKeycode(dpy(), XK_Shift_L);
    for (KeyCode m : mods) press(m, true);
    press(code, true);
    press(code, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) press(*it, false);
    sync();
}

void type(const QString& text) {
    const KeyCode shift = XKeysymToKeycode(dpy(), XK_Shift_L);
    for (QChar c : text) {
        // Latin-1 key names are their code points.
        const KeySym sym = c == '\n' ? XK_Return : static_cast<KeySym>(c.unicode());
        bool shifted = false;
        const KeyCode code = codeFor(sym, &shifted);
        if (!code) continue;
        if (shifted) press(shift, true);
        press(code, true);
        press(code, false);
        if (shifted) press(shift, false);
        // Each character reaches the server before the next; the pause in sync() is taken once,
        // after the whole text.
        XSync(dpy(), False);
    }
    sync();
}

namespace {
QImage grabOn(Display* d, const QRect& rect) {
    if (!d) return {};
    const int screen = DefaultScreen(d);
    QRect r = rect.isEmpty() ? QRect(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)) : rect;
    // XGetImage fails on an area that reaches past the screen, so it is clipped: 100 pixels wide
    // from x = -20 becomes 80 wide, and the image's left column is then screen column 0.
    r = r.intersected(QRect(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)));
    if (r.isEmpty()) return {};
    XImage* x = XGetImage(d, DefaultRootWindow(d), r.x(), r.y(), static_cast<unsigned>(r.width()),
                          static_cast<unsigned>(r.height()), AllPlanes, ZPixmap);
    if (!x) return {};
    QImage out(r.width(), r.height(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int px = 0; px < r.width(); ++px) {
            const unsigned long p = XGetPixel(x, px, y);
            // Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x336699 gives
            // 51, 102 and 153.
            line[px] = qRgb(static_cast<int>((p & x->red_mask) >> 16),
                            static_cast<int>((p & x->green_mask) >> 8), static_cast<int>(p & x->blue_mask));
        }
    }
    XDestroyImage(x);
    return out;
}
}  // namespace

QImage grab(const QRect& rect) {
    return grabOn(dpy(), rect);
}

Other::Other(const QString& name) : m_dpy(XOpenDisplay(name.toLocal8Bit().constData())) {}

Other::~Other() {
    if (m_dpy) XCloseDisplay(static_cast<Display*>(m_dpy));
}

QImage Other::grab(const QRect& rect) {
    return grabOn(static_cast<Display*>(m_dpy), rect);
}

qsizetype pixelsOf(const QImage& image, QRgb colour, int tolerance) {
    // RGB32 gives one QRgb per pixel whatever format came in, so the scan lines can be read
    // directly. The tolerance holds for each channel by itself: with 8, a red of 200 matches 192
    // to 208.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    qsizetype n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            n += qAbs(qRed(line[x]) - qRed(colour)) <= tolerance &&
                 qAbs(qGreen(line[x]) - qGreen(colour)) <= tolerance &&
                 qAbs(qBlue(line[x]) - qBlue(colour)) <= tolerance;
    }
    return n;
}

double share(const QImage& image, const QRect& area, QRgb colour) {
    // Parts of the area outside the image are filled with zero pixels and count in the divisor. 50
    // matching pixels in an area of 10 by 20 give 0.25.
    const QImage part = image.copy(area);
    return part.isNull() ? 0.0
                         : double(pixelsOf(part, colour)) / (double(part.width()) * double(part.height()));
}

QString describeWindows(qint64 pid) {
    QStringList windows;
    for (const Window& w : windowsOf(pid))
        windows << QStringLiteral("'%1' %2,%3 %4x%5")
                       .arg(w.title)
                       .arg(w.geometry.x())
                       .arg(w.geometry.y())
                       .arg(w.geometry.width())
                       .arg(w.geometry.height());
    return windows.join(QStringLiteral(", "));
}

OwnDisplay::OwnDisplay(const QString& screen) {
    // With -displayfd 1 Xvfb picks a free display number itself and writes it to standard output
    // once it is ready. A line "99" makes the name ":99"; without a line in about 10 seconds the
    // name stays empty.
    server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    if (!server.waitForStarted(10000)) return;
    for (int i = 0; i < 100 && !server.canReadLine() && server.state() == QProcess::Running; ++i)
        server.waitForReadyRead(100);
    const QByteArray n = server.readLine().trimmed();
    if (!n.isEmpty()) name = ':' + QString::fromLatin1(n);
}

OwnDisplay::~OwnDisplay() {
    // SIGTERM lets Xvfb remove its lock file and socket; kill() is for a server that has not ended
    // after 5 seconds.
    if (server.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    if (!server.waitForFinished(5000)) server.kill();
    server.waitForFinished(2000);
}

}  // namespace xdisplay
