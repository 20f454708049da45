/*
 * Builds file paths under one folder: the override if set, else the application's directory, else
 * the current directory while there is no application object.
 */
#include "store/progfolder.h"

#include <QCoreApplication>
#include <QDir>

namespace progfolder {

static QString& override() {
    static QString s;
    return s;
}

QString path() {
    if (!override().isEmpty()) return override();
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

void setPath(const QString& folder) {
    override() = folder;
}
QString pathOverride() {
    return override();
}

QString file(const QString& rel) {
    QString r = rel;
    // On Unix toNativeSeparators leaves backslashes alone, so they are turned here first.
    r.replace('\\', '/');
    return QDir::toNativeSeparators(path() + r);
}

}  // namespace progfolder
