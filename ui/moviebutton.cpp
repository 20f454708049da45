#include "ui/moviebutton.h"

#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

bool isAnimation(QStringView element) {
    return element.startsWith(u"animate") || element == u"set";
}

// What draws nothing itself and may be referred to by a text.
bool isResource(QStringView element) {
    static const QStringList names{"defs",       "style",   "linearGradient", "radialGradient",
                                   "solidColor", "pattern", "clipPath",       "mask",
                                   "filter",     "symbol",  "font",           "font-face"};
    return names.contains(element);
}

// One clock for the movies of every button: each of its ticks brings the
// next frame of all of them, drawn in one pass of the window.
QTimer* frameClock() {
    static QPointer<QTimer> clock;
    if (!clock) {
        clock = new QTimer(QCoreApplication::instance());
        clock->setInterval(1000 / MovieButton::kSvgFramesPerSecond);
    }
    return clock;
}
int g_onClock = 0;  // the buttons the clock ticks for

}  // namespace

void MovieButton::followClock() {
    const bool should = m_svg && m_svg->animated() && !m_paused;
    if (should == m_onClock) return;
    m_onClock = should;
    QTimer* clock = frameClock();
    if (should) {
        connect(clock, &QTimer::timeout, this, &MovieButton::nextFrame);
        if (g_onClock++ == 0) clock->start();
    } else {
        disconnect(clock, &QTimer::timeout, this, &MovieButton::nextFrame);
        if (--g_onClock == 0) clock->stop();
    }
}

MovieButton::SvgLayers MovieButton::splitStillTexts(const QByteArray& svg) {
    // Each element under the root, and where it ends in the text.
    struct Child {
        QString name;
        qint64 to = 0;
        bool animated = false;
    };
    const QString text = QString::fromUtf8(svg);
    QXmlStreamReader r(text);
    QList<Child> children;
    qint64 afterRootStart = -1, beforeRootEnd = -1;
    int depth = 0;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (depth == 0) {
                afterRootStart = r.characterOffset();
            } else if (depth == 1) {
                children.append({r.name().toString(), 0, isAnimation(r.name())});
            } else if (isAnimation(r.name())) {
                children.last().animated = true;
            }
            ++depth;
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            if (depth == 1) children.last().to = r.characterOffset();
            // (The offset after an element's end is exact; after text it
            // may run past the '<' that ended it.)
            if (depth == 0) beforeRootEnd = text.lastIndexOf(u"</", qsizetype(r.characterOffset()));
        }
    }
    if (r.hasError() || afterRootStart < 0 || beforeRootEnd < 0) return {};
    // The texts after the last element that moves or is drawn: nothing is
    // drawn over them.
    qsizetype firstStill = children.size();
    bool anyAnimated = false;
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        const QString& n = children[i].name;
        if (n == u"title" || n == u"desc" || n == u"metadata") continue;
        if (n != u"text" || children[i].animated) break;
        firstStill = i;
    }
    for (const Child& ch : children) anyAnimated = anyAnimated || ch.animated;
    if (!anyAnimated || firstStill == children.size()) return {};
    SvgLayers out;
    QString live = text.left(afterRootStart), still = live;
    qint64 at = afterRootStart;
    for (qsizetype i = 0; i < children.size(); ++i) {
        const Child& ch = children[i];
        const QString part = text.mid(at, ch.to - at);  // the space before it, and it
        const bool toStill = i >= firstStill && ch.name == u"text";
        if (!toStill) live += part;
        if (toStill || isResource(ch.name)) still += part;
        at = ch.to;
    }
    live += text.mid(at);
    still += text.mid(beforeRootEnd);
    out.live = live.toUtf8();
    out.still = still.toUtf8();
    return out;
}

MovieButton::MovieButton(const QString& designedText, QWidget* parent)
    : QWidget(parent), m_text(designedText) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (!designedText.isEmpty()) setToolTip(designedText);
}

MovieButton::~MovieButton() {
    release();
}

void MovieButton::release() {
    delete m_movie;
    m_movie = nullptr;
    delete m_svg;
    m_svg = nullptr;
    followClock();
    delete m_stillSvg;
    m_stillSvg = nullptr;
    m_stillPicture = QPixmap();
    m_liveSvg.clear();
}

