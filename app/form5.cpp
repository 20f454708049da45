#include "app/form5.h"

#include <QDir>

#include "store/connstring.h"
#include "store/dberror.h"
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
    // The designed string ends the file name with a blank before the ';';
    // the connection ignores blanks around a value, so the name stays exact.
    QString source = folder + rel + ' ';
    // A folder whose name holds ';' or a quote must not cut the string short.
    if (source.contains(';') || source.contains('"') || source.contains('\''))
        source = connstring::quote(source);
    return "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=" + source +
           ";Jet OLEDB:Database Password=" + connstring::quote(password);
}

QString Form5::OpenAccess() {
    if (adocnaccess.State() == 1) return {};
    const QString server = RunSettings::database();
    adocnaccess.ConnectionString = server.isEmpty()
                                       ? connectionString(progfolder::path(), dbpassword::get())
                                       : liststore::connectionString(server, dbpassword::forServer(server));
    adocnaccess.ConnectionTimeout = 5;
    try {
        adocnaccess.Open("", "", "", -1);
    } catch (const DbError& e) {
        // The box does not show the cause: it may name the file's password
        // state, and the user can do nothing with the library's wording. The
        // log has it for whoever looks after the screen.
        const QString where = server.isEmpty() ? progfolder::file(QStringLiteral("\\pic\\fre.dll"))
                                               : serveraddress::shown(server);
        qCWarning(lcStore).noquote() << "the database connect failed:" << where << "-"
                                     << serveraddress::scrubbed(e.cause(), serveraddress::secrets(server));
    }
    if (adocnaccess.State() == 1) return QStringLiteral("The database connect successed.");
    msgbox::show(QStringLiteral("The database connect failed！"), msgbox::Exclamation,
                 QStringLiteral("Error！"));
    guard::endNow(1);
}

void Form5::Form_Load() {
    OpenAccess();
}
