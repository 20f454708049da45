/*
 * Sets up a page list on a PostgreSQL cluster, the loopback pages it names and the programs that
 * show it. The constructor registers the page replies, makeList() writes the list and reads its
 * ids back, and screen() prepares a program that the caller starts. makeList() connects to pg, so
 * the cluster has to be running by then.
 */
#include "tests/screenfleet.h"

#include <QProcessEnvironment>
#include <QSettings>

#include "store/connection.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "store/roles.h"

const QList<QRgb> ScreenFleet::kColours{qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200)};

ScreenFleet::ScreenFleet(const QList<QRgb>& pageColours) : colours(pageColours) {
    server.setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(qRgb(90, 90, 90))});
    // Page numbers start at 1, so colours[0] is served as /page1; makeList() builds its default
    // addresses with the same numbering.
    for (int i = 0; i < colours.size(); ++i)
        server.setReply("/page" + QByteArray::number(i + 1),
                        LoopServer::Reply{200, "text/html", LoopServer::colourPage(colours[i])});
}

bool ScreenFleet::makeList(int mode, int passes, int seconds, const QStringList& addresses,
                           const roles::Roles* given) {
    QStringList pages = addresses;
    if (pages.isEmpty())
        for (int i = 0; i < colours.size(); ++i) pages << server.url("/page" + QString::number(i + 1));
    try {
        Connection conn;
        conn.ConnectionString = liststore::connectionString(pg.uri(), {});
        conn.Open();
        if (!liststore::init(conn, mode, passes, seconds, pages, given)) {
            m_error = QStringLiteral("the list's tables were there already");
            return false;
        }
    } catch (const DbError& e) {
        m_error = QStringLiteral("the list was not made: ") + e.text();
        return false;
    }
    QString ids;
    if (!pg.psql(QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM zentrova.biao1"), &ids)) {
        m_error = QStringLiteral("the list's ids were not read: ") + pg.lastError();
        return false;
    }
    // The query returns one row in id order: "4,5,6" becomes three entries, and pageIds[0] is "4".
    pageIds = ids.trimmed().split(',');
    if (pageIds.size() != pages.size()) {
        m_error =
            QStringLiteral("the list holds the ids %1 for %2 pages").arg(ids.trimmed()).arg(pages.size());
        return false;
    }
    return true;
}

QString ScreenFleet::rows(const QString& sql) {
    QString out;
    return pg.psql(sql, &out) ? out.trimmed() : QStringLiteral("psql failed: ") + pg.lastError();
}

int ScreenFleet::hits(const QByteArray& path) const {
    return int(server.hits([&](const QByteArray& p) { return p == path; }).size());
}

std::unique_ptr<ProgramRun> ScreenFleet::screen(const Settings& settings, const QString& display,
                                                const database::Defaults& defaults,
                                                const QString& startPage) const {
    auto prog =
        std::make_unique<ProgramRun>(defaults, startPage.isEmpty() ? server.url("/start") : startPage);
    {
        // The block ends the life of the QSettings object, whose destructor writes the file,
        // before the program is handed to the caller.
        QSettings ini(prog->folder() + "/zentrova.ini", QSettings::IniFormat);
        ini.setValue("Database", settings.database.isEmpty() ? pg.uri() : settings.database);
        if (!settings.name.isEmpty()) ini.setValue("Name", settings.name);
        if (!settings.group.isEmpty()) ini.setValue("Group", settings.group);
        if (settings.sync) ini.setValue("Sync", "on");
        // Preload is an optional so that a 0 set by the test is written, while an unset value
        // leaves the key out.
        if (settings.preload) ini.setValue("Preload", *settings.preload);
    }
    if (!display.isEmpty()) {
        // The given environment replaces the inherited one entirely, hence the copy. It is taken
        // now: an XDG_RUNTIME_DIR changed after this call does not reach a program with its own
        // display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        prog->process.setProcessEnvironment(env);
        prog->process.setArguments({"--fullscreen"});
    }
    return prog;
}
