/*
 * Runs the test binary a second time as a helper process and reads its reports line by line. The
 * suite calls start() and then waitForLine() for each event it expects; the child learns its task
 * from role() and arguments() and reports with say().
 */
#include "tests/childrole.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>

namespace childrole {

QString role(int argc, char** argv) {
    if (argc < 3 || qstrcmp(argv[1], "--child") != 0) return {};
    return QString::fromLocal8Bit(argv[2]);
}

QStringList arguments(int argc, char** argv) {
    QStringList out;
    for (int i = 3; i < argc; ++i) out << QString::fromLocal8Bit(argv[i]);
    return out;
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void start(QProcess& p, const QString& role, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), QStringList{"--child", role} + arguments);
}

bool waitForLine(QProcess& p, const QString& prefix, QStringList& seen, int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        // Buffered lines are read before the deadline and the process state are looked at, so the
        // last words of a child that has ended still count.
        while (p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            seen << line;
            if (line.startsWith(prefix)) return true;
        }
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning) return false;
        // At least 1 ms, because a negative time would make waitForReadyRead() wait without limit.
        p.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
}

QStringList remainingLines(QProcess& p) {
    QStringList out;
    for (const QByteArray& l : p.readAllStandardOutput().split('\n'))
        if (!l.trimmed().isEmpty()) out << QString::fromUtf8(l).trimmed();
    return out;
}

}  // namespace childrole
