#include "app/presentation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include "app/form1.h"
#include "store/recordset.h"
#include "store/runsettings.h"
#include "ui/moviebutton.h"
#include "ui/twips.h"
#include "ui/webbrowser.h"

namespace {
constexpr int kOverlayHoldMs = 4000;
constexpr int kOverlayFadeMs = 800;
constexpr int kPointerIdleMs = 3000;
constexpr int kBadgePadX = 18;  // the text's indent and the box's padding
constexpr int kBadgePadY = 6;
constexpr qreal kBadgeRadius = 6;
}  // namespace

OverlayBadge::OverlayBadge(QWidget* parent) : QWidget(parent) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(16);
    setFont(f);
    draw();
}

void OverlayBadge::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    draw();
    update();
}

void OverlayBadge::setOpacity(double opacity) {
    opacity = qBound(0.0, opacity, 1.0);
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    update();
}

void OverlayBadge::draw() {
    const QFontMetrics fm(font());
    const int padX = kBadgePadX;
    const QSize size(fm.horizontalAdvance(m_text) + 2 * padX, fm.height() + 2 * kBadgePadY);
    resize(size);
    const qreal ratio = devicePixelRatioF();
    m_picture = QPixmap(size * ratio);
    m_picture.setDevicePixelRatio(ratio);
    m_picture.fill(Qt::transparent);
    if (m_text.isEmpty()) return;
    QPainter p(&m_picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kBadgeRadius, kBadgeRadius);
    p.setPen(QColor(0xf0, 0xf0, 0xf0));
    p.setFont(font());
    p.drawText(QRect(QPoint(0, 0), size).adjusted(padX, kBadgePadY, -padX, -kBadgePadY),
               Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

void OverlayBadge::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0.0) return;
    // Taken to a screen of another pixel ratio: drawn again for it.
    if (!qFuzzyCompare(m_picture.devicePixelRatio(), devicePixelRatioF())) draw();
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.drawPixmap(0, 0, m_picture);
}

Presentation::Presentation(Form1* main)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_main(main) {
    setObjectName(QStringLiteral("Presentation"));
    setWindowTitle(QStringLiteral("Zentrova"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_overlayOn = RunSettings::overlay();
    m_overlay = new OverlayBadge(this);
    m_overlay->setObjectName(QStringLiteral("Overlay"));
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay->setOpacity(0.0);
    m_overlay->hide();
    m_fadeOut = new QPropertyAnimation(m_overlay, "opacity", this);
    m_fadeOut->setDuration(kOverlayFadeMs);
    m_fadeOut->setEndValue(0.0);
    connect(m_fadeOut, &QPropertyAnimation::finished, m_overlay, &QWidget::hide);
    m_overlayHold.setSingleShot(true);
    m_overlayHold.setInterval(kOverlayHoldMs);
    connect(&m_overlayHold, &QTimer::timeout, this, [this] {
        m_fadeOut->setStartValue(m_overlay->opacity());
        m_fadeOut->start();
    });
    m_overlayTick.setInterval(250);
    // Only while it is on show: the text changes every second, and a badge
    // out of sight need not be drawn again for it.
    connect(&m_overlayTick, &QTimer::timeout, this, [this] {
        if (m_overlay->isVisible()) updateOverlay();
    });
    // Each switch brings it back for a while.
    connect(m_main->WebBrowser1, &WebBrowser::shownChanged, this, [this] {
        if (m_active) showOverlay();
    });

    m_pointerIdle.setSingleShot(true);
    m_pointerIdle.setInterval(kPointerIdleMs);
    connect(&m_pointerIdle, &QTimer::timeout, this, &Presentation::hidePointer);

    // F11 and Esc reach the program whichever of its windows, or the page in
    // it, has the keyboard.
    qApp->installEventFilter(this);
}

Presentation::~Presentation() {
    qApp->removeEventFilter(this);
    showPointer();
}

QScreen* Presentation::chosenScreen(const QString& setting) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!setting.isEmpty()) {
        // Names go first, then an index counted from 0: with two screens '1' is the second, unless
        // a screen bears that name, and '2' falls through to the primary one.
        for (QScreen* s : screens)
            if (s->name() == setting) return s;
        bool isIndex = false;
        const int i = setting.toInt(&isIndex);
        if (isIndex && i >= 0 && i < screens.size()) return screens[i];
    }
    return QGuiApplication::primaryScreen();
}

void Presentation::enter() {
    if (m_active) return;
    m_active = true;
    WebBrowser* browser = m_main->WebBrowser1;
    m_browserGeometry = browser->geometry();
    // The browser keeps its designed size in the window; here it follows the
    // screen.
    browser->setMinimumSize(0, 0);
    browser->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    browser->setParent(this);
    layout()->addWidget(browser);
    browser->show();
    QScreen* screen = chosenScreen(RunSettings::screen());
    if (screen) {
        setScreen(screen);
        // Without a window manager nobody applies the full-screen state:
        // the window takes the screen's place itself.
        setGeometry(screen->geometry());
    }
    showFullScreen();
    raise();
    activateWindow();
    browser->setFocus();
    m_overlay->raise();
    showOverlay();
    m_overlayTick.start();
    m_pointerIdle.start();
    followCover();
}

