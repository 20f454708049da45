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
#include "store/serveraddress.h"
#include "store/storelog.h"
#include "ui/guard.h"
#include "ui/msgbox.h"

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
            qCWarning(lcStore) << "cannot make the starter list" << list.path << ":" << made;
    }
    adocnaccess.ConnectionString =
        !list.server ? fileConnectionString(list.path, dbpassword::get())
                     : liststore::connectionString(list.path, dbpassword::forServer(list.path));
    adocnaccess.ConnectionTimeout = 5;
    try {
        adocnaccess.Open("", "", "", -1);
    } catch (const DbError& e) {
        // The box does not show the cause: it may name the file's password
        // state, and the user can do nothing with the library's wording. The
        // log has it for whoever looks after the screen.
        // A file's path is scrubbed too: a keyword-form server string
        // (host=… password=…) is taken for a file name.
        const auto secrets = serveraddress::secrets(list.path);
        const QString where =
            list.server ? serveraddress::shown(list.path) : serveraddress::scrubbed(list.path, secrets);
        qCWarning(lcStore).noquote() << "the database connect failed:" << where << "-"
                                     << serveraddress::scrubbed(e.cause(), secrets);
    }
    if (adocnaccess.State() == 1) return QStringLiteral("The database connect successed.");
    msgbox::show(QStringLiteral("The database connect failed！"), msgbox::Exclamation,
                 QStringLiteral("Error！"));
    guard::endNow(1);
}

void Form5::Form_Load() {
    OpenAccess();
}
