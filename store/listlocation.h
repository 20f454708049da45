#pragma once

#include <QString>

// Where the page list is, for the program and for zentrovactl alike.
//
// - The Database setting of zentrova.ini when it is set: a server
//   (postgresql://…) or a file (an absolute path, or one relative to the
//   program folder).
// - Else pic/fre.dll in the program folder, as the program always had it,
//   when that file is there or the folder is the user's own (a folder the
//   user unpacked or built).
// - Else, for a program folder installed by the system for every user (a
//   package's /usr/lib/zentrova, owned by root and read-only for the user),
//   fre.dll in the user's data folder ($XDG_DATA_HOME/zentrova, by default
//   ~/.local/share/zentrova); the first start makes the starter list there.
namespace listlocation {

struct Location {
    QString path;  // a file path or a server URI
    bool server = false;
    bool inUserData = false;  // the user's data folder, made at first start
};

Location resolve();

// The user's data folder for the list (not made here).
QString userDataFile();

// For a list in the user's data folder: makes the folder (0700) and the
// starter list under the given password when there is none yet. Returns an
// error text, empty when the file is there (or was made).
QString ensureStarter(const Location& location, const QString& password);

}  // namespace listlocation
