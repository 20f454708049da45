#pragma once

// Small helpers shared by the benchmarks: medians, the memory of a process
// tree, and plain text tables.

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "tests/procinfo.h"

namespace bench {

inline double median(QList<double> v) {
    if (v.isEmpty()) return 0;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Every process whose parent chain leads to root, root included.
inline QList<qint64> processTree(qint64 root) {
    return QList<qint64>{root} + procinfo::descendantsOf(root);
}

// Proportional set size of one process in kB (shared pages counted by share),
// -1 when the process is gone.
inline qint64 pssKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:")) return line.mid(4).trimmed().split(' ').first().toLongLong();
    return -1;
}

struct TreeMemory {
    qint64 pssKb = 0;           // the whole tree
    qint64 rootPssKb = 0;       // the process itself (the browser process of the engine)
    qint64 largestChildKb = 0;  // the largest helper (the page's renderer, as a rule)
    int processes = 0;
};

inline TreeMemory treeMemory(qint64 root) {
    TreeMemory m;
    for (qint64 pid : processTree(root)) {
        const qint64 kb = pssKb(pid);
        if (kb < 0) continue;
        m.pssKb += kb;
        if (pid == root)
            m.rootPssKb = kb;
        else
            m.largestChildKb = std::max(m.largestChildKb, kb);
        ++m.processes;
    }
    return m;
}

// Ends a process we started and every process it started (the browser
// engine's helpers), each by its own id.
inline void killTree(qint64 root) {
    const QList<qint64> pids = processTree(root);
    for (qint64 pid : pids) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// A plain text table: the first row is the header.
inline void printTable(const QList<QStringList>& rows) {
    if (rows.isEmpty()) return;
    QList<qsizetype> width(rows.first().size(), 0);
    for (const QStringList& r : rows)
        for (qsizetype i = 0; i < r.size() && i < width.size(); ++i)
            width[i] = std::max(width[i], r[i].size());
    auto line = [&](const QStringList& r) {
        QString s = "|";
        for (qsizetype i = 0; i < width.size(); ++i)
            s += ' ' + (i < r.size() ? r[i] : QString()).leftJustified(width[i]) + " |";
        std::printf("%s\n", qPrintable(s));
    };
    line(rows.first());
    QString sep = "|";
    for (qsizetype w : width) sep += QString(w + 2, '-') + '|';
    std::printf("%s\n", qPrintable(sep));
    for (qsizetype i = 1; i < rows.size(); ++i) line(rows[i]);
    std::fflush(stdout);
}

// Runs the event loop until done() holds or timeoutMs passed; done() then.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

inline void runFor(int ms) {
    waitUntil([] { return false; }, ms);
}

inline QString ms(double v, int decimals = 1) {
    return QString::number(v, 'f', decimals);
}

// "--name value" from the command line, or fallback.
inline QString option(const QStringList& args, const QString& name, const QString& fallback) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

}  // namespace bench
