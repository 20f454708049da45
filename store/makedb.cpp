// Creates the page database file with its defaults, unless a file is there
// already: an existing list is never overwritten.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include "database.h"
#include "dberror.h"
#include "password.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: zentrova_makedb <path to fre.dll>\n";
        return 2;
    }
    const QString path = args[1];
    if (QFileInfo::exists(path)) {
        QTextStream(stdout) << path << " exists; left as it is\n";
        return 0;
    }
    try {
        database::create(path, dbpassword::get());
    } catch (const DbError& e) {
        err << "cannot create " << path << ": " << e.text() << "\n";
        return 1;
    }
    QTextStream(stdout) << "created " << path << "\n";
    return 0;
}
