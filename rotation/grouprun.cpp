#include "rotation/grouprun.h"

#include <algorithm>
#include <numeric>

namespace grouprun {

Pages pagesOf(const QList<ListPage>& list) {
    QList<int> order(list.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return list[a].id < list[b].id; });
    Pages out;
    for (int row : order) {
        if (!list[row].here) continue;
        out.pages << Timeline::Page{list[row].id, Timeline::onScreenMs(list[row].seconds)};
        out.rows << row;
    }
    return out;
}

View viewOf(const Pages& pages, const Timeline::At& at) {
    View v;
    using State = Timeline::State;
    if (at.state == State::Idle || at.page < 0 || at.page >= pages.rows.size()) return v;
    v.row = pages.rows[at.page];
    v.seconds = Timeline::secondsShown(at.msLeft);
    v.passesLeft = at.passesLeft;
    v.counting = at.state == State::Running || at.state == State::Waiting;
    v.paused = at.state == State::Paused;
    v.ended = at.state == State::Ended;
    if (at.nextCut >= 0 && !at.cutEnds) v.nextRow = pages.rows[(at.page + 1) % pages.rows.size()];
    return v;
}

}  // namespace grouprun
