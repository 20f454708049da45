/*
 * Decides where the page list is and, for a list in the user's data folder, makes the starter
 * there. resolve() tries the setting, then the program folder, then the data folder. Its
 * inUserData flag is what lets ensureStarter() create anything, so resolve() has to come first.
 */
#include "store/listlocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "store/connection.h"
#include "store/database.h"
#include "store/dberror.h"
#include "store/progfolder.h"
#include "store/runsettings.h"

namespace listlocation {

namespace {

// A folder the user running the program owns: a self-contained program
// folder. The system's install is owned by root; a user other than root
// cannot (and must not) keep a list in it.
bool ownFolder(const QString& folder) {
    struct stat st{};
    // A folder that cannot be examined counts as the user's own, so resolve() then stays with the
    // program folder.
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return true;
    return st.st_uid == ::getuid();
}

}  // namespace

QString userDataFile() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is treated like an unset one; the list's place would otherwise
    // change with the current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/zentrova/fre.dll");
}

Location resolve() {
    const QString setting = RunSettings::database();
    if (!setting.isEmpty()) {
        if (Connection::isServerLocation(setting)) return {setting, true, false};
        // With the program folder /opt/z, the setting lists/a.dll becomes /opt/z/lists/a.dll,
        // whatever directory the program was started from.
        const QString file =
            QDir::isAbsolutePath(setting) ? setting : QDir(progfolder::path()).absoluteFilePath(setting);
        return {QDir::cleanPath(file), false, false};
    }
    const QString own = progfolder::file(QStringLiteral("\\pic\\fre.dll"));
    if (QFileInfo::exists(own) || ownFolder(progfolder::path())) return {own, false, false};
    return {userDataFile(), false, true};
}

QString ensureStarter(const Location& location, const QString& password) {
    if (!location.inUserData || QFileInfo::exists(location.path)) return {};
    const QString folder = QFileInfo(location.path).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("cannot make the folder ") + folder;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    try {
        database::create(location.path, password);
    } catch (const DbError& e) {
        return e.text();
    }
    return {};
}

}  // namespace listlocation
