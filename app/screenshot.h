#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

class Form1;
class QObject;

// A picture of what the screen shows of the program: the designed window,
// or the full-screen page while it is over the screen, read back from the
// display as it is there (a box or another window over it shows as it is),
// at most kMaxWidth pixels wide, as PNG. zentrovactl's screenshot asks for
// one; anything else that wants a picture of the screen calls take().
namespace screenshot {

constexpr int kMaxWidth = 1920;

// The pixels of the window on screen, or why there are none.
struct Grab {
    QImage image;     // null when refused
    QString refusal;  // empty when there is an image
};

// Reads the window's area back from the display: one read, on the
// program's thread (a few milliseconds for the designed window). Where the
// display cannot be read back (a platform without it), the window's own
// drawing. Refused while nothing of the program is on screen (the window
// in the tray or minimised).
Grab grab(Form1& main);

// The image scaled down to kMaxWidth wide, keeping its aspect ratio (a
// narrower one as it is), and encoded as PNG; safe on any thread. Empty for
// a null image.
QByteArray encode(const QImage& image);

// What take() hands back: the PNG and its size in pixels, or the refusal.
struct Shot {
    QByteArray png;
    QSize size;
    QString refusal;
};

// Pictures are taken at most this often, however many are asked for.
constexpr qint64 kGapMs = 250;

// grab() on the program's thread, then encode() on a worker thread of its
// own: encoding a full-width picture takes tens of milliseconds, which the
// rotation must not wait for. Pictures asked at once are taken one after
// the other, kGapMs apart at least. `done` runs on the program's thread
// once the PNG is made (for a refusal, when its turn comes), never after
// `context` is gone. Called on the program's thread.
void take(Form1& main, QObject* context, std::function<void(const Shot&)> done);

}  // namespace screenshot
