/*
 * Runs zentrovactl as a child process until it ends and parses its status output as JSON.
 */
#include "tests/programrun.h"

#include <QJsonDocument>

CtlAnswer ProgramRun::runCtl(const QStringList& args) const {
    QProcess p;
    p.start(ctl(), args);
    if (!p.waitForStarted(10000)) return {};
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QJsonObject ProgramRun::status() const {
    const CtlAnswer a = runCtl({"status", "--json"});
    if (a.status != 0) qWarning("status: %d %s", a.status, qPrintable(a.err));
    // Output that is not a JSON object gives an empty object here, so a failed command only warns.
    return QJsonDocument::fromJson(a.out.toUtf8()).object();
}
