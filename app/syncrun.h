#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "rotation/clockmap.h"
#include "rotation/grouprun.h"
#include "rotation/timeline.h"

class Form1;

// The rotation of a screen whose group cuts in step (Sync=on with a Group,
// on a server): the group's run is one timeline kept on the server
// (zentrova.timelines), and this screen shows what the timeline says is on
// now, on the group's clock (this machine's corrected by its offset from the
// server's). The cut is timed to the timeline's instant on the monotonic
// clock by a precise single-shot timer, not to a tick of Timer1; the page
// is prepared ahead as for a run of its own.
//
// One writer a change: the screen whose Start, Stop, grid or control socket
// changes the run writes the new row itself (zentrovactl asks one screen of
// the group for a group's command); the others take it up from the notice.
// A change takes effect kChangeLeadMs after it is made, so that every screen
// has the row before its time counts: the page it brings shows at once,
// its time runs from then. A run begun by an automatic start is written
// only where the group has none: the first screen to begin it begins it.
//
// The pages' hours and days are not applied in step: the group goes through
// every page for it, each for its own time.
class SyncRun : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kChangeLeadMs = 1000;

    SyncRun(Form1* main, const QString& group);
    const QString& group() const { return m_group; }

    // How a row goes to the server (on the heartbeat's thread): the row,
    // whether only where the group has none, and the number of this write.
    std::function<void(const Timeline::Row&, bool onlyIfNone, quint64 write)> write;
    // Asks for this machine's clock to be measured again (a step was seen).
    std::function<void()> remeasure;

    // The group's row as the server has it (none: no run), read after the
    // writes up to `written` of this screen were made or dropped; older
    // readings than this screen's last write are passed over.
    void takeRow(const std::optional<Timeline::Row>& row, quint64 written);
    // This machine's clock against the server's, in ms.
    void takeOffset(qint64 ms);

    // Whether the group has a run (this screen follows it).
    bool running() const { return m_row.has_value(); }
    // The group's clock now, in ms since the epoch.
    qint64 now();
    Timeline timeline() const;

    // Run control, for the group.
    void start();      // Start
    void stopOrGo();   // Stop: pause, or resume
    void clicked();    // a click in the grid: the page clicked, held
    void autoStart();  // the automatic start's countdown is over
    void next();
    void previous();
    // False with `why` when nothing is to be paused or resumed.
    bool pause(QString* why);
    bool resume(QString* why);
    bool show(qint64 id);
    // After an override: back to what the run says now.
    void rejoin();
    // Timer1's tick: the countdown is kept by the timeline.
    void tick();

private:
    void change(const Timeline& t, bool onlyIfNone = false);
    void readPages();
    // Shows what the run says now and arms the timer for the next second
    // of the countdown or the cut, whichever comes first.
    void apply(qint64 atLeast = 0);
    void fire();
    int pageOfRow(int row) const;

    Form1& m_main;
    QString m_group;
    grouprun::Pages m_pages;
    std::optional<Timeline::Row> m_row;
    quint64 m_writes = 0;
    ClockMap m_map;
    QElapsedTimer m_mono;
    qint64 m_offsetMs = 0;
    qint64 m_lastTake = -1;
    QTimer m_timer;
    // The cut the timer is aimed at (-1: none) and whether it ends the run.
    qint64 m_aimedCut = -1;
    qint64 m_aimedAt = -1;  // what the timer fires for: the cut or the countdown's next second
    bool m_aimedEnds = false;
    bool m_warnedHours = false;
};
