#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;

// zentrovactl --screen NAME | --group G | --all COMMAND: the control commands
// for the screens of a list on a server, through its tables of commands
// (store/remotecommands.h) instead of the local socket.
namespace remotectl {

struct Scope {
    enum class Kind { None, Screen, Group, All };
    Kind kind = Kind::None;
    QString name;            // the screen's or the group's
    double waitSeconds = 5;  // for the answers
    bool waitGiven = false;
};

// Takes --screen NAME, --group G, --all and --wait S out of `args`. False
// with `error` set on wrong usage (two scopes, a missing name, a wait that
// is no number of seconds, --wait without a scope).
bool takeScope(QStringList& args, Scope& scope, QString* error);

// Whether `command` can go to screens.
bool isRemoteCommand(const QString& command);

// One screen's answer: the line zentrovactl prints for it, after "NAME: ".
struct Said {
    enum class Kind { Ok, Refused, Away };  // Away: offline, or no answer in time
    QString screen;
    QString line;
    Kind kind = Kind::Ok;
    QJsonValue answer;  // what the screen answered (without its "ok"); null when none
};

// What a command or an override came to: the exit status, a line a screen
// in scope, and what else zentrovactl prints.
struct Outcome {
    int status = 0;
    QList<Said> screens;
    std::optional<QByteArray> png;  // a screenshot's, when its answer was ok
    QString note;                   // an override's line when no screen is in scope
};

// The work of run without its printing: `argument` is the command's one
// (show's id), checked. What refuses before any screen is asked (a list in a
// file, no such screen or group, a server that failed) is written to `err`
// in zentrovactl's words, with the status set and no screens. `password`
// is the server's, when it was looked up already (the secret store is asked
// on the thread that looks it up); else it is looked up here.
Outcome ask(const Scope& scope, const QString& command, const QString& argument, const QString& location,
            QTextStream& err, const std::optional<QString>& password = std::nullopt);

// Carries out `command` (with its `args` as the local one has them) on the
// screens in scope of the list at `location`, waits for their answers and
// prints one line a screen. Returns the exit status: 0 when all answered
// ok, 1 when one refused (or no such screen or group, or a server that
// failed), 2 for wrong usage, 3 when one is offline or did not answer in
// time (and none refused).
int run(const Scope& scope, const QString& command, const QStringList& args, const QString& location,
        QTextStream& out, QTextStream& err);

// zentrovactl override on a server: keeps the override of the scope (no
// scope: all screens) on the server, or clears it (no scope or --all: every
// override), and waits for the screens in scope to take it up. `url` is
// checked by the rule of the list's pages. The exit statuses as run's; 1
// also for an address refused and a clear with none on.
int setOverride(const Scope& scope, bool clear, const QString& url, int seconds, const QString& location,
                QTextStream& out, QTextStream& err);

// setOverride without its printing; refusals on `err` and `password` as
// for ask.
Outcome override(const Scope& scope, bool clear, const QString& url, int seconds, const QString& location,
                 QTextStream& err, const std::optional<QString>& password = std::nullopt);

}  // namespace remotectl
