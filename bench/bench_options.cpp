// Choosing the next page that is on, in a list of 10,000 pages of which one
// is on (the worst case: it is the page just before the current one, so the
// whole list is looked at). The page options are loaded from the file once
// per change of the list or of the options; each switch then makes one
// moment and walks the list's compiled schedules.
//
// Beside it, run the same way and interleaved with it:
//   - the plain walk over the 10,000 rows of the record set the rotation
//     holds (each row's key read), with no options: what looking at every
//     page costs at all;
//   - the same choice without the compiled schedules: each page's options
//     found by its key and checked against the clock one by one;
//   - the rotation's choice today, without options (the next row).
//
//   bench_options [--pages 10000] [--runs 2000]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/benchutil.h"
#include "rotation/nextpage.h"
#include "store/connection.h"
#include "store/connstring.h"
#include "store/database.h"
#include "store/liststore.h"
#include "store/optionstable.h"
#include "store/password.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/schedule.h"

namespace {

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

struct Figures {
    std::vector<qint64> ns;
    void add(qint64 v) { ns.push_back(v); }
    double at(double q) {
        std::sort(ns.begin(), ns.end());
        return ns.empty() ? 0 : ms(ns[std::min(ns.size() - 1, size_t(q * double(ns.size())))]);
    }
};

int argValue(const QStringList& args, const char* name, int fallback) {
    const qsizetype i = args.indexOf(QLatin1String(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pages = argValue(args, "--pages", 10000);
    const int runs = argValue(args, "--runs", 2000);

    QTemporaryDir dir;
    const QString path = dir.filePath("fre.dll");
    const QString password = dbpassword::get();
    database::Defaults d;
    d.pages.clear();
    database::create(path, password, d);
    Connection conn;
    conn.Open("Data Source=" + connstring::quote(path) +
              ";Jet OLEDB:Database Password=" + connstring::quote(password));

    // Every page has a schedule that is off now, in ways that take each
    // check a different distance: another day, hours that ended, an until
    // that passed. The one page on is the last.
    const QDateTime now = QDateTime::currentDateTime();
    const int today = now.date().dayOfWeek() - 1;
    const char* const days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    const QString otherDay = QLatin1String(days[(today + 3) % 7]);
    const QString endedHours = QStringLiteral("%1-%2").arg(now.addSecs(-7200).time().toString("HH:mm"),
                                                           now.addSecs(-3600).time().toString("HH:mm"));
    const QString passed = now.addDays(-2).toString("yyyy-MM-dd");
    QStringList addresses;
    QList<pageoptions::Options> options;
    for (int i = 0; i < pages; ++i) {
        addresses << QStringLiteral("https://www.example.org/board-%1.html").arg(i);
        pageoptions::Options o;
        o.set(pageoptions::Name::Seconds, QString::number(5 + i % 50));
        switch (i % 3) {
            case 0:
                o.set(pageoptions::Name::Days, otherDay);
                break;
            case 1:
                o.set(pageoptions::Name::Hours, endedHours);
                break;
            default:
                o.set(pageoptions::Name::Until, passed);
                break;
        }
        if (i == pages - 1) {
            o = pageoptions::Options();
            o.set(pageoptions::Name::Hours, QStringLiteral("00:00-24:00"));
        }
        options << o;
    }
    liststore::add(conn, addresses, false, options);

    Recordset rs1;
    recordops::open(rs1, conn, QStringLiteral("select * from biao1 order by id"));

    // Once per change: the options and the list's schedules.
    Figures load;
    QHash<qint64, pageoptions::Options> byId;
    schedule::ListSchedule list;
    QList<qint64> ids;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        byId = optionstable::load(conn);
        ids.clear();
        ids.reserve(rs1.rowCount());
        for (int row = 0; row < rs1.rowCount(); ++row) ids << rs1.value(row, 0).toLongLong();
        list = schedule::ListSchedule(ids, byId);
        load.add(t.nsecsElapsed());
    }

    // The switch from the last page: the next one on is the last again.
    const int current = pages - 1;
    Figures indexed, walk, naive, today0;
    volatile qint64 sink = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const schedule::Moment m = schedule::moment(QDateTime::currentDateTime());
        const int chosen = list.nextOn((current + 1) % pages, m);
        indexed.add(t.nsecsElapsed());
        if (chosen != current) {
            std::fprintf(stderr, "the index chose row %d, not %d\n", chosen, current);
            return 1;
        }

        t.restart();
        qint64 sum = 0;
        for (int k = 1; k <= pages; ++k) sum += rs1.value((current + k) % pages, 0).toLongLong();
        walk.add(t.nsecsElapsed());
        sink = sink + sum;

        t.restart();
        sink = sink + nextpage::nextRow(current, pages, true, 3);
        today0.add(t.nsecsElapsed());

        if (r % 20 == 0) {
            t.restart();
            const QDateTime at = QDateTime::currentDateTime();
            int found = -1;
            for (int k = 1; k <= pages && found < 0; ++k) {
                const int row = (current + k) % pages;
                const auto it = byId.constFind(rs1.value(row, 0).toLongLong());
                if (it == byId.cend() || schedule::isOn(*it, at)) found = row;
            }
            naive.add(t.nsecsElapsed());
            if (found != current) {
                std::fprintf(stderr, "the plain check chose row %d, not %d\n", found, current);
                return 1;
            }
        }
    }

    std::printf("%d pages, one on; %d switches (the check without the index: %zu)\n", pages, runs,
                naive.ns.size());
    std::printf(
        "  load once per change (options read from the file, schedules compiled): median %.2f ms, worst %.2f "
        "ms\n",
        load.at(0.5), load.at(1.0));
    std::printf("  the next page on, compiled schedules:    median %.4f ms, p99 %.4f ms, worst %.4f ms\n",
                indexed.at(0.5), indexed.at(0.99), indexed.at(1.0));
    std::printf("  the walk over the record set's rows:    median %.4f ms, p99 %.4f ms, worst %.4f ms\n",
                walk.at(0.5), walk.at(0.99), walk.at(1.0));
    std::printf("  each page's options checked by its key: median %.4f ms, p99 %.4f ms, worst %.4f ms\n",
                naive.at(0.5), naive.at(0.99), naive.at(1.0));
    std::printf("  today's next row, no options:           median %.6f ms\n", today0.at(0.5));
    const double target = 1.0;
    std::printf("target: the next page on under %.0f ms: %s (worst %.4f ms)\n", target,
                indexed.at(1.0) < target ? "met" : "MISSED", indexed.at(1.0));
    return sink == 42 ? 2 : 0;
}
