#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A suite that needs a process of its own (a second copy of the program on
// the same file, a start-up that ends its process) starts its own binary
// again in a role:
//
//     <suite> --child <role> <arguments...>
//
// The child tells the suite what happens on standard output, one line per
// event; its standard error goes where the suite's goes.
namespace childrole {

// The role this process was started in; empty for the suite itself.
QString role(int argc, char** argv);
// The arguments after the role.
QStringList arguments(int argc, char** argv);

// In the child: one line to the suite, at once (a killed child leaves
// nothing in a buffer).
void say(const QString& line);

// In the suite: starts this binary in `role` on the offscreen platform.
void start(QProcess& p, const QString& role, const QStringList& arguments = {});
// Waits for a line that starts with `prefix`; the lines read go to `seen`.
bool waitForLine(QProcess& p, const QString& prefix, QStringList& seen, int ms = 30000);
// The lines the child wrote that were not read yet.
QStringList remainingLines(QProcess& p);

}  // namespace childrole
