#include "store/controlsocket.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace controlsocket {

namespace {

// The runtime folder's name for the program in this folder, without an ending.
QString base(const QString& programFolder) {
    const QFileInfo info(programFolder);
    const QString canonical =
        info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray id =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    // Qt makes the runtime folder with the user's access only when it is
    // missing, and warns when an existing one is open to others.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + QStringLiteral("/zentrova-") + QString::fromLatin1(id);
}

}  // namespace

QString path(const QString& programFolder) {
    return base(programFolder) + QStringLiteral(".sock");
}

QString lockPath(const QString& programFolder) {
    return base(programFolder) + QStringLiteral(".lock");
}

}  // namespace controlsocket
