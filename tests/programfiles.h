#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>

#include "store/database.h"

// Fills `dir` as a program folder of its own: a copy of the built program and
// of its pic/ folder (pictures, button movies, help program), a pic/fre.dll
// made for the run and a zentrova.ini naming the start page. Needs
// ZENTROVA_PROGRAM and ZENTROVA_PIC_DIR defined by the build.
inline void makeProgramFolder(const QString& dir, const database::Defaults& d, const QString& password,
                              const QString& startPage) {
    QDir().mkpath(dir + "/pic");
    QFile::copy(QStringLiteral(ZENTROVA_PROGRAM), dir + "/zentrova");
    const QDir pic(QStringLiteral(ZENTROVA_PIC_DIR));
    for (const QString& name : pic.entryList(QDir::Files))
        if (name != QLatin1String("fre.dll")) QFile::copy(pic.filePath(name), dir + "/pic/" + name);
    database::create(dir + "/pic/fre.dll", password, d);
    QSettings ini(dir + "/zentrova.ini", QSettings::IniFormat);
    ini.setValue("StartPage", startPage);
}
