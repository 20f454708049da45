#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include "store/database.h"
#include "tests/fixture.h"
#include "tests/programfiles.h"

// The real program in a program folder of its own: a copy of the built
// program beside a copy of its pic/ folder (pictures, movies, help program)
// with a database made for the run.
class ProgramRun {
public:
    ProgramRun(const database::Defaults& d, const QString& startPage) {
        makeProgramFolder(m_dir.path(), d, testPassword(), startPage);
    }
    ~ProgramRun() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QString program() const { return m_dir.path() + "/zentrova"; }
    QString folder() const { return m_dir.path(); }
    bool start() {
        process.setProgram(program());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        return process.waitForStarted(10000);
    }
    QProcess process;

private:
    QTemporaryDir m_dir;
};
