#pragma once

// The real program in a program folder of its own (a copy of the built
// program and of its pic/ folder with the pictures, movies and help program,
// pic/fre.dll made for the run, zentrova.ini naming the start page),
// and the bare browser beside it, each started as a process whose whole tree
// is ended when the object goes.

#include <QProcess>
#include <QTemporaryDir>

#include "benchutil.h"
#include "database.h"
#include "password.h"
#include "programfiles.h"

namespace bench {

class Launch {
public:
    // The browser engine's chatter would bury the tables; BENCH_VERBOSE=1 shows it.
    Launch() {
        if (qEnvironmentVariableIntValue("BENCH_VERBOSE")) {
            process.setProcessChannelMode(QProcess::ForwardedChannels);
        } else {
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
        }
    }
    ~Launch() { stop(); }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    bool start(const QString& program, const QStringList& args = {}) {
        process.setProgram(program);
        process.setArguments(args);
        process.start();
        return process.waitForStarted(10000);
    }
    qint64 pid() const { return process.processId(); }
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        killTree(process.processId());
        process.waitForFinished(5000);
    }
    QProcess process;
};

class ProgramFolder {
public:
    ProgramFolder(const database::Defaults& d, const QString& startPage) {
        makeProgramFolder(m_dir.path(), d, dbpassword::get(), startPage);
    }
    QString program() const { return m_dir.path() + "/zentrova"; }

private:
    QTemporaryDir m_dir;
};

inline QString bareBrowser() { return QStringLiteral(BARE_BROWSER); }

}  // namespace bench
