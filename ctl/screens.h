#pragma once

#include <QJsonObject>
#include <QStringList>

class QTextStream;
namespace heartbeat {
struct Row;
}

// zentrovactl screens: the screens of a list on a server, from their rows of
// zentrova.screens (store/heartbeat.h).
namespace screenlist {

// `zentrovactl screens [--json]` against the list at `location`: one line a
// screen, or a JSON array of objects. Returns the exit status: 0, 1 for a
// list in a file (it has no screens) or a server that failed, 2 for wrong
// usage.
int run(const QStringList& args, const QString& location, QTextStream& out, QTextStream& err);

// A row as the JSON array has it.
QJsonObject toJson(const heartbeat::Row& row);

}  // namespace screenlist
