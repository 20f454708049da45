#pragma once

#include <QString>

// The program's folder: where the program lies, with pic/ beside it. Every
// file the program uses is this folder followed by a designed relative path.
namespace progfolder {

QString path();
// Tests give the program a folder of their own; empty gives it back its own.
void setPath(const QString& folder);
QString pathOverride();
// The folder followed directly by rel, a designed path such as "\pic\fre.dll",
// with the platform's separator.
QString file(const QString& rel);
// A short id of the folder (8 hex digits from its canonical path): the same
// for every run from it, another for another folder.
QString id();

}  // namespace progfolder
