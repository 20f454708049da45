/*
 * Runs a command-line program to its end, with time limits, and gives back its exit status and
 * both output streams.
 */
#include "tests/ctlrun.h"

#include <QProcess>

QProcessEnvironment ctlEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("PGPASSWORD"));
    // Set rather than removed: without the variable libpq would look for the password file in the
    // home directory.
    env.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/nonexistent/pgpass"));
    return env;
}

CtlRun runCtl(const QString& ctl, const QStringList& args, const QByteArray& input,
              const QProcessEnvironment& env, const QString& workingDir) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    p.start(ctl, args);
    if (!p.waitForStarted(10000)) return {-1, {}, QStringLiteral("(did not start)")};
    p.write(input);
    // Ends the input, so that a program reading to the end does not wait forever.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return {-1, p.readAllStandardOutput(), QStringLiteral("(still running after 60 s)")};
    }
    // After a crash exitCode() means nothing, hence -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}
