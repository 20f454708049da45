#pragma once

#include <QString>
#include <QStringList>

// What the sqlcipher shell reads from the file `db` with this password for
// `sql`: its lines (the key's own "ok" left out), or "(no sqlcipher shell)".
// The program's files are in format 3, which SQLCipher 4's shell reads when
// told (3.x ignores the pragma).
QStringList sqlcipherRead(const QString& db, const QString& password, const QString& sql);