void MovieButton::setMovie(const QString& path) {
    release();
    m_path = path;
    QImageReader probe(path);
    probe.setDecideFormatFromContent(true);
    const QByteArray format = probe.format();
    if (format.startsWith("svg")) {
        // A slow glow needs few frames; each one is a repaint on the thread
        // that also keeps the rotation's time. The frames come from the
        // buttons' shared clock, not from a timer of each movie's own (Qt
        // before 6.7 would start that at 30 a second at the load whatever
        // rate is set after it); a movie drawn shows its place in time.
        // Qt draws an SVG's text from the font's outlines at every frame,
        // the most of a frame's cost: texts drawn last, over all that moves,
        // are drawn once into a picture and laid over each frame.
        QFile file(path);
        const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const SvgLayers layers = splitStillTexts(content);
        auto* svg = new QSvgRenderer(this);
        svg->setFramesPerSecond(0);
        if (!layers.still.isEmpty()) {
            auto* still = new QSvgRenderer(layers.still, this);
            if (still->isValid() && svg->load(layers.live)) {
                m_stillSvg = still;
                m_liveSvg = layers.live;
            } else {
                delete still;  // drawn whole, as it came
            }
        }
        if (!m_stillSvg && svg->load(content)) m_liveSvg = content;
        if (!m_liveSvg.isEmpty()) {
            m_svg = svg;
            followClock();
        } else {
            delete svg;
        }
    } else if (!format.isEmpty()) {
        auto* movie = new QMovie(this);
        movie->setFormat(format);
        movie->setFileName(path);
        if (movie->isValid()) {
            m_movie = movie;
            connect(m_movie, &QMovie::frameChanged, this, &MovieButton::nextFrame);
            m_movie->start();
            if (m_paused) m_movie->setPaused(true);
        } else {
            delete movie;
        }
    }
    update();
}

void MovieButton::nextFrame() {
    // Nobody sees a minimised or hidden window: no frames for it.
    if (isVisible() && !window()->isMinimized()) update();
}

bool MovieButton::isPlaying() const {
    return (m_movie && m_movie->state() == QMovie::Running) || (m_svg && m_svg->isValid() && !m_paused);
}

void MovieButton::setPaused(bool paused) {
    if (paused == m_paused) return;
    m_paused = paused;
    // Off the clock while nobody sees the button.
    followClock();
    if (m_movie) m_movie->setPaused(paused);
    if (!paused) update();
}

void MovieButton::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    switch (e->reason()) {
        // The click itself acts, once its button is released. The focus a
        // press gives may come at once, later with the window's activation
        // (a window that was not active), or never (the button had it): it
        // says nothing about the click.
        case Qt::MouseFocusReason:
            break;
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
            emit Activate();
            break;
        default:  // ActiveWindowFocusReason, PopupFocusReason, MenuBarFocusReason
            break;
    }
}

void MovieButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_pressed = true;
    e->accept();
}

void MovieButton::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton || !m_pressed) return;
    m_pressed = false;
    // Released away from the button: the user changed their mind.
    if (rect().contains(e->position().toPoint())) emit Activate();
}

void MovieButton::hideEvent(QHideEvent* e) {
    // A release that never came (a box took the mouse) does not linger.
    m_pressed = false;
    QWidget::hideEvent(e);
}

void MovieButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_svg) {
        // "Show all": the whole movie, keeping its proportions, centred.
        QSizeF s = m_svg->defaultSize();
        s.scale(size(), Qt::KeepAspectRatio);
        const QRectF r((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
        m_svg->render(&p, r);
        if (m_stillSvg) {
            const qreal ratio = devicePixelRatioF();
            if (m_stillPicture.size() != size() * ratio || m_stillPicture.devicePixelRatio() != ratio) {
                m_stillPicture = QPixmap(size() * ratio);
                m_stillPicture.setDevicePixelRatio(ratio);
                m_stillPicture.fill(Qt::transparent);
                QPainter still(&m_stillPicture);
                still.setRenderHints(p.renderHints());
                m_stillSvg->render(&still, r);
            }
            p.drawPixmap(0, 0, m_stillPicture);
        }
    } else if (m_movie) {
        const QPixmap frame = m_movie->currentPixmap();
        const QPixmap scaled = frame.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
    } else {
        p.setPen(QColor(255, 255, 255));
        p.setBrush(QColor(40, 48, 64, 200));
        p.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 4, 4);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_text);
    }
    if (hasFocus()) {
        p.setPen(QPen(QColor(255, 255, 128), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
