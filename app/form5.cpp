#include "app/form5.h"

#include <QDir>
#include <QLoggingCategory>

#include "app/startuptrace.h"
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
    if (!m_opening && !m_opened) {
        if (adocnaccess.State() == 1) return {};
        beginOpen();
    }
    return finishOpen();
}

void Form5::beginOpen() {
    if (m_opening || m_opened || adocnaccess.State() == 1) return;
    const listlocation::Location list = listlocation::resolve();
    if (list.server) {
        // The server's link lives on this thread (its change notices are
        // heard here); the password comes from the secret store.
        adocnaccess.ConnectionString =
            liststore::connectionString(list.path, dbpassword::forServer(list.path));
        m_opened = open(adocnaccess, list.path, true);
        return;
    }
    // The secret store is asked here, on the program's thread; the worker
    // gets the password with the list.
    m_list = list;
    m_password = dbpassword::get();
    startuptrace::mark("password looked up");
    m_opening = std::async(std::launch::async, [this] {
        // A library built without its own locking keeps a handle on the
        // thread that opened it: the file is then opened on the program's
        // thread, at the finish. Asked here, so that the library loads on
        // the worker.
        if (!Connection::handlesMoveBetweenThreads()) {
            Attempt later;
            later.onProgramThread = true;
            return later;
        }
        startuptrace::mark("worker: list library loaded");
        return openList();
    });
}

Form5::Attempt Form5::openList() {
    // A system-wide install keeps each user's list in their data folder,
    // made with the starter pages at the first start.
    if (const QString made = listlocation::ensureStarter(m_list, m_password); !made.isEmpty())
        qCWarning(lcStore) << "cannot make the starter list" << m_list.path << ":" << made;
    adocnaccess.ConnectionString = fileConnectionString(m_list.path, m_password);
    startuptrace::mark("worker: opening the list file");
    Attempt a = open(adocnaccess, m_list.path, false);
    startuptrace::mark("worker: list file opened");
    return a;
}

Form5::Attempt Form5::open(Connection& conn, const QString& path, bool server) {
    Attempt a;
    a.path = path;
    a.server = server;
    conn.ConnectionTimeout = 5;
    try {
        conn.Open("", "", "", -1);
    } catch (const DbError& e) {
        a.failure = e.cause();
    }
    return a;
}

QString Form5::finishOpen() {
    if (!m_opening && !m_opened) return {};
    // The worker is done with the connection once its result is in: from
    // here on only this thread uses it.
    Attempt a = m_opening ? m_opening->get() : *m_opened;
    if (a.onProgramThread) a = openList();
    m_list = {};
    m_password.clear();
    m_opening.reset();
    m_opened.reset();
    startuptrace::mark("database open");
    if (a.failure) {
        // The box does not show the cause: it may name the file's password
        // state, and the user can do nothing with the library's wording. The
        // log has it for whoever looks after the screen.
        // A file's path is scrubbed too: a keyword-form server string
        // (host=… password=…) is taken for a file name.
        const auto secrets = serveraddress::secrets(a.path);
        const QString where =
            a.server ? serveraddress::shown(a.path) : serveraddress::scrubbed(a.path, secrets);
        qCWarning(lcStore).noquote() << "the database connect failed:" << where << "-"
                                     << serveraddress::scrubbed(*a.failure, secrets);
    }
    if (adocnaccess.State() == 1) return QStringLiteral("The database connect successed.");
    msgbox::show(QStringLiteral("The database connect failed！"), msgbox::Exclamation,
                 QStringLiteral("Error！"));
    guard::endNow(1);
}

void Form5::Form_Load() {
    OpenAccess();
}
