// A group's clock on a server of the test's own (a temporary cluster): this
// machine's offset from the server's clock, measured over the heartbeat's
// connection, with this machine's clock shifted or made to see slow trips;
// and the timeline's row written to the server and read back.
#include <QtTest>
#include <cstdlib>

#include "rotation/timeline.h"
#include "store/clockoffset.h"
#include "store/dberror.h"
#include "store/heartbeat.h"
#include "store/remotecommands.h"
#include "store/schema.h"
#include "store/serverlink.h"
#include "tests/pgcluster.h"

namespace {

// The offset comes from a try whose server reading lies between the two
// local ones: it is off by at most half the round trip (and the server's
// microsecond rounding).
bool withinTheTrip(const clockoffset::Reading& r, qint64 expectedUs) {
    return std::abs(r.offsetUs - expectedUs) <= r.roundTripUs / 2 + 2;
}

QString shown(const clockoffset::Reading& r) {
    return QStringLiteral("offset %1 us, round trip %2 us").arg(r.offsetUs).arg(r.roundTripUs);
}

}  // namespace

class TestGroupClock : public QObject {
    Q_OBJECT
    std::unique_ptr<PgCluster> pg;
    std::unique_ptr<heartbeat::Link> link;

    clockoffset::Reading measured(const clockoffset::LocalClock& local, int tries = 8) {
        return clockoffset::measure(link->handle(), link->secrets(), tries, local);
    }

private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_SERVER();
        pg = std::make_unique<PgCluster>();
        QVERIFY2(pg->start(), qPrintable(pg->lastError()));
        link = std::make_unique<heartbeat::Link>(pg->uri(), QString());
        link->open();
    }

    // The server runs on this machine's clock: the offset is its error.
    void oneMachine() {
        const clockoffset::Reading r = measured(clockoffset::systemMicros);
        QVERIFY2(withinTheTrip(r, 0), qPrintable(shown(r)));
        QVERIFY2(std::abs(r.offsetMs()) <= 5, qPrintable(shown(r)));
    }

    // This machine's clock read as if it were off by `shiftMs`: the offset
    // is the other way.
    void shifted_data() {
        QTest::addColumn<qint64>("shiftMs");
        QTest::newRow("2.5 s ahead") << 2500LL;
        QTest::newRow("a minute and a half behind") << -90000LL;
        QTest::newRow("a day ahead") << 86400000LL;
    }
    void shifted() {
        QFETCH(qint64, shiftMs);
        const clockoffset::Reading r = measured([&] { return clockoffset::systemMicros() + shiftMs * 1000; });
        QVERIFY2(withinTheTrip(r, -shiftMs * 1000), qPrintable(shown(r)));
        QVERIFY2(std::abs(r.offsetMs() + shiftMs) <= 5, qPrintable(shown(r)));
    }

    // Every try seen 20 s long (the local reading before it 10 s early, the
    // one after it 10 s late): the server's reading is taken halfway, not
    // at either end.
    void halfwayThroughTheTrip() {
        int calls = 0;
        const clockoffset::Reading r = measured(
            [&] { return clockoffset::systemMicros() + (calls++ % 2 == 0 ? -10000000 : 10000000); }, 3);
        QVERIFY2(r.roundTripUs >= 20000000, qPrintable(shown(r)));
        QVERIFY2(std::abs(r.offsetMs()) <= 5, qPrintable(shown(r)));
    }

    // The first tries slow on the way back (their local reading after the
    // answer 300 ms late, as if the answer had waited): the shortest try
    // is kept, not the first nor the mean.
    void theShortestTripIsKept() {
        int calls = 0;
        const clockoffset::Reading r = measured([&] {
            const int call = calls++;
            const bool slowAfter = call % 2 == 1 && call < 6;
            return clockoffset::systemMicros() + (slowAfter ? 300000 : 0);
        });
        QVERIFY2(r.roundTripUs < 300000, qPrintable(shown(r)));
        QVERIFY2(withinTheTrip(r, 0), qPrintable(shown(r)));
        QCOMPARE(calls, 16);
    }

    // A clock that goes back during every try gives nothing to use.
    void clockBackEveryTry() {
        qint64 t = clockoffset::systemMicros();
        QVERIFY_THROWS_EXCEPTION(DbError, measured([&] { return t -= 1000; }, 3));
    }

    // The timeline's row through a table of the same columns: what one
    // screen writes, another reads back as the same run.
    void rowOnTheServer_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("running") << 0;
        QTest::newRow("paused") << 1;
        QTest::newRow("ended over a changed list") << 2;
        QTest::newRow("shown, a start to come") << 3;
    }
    void rowOnTheServer() {
        QFETCH(int, kind);
        const qint64 s = 1798970600000;
        const QList<Timeline::Page> pages{{10, 5000}, {20, 3000}, {30, 2000}};
        Timeline t = Timeline::begin(pages, 1, 2, s);
        if (kind == 1) t = t.pause(s + 1234);
        if (kind == 2) t = Timeline::begin(pages, 0, 0, s).rebased({{10, 9000}}, s + 7000);
        if (kind == 3) t = t.show(2, s + 500).rebased(pages, s + 400);
        const std::optional<Timeline::Row> row = t.row();
        QVERIFY(row);

        ServerLink server(pg->uri(), QString());
        server.open();
        server.run("DROP TABLE IF EXISTS public.timeline_probe", {}, "drop");
        server.run(
            "CREATE TABLE public.timeline_probe (start_at bigint NOT NULL, paused_at bigint, "
            "page_id bigint NOT NULL, offset_ms bigint NOT NULL, passes_left integer NOT NULL)",
            {}, "create");
        server.run("INSERT INTO public.timeline_probe VALUES (?, ?, ?, ?, ?)", row->values(), "write");
        const SqlRows back = server.run(
            "SELECT start_at, paused_at, page_id, offset_ms, passes_left FROM public.timeline_probe", {},
            "read");
        QCOMPARE(back.rows.size(), 1);
        const std::optional<Timeline::Row> read = Timeline::Row::fromValues(back.rows[0]);
        QVERIFY(read);
        QCOMPARE(read->pausedAt.has_value(), kind == 1);
        QVERIFY(*read == *row);
        const Timeline there(pages, *read);
        for (qint64 at = s - 1000; at <= s + 40000; at += 250) {
            const Timeline::At a = t.at(at), b = there.at(at);
            QCOMPARE(int(b.state), int(a.state));
            QCOMPARE(b.page, a.page);
            QCOMPARE(b.msLeft, a.msLeft);
            QCOMPARE(b.nextCut, a.nextCut);
            QCOMPARE(b.passesLeft, a.passesLeft);
        }
    }

    // The group's run in zentrova.timelines, as the screens write it: the
    // first begin of a run wins and a later begin leaves it alone, a change
    // replaces it; each write is told on the channel with the group's name,
    // another group's row is its own.
    void groupRunOnTheServer() {
        heartbeat::Link other(pg->uri(), QString());
        other.open();
        remote::Channel listener(other.handle(), other.secrets());
        listener.listen(remote::kTimelineChannel);
        QVERIFY(pg->psql("CREATE SCHEMA IF NOT EXISTS zentrova"));
        remote::Channel c(link->handle(), link->secrets());
        c.ensureTables();
        const auto valuesOf = [](const Timeline::Row& r) {
            QList<QByteArray> out;
            for (const QVariant& v : r.values()) out << (v.isNull() ? QByteArray() : v.toString().toUtf8());
            return out;
        };
        const auto read = [&](const QString& group) -> std::optional<Timeline::Row> {
            const std::optional<QList<QByteArray>> v = c.timeline(group);
            if (!v) return std::nullopt;
            QVariantList list;
            for (const QByteArray& b : *v) list << (b.isNull() ? QVariant() : QVariant(QString::fromUtf8(b)));
            return Timeline::Row::fromValues(list);
        };
        const auto noticed = [&] {
            for (int i = 0; i < 50; ++i) {
                if (listener.notified()) return true;
                QTest::qWait(20);
            }
            return false;
        };
        QVERIFY(!read("lobby"));
        const Timeline::Row first{1798970600000, std::nullopt, 20, 0, 3};
        const Timeline::Row second{1798970601000, std::nullopt, 30, 0, 3};
        const Timeline::Row paused{1798970602000, 1798970602000, 30, 1500, 2};
        QVERIFY(c.setTimeline("lobby", valuesOf(first), true));
        QVERIFY(noticed());
        QVERIFY(!c.setTimeline("lobby", valuesOf(second), true));
        QCOMPARE(*read("lobby"), first);
        QVERIFY(!noticed());
        QVERIFY(c.setTimeline("lobby", valuesOf(paused), false));
        QVERIFY(noticed());
        QCOMPARE(*read("lobby"), paused);
        QVERIFY(c.setTimeline("hall", valuesOf(second), true));
        QCOMPARE(*read("hall"), second);
        QCOMPARE(*read("lobby"), paused);
        QCOMPARE(c.groupsInStep(), (QSet<QString>{"lobby", "hall"}));
    }

    // A table of screens made before the clock's column: the beats go on
    // without it, and once it is added they write it and the rows read it.
    void clockColumnOnAnOlderTable() {
        heartbeat::Link l(pg->uri(), QString());
        l.open();
        QVERIFY(pg->psql("CREATE SCHEMA IF NOT EXISTS zentrova"));
        ServerLink server(pg->uri(), QString());
        server.open();
        server.run("DROP TABLE IF EXISTS zentrova.screens", {}, "drop");
        server.run(schema::screensStatement().replace(", clock_offset_ms integer", ""), {}, "create");
        heartbeat::Beat b;
        b.name = "old";
        b.host = "h";
        b.instance = "i1";
        b.state = "running";
        b.clockOffsetMs = -7;
        QVERIFY(!l.claim(b));
        QVERIFY(l.beat(b));
        QVERIFY(!l.rows().value(0).beat.clockOffsetMs);
        l.addLaterColumns();
        QVERIFY(l.beat(b));
        QCOMPARE(l.rows().value(0).beat.clockOffsetMs, std::optional<qint64>(-7));
        b.clockOffsetMs.reset();
        QVERIFY(l.beat(b));
        QVERIFY(!l.rows().value(0).beat.clockOffsetMs);
    }

    // The server gone: the measure fails with the operation named.
    void serverGone() {
        pg->stop();
        try {
            measured(clockoffset::systemMicros);
            QFAIL("measured without a server");
        } catch (const DbError& e) {
            QCOMPARE(e.operation(), QStringLiteral("Read the server's clock"));
        }
        QVERIFY2(pg->startAgain(), qPrintable(pg->lastError()));
    }

    void cleanupTestCase() {
        link.reset();
        pg.reset();
    }
};

QTEST_GUILESS_MAIN(TestGroupClock)
#include "test_groupclock.moc"
