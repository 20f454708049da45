#pragma once

#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "store/database.h"
#include "tests/loopserver.h"
#include "tests/pgcluster.h"
#include "tests/programrun.h"

namespace roles {
struct Roles;
}

// Screens whose list is on a PostgreSQL server of the test's own, with pages
// of one colour each on loopback (a screen grab says which page is on): the
// cluster, the pages served, the list made of them with its ids, and the real
// program started as one of its screens.
class ScreenFleet {
public:
    // The three pages' colours when none are given: red, green, blue.
    static const QList<QRgb> kColours;
    // /start in grey, and /page1../pageN in `colours`, one each.
    explicit ScreenFleet(const QList<QRgb>& colours = kColours);

    // Makes the list on the server once pg is started (mode 0 automatic, 1
    // manual; its passes; seconds a page) of `addresses`, /page1../pageN by
    // default, its roles granted when given, and reads its ids back into
    // pageIds. False with error() set.
    bool makeList(int mode, int passes, int seconds, const QStringList& addresses = {},
                  const roles::Roles* given = nullptr);
    // Why makeList() failed.
    QString error() const { return m_error; }

    // The rows psql gives for `sql`, trimmed, or "psql failed: " and why.
    QString rows(const QString& sql);
    // How often `path` was asked for.
    int hits(const QByteArray& path) const;

    // What a screen's zentrova.ini says besides its start page.
    struct Settings {
        QString name{}, group{};
        bool sync = false;             // Sync=on
        std::optional<int> preload{};  // Preload, when set
        QString database{};            // pg.uri() when empty
    };
    // The real program as a screen of the list, not yet started: on
    // `display`, over the whole of it (--fullscreen, DISPLAY in its
    // environment), or on the suite's display when that is empty. Its start
    // page is /start unless another is given.
    std::unique_ptr<ProgramRun> screen(const Settings& settings, const QString& display = {},
                                       const database::Defaults& defaults = {},
                                       const QString& startPage = {}) const;

    const QList<QRgb> colours;
    PgCluster pg;
    LoopServer server;
    // The list's ids in the order of its pages.
    QStringList pageIds;

private:
    QString m_error;
};
