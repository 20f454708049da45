/*
 * Builds a new encrypted SQLite file and narrows the permissions of database files. Creation makes
 * two passes over a temporary file: plain SQLite calls set the key, the format and the tables,
 * then Connection and Recordset write the settings row and the default pages. The file gets its
 * real name last, once both passes have succeeded. Apart from creation, keepPrivate takes group
 * and other rights off an existing file and logs a warning instead of throwing.
 */
#include "store/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "store/connection.h"
#include "store/connstring.h"
#include "store/dberror.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/schema.h"
#include "store/storelog.h"

namespace database {

void createPrivate(const QString& path, const QString& operation) {
    // O_EXCL makes the existence check and the creation one step: a file or symbolic link already
    // at the path gives an error instead of being opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw DbError(operation, path + ": " + QString::fromLocal8Bit(strerror(errno)));
    // The mode given to open() is narrowed by the umask only, never widened;
    // set it outright all the same.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok) {
        QFile::remove(path);
        throw DbError(operation, path + ": its mode cannot be set");
    }
}

void keepPrivate(const QString& path) {
    struct stat st{};
    const QByteArray name = QFile::encodeName(path);
    // A missing file, something other than a regular file, or another user's file ends here
    // without a message.
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    const mode_t mode = st.st_mode & 07777;
    if ((mode & 077) == 0) return;
    auto octal = [](mode_t m) { return QString::number(m, 8).rightJustified(4, QLatin1Char('0')); };
    // The mask keeps the owner's bits and clears the rest: 0644 becomes 0600, and 0755 becomes
    // 0700.
    if (::chmod(name.constData(), mode & 0700) != 0) {
        qCWarning(lcStore).noquote() << QStringLiteral(
                                            "the database file %1 can be read by other users (mode %2) and "
                                            "cannot be made its owner's only: %3")
                                            .arg(path, octal(mode), QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    qCWarning(lcStore).noquote()
        << QStringLiteral(
               "the database file %1 could be read by other users (mode %2); it is now its owner's only (%3)")
               .arg(path, octal(mode), octal(mode & 0700));
}

void create(const QString& path, const QString& password, const Defaults& d) {
    if (QFileInfo::exists(path)) throw DbError("Create", path + " exists already; it is left as it is");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Made under a temporary name and renamed at the end, so that a failed
    // creation never leaves a half-made file where the program looks.
    const QString tmp = path + ".new";
    // A leftover from an interrupted creation has to go first, because createPrivate refuses an
    // existing file.
    QFile::remove(tmp);
    createPrivate(tmp, QStringLiteral("Create"));
    {
        sqlite3* db = nullptr;
        const QByteArray key = password.toUtf8();
        // The key must be set before anything else touches the database. SQLite usually hands back
        // a handle even when opening fails, so the message is read from it and it is closed on
        // this path too.
        if (sqlite3_open_v2(tmp.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK ||
            sqlite3_key(db, key.constData(), static_cast<int>(key.size())) != SQLITE_OK) {
            const QString cause =
                db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot create");
            sqlite3_close_v2(db);
            throw DbError("Create", cause);
        }
        // The one format every supported release reads.
        Connection::useFormat(db, kFileFormat);
        const QByteArray tables = schema::fileStatements().join(QLatin1Char(';')).toUtf8();
        char* err = nullptr;
        if (sqlite3_exec(db, tables.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
            const QString cause = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
            sqlite3_free(err);
            sqlite3_close_v2(db);
            QFile::remove(tmp);
            throw DbError("Create", cause);
        }
        sqlite3_close_v2(db);
    }
    try {
        Connection conn;
        conn.Open("Data Source=" + connstring::quote(tmp) +
                  ";Jet OLEDB:Database Password=" + connstring::quote(password));
        Recordset settings;
        recordops::open(settings, conn, "select * from biao3");
        settings.AddNew();
        settings.SetField("zd1", d.mode);
        settings.SetField("zd2", d.cycles);
        settings.SetField("zd3", d.switching);
        settings.Update();
        Recordset pages;
        recordops::open(pages, conn, "select * from biao1");
        for (const QString& url : d.pages) {
            pages.AddNew();
            pages.SetField("db1", url);
            pages.Update();
        }
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    // QFile::rename does not overwrite, so a file that appeared at path since the first check
    // survives and the creation fails.
    if (!QFile::rename(tmp, path)) {
        QFile::remove(tmp);
        throw DbError("Create", "cannot rename the new file to " + path);
    }
}

}  // namespace database
