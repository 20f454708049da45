#include "ui/moviebutton.h"

#include <QFocusEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QSvgRenderer>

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
}

void MovieButton::setMovie(const QString& path) {
    release();
    m_path = path;
    QImageReader probe(path);
    probe.setDecideFormatFromContent(true);
    const QByteArray format = probe.format();
    if (format.startsWith("svg")) {
        // A slow glow needs few frames; each one is a repaint on the thread
        // that also keeps the rotation's time. The rate is set before the
        // file is loaded: Qt before 6.7 starts the frame timer at the load,
        // at the rate set then (30 a second unless set), and leaves it so.
        auto* svg = new QSvgRenderer(this);
        svg->setFramesPerSecond(m_paused ? 0 : kSvgFramesPerSecond);
        if (svg->load(path)) {
            m_svg = svg;
            connect(m_svg, &QSvgRenderer::repaintNeeded, this, &MovieButton::nextFrame);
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
    // Stopped at the source: no frame timer runs while nobody sees the
    // button. Qt before 6.7 applies a new rate only at a load, so the file is
    // loaded again (its animation begins again when it plays on).
    if (m_svg) {
        m_svg->setFramesPerSecond(paused ? 0 : kSvgFramesPerSecond);
        m_svg->load(m_path);
    }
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
