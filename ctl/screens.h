#pragma once

#include <QJsonObject>
#include <QStringList>
#include <optional>

class QTextStream;
namespace heartbeat {
class Link;
struct Row;
}  // namespace heartbeat

// zentrovactl screens: the screens of a list on a server, from their rows of
// zentrova.screens (store/heartbeat.h).
namespace screenlist {

// `zentrovactl screens [--json]` against the list at `location`: one line a
// screen, or a JSON array of objects. Returns the exit status: 0, 1 for a
// list in a file (it has no screens) or a server that failed, 2 for wrong
// usage.
int run(const QStringList& args, const QString& location, QTextStream& out, QTextStream& err);

// The screens' rows over an open link; none, with the reason on `err`
// ("zentrovactl: <shown>: ..."), when the server has no table of screens yet.
// Throws DbError as the link does.
std::optional<QList<heartbeat::Row>> rows(heartbeat::Link& link, const QString& shown, QTextStream& err);

// A row as the JSON array has it.
QJsonObject toJson(const heartbeat::Row& row);

}  // namespace screenlist
