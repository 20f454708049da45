/*
 * Carries commands and overrides to screens that share a list on a PostgreSQL server, using the
 * database as the way there and back. takeScope() first strips the scope options from the
 * arguments; run() then checks what is left, and ask() writes the requests and waits for the
 * answers. An override is stored instead of asked for, and override() watches the screens'
 * heartbeat rows until they show it. Both gather one Said for each screen in an Outcome, whose
 * status becomes the exit code. A database error is caught in either one and ends as kFailed with
 * a line on `err`.
 */
#include "ctl/remote.h"

#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <QThread>
#include <algorithm>

#include "ctl/screens.h"
#include "store/address.h"
#include "store/dberror.h"
#include "store/heartbeat.h"
#include "store/password.h"
#include "store/remotecommands.h"
#include "store/serveraddress.h"

namespace remotectl {

namespace {

// In ask(), kAway replaces just kOk, while a refusal sets kFailed outright. One refusing screen
// therefore outweighs any number of absent ones, in whatever order they come.
constexpr int kOk = 0, kFailed = 1, kUsage = 2, kAway = 3;

const QStringList& commands() {
    static const QStringList c{"next",   "previous", "pause",  "resume",
                               "reload", "show",     "status", "screenshot"};
    return c;
}

// Takes a copy, since it sorts it. Groups come in once for each of their screens: hall, lobby,
// hall is told as "hall, lobby".
QString known(QStringList names) {
    names.removeDuplicates();
    names.sort();
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// One screen's line for status.
QString statusLine(const QJsonObject& s) {
    // The three texts go in with a single arg() call, which does not look for place markers in
    // what it has just inserted. With one call each, the "%3" of a "%3A" in an address would be
    // taken for the third marker.
    return QStringLiteral("page %1 %2, %3, %4")
        .arg(s.value(QStringLiteral("id")).toInteger())
        .arg(s.value(QStringLiteral("url")).toString(), s.value(QStringLiteral("countdown")).toString(),
             s.value(QStringLiteral("state")).toString());
}

// The rows of the screens in scope; none, with the known names told, when
// there is no such screen or group (for --all, when there are no screens).
std::optional<QList<heartbeat::Row>> screensOf(const QList<heartbeat::Row>& rows, const Scope& scope,
                                               const QString& shown, QTextStream& err,
                                               bool noneIsFine = false) {
    using Kind = Scope::Kind;
    // A scope of kind None counts as all screens. An empty result passes only with `noneIsFine`
    // and without a name given; a screen or group that is named must exist. When nothing is
    // returned the message is already on `err`, and the caller has just the status left to set.
    QList<heartbeat::Row> inScope;
    for (const heartbeat::Row& r : rows)
        if (scope.kind == Kind::All || scope.kind == Kind::None ||
            (scope.kind == Kind::Screen && r.beat.name == scope.name) ||
            (scope.kind == Kind::Group && r.beat.group == scope.name))
            inScope << r;
    if (!inScope.isEmpty() || (noneIsFine && (scope.kind == Kind::All || scope.kind == Kind::None)))
        return inScope;
    // Gathered from all the rows, not from those in scope, to show the user what could have been
    // named. Screens without a group add nothing to the groups.
    QStringList names, groups;
    for (const heartbeat::Row& r : rows) {
        names << r.beat.name;
        if (!r.beat.group.isEmpty()) groups << r.beat.group;
    }
    if (scope.kind == Kind::Screen)
        err << "zentrovactl: there is no screen \"" << scope.name << "\" (the screens: " << known(names)
            << ")\n";
    else if (scope.kind == Kind::Group)
        err << "zentrovactl: there is no group \"" << scope.name << "\" (the groups: " << known(groups)
            << ")\n";
    else
        err << "zentrovactl: " << shown << " has no screens\n";
    return std::nullopt;
}

// The commands that move a group's run.
bool movesTheRun(const QString& command) {
    // The commands missing here (reload, status, screenshot) go to each online screen in scope,
    // even in a group that runs in step.
    static const QStringList moves{"next", "previous", "pause", "resume", "show"};
    return moves.contains(command);
}

}  // namespace

bool isRemoteCommand(const QString& command) {
    return commands().contains(command);
}

// Takes its options out of `args` wherever they stand and leaves the others in their order for the
// command. `scope` must come in fresh, as a kind already set counts as a second option, and
// `error` must not be null. After a failure `args` may already be shortened.
bool takeScope(QStringList& args, Scope& scope, QString* error) {
    using Kind = Scope::Kind;
    for (qsizetype i = 0; i < args.size();) {
        const QString a = args[i];
        const bool named = a == QLatin1String("--screen") || a == QLatin1String("--group");
        if (named || a == QLatin1String("--all")) {
            if (scope.kind != Kind::None) {
                *error = QStringLiteral("one of --screen, --group and --all, once");
                return false;
            }
            if (named && (i + 1 >= args.size() || args[i + 1].trimmed().isEmpty())) {
                *error = a + QStringLiteral(" needs a name");
                return false;
            }
            scope.kind = a == QLatin1String("--all")               ? Kind::All
                         : named && a == QLatin1String("--screen") ? Kind::Screen
                                                                   : Kind::Group;
            scope.name = named ? args[i + 1] : QString();
            // The arguments behind move up into place i, so the index stays where it is; it
            // advances only past an argument that is kept.
            args.remove(i, named ? 2 : 1);
            continue;
        }
        if (a == QLatin1String("--wait")) {
            bool ok = false;
            // value() gives an empty text when --wait is the last argument, and the conversion
            // then fails. Written as !(s > 0), the test below refuses "nan" too, which s <= 0
            // would let through.
            const double s = args.value(i + 1).toDouble(&ok);
            if (!ok || !(s > 0) || s > 3600) {
                *error = QStringLiteral("--wait needs a number of seconds (more than 0, at most 3600)");
                return false;
            }
            scope.waitSeconds = s;
            scope.waitGiven = true;
            args.remove(i, 2);
            continue;
        }
        ++i;
    }
    // Checked after the loop because --wait may stand before the option that gives the scope.
    if (scope.waitGiven && scope.kind == Kind::None) {
        *error = QStringLiteral("--wait is for --screen, --group or --all");
        return false;
    }
    return true;
}

namespace {

// A line built as the streams print it (the seconds of a wait alike).
template <typename... T>
QString line(const T&... parts) {
    // Numbers come out in the stream's own short form: a wait of 10 is printed as "10", one of 2.5
    // as "2.5".
    QString text;
    QTextStream t(&text);
    (t << ... << parts);
    t.flush();
    return text;
}

}  // namespace

// Finds the screens in scope, sets the offline ones aside, picks one screen to ask for each group
// in step, writes the requests, collects answers until all are in or the wait is over, and then
// reports on each screen. A result of kFailed without any screens means that nothing could be
// reported at all; run() relies on that.
Outcome ask(const Scope& scope, const QString& command, const QString& argument, const QString& location,
            QTextStream& err, const std::optional<QString>& password) {
    Outcome result;
    if (!serveraddress::isServer(location)) {
        err << "zentrovactl: the list is a file (" << location
            << "); --screen, --group and --all reach the screens of a list on a PostgreSQL server\n";
        result.status = kFailed;
        return result;
    }
    const QString shown = serveraddress::shown(location);
    try {
        // A password that was passed in is used even when it is empty; the stored one is looked up
        // only when none was passed.
        heartbeat::Link link(location, password ? *password : dbpassword::forServer(location));
        link.open();
        const std::optional<QList<heartbeat::Row>> there = screenlist::rows(link, shown, err);
        if (!there) {
            result.status = kFailed;
            return result;
        }
        const std::optional<QList<heartbeat::Row>> picked = screensOf(*there, scope, shown, err);
        if (!picked) {
            result.status = kFailed;
            return result;
        }
        const QList<heartbeat::Row>& inScope = *picked;
        QStringList online;
        for (const heartbeat::Row& r : inScope)
            if (!r.offline()) online << r.beat.name;

        // Works on the link's connection, so the link must outlive it; being declared later, the
        // channel is destroyed first.
        remote::Channel channel(link.handle(), link.secrets());
        // Answers are kept by screen name, for the report below, while `asked` maps the id of each
        // request to its screen; its keys are what is still open.
        QHash<QString, remote::Answered> answered;
        QHash<qint64, QString> asked;
        // A move of a group in step changes the group's one run: one screen
        // of the group (the first by name) is asked and writes it, and the
        // others follow it (asked too, each would move the run again).
        QHash<QString, QString> follows;
        bool serverGone = false;
        // With no screen online nothing is written to the server, and the report consists of
        // offline lines.
        if (!online.isEmpty()) {
            channel.ensureTables();
            if (movesTheRun(command)) {
                const QSet<QString> inStep = channel.groupsInStep();
                // The first online screen of a group becomes its writer. With A, B and C in step
                // and A offline, B is asked, and C is entered in `follows` under B and taken off
                // the list of those to ask.
                QHash<QString, QString> writer;
                for (const heartbeat::Row& r : inScope) {
                    if (r.offline() || !inStep.contains(r.beat.group)) continue;
                    if (!writer.contains(r.beat.group)) {
                        writer.insert(r.beat.group, r.beat.name);
                        continue;
                    }
                    follows.insert(r.beat.name, writer.value(r.beat.group));
                    online.removeOne(r.beat.name);
                }
            }
            // Listening before the rows are there: no answer comes unheard.
            channel.listen(remote::kAnswersChannel);
            for (const auto& [id, screen] : channel.ask(online, command, argument)) asked.insert(id, screen);
            QElapsedTimer waited;
            waited.start();
            const qint64 waitMs = qint64(scope.waitSeconds * 1000);
            QList<qint64> open = asked.keys();
            // The answers are read before the time is checked, so one that arrives during the last
            // poll is still counted.
            while (!open.isEmpty()) {
                try {
                    for (const remote::Answered& a : channel.answers(open)) {
                        answered.insert(a.screen, a);
                        open.removeOne(a.id);
                    }
                } catch (const DbError&) {
                    // The server went away while the answers were awaited:
                    // the screens not answered yet are named as such.
                    if (link.isUp()) throw;
                    serverGone = true;
                    break;
                }
                // The time left for the whole command, not for each screen: slow answers use up
                // the wait of the others.
                const qint64 left = waitMs - waited.elapsed();
                if (open.isEmpty() || left <= 0) break;
                // A notice, or a look again now and then all the same.
                pollfd fd{channel.socket(), POLLIN, 0};
                ::poll(&fd, 1, int(std::min<qint64>(left, 250)));
                bool broken = false;
                // A notice merely ends the sleep early. Its content is not used; the answers are
                // read from their table at the top of the loop, which is why a missed notice costs
                // at most 250 ms.
                channel.notified(&broken);
                if (broken) {
                    serverGone = true;
                    break;
                }
            }
        }

        using K = Said::Kind;
        int& status = result.status;
        // Reports in the order of the rows, not of the answers. The tests go from what rules an
        // answer out to the answer itself: offline, following another screen, silent, refused,
        // done.
        for (const heartbeat::Row& r : inScope) {
            const QString& name = r.beat.name;
            if (r.offline()) {
                result.screens << Said{name, line("offline (last seen ", r.secondsAgo, " s ago), not asked"),
                                       K::Away, QJsonValue()};
                if (status == kOk) status = kAway;
                continue;
            }
            if (follows.contains(name)) {
                // A follower leaves `status` alone: its writer is in the same scope, comes earlier
                // in this loop and has already set it if it refused or did not answer.
                const QString by = follows.value(name);
                // It follows the run the other one wrote, with its answer.
                const bool ok = answered.contains(by) && answered.value(by).ok;
                if (answered.contains(by))
                    result.screens << Said{name, line(ok ? "ok" : "not moved", " (in step with ", by, ")"),
                                           ok ? K::Ok : K::Refused,
                                           QJsonObject{{QStringLiteral("inStepWith"), by}}};
                else
                    result.screens << Said{name, line("in step with ", by, ", which did not answer"), K::Away,
                                           QJsonValue()};
                continue;
            }
            if (!answered.contains(name)) {
                result.screens << Said{
                    name,
                    line("no answer within ", scope.waitSeconds, " s",
                         serverGone ? QStringLiteral(" (the server went away)") : QString()),
                    K::Away, QJsonValue()};
                if (status == kOk) status = kAway;
                continue;
            }
            const remote::Answered& a = answered[name];
            // A text that is not a JSON object gives an empty one, so the lookups below find empty
            // values instead of failing.
            QJsonObject o = QJsonDocument::fromJson(a.text.toUtf8()).object();
            if (!a.ok) {
                result.screens << Said{name, line("refused: ", o.value(QStringLiteral("error")).toString()),
                                       K::Refused, o};
                status = kFailed;
                continue;
            }
            // Said::kind already tells this; the other members are what status --json prints for
            // the screen.
            o.remove(QStringLiteral("ok"));
            QString text = QStringLiteral("ok");
            if (command == QLatin1String("status")) {
                text = statusLine(o);
            } else if (command == QLatin1String("screenshot")) {
                const std::optional<remote::Picture> picture = channel.picture(name);
                // Set even when the server has no picture, then to an empty array. run() tests for
                // both no value and an empty one.
                result.png = picture ? picture->png : QByteArray();
                text = line("ok, ", o.value(QStringLiteral("width")).toInt(), "x",
                            o.value(QStringLiteral("height")).toInt());
            }
            result.screens << Said{name, text, K::Ok, o};
        }
        return result;
    } catch (const DbError& e) {
        err << "zentrovactl: " << shown << ": " << e.text() << "\n";
        // Reading a picture can fail after some screens have been reported on. Their entries are
        // dropped, so that the caller sees the plain failure and not a partial list.
        result.screens.clear();
        result.status = kFailed;
        return result;
    }
}

// Checks the command's own arguments before ask() opens a connection, so a usage error never
// reaches the server. Returns the exit code.
int run(const Scope& scope, const QString& command, const QStringList& args, const QString& location,
        QTextStream& out, QTextStream& err) {
    using Kind = Scope::Kind;
    // The command's own arguments, as the local one takes them.
    QString argument, file;
    bool json = false;
    const auto usage = [&](const QString& synopsis) {
        err << "usage: zentrovactl --screen NAME|--group G|--all [--wait S] " << synopsis << "\n";
        return kUsage;
    };
    if (command == QLatin1String("show")) {
        bool ok = false;
        // The comma expression runs the conversion just for its `ok`. The id is then written out
        // afresh from the number, so "007" is sent as "7".
        if (args.size() != 1 || (args.first().toLongLong(&ok), !ok)) return usage(QStringLiteral("show ID"));
        argument = QString::number(args.first().toLongLong());
    } else if (command == QLatin1String("status")) {
        json = args == QStringList{QStringLiteral("--json")};
        if (!json && !args.isEmpty()) return usage(QStringLiteral("status [--json]"));
    } else if (command == QLatin1String("screenshot")) {
        if (scope.kind != Kind::Screen) {
            err << "zentrovactl: a screenshot is of one screen: give --screen NAME\n";
            return kUsage;
        }
        if (!(args.isEmpty() || (args.size() == 2 && args[0] == QLatin1String("-o") && !args[1].isEmpty())))
            return usage(QStringLiteral("screenshot [-o FILE]"));
        // Empty when no -o was given, which from here on means standard output. A picture's raw
        // bytes are not sent to a terminal.
        file = args.value(1);
        if (file.isEmpty() && ::isatty(STDOUT_FILENO)) {
            err << "zentrovactl: standard output is a terminal; give -o FILE or send it elsewhere\n";
            return kUsage;
        }
    } else if (!args.isEmpty()) {
        return usage(command);
    }
    const Outcome o = ask(scope, command, argument, location, err);
    // The reason is already on `err` and there is no screen to print a line for.
    if (o.status == kFailed && o.screens.isEmpty()) return kFailed;
    // The answers' lines go to standard error when the picture takes the
    // output.
    QTextStream& said = command == QLatin1String("screenshot") && file.isEmpty() ? err : out;
    QJsonObject all;
    for (const Said& s : o.screens) {
        // A screen that gave no answer holds a null value here, so its name still appears in the
        // JSON.
        all.insert(s.screen, s.answer);
        if (!(json && s.kind == Said::Kind::Ok)) said << s.screen << ": " << s.line << "\n";
    }
    if (json) said << QJsonDocument(all).toJson(QJsonDocument::Compact) << "\n";
    said.flush();
    // With a refused or unanswered screenshot the function ends before the file is opened, and an
    // existing FILE stays as it is.
    if (command != QLatin1String("screenshot") || o.status != kOk) return o.status;
    if (!o.png || o.png->isEmpty()) {
        err << "zentrovactl: the screenshot is not on the server (another one may have replaced it)\n";
        return kFailed;
    }
    if (file.isEmpty()) {
        QFile output;
        // flush() is part of the test because a full disk or a closed pipe may show up only when
        // the buffered bytes are really written. QFile leaves a handle opened this way open when
        // it goes.
        if (!output.open(stdout, QIODevice::WriteOnly) || output.write(*o.png) != o.png->size() ||
            !output.flush()) {
            err << "zentrovactl: cannot write to standard output: " << output.errorString() << "\n";
            return kFailed;
        }
        return kOk;
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure midway
    // leaves the old file whole.
    QSaveFile output(file);
    if (!output.open(QIODevice::WriteOnly) || output.write(*o.png) != o.png->size() || !output.commit()) {
        err << "zentrovactl: " << file << ": " << output.errorString() << "\n";
        return kFailed;
    }
    return kOk;
}

// The printing front of override(). After a failure the outcome has neither screens nor a note, so
// nothing goes to `out`.
int setOverride(const Scope& scope, bool clear, const QString& url, int seconds, const QString& location,
                QTextStream& out, QTextStream& err) {
    const Outcome o = override(scope, clear, url, seconds, location, err);
    for (const Said& s : o.screens) out << s.screen << ": " << s.line << "\n";
    if (!o.note.isEmpty()) out << o.note << "\n";
    return o.status;
}

// Stores or clears the override first and then watches whether the screens follow. Running out of
// time undoes nothing: the override stays on the server and the status is kAway. kFailed is for
// what stops the command: a list in a file, an address that is not allowed, an unknown name,
// nothing to clear or a database error.
Outcome override(const Scope& scope, bool clear, const QString& url, int seconds, const QString& location,
                 QTextStream& err, const std::optional<QString>& password) {
    using Kind = Scope::Kind;
    using OScope = remote::Override::Scope;
    Outcome result;
    const auto refused = [&result] {
        result.screens.clear();
        result.status = kFailed;
        return result;
    };
    if (!serveraddress::isServer(location)) {
        err << "zentrovactl: the list is a file (" << location
            << "); --screen, --group and --all reach the screens of a list on a PostgreSQL server\n";
        return refused();
    }
    if (!clear) {
        // The rule of the list's pages; each screen checks it again with its
        // own folder of files.
        const address::Verdict v = address::check(url, address::Source::List);
        if (!v.allowed) {
            err << "zentrovactl: " << address::brief(url) << ": " << v.cause << "; nothing changed\n";
            return refused();
        }
    }
    // A scope without a kind is treated as all screens, as in screensOf().
    const OScope oscope = scope.kind == Kind::Screen  ? OScope::Screen
                          : scope.kind == Kind::Group ? OScope::Group
                                                      : OScope::All;
    const QString shown = serveraddress::shown(location);
    try {
        heartbeat::Link link(location, password ? *password : dbpassword::forServer(location));
        link.open();
        const bool named = oscope != OScope::All;
        // An override for the whole fleet is kept with no screen up: the
        // screens show it when they start.
        QString none;
        QTextStream quiet(&none);
        std::optional<QList<heartbeat::Row>> there = screenlist::rows(link, shown, named ? err : quiet);
        if (!there && named) return refused();
        // With `noneIsFine` set, an empty list passes for the whole fleet. A named screen or group
        // still needs a row of its own, though it may be offline.
        const std::optional<QList<heartbeat::Row>> picked =
            screensOf(there.value_or(QList<heartbeat::Row>{}), scope, shown, err, true);
        if (!picked) return refused();
        remote::Channel channel(link.handle(), link.secrets());
        channel.ensureTables();
        if (clear) {
            // Clearing where no override was on is reported as a failure, so that a mistyped scope
            // does not look like success.
            if (channel.clearOverrides(!named, oscope, scope.name) == 0) {
                err << "zentrovactl: no override is on"
                    << (named ? QStringLiteral(" for %1 \"%2\"")
                                    .arg(oscope == OScope::Screen ? "screen" : "group", scope.name)
                              : QString())
                    << "\n";
                return refused();
            }
        } else {
            channel.setOverride(oscope, scope.name, url, seconds);
        }
        // What each screen in scope is to show now, and whether it does
        // (its row, written at once when it takes an override up).
        struct Wanted {
            QString name;
            // Without a value the screen is expected to be back in its rotation.
            std::optional<remote::Override> o;
            bool offline = false;
            qint64 secondsAgo = 0;
            bool seen = false;
        };
        // Looked up after the change, so it holds what applies to each screen now, which may be a
        // different override from the one just set.
        QList<Wanted> wanted;
        for (const heartbeat::Row& r : *picked)
            wanted << Wanted{r.beat.name, channel.overrideFor(r.beat.name, r.beat.group), r.offline(),
                             r.secondsAgo, false};
        QElapsedTimer waited;
        waited.start();
        const qint64 waitMs = qint64(scope.waitSeconds * 1000);
        for (;;) {
            QHash<QString, heartbeat::Beat> now;
            for (const heartbeat::Row& r : link.rows()) now.insert(r.beat.name, r.beat);
            // Stays true when no online screen is left to wait for. With an empty list or offline
            // screens alone, the loop ends after its first pass without sleeping.
            bool all = true;
            for (Wanted& w : wanted) {
                // Once seen, a screen is not looked at again, even if it moves on while others are
                // awaited.
                if (w.offline || w.seen) continue;
                const heartbeat::Beat b = now.value(w.name);
                const bool over = b.state == QLatin1String("override");
                // With an override expected, the row must say so and name the same page, since the
                // screen may still be showing an earlier override. Without one, any other state
                // will do.
                w.seen = w.o ? over && b.pageUrl == w.o->url.trimmed() : !over;
                all = all && w.seen;
            }
            // Tested after the rows have been read, so even a very short wait gets one full look.
            if (all || waited.elapsed() >= waitMs) break;
            QThread::msleep(200);
        }
        using K = Said::Kind;
        for (const Wanted& w : wanted) {
            if (w.offline) {
                result.screens << Said{w.name,
                                       line("offline (last seen ", w.secondsAgo,
                                            " s ago); it takes the override up when it is back"),
                                       K::Away, QJsonValue()};
                // Can be set without a test, unlike in ask(): every failure has returned before
                // this loop, so there is no kFailed to overwrite.
                result.status = kAway;
            } else if (!w.seen) {
                result.screens << Said{w.name,
                                       line("not taken up within ", scope.waitSeconds,
                                            " s (the override is kept; the screen's log says why)"),
                                       K::Away, QJsonValue()};
                result.status = kAway;
            } else if (!w.o) {
                result.screens << Said{w.name, QStringLiteral("back to its rotation"), K::Ok, QJsonValue()};
            } else if (w.o->scope == oscope && w.o->name == (named ? scope.name : QString())) {
                result.screens << Said{w.name, QStringLiteral("shows it"), K::Ok, QJsonValue()};
            } else {
                result.screens << Said{
                    w.name,
                    line("shows ", address::brief(w.o->url), " (the override for ",
                         w.o->scope == OScope::All
                             ? QStringLiteral("all screens")
                             : QStringLiteral("%1 \"%2\"")
                                   .arg(w.o->scope == OScope::Screen ? "screen" : "group", w.o->name),
                         ")"),
                    K::Ok, QJsonValue()};
            }
        }
        // No screen means no lines, so the note is the one sign that the change was made.
        if (wanted.isEmpty())
            result.note = line(clear ? "cleared" : "kept", " on the server; no screen is on it yet");
        return result;
    } catch (const DbError& e) {
        err << "zentrovactl: " << shown << ": " << e.text() << "\n";
        return refused();
    }
}

}  // namespace remotectl
