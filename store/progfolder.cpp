#include "store/progfolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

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

QString id() {
    const QString canonical = QFileInfo(path()).canonicalFilePath();
    const QString p = canonical.isEmpty() ? QDir::cleanPath(path()) : canonical;
    return QString::fromLatin1(
        QCryptographicHash::hash(p.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

}  // namespace progfolder
