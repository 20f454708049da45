#pragma once

#include <QString>
#include <QTemporaryDir>

#include "store/database.h"

// A program folder of its own for the real program: a copy of the built
// program, zentrovactl and of its pic/ folder (pictures, button movies, help program), a
// pic/fre.dll made for the run with the program's password, and a
// zentrova.ini naming the start page. Removed when the object goes.
class ProgramFolder {
public:
    ProgramFolder(const database::Defaults& d, const QString& startPage);
    QString path() const { return m_dir.path(); }
    QString program() const { return m_dir.path() + "/zentrova"; }
    // zentrovactl beside it: it reaches the program of its own folder.
    QString ctl() const { return m_dir.path() + "/zentrovactl"; }

private:
    QTemporaryDir m_dir;
};
