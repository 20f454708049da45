#pragma once

#include <QString>

#include "store/connection.h"

// The hidden connection holder: it owns the program's one database
// connection, which stays open for the whole run. It is never shown.
class Form5 {
public:
    static Form5& instance();

    Connection adocnaccess;

    // Opens adocnaccess from the program folder's pic/fre.dll with the
    // database password. Returns "The database connect successed." after
    // opening it, "" when it was open already. When it cannot be opened, the
    // user is told and the program ends.
    QString OpenAccess();

    // The connection string as OpenAccess builds it.
    static QString connectionString(const QString& folder, const QString& password);
    // The same for the list file at `file`.
    static QString fileConnectionString(const QString& file, const QString& password);

    void Form_Load();
};
