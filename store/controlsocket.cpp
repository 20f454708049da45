#include "store/controlsocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <cstring>

namespace controlsocket {

namespace {

// "zentrova-" and 16 hex digits, then ".sock" or ".lock".
constexpr int kNameLength = 9 + 16 + 5;

// Why `dir` is no folder for the socket: empty when it is a folder (not a
// link to one) owned by this user that nobody else may write in; with
// `exact`, one that nobody else may even enter.
QString refusalOfFolder(const QString& dir, bool exact) {
    struct stat st;
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("it is not a folder");
    if (st.st_uid != ::geteuid()) return QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid);
    if (exact ? (st.st_mode & 07777) != 0700 : (st.st_mode & 022) != 0)
        return QStringLiteral("others may write in it (mode %1)")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    // The socket's whole path has to fit in the address of a local socket.
    if (QFile::encodeName(dir).size() + 1 + kNameLength >= int(sizeof(sockaddr_un::sun_path)))
        return QStringLiteral("its path is too long for a local socket");
    return {};
}

// A folder of the user's own in the cache folder, one per machine: a home
// shared between machines must not have two programs take the same socket.
// Files that go at the end of a run fit there (any of it may be deleted while
// nothing runs), and the user's home is not shared with other users.
QString ownFolder(QString* why) {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        *why = QStringLiteral("there is no cache folder (HOME is not set)");
        return {};
    }
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (host.isEmpty() || host.startsWith(QLatin1Char('.'))) host.prepend(QStringLiteral("host"));
    const QString top = cache + QStringLiteral("/zentrova");
    const QString dir = top + QLatin1Char('/') + host;
    QDir().mkpath(cache);
    // A folder that cannot be made says why (a read-only place, no access).
    const auto make = [why](const QString& folder) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST) return true;
        *why = folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    if (!make(top)) return {};
    // Whoever may write in the folder above could rename the socket's folder
    // away and put one of theirs in its place (a cache folder in /tmp, say).
    if (const QString refused = refusalOfFolder(top, false); !refused.isEmpty()) {
        *why = top + QStringLiteral(": ") + refused;
        return {};
    }
    if (!make(dir)) return {};
    // An own folder left with wider access (a copied home, say) is narrowed;
    // anything else there is refused below.
    struct stat st;
    if (::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        ::chmod(QFile::encodeName(dir).constData(), 0700);
    const QString refused = refusalOfFolder(dir, true);
    if (!refused.isEmpty()) {
        *why = dir + QStringLiteral(": ") + refused;
        return {};
    }
    return dir;
}

QString name(const QString& programFolder) {
    const QFileInfo info(programFolder);
    const QString canonical =
        info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray id =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("zentrova-") + QString::fromLatin1(id);
}

}  // namespace

QString folder(QString* note) {
    QString passedOver;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString refused = QDir::isAbsolutePath(runtime) ? refusalOfFolder(runtime, false)
                                                              : QStringLiteral("it is not an absolute path");
        if (refused.isEmpty()) {
            if (note) note->clear();
            return QDir::cleanPath(runtime);
        }
        passedOver =
            QStringLiteral("the runtime folder %1 (XDG_RUNTIME_DIR) is not used: %2").arg(runtime, refused);
    }
    QString why;
    const QString own = ownFolder(&why);
    if (note) {
        if (own.isEmpty())
            *note = (passedOver.isEmpty() ? QString() : passedOver + QStringLiteral("; ")) +
                    QStringLiteral("no folder of the user's own for the control socket: ") + why;
        else
            *note = passedOver.isEmpty() ? QString() : passedOver + QStringLiteral("; using ") + own;
    }
    return own;
}

QString path(const QString& programFolder, QString* note) {
    const QString dir = folder(note);
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name(programFolder) + QStringLiteral(".sock");
}

QString lockPath(const QString& programFolder) {
    const QString dir = folder();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name(programFolder) + QStringLiteral(".lock");
}

QString refusalOfFile(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    if (!S_ISSOCK(st.st_mode)) return QStringLiteral("it is not a socket");
    if (st.st_uid != ::geteuid()) return QStringLiteral("it belongs to another user (uid %1)").arg(st.st_uid);
    return {};
}

QString refusalOfPeer(qintptr descriptor) {
    uid_t uid = 0;
#ifdef SO_PEERCRED
    struct ucred cred;
    socklen_t length = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return QStringLiteral("its owner cannot be told: ") + QString::fromLocal8Bit(std::strerror(errno));
    uid = cred.uid;
#else
    gid_t gid = 0;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0)
        return QStringLiteral("its owner cannot be told: ") + QString::fromLocal8Bit(std::strerror(errno));
#endif
    if (uid != ::geteuid())
        return QStringLiteral("a process of another user (uid %1) listens on it").arg(uid);
    return {};
}

}  // namespace controlsocket
