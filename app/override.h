#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

class Form1;

// An address shown on this screen at once over whatever is on, for a while
// or until cleared: the emergency page. The rotation is held under it and
// comes back where it was when it ends.
//
// While it is on:
// - the browser shows it (in the designed window or over the whole screen,
//   wherever the browser is), with a mark in a corner that says "Override";
//   what the rotation asks the browser meanwhile comes back at the end;
// - the countdown is held: the run's timers stop with the seconds kept, and
//   whatever would switch them on again (a dialog closed) is noted instead;
// - the rotation's own controls are refused: the grid, Start, Stop and Next
//   do nothing (the grid is greyed), so that a stray click at the screen
//   never takes an emergency page away; it ends by its clear or its end.
//   The list's dialogs, Preferences, Help and Exit still work;
// - the window is brought out of the tray or its minimised state, as an
//   emergency page nobody can see is of no use; it goes back there at the
//   end.
//
// A second one replaces the first; the rotation then comes back to where
// it was before the first. Nothing of it is written to the list: a restart
// ends it.
class Override : public QObject {
    Q_OBJECT
public:
    explicit Override(Form1* main);

    // Shows `url` (checked by the rule of the list's pages) for `seconds`
    // (0: until cleared). Empty when shown, else why not (nothing changed).
    QString show(const QString& url, int seconds = 0);
    // Ends it: the rotation comes back where it was. False when none is on.
    bool clear();

    bool isOn() const { return m_on; }
    QString address() const { return m_address; }
    // When it ends by itself; invalid while it lasts until cleared.
    QDateTime end() const { return m_end; }

    // Called by a timer's tick of the run while an override is on: the
    // timer stays off and is switched on again at the end. True when it
    // was held (the tick is to do nothing).
    bool holdsTick(class Timer* timer);

    // The longest time an override may be given: a week, so that a typing
    // slip cannot hold a screen for years.
    static constexpr int kMaxSeconds = 7 * 24 * 3600;  // as zentrovactl (ctl/duration.h)

private:
    void hold();
    void release();

    Form1* m_main;
    bool m_on = false;
    QString m_address;
    QDateTime m_end;
    QTimer m_ends;
    // The run as it was when the first override began.
    bool m_timer1 = false;
    bool m_timer2 = false;
    bool m_wasAway = false;  // in the tray or minimised
};
