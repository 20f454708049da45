/*
 * Fills the temporary folder entirely in the constructor, from paths the build defines, in the
 * layout the header's path getters expect.
 */
#include "tests/programfolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include "store/password.h"

ProgramFolder::ProgramFolder(const database::Defaults& d, const QString& startPage) {
    const QString dir = m_dir.path();
    // Made first, because QFile::copy creates no missing folders.
    QDir().mkpath(dir + "/pic");
    QFile::copy(QStringLiteral(ZENTROVA_PROGRAM), program());
    QFile::copy(QStringLiteral(ZENTROVACTL_PROGRAM), ctl());
    const QDir pic(QStringLiteral(ZENTROVA_PIC_DIR));
    // Any fre.dll there is passed over; this folder's own is created below from `d`.
    for (const QString& name : pic.entryList(QDir::Files))
        if (name != QLatin1String("fre.dll")) QFile::copy(pic.filePath(name), dir + "/pic/" + name);
    database::create(dir + "/pic/fre.dll", dbpassword::get(), d);
    // Written to disk at the latest when `ini` is destroyed, as the constructor ends.
    QSettings ini(dir + "/zentrova.ini", QSettings::IniFormat);
    ini.setValue("StartPage", startPage);
}