void Presentation::leave() {
    if (!m_active) return;
    m_active = false;
    // Before the browser goes back into it.
    followCover();
    m_overlayTick.stop();
    m_overlayHold.stop();
    m_fadeOut->stop();
    m_overlay->hide();
    m_pointerIdle.stop();
    showPointer();
    WebBrowser* browser = m_main->WebBrowser1;
    layout()->removeWidget(browser);
    browser->setParent(m_main);
    browser->setGeometry(m_browserGeometry);
    browser->setFixedSize(m_browserGeometry.size());
    browser->show();
    // The focus box lies over the browser's rectangle.
    m_main->Text1->raise();
    hide();
    // Back to the designed window, also from the tray or a minimised window
    // (on a display without a window manager nothing else could bring it).
    if (!m_main->isVisible() || m_main->isMinimized()) {
        m_main->mnuTrayRestore_Click();
    } else {
        m_main->raise();
        m_main->activateWindow();
    }
}

bool Presentation::coversMain() const {
    if (!m_active || !isVisible() || !m_main->isVisible()) return false;
    QRegion screens;
    for (const QScreen* s : QGuiApplication::screens()) screens += s->geometry();
    return ((screens & m_main->frameGeometry()) - geometry()).isEmpty();
}

void Presentation::followCover() {
    letMainDraw(!coversMain());
}

void Presentation::letMainDraw(bool on) {
    for (MovieButton* b : m_main->movieButtons()) b->setPaused(!on);
    // Without a window manager a minimised window stays mapped under the
    // page, and each of its repaints (the countdown, every second) was a
    // pass over the window system of its own. Drawn whole when it shows.
    m_main->setUpdatesEnabled(on);
}

void Presentation::mainRaised() {
    if (m_active) letMainDraw(true);
}

bool Presentation::overlayShown() const {
    return m_overlay->isVisible() && m_overlay->opacity() > 0.05;
}

void Presentation::showOverlay() {
    if (!m_overlayOn) return;
    updateOverlay();
    m_fadeOut->stop();
    m_overlay->setOpacity(1.0);
    m_overlay->show();
    m_overlay->raise();
    m_overlayHold.start();
}

void Presentation::updateOverlay() {
    if (!m_overlayOn) return;
    // Without a run under way (ended, or waiting for Start) the countdown
    // means nothing: the window shows the prompt in its place.
    const Form1::RunState state = m_main->runState();
    QStringList parts;
    if (state != Form1::RunState::Ended && state != Form1::RunState::Waiting)
        parts << m_main->countdown.display();
    const Recordset* rs = m_main->pages.rs1;
    if (rs && rs->isOpen() && rs->position() >= 0 && rs->position() < rs->rowCount())
        parts << QStringLiteral("%1 / %2").arg(rs->position() + 1).arg(rs->rowCount());
    const QString text = parts.join(QStringLiteral("   "));
    m_overlay->setText(text);
    m_overlay->move(width() - m_overlay->width() - 24, height() - m_overlay->height() - 24);
}

void Presentation::hidePointer() {
    // Override cursors are stacked. m_pointerHidden keeps at most one from here on the stack, so
    // the single restore in showPointer() is enough.
    if (!m_active || m_pointerHidden) return;
    m_pointerHidden = true;
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

void Presentation::showPointer() {
    if (!m_pointerHidden) return;
    m_pointerHidden = false;
    QGuiApplication::restoreOverrideCursor();
}

bool Presentation::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        // Zoom keys over the page (the page or the browser has the keyboard):
        // the zoom of the page's site.
        auto* w = qobject_cast<QWidget*>(watched);
        if ((k->modifiers() & Qt::ControlModifier) && w &&
            (w == m_main->WebBrowser1 || m_main->WebBrowser1->isAncestorOf(w))) {
            const int key = k->key();
            const int direction = key == Qt::Key_Plus || key == Qt::Key_Equal ? 1
                                  : key == Qt::Key_Minus                      ? -1
                                  : key == Qt::Key_0                          ? 0
                                                                              : 2;
            if (direction != 2) {
                m_main->WebBrowser1->stepZoom(direction);
                return true;
            }
        }
        if (k->key() == Qt::Key_F11 && !k->isAutoRepeat()) {
            toggle();
            return true;
        }
        if (k->key() == Qt::Key_Escape && m_active) {
            leave();
            return true;
        }
    } else if ((e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) && m_active &&
               (watched == this || watched == m_main)) {
        // The designed window shown again (from the tray) comes over the
        // page, as it does when a window manager brings it to the front; the
        // page brought back over it covers it again.
        if (watched == m_main) {
            letMainDraw(true);
        } else {
            followCover();
        }
    } else if (e->type() == QEvent::MouseMove && m_active) {
        showPointer();
        m_pointerIdle.start();
    }
    return QWidget::eventFilter(watched, e);
}

void Presentation::closeEvent(QCloseEvent* e) {
    // Closed by the window system: back to the designed window, never a
    // program without a way to its page.
    e->ignore();
    leave();
}
