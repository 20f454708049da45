#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QWidget>

class QMovie;
class QSvgRenderer;

// A push button that plays a movie file and acts when it is clicked with the
// left mouse button, or when keyboard navigation gives it the input focus. The
// file's format is decided by its content (an animated SVG, a GIF, a WebP ...).
// A missing or unreadable file shows the designed text instead, and nothing is
// reported.
class MovieButton : public QWidget {
    Q_OBJECT
public:
    explicit MovieButton(const QString& designedText = {}, QWidget* parent = nullptr);
    ~MovieButton() override;

    // Sets the movie file and starts playing it; the outcome is not reported.
    void setMovie(const QString& path);
    QString movie() const { return m_path; }
    bool isPlaying() const;
    // Holds the movie where it is, making no frames (nobody can see the
    // button: its window lies under another), or lets it play on.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    QString designedText() const { return m_text; }

    // An animated SVG in two layers: `live`, all of it but the texts drawn
    // last (after every element that moves or is drawn, and not animated
    // themselves), and `still`, those texts alone (with the definitions they
    // may use). Both empty when there is no such text or nothing moves.
    struct SvgLayers {
        QByteArray live;
        QByteArray still;
    };
    static SvgLayers splitStillTexts(const QByteArray& svg);
    // The frames of an animated SVG, all buttons' at once.
    static constexpr int kSvgFramesPerSecond = 12;

signals:
    // The button's click: raised once for each click (left button pressed and
    // released over the button), whatever the window's state and whether the
    // button holds the focus already; and when Tab or Backtab gives it the
    // focus. Focus handed back by the window system (a message box closing,
    // the window becoming active again) raises nothing, or a button would run
    // its action again in a loop.
    void Activate();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void release();
    void nextFrame();
    void followClock();  // on the frame clock while an animated SVG plays
    QString m_text;
    QString m_path;
    bool m_pressed = false;  // the left button went down over the button
    bool m_paused = false;
    bool m_onClock = false;
    QMovie* m_movie = nullptr;
    QSvgRenderer* m_svg = nullptr;
    QByteArray m_liveSvg;                // what m_svg draws at each frame
    QSvgRenderer* m_stillSvg = nullptr;  // the texts over it, when split
    QPixmap m_stillPicture;              // m_stillSvg drawn at the button's size
};
