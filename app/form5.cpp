#include "app/form5.h"

#include <QDir>
#include <QLoggingCategory>

#include "store/connstring.h"
#include "store/dberror.h"
#include "store/listlocation.h"
#include "store/liststore.h"
#include "store/password.h"
#include "store/progfolder.h"
#include "store/runsettings.h"
#include "ui/guard.h"
#include "ui/msgbox.h"

namespace {
Q_LOGGING_CATEGORY(lcList, "zentrova.store", QtWarningMsg)
}

Form5& Form5::instance() {
    static Form5 f;
    return f;
}

QString Form5::connectionString(const QString& folder, const QString& password) {
    QString rel = QStringLiteral("\\pic\\fre.dll");
    rel.replace('\\', QDir::separator());
    return fileConnectionString(folder + rel, password);
}

QString Form5::fileConnectionString(const QString& file, const QString& password) {
    // The designed string ends the file name with a blank before the ';';
    // the connection ignores blanks around a value, so the name stays exact.
    QString source = file + ' ';
    // A folder whose name holds ';' or a quote must not cut the string short.
    if (source.contains(';') || source.contains('"') || source.contains('\''))
        source = connstring::quote(source);
    return "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=" + source +
           ";Jet OLEDB:Database Password=" + connstring::quote(password);
}

QString Form5::OpenAccess() {
    if (adocnaccess.State() == 1) return {};
    const listlocation::Location list = listlocation::resolve();
    if (!list.server) {
        // A system-wide install keeps each user's list in their data folder,
        // made with the starter pages at the first start.
        if (const QString made = listlocation::ensureStarter(list, dbpassword::get()); !made.isEmpty())
            qCWarning(lcList) << "cannot make the starter list" << list.path << ":" << made;
    }
    adocnaccess.ConnectionString =
        !list.server ? fileConnectionString(list.path, dbpassword::get())
                     : liststore::connectionString(list.path, dbpassword::forServer(list.path));
    adocnaccess.ConnectionTimeout = 5;
    try {
        adocnaccess.Open("", "", "", -1);
    } catch (const DbError&) {
        // The cause is not shown: it may name the file's password state, and the
        // user can do nothing with the library's wording.
    }
    if (adocnaccess.State() == 1) return QStringLiteral("The database connect successed.");
    msgbox::show(QStringLiteral("The database connect failed！"), msgbox::Exclamation,
                 QStringLiteral("Error！"));
    guard::endNow(1);
}

void Form5::Form_Load() {
    OpenAccess();
}
