/*
 * Works out where a run stands from its row and its list alone, by arithmetic on instants, with
 * nothing that ticks. The centre is at(): it has the row's page looked up in the list, then turns
 * the time since start_at into the page on, its time left and the coming cut. The operations ask
 * at() about their own instant and build a fresh row from the answer, so the run reads on from
 * there. Times, offsets and passes are clamped on construction, and the later sums rely on it.
 */
#include "rotation/timeline.h"

#include <algorithm>
#include <climits>

namespace {

// What a row may say: instants within the years 1970..9999, passes within
// what the settings hold (a 16-bit count). Anything else makes no run.
constexpr qint64 kLastInstant = 253402300799999;
constexpr int kMostPasses = 32767;
// A page's time is at most a day (the settings allow about nine hours), so
// that the passes of a long list add up within 64 bits.
constexpr qint64 kLongestPage = 86400000;

bool instantInRange(qint64 t) {
    return t >= 0 && t <= kLastInstant;
}

}  // namespace

qint64 Timeline::onScreenMs(int seconds) {
    return (qint64(std::max(seconds, 0)) + 1) * 1000;
}

int Timeline::secondsShown(qint64 msLeft) {
    // For a page of 5 s, 6000 ms left shows 5, 5001 still shows 5, 5000 shows 4, and the last 1000
    // ms show 0.
    return msLeft <= 0 ? 0 : int((msLeft - 1) / 1000);
}

QList<Timeline::Page> Timeline::withTimes(QList<Page> pages) {
    // The least of 1 ms keeps the cycle above zero, since at() divides by it, and makes the pages'
    // beginnings strictly increasing, which its search needs.
    for (Page& p : pages) p.ms = std::clamp<qint64>(p.ms, 1, kLongestPage);
    return pages;
}

Timeline::Timeline(QList<Page> pages, const Row& row) : m_pages(withTimes(std::move(pages))), m_row(row) {
    // A start or pause out of range leaves the timeline idle instead of being clamped.
    m_set = instantInRange(row.startAt) && (!row.pausedAt || instantInRange(*row.pausedAt));
    // An offset can be no longer than a page can be: the page is read as
    // ended at start_at whatever it says beyond its time.
    m_row.offset = std::clamp<qint64>(row.offset, 0, kLastInstant);
    m_row.passesLeft = std::clamp(row.passesLeft, -1, kMostPasses);
}

Timeline Timeline::begin(QList<Page> pages, int page, int passes, qint64 now) {
    if (pages.isEmpty()) return Timeline();
    if (page < 0 || page >= pages.size()) page = 0;
    // Taken before the list is moved from: the order in which the arguments below are evaluated is
    // not fixed.
    const qint64 id = pages[page].id;
    return Timeline(std::move(pages), Row{now, std::nullopt, id, 0, passes});
}

QVariantList Timeline::Row::values() const {
    return {startAt, pausedAt ? QVariant(*pausedAt) : QVariant(), pageId, offset, passesLeft};
}

std::optional<Timeline::Row> Timeline::Row::fromValues(const QVariantList& values) {
    if (values.size() != 5) return std::nullopt;
    bool ok = true;
    const auto number = [&](const QVariant& v) {
        bool one = false;
        // Read as text, a fraction such as 1.5 fails instead of being rounded, and a null fails as
        // empty text.
        const qint64 n = v.toString().toLongLong(&one);
        ok &= one;
        return n;
    };
    Row r;
    r.startAt = number(values[0]);
    if (!values[1].isNull() && !values[1].toString().isEmpty()) r.pausedAt = number(values[1]);
    r.pageId = number(values[2]);
    r.offset = number(values[3]);
    const qint64 passes = number(values[4]);
    // Checked before narrowing: 4294967296 would otherwise turn into 0 passes.
    if (!ok || passes < INT_MIN || passes > INT_MAX) return std::nullopt;
    r.passesLeft = int(passes);
    return r;
}

std::optional<Timeline::Row> Timeline::row() const {
    if (isIdle()) return std::nullopt;
    return m_row;
}

qint64 Timeline::msOf(int page) const {
    return m_pages[page].ms;
}

qint64 Timeline::cycleMs() const {
    qint64 sum = 0;
    for (const Page& p : m_pages) sum += p.ms;
    return sum;
}

Timeline::Anchor Timeline::anchor() const {
    for (int i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].id == m_row.pageId) return {i, std::min(m_row.offset, msOf(i)), m_row.passesLeft};
    // Gone: the page after it by id begins at start_at.
    for (int i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].id > m_row.pageId) return {i, 0, m_row.passesLeft};
    // The mark -1 stays as it is; raised to 0 it would let an ended run go on.
    return {0, 0, m_row.passesLeft < 0 ? -1 : std::max(m_row.passesLeft - 1, 0)};
}

