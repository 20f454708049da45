// Creates the page database file with its defaults, unless a file is there
// already: an existing list is never overwritten.
//
//   zentrova_makedb PATH            create PATH when it is absent
//   zentrova_makedb --set-password  read a password from standard input and
//                                   keep it in the desktop's secret store
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include "store/database.h"
#include "store/dberror.h"
#include "store/password.h"

static int storePassword() {
    QTextStream in(stdin);
    const QString pw = in.readLine();
    if (pw.isEmpty()) {
        QTextStream(stderr) << "no password given on standard input\n";
        return 2;
    }
    if (const QString refused = dbpassword::store(pw); !refused.isEmpty()) {
        QTextStream(stderr) << "the secret store refused: " << refused << "\n";
        return 1;
    }
    QTextStream(stdout) << "password stored in the secret store\n";
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() == 2 && args[1] == QLatin1String("--set-password")) return storePassword();
    if (args.size() == 2 && (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h"))) {
        QTextStream(stdout) << "usage: zentrova_makedb <path to fre.dll> | --set-password\n";
        return 0;
    }
    // An option it does not know is no path (a file named "--version" made
    // in the current folder would help nobody); ./-x names such a file.
    if (args.size() != 2 || args[1].startsWith(QLatin1Char('-'))) {
        err << "usage: zentrova_makedb <path to fre.dll> | --set-password\n";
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
