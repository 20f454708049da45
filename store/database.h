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

}  // namespace database
