#pragma once

#include <QList>

#include "rotation/timeline.h"

// The run of a group in step as the main window shows it: which of the
// list's pages the group goes through, and what the window makes of the
// group's run at one instant (the row of the grid on, the countdown, the
// passes, the page to prepare).
namespace grouprun {

// One row of the list as the screen has it.
struct ListPage {
    qint64 id = 0;
    int seconds = 0;    // the countdown's seconds: its own, else the switching time
    bool here = false;  // for this screen's group (its groups include it, or it has none)
};

// The group's pages: those for the group, in id order (the same on every
// screen of the group, whatever order its list is in), and the list's row
// of each.
struct Pages {
    QList<Timeline::Page> pages;
    QList<int> rows;
    bool operator==(const Pages&) const = default;
};
Pages pagesOf(const QList<ListPage>& list);

// What the window shows.
struct View {
    int row = -1;     // the list's row on; -1: none (no run)
    int seconds = 0;  // the countdown
    int passesLeft = 0;
    bool counting = false;  // the countdown runs (the run goes on, or waits to)
    bool paused = false;
    bool ended = false;
    int nextRow = -1;  // the list's row to prepare; -1: nothing comes (paused, ended, the run's last)
    bool operator==(const View&) const = default;
};
View viewOf(const Pages& pages, const Timeline::At& at);

}  // namespace grouprun
