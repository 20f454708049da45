#include "store/controlsocket.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace controlsocket {

QString path(const QString& programFolder) {
    const QFileInfo info(programFolder);
    const QString canonical =
        info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray id =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    // Qt makes the runtime folder with the user's access only when it is
    // missing, and warns when an existing one is open to others.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + QStringLiteral("/zentrova-") + QString::fromLatin1(id) + QStringLiteral(".sock");
}

}  // namespace controlsocket
