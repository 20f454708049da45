#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// zentrovactl run as a process, the way a person runs it in a terminal.
struct CtlRun {
    int status = -1;  // -1 when it crashed or did not end within a minute
    QByteArray out;
    QString err;
    QString text() const { return QString::fromUtf8(out); }
};

// The environment the suites run zentrovactl in: no session bus (the
// password is the program's default, as in CI) and none of libpq's password
// sources of the test user's (a password file or variable).
QProcessEnvironment ctlEnvironment();

// Runs `ctl` with `args`, `input` on its standard input, in `workingDir`
// (unchanged when empty).
CtlRun runCtl(const QString& ctl, const QStringList& args, const QByteArray& input = {},
              const QProcessEnvironment& env = ctlEnvironment(), const QString& workingDir = {});
