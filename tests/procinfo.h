#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>

// The program's processes as /proc shows them: what tests read from outside
// the program (its renderers, its children, the processor time it used).
namespace procinfo {

inline QByteArray commandLine(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fields of /proc/<pid>/stat after the name: [0] state, [1] ppid, ... [11]
// utime, [12] stime (in clock ticks).
inline QList<QByteArray> statFields(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray stat = f.readAll();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

inline qint64 parentOf(qint64 pid) {
    const QList<QByteArray> f = statFields(pid);
    return f.size() > 1 ? f[1].toLongLong() : 0;
}

// Every live process below `ancestor`: each process's stat read once, its
// parent noted, the tree walked from the ancestor down.
inline QList<qint64> descendantsOf(qint64 ancestor) {
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool number = false;
        const qint64 pid = e.toLongLong(&number);
        if (!number) continue;
        const QList<QByteArray> f = statFields(pid);
        if (f.size() > 1) children[f[1].toLongLong()] << pid;
    }
    QList<qint64> out = children.value(ancestor);
    for (qsizetype i = 0; i < out.size(); ++i) out << children.value(out[i]);
    return out;
}

// The renderer processes of the program: its descendants that say so on
// their command line, or that a zygote forked (those keep the zygote's
// command line).
inline QList<qint64> renderersOf(qint64 program) {
    QList<qint64> out;
    for (qint64 pid : descendantsOf(program)) {
        const QByteArray cmd = commandLine(pid);
        const QByteArray parent = commandLine(parentOf(pid));
        if (cmd.contains("--type=renderer") ||
            (parent.contains("--type=zygote") && cmd.contains("--type=zygote")))
            out << pid;
    }
    return out;
}

// Processor time (user and system) the process has used so far, in ms.
inline qint64 cpuMs(qint64 pid) {
    const QList<QByteArray> f = statFields(pid);
    if (f.size() < 13) return 0;
    return (f[11].toLongLong() + f[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

}  // namespace procinfo
