#pragma once

#include <QString>
#include <QStringList>

// Creating a new page database file.
namespace database {

struct Defaults {
    int mode = 1;       // zd1: 0 automatic, 1 manual
    int cycles = 3;     // zd2
    int switching = 5;  // zd3, seconds
    QStringList pages{"https://www.wikipedia.org/", "https://www.debian.org/", "https://www.qt.io/",
                      "https://www.openstreetmap.org/"};
};

// Creates an encrypted database at path with the tables biao1 and biao3 and
// the defaults. Refuses (throws DbError) when anything exists at path already.
void create(const QString& path, const QString& password, const Defaults& defaults = {});

// Makes an empty file at path that only its owner may read and write (0600,
// whatever the umask), for SQLite to fill: it gives its journal and WAL files
// the mode of the database file. Throws DbError(operation, ...) when the
// file cannot be made, or something is at path already.
void createPrivate(const QString& path, const QString& operation);

// A database file that others than its owner may read or write (made by an
// older build, 0644) is made the owner's only, with a warning; a file of
// another user is left as it is. Called at each open of a file.
void keepPrivate(const QString& path);

}  // namespace database
