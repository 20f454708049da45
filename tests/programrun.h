#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>

#include "tests/procinfo.h"
#include "tests/programfolder.h"

// What a zentrovactl command answered: its exit status (-1 when it did not
// start or did not end by itself) and what it wrote.
struct CtlAnswer {
    int status = -1;
    QString out, err;
};

// The real program started in a program folder of its own; killed when the
// object goes.
class ProgramRun {
public:
    ProgramRun(const database::Defaults& d, const QString& startPage) : m_folder(d, startPage) {}
    ~ProgramRun() {
        if (process.state() != QProcess::NotRunning) killWhole();
    }
    // The program and all its browser's processes killed at once, as a
    // crash or a pulled plug would end it. The engine's helpers too: left
    // behind, they would go on with their pages beside the next run's.
    void killWhole() {
        for (qint64 pid : procinfo::descendantsOf(process.processId()))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        process.kill();
        process.waitForFinished(10000);
    }
    QString program() const { return m_folder.program(); }
    QString folder() const { return m_folder.path(); }
    QString ctl() const { return m_folder.ctl(); }
    // zentrovactl of the folder run as a process, before the program starts
    // (the file's commands) or while it runs (the control commands).
    CtlAnswer runCtl(const QStringList& args) const;
    // `zentrovactl status --json`; empty when nobody answered.
    QJsonObject status() const;
    // The program's standard error goes where the suite's goes, unless the
    // suite reads it (SeparateChannels).
    bool start(QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        process.setProgram(program());
        process.setProcessChannelMode(channels);
        process.start();
        return process.waitForStarted(10000);
    }
    QProcess process;

private:
    ProgramFolder m_folder;
};

// A runtime folder (XDG_RUNTIME_DIR) of the test's own for as long as it
// lives: the programs it starts, zentrovactl and the test itself find the
// control socket and the lock there. The variable is put back at the end.
struct OwnRuntime {
    QTemporaryDir dir;
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    OwnRuntime() { qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit()); }
    ~OwnRuntime() {
        if (had)
            qputenv("XDG_RUNTIME_DIR", before);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
};