Timeline::At Timeline::at(qint64 now) const {
    At out;
    if (isIdle()) return out;
    const Anchor a = anchor();
    const qint64 cycle = cycleMs();
    // Where in the cycle each page begins.
    QList<qint64> begins;
    begins.reserve(m_pages.size());
    qint64 sum = 0;
    for (const Page& p : m_pages) {
        begins << sum;
        sum += p.ms;
    }
    const bool frozen = m_row.pausedAt && now >= *m_row.pausedAt;
    // A pause still to come takes nothing off; one before start_at makes the difference below
    // negative, which counts as 0.
    const qint64 counted = m_row.pausedAt ? std::min(now, *m_row.pausedAt) : now;
    const qint64 elapsed = std::max<qint64>(counted - m_row.startAt, 0);
    // Measured from the beginning of the anchor page.
    const qint64 reached = a.into + elapsed;
    // Time from the anchor page's beginning to the run's end. With pages of 10 s and 20 s and one
    // pass left, it is 30 + 0 + 10 = 40 s from the first page, and 20 + 0 + 10 = 30 s from the
    // second.
    const qint64 end = a.passesLeft == 0
                           ? msOf(a.page)
                           : (cycle - begins[a.page]) + qint64(a.passesLeft - 1) * cycle + msOf(0);
    const auto pageAt = [&](qint64 inCycle) {
        // The last page beginning at or before the position: with beginnings 0 and 10000, 9999
        // gives page 0 and 10000 gives page 1.
        return int(std::upper_bound(begins.cbegin(), begins.cend(), inCycle) - begins.cbegin()) - 1;
    };
    if (a.passesLeft < 0) {
        out.state = State::Ended;
        out.page = a.page;
        return out;
    }
    if (reached >= end) {
        out.state = State::Ended;
        // One millisecond before the end is still on the last page; the end itself would already
        // fall on the page after it.
        out.page = pageAt((begins[a.page] + end - 1) % cycle);
        return out;
    }
    const qint64 position = begins[a.page] + reached;
    const qint64 inCycle = position % cycle;
    out.page = pageAt(inCycle);
    out.msLeft = begins[out.page] + msOf(out.page) - inCycle;
    // Cannot go below 0, because the position is short of the end. In the example above, 35 s in
    // is 5 s into the second cycle: page 0, 5 s left, no pass left, and the next cut ends the run.
    out.passesLeft = a.passesLeft - int(position / cycle);
    out.state = frozen ? State::Paused : now < m_row.startAt ? State::Waiting : State::Running;
    if (frozen) return out;
    const qint64 from = std::max(now, m_row.startAt);
    const qint64 cut = from + out.msLeft;
    // A pause to come stops the run before its cut.
    if (m_row.pausedAt && cut > *m_row.pausedAt) return out;
    out.nextCut = cut;
    out.cutEnds = reached + out.msLeft == end;
    out.endsAt = from + (end - reached);
    if (m_row.pausedAt && out.endsAt > *m_row.pausedAt) out.endsAt = -1;
    return out;
}

// Needs a run that is neither idle nor ended, which rebased() sees to. A pause already in force
// moves up to the new anchor, so no time counts between them; a pause still ahead keeps its
// instant.
Timeline Timeline::anchoredAt(qint64 now) const {
    const At x = at(now);
    // Waiting, the run stands at its anchor until start_at.
    const qint64 from = x.state == State::Waiting ? m_row.startAt : now;
    Row r{from, std::nullopt, m_pages[x.page].id, msOf(x.page) - x.msLeft, x.passesLeft};
    if (m_row.pausedAt) r.pausedAt = std::max(*m_row.pausedAt, now);
    return Timeline(m_pages, r);
}

Timeline Timeline::start(qint64 now, int passes) const {
    if (m_pages.isEmpty()) return *this;
    if (!m_set) return begin(m_pages, 0, passes, now);
    return begin(m_pages, at(now).page, passes, now);
}

Timeline Timeline::next(qint64 now) const {
    if (isIdle()) return *this;
    const At x = at(now);
    if (x.state == State::Ended) return *this;
    int page = x.page + 1;
    int left = x.passesLeft;
    if (page == m_pages.size()) {
        page = 0;
        left = std::max(left - 1, 0);
    }
    // Paused, start and pause are the same instant, so the new page keeps its full time until
    // resume().
    const Row r{now, x.state == State::Paused ? std::optional<qint64>(now) : std::nullopt, m_pages[page].id,
                0, left};
    return Timeline(m_pages, r);
}

Timeline Timeline::show(int page, qint64 now) const {
    if (isIdle() || page < 0 || page >= m_pages.size()) return *this;
    const At x = at(now);
    // After the end at() reports 0 passes, not -1, so the page shown can be resumed and played as
    // the last.
    Row r{now, std::nullopt, m_pages[page].id, 0, x.passesLeft};
    if (x.state == State::Paused || x.state == State::Ended) r.pausedAt = now;
    return Timeline(m_pages, r);
}

Timeline Timeline::pause(qint64 now) const {
    if (isIdle()) return *this;
    const At x = at(now);
    if (x.state == State::Paused || x.state == State::Ended) return *this;
    const Row r{now, now, m_pages[x.page].id, msOf(x.page) - x.msLeft, x.passesLeft};
    return Timeline(m_pages, r);
}

Timeline Timeline::resume(qint64 now) const {
    if (isIdle()) return *this;
    const At x = at(now);
    if (x.state != State::Paused) return *this;
    const Row r{now, std::nullopt, m_pages[x.page].id, msOf(x.page) - x.msLeft, x.passesLeft};
    return Timeline(m_pages, r);
}

Timeline Timeline::rebased(QList<Page> pages, qint64 now) const {
    if (isIdle()) {
        // The row is kept: a run left idle by an empty list is read again from it once pages
        // arrive.
        Timeline out = *this;
        out.m_pages = withTimes(std::move(pages));
        return out;
    }
    const At x = at(now);
    if (x.state == State::Ended)
        return Timeline(std::move(pages), Row{now, std::nullopt, m_pages[x.page].id, 0, -1});
    // Anchored against the old list first, since the time spent on the page depends on its old
    // time; only then is the row read against the new one.
    return Timeline(std::move(pages), anchoredAt(now).m_row);
}
