#include "app/screenshot.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFuture>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QPromise>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "app/form1.h"
#include "app/presentation.h"

Q_LOGGING_CATEGORY(lcShot, "zentrova.control", QtWarningMsg)

namespace screenshot {

namespace {

// One thread, so that pictures asked at once are encoded one after the
// other instead of taking every core from the browser.
QThreadPool& encoder() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("screenshot encoder"));
        return p;
    }();
    return *pool;
}

}  // namespace

Grab grab(Form1& main) {
    QWidget* shown = nullptr;
    if (main.presentation && main.presentation->isActive() && main.presentation->isVisible())
        shown = main.presentation;
    else if (main.isVisible() && !main.isMinimized())
        shown = &main;
    if (!shown)
        return {{},
                QStringLiteral("the main window is in the tray or minimised: nothing of the program is on "
                               "screen")};
    QElapsedTimer took;
    took.start();
    QPixmap pixels;
    QScreen* screen = shown->screen();
    // The display's own pixels in the window's area: what a person sees,
    // the browser's composed page with it.
    if (screen && shown->windowHandle() && shown->windowHandle()->isExposed())
        pixels = screen->grabWindow(shown->winId());
    const bool fromDisplay = !pixels.isNull();
    if (!fromDisplay) pixels = shown->grab();
    QImage image = pixels.toImage();
    qCDebug(lcShot).noquote() << QStringLiteral("grabbed %1x%2 %3 in %4 ms")
                                     .arg(image.width())
                                     .arg(image.height())
                                     .arg(fromDisplay ? QStringLiteral("from the display")
                                                      : QStringLiteral("from the window's drawing"))
                                     .arg(took.nsecsElapsed() / 1e6, 0, 'f', 1);
    if (image.isNull()) return {{}, QStringLiteral("the screen could not be read")};
    return {std::move(image), {}};
}

namespace {

Shot encodeShot(const QImage& image) {
    if (image.isNull()) return {};
    const QImage sized =
        image.width() > kMaxWidth ? image.scaledToWidth(kMaxWidth, Qt::SmoothTransformation) : image;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(sized.hasAlphaChannel() ? sized.convertToFormat(QImage::Format_RGB32) : sized))
        return {};
    return {png, sized.size(), {}};
}

}  // namespace

QByteArray encode(const QImage& image) {
    return encodeShot(image).png;
}

namespace {

// The pictures asked for, taken one at a time and at least kGapMs apart:
// however many clients ask back to back, the program's thread spends a
// few milliseconds a gap on grabs, and one grabbed image waits for the
// encoder at most.
class Queue : public QObject {
public:
    static Queue& instance() {
        // Made on the program's thread by the first take(); left for the
        // end of the process, which may come with a picture on the encoder.
        static Queue* q = new Queue;
        return *q;
    }
    void add(Form1& main, QObject* context, std::function<void(const Shot&)> done) {
        m_waiting.append({&main, context, std::move(done)});
        next();
    }

private:
    struct Asked {
        QPointer<Form1> main;
        QPointer<QObject> context;
        std::function<void(const Shot&)> done;
    };
    Queue() {
        m_later.setSingleShot(true);
        connect(&m_later, &QTimer::timeout, this, [this] { next(); });
    }
    void next() {
        while (!m_busy && !m_waiting.isEmpty()) {
            if (m_last.isValid() && m_last.elapsed() < kGapMs) {
                if (!m_later.isActive()) m_later.start(int(kGapMs - m_last.elapsed()));
                return;
            }
            Asked asked = m_waiting.takeFirst();
            if (!asked.context || !asked.main) continue;
            m_last.start();
            Grab g = grab(*asked.main);
            if (g.image.isNull()) {
                asked.done({{}, {}, g.refusal});
                continue;
            }
            m_busy = true;
            auto promise = std::make_shared<QPromise<Shot>>();
            QFuture<Shot> future = promise->future();
            promise->start();
            encoder().start([promise, image = std::move(g.image)] {
                QElapsedTimer took;
                took.start();
                Shot shot = encodeShot(image);
                qCDebug(lcShot).noquote() << QStringLiteral("encoded %1x%2 as %3 bytes in %4 ms")
                                                 .arg(shot.size.width())
                                                 .arg(shot.size.height())
                                                 .arg(shot.png.size())
                                                 .arg(took.nsecsElapsed() / 1e6, 0, 'f', 1);
                if (shot.png.isEmpty()) shot.refusal = QStringLiteral("the picture could not be encoded");
                promise->addResult(std::move(shot));
                promise->finish();
            });
            future.then(this, [this, asked = std::move(asked)](const Shot& shot) {
                m_busy = false;
                if (asked.context) asked.done(shot);
                next();
            });
        }
    }
    QList<Asked> m_waiting;
    bool m_busy = false;
    QElapsedTimer m_last;
    QTimer m_later;
};

}  // namespace

void take(Form1& main, QObject* context, std::function<void(const Shot&)> done) {
    Queue::instance().add(main, context, std::move(done));
}

}  // namespace screenshot
