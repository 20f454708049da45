/*
 * Turns the rows that screens keep of themselves on a PostgreSQL server into a tab-separated table
 * or a compact JSON array. run checks the arguments, then the kind of list, then opens a
 * heartbeat::Link and hands it to rows, which tells a server without the table from one whose
 * table is empty. toJson shapes one row and also feeds the web page in serve.cpp, so a key renamed
 * here changes both outputs. A DbError thrown while run uses the link ends there as a line on err
 * and status 1.
 */
#include "ctl/screens.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include "store/dberror.h"
#include "store/heartbeat.h"
#include "store/password.h"
#include "store/serveraddress.h"

namespace screenlist {

namespace {

// The orNull overloads turn each type's "not known" into JSON null; for text that is the empty
// string.
QJsonValue orNull(const QString& s) {
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}
// Turned to UTC first, so the ISO text ends in Z whatever time zone the value was held in.
QJsonValue orNull(const QDateTime& t) {
    return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODate)) : QJsonValue();
}
// Negative means unknown: -1 becomes null, while 0 stays the number 0.
QJsonValue orNull(qint64 n) {
    return n >= 0 ? QJsonValue(n) : QJsonValue();
}

// 00:01:05 as the countdown reads.
QString clock(int seconds) {
    // 3665 gives 3665 / 3600 = 1, 3665 / 60 % 60 = 1 and 3665 % 60 = 5, so 01:01:05. Hours do not
    // wrap: 360000 reads 100:00:00.
    if (seconds < 0) return QStringLiteral("-");
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QJsonObject toJson(const heartbeat::Row& r) {
    const heartbeat::Beat& b = r.beat;
    // Unknown values are written as null rather than left out, so each row has the same keys.
    QJsonObject o{
        {QStringLiteral("name"), b.name},
        {QStringLiteral("group"), orNull(b.group)},
        {QStringLiteral("host"), b.host},
        {QStringLiteral("version"), b.version},
        {QStringLiteral("started"), orNull(b.started)},
        {QStringLiteral("lastSeen"), orNull(r.lastSeen)},
        {QStringLiteral("secondsAgo"), r.secondsAgo},
        {QStringLiteral("offline"), r.offline()},
        // An offline screen's state is what it last said.
        {QStringLiteral("state"), r.offline() ? QStringLiteral("offline") : b.state},
        {QStringLiteral("lastState"), b.state},
        {QStringLiteral("id"), orNull(b.pageId)},
        {QStringLiteral("url"), orNull(b.pageUrl)},
        {QStringLiteral("seconds"), orNull(qint64(b.countdown))},
        {QStringLiteral("passesLeft"), b.passesLeft},
        {QStringLiteral("fullscreen"), b.fullscreen},
        {QStringLiteral("memoryKb"), orNull(b.memoryKb)},
        {QStringLiteral("rendererRestarts"), b.rendererRestarts},
        // The screen's clock against the server's, when it measures it.
        {QStringLiteral("clockOffsetMs"), b.clockOffsetMs ? QJsonValue(*b.clockOffsetMs) : QJsonValue()}};
    // The time alone decides whether there was a failure; without a valid one, url and cause are
    // not looked at.
    o.insert(QStringLiteral("lastFailure"),
             b.failureAt.isValid() ? QJsonValue(QJsonObject{{QStringLiteral("url"), b.failureUrl},
                                                            {QStringLiteral("cause"), b.failureCause},
                                                            {QStringLiteral("at"), orNull(b.failureAt)}})
                                   : QJsonValue());
    return o;
}

std::optional<QList<heartbeat::Row>> rows(heartbeat::Link& link, const QString& shown, QTextStream& err) {
    // No table gives an empty optional, a table without rows an empty list; callers have to keep
    // the two apart.
    if (!link.hasTable()) {
        err << "zentrovactl: " << shown
            << ": there are no screens yet (a screen makes its table when it starts)\n";
        return std::nullopt;
    }
    return link.rows();
}

int run(const QStringList& args, const QString& location, QTextStream& out, QTextStream& err) {
    // The whole argument list must be exactly --json; given twice, it ends at the usage line.
    const bool json = args == QStringList{QStringLiteral("--json")};
    if (!json && !args.isEmpty()) {
        err << "usage: zentrovactl screens [--json]\n";
        return 2;
    }
    if (!serveraddress::isServer(location)) {
        err << "zentrovactl: the list is a file (" << location
            << "); screens are listed for a list on a PostgreSQL server only\n";
        return 1;
    }
    const QString shown = serveraddress::shown(location);
    try {
        heartbeat::Link link(location, dbpassword::forServer(location));
        link.open();
        const std::optional<QList<heartbeat::Row>> all = screenlist::rows(link, shown, err);
        if (!all) return 1;
        if (json) {
            QJsonArray a;
            for (const heartbeat::Row& r : *all) a << toJson(r);
            out << QJsonDocument(a).toJson(QJsonDocument::Compact) << "\n";
            return 0;
        }
        // Headings and cells match by position alone: a column added here needs its cell at the
        // same place below.
        out << "NAME\tGROUP\tHOST\tSTATE\tPAGE\tCOUNTDOWN\tSEEN\tMEMORY\tCLOCK\tADDRESS\n";
        for (const heartbeat::Row& r : *all) {
            const heartbeat::Beat& b = r.beat;
            // Memory is rounded to the nearest MB: 1500 KB gives 2012 / 1024 = 1, 1536 KB gives
            // 2048 / 1024 = 2. A clock offset of 40 reads +40 ms, and 0 has no sign.
            out << b.name << '\t' << (b.group.isEmpty() ? QStringLiteral("-") : b.group) << '\t' << b.host
                << '\t' << (r.offline() ? QStringLiteral("offline") : b.state) << '\t'
                << (b.pageId >= 0 ? QString::number(b.pageId) : QStringLiteral("-")) << '\t'
                << clock(b.countdown) << '\t' << r.secondsAgo << " s ago\t"
                << (b.memoryKb >= 0 ? QStringLiteral("%1 MB").arg((b.memoryKb + 512) / 1024)
                                    : QStringLiteral("-"))
                << '\t'
                << (b.clockOffsetMs
                        ? QStringLiteral("%1%2 ms").arg(*b.clockOffsetMs > 0 ? "+" : "").arg(*b.clockOffsetMs)
                        : QStringLiteral("-"))
                << '\t' << (b.pageUrl.isEmpty() ? QStringLiteral("-") : b.pageUrl) << "\n";
            // The leading tab leaves the NAME column empty, which tells this line from a screen's
            // row.
            if (b.failureAt.isValid())
                out << "\tlast failure " << b.failureAt.toUTC().toString(Qt::ISODate) << ": " << b.failureUrl
                    << " - " << b.failureCause << "\n";
        }
        return 0;
    } catch (const DbError& e) {
        err << "zentrovactl: " << shown << ": " << e.text() << "\n";
        return 1;
    }
}

}  // namespace screenlist
