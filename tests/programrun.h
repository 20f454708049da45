#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "database.h"
#include "fixture.h"

// The real program in a program folder of its own: a copy of the built
// program beside a copy of its pic/ folder (pictures, movies, help program)
// with a database made for the run.
class ProgramRun {
public:
    ProgramRun(const database::Defaults& d, const QString& startPage) {
        QDir().mkpath(m_dir.path() + "/pic");
        QFile::copy(QStringLiteral(ZENTROVA_PROGRAM), program());
        const QDir pic(QStringLiteral(ZENTROVA_PIC_DIR));
        for (const QString& name : pic.entryList(QDir::Files))
            if (name != QLatin1String("fre.dll")) QFile::copy(pic.filePath(name), m_dir.path() + "/pic/" + name);
        database::create(m_dir.path() + "/pic/fre.dll", testPassword(), d);
        QSettings ini(m_dir.path() + "/zentrova.ini", QSettings::IniFormat);
        ini.setValue("StartPage", startPage);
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
