#pragma once

#include <QWidget>

class QMovie;
class QSvgRenderer;

// A push button that plays a movie file and acts when it gains the input
// focus from a click or from keyboard navigation. The file's format is decided
// by its content (an animated SVG, a GIF, a WebP ...). A missing or unreadable
// file shows the designed text instead, and nothing is reported.
class MovieButton : public QWidget {
    Q_OBJECT
public:
    explicit MovieButton(const QString& designedText = {}, QWidget* parent = nullptr);
    ~MovieButton() override;

    // Sets the movie file and starts playing it; the outcome is not reported.
    void setMovie(const QString& path);
    QString movie() const { return m_path; }
    bool isPlaying() const;
    QString designedText() const { return m_text; }

signals:
    // The button's click: raised when a click or keyboard navigation gives it
    // the focus. Focus handed back by the window manager (a message box
    // closing, the window becoming active again) raises nothing, or a button
    // would run its action again in a loop.
    void Activate();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void release();
    void nextFrame();
    QString m_text;
    QString m_path;
    QMovie* m_movie = nullptr;
    QSvgRenderer* m_svg = nullptr;
};
