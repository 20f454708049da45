#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "store/pageoptions.h"

class Connection;

// The page list and the run settings as the command line sees them: whole
// statements over the program's connection, each change in one transaction,
// with the same rules as the dialogs (store/address.h for an address,
// store/entry.h for a setting). Every function throws DbError on failure,
// with nothing written.
namespace roles {
struct Roles;
}

namespace liststore {

struct Page {
    qint64 id = 0;
    QString address;
};

// The pages in id order.
QList<Page> pages(Connection& conn);
// The same, one at a time, the address as the file holds it (UTF-8): for
// long lists written straight out.
void eachPage(Connection& conn, const std::function<void(qint64 id, QByteArrayView address)>& f);

// An address refused by the Add dialog's rules, with its place in the input
// (1-based) and the cause; empty when all are accepted. Empty addresses are
// skipped, not refused.
struct Refusal {
    int line = 0;
    QString cause;
};
QList<Refusal> refusals(const QStringList& addresses);

// Stores the non-empty addresses in the order given, after emptying the list
// when `replace`; all or nothing. When any address is refused, nothing is
// stored and every refusal comes back; otherwise `stored` says how many were.
// A replace that would store nothing is refused (DbError). `options`, when
// given, holds each address's page options, in the same order, stored with
// it in the same transaction (store/optionstable.h).
struct Added {
    int stored = 0;
    QList<Refusal> refused;
};
Added add(Connection& conn, const QStringList& addresses, bool replace = false,
          const QList<pageoptions::Options>& options = {});

// Removes these pages, all or nothing, and says how many went (an id given
// twice is one page). Refuses an id not in the list and removing every page
// (at least one page must stay).
int remove(Connection& conn, const QList<qint64>& ids);

// The run settings (biao3's one record): mode (0 automatic, 1 manual), cycle
// number, switching time in seconds.
struct Settings {
    int mode = 1;
    int cycles = 0;
    int seconds = 0;
};
Settings settings(Connection& conn);
void setSettings(Connection& conn, const Settings& s);

// The file's checks, in order: each with its name, whether it passed and what
// was found.
struct Check {
    QString name;
    bool passed = false;
    QString detail;
};
QList<Check> check(const QString& path, const QString& password);
// A file format (Connection::format) as the checks and zentrovactl name it.
QString formatName(int format);

// Re-keys the file at path from oldPassword to newPassword. The file is
// copied under the new key beside itself, the copy read back, and then moved
// over the file in one step: a failure anywhere leaves the file as it was,
// readable with the old password.
// The file keeps its format (see Connection::format). Through a symbolic
// link, the file it points to is re-keyed and the link stays.
void rekey(const QString& path, const QString& oldPassword, const QString& newPassword);

// Rewrites the file at path in format 3 or 4 (SQLCipher 4's own, which
// SQLCipher 3.x cannot read), with rekey's safety. Refuses a format this
// library cannot write. False when the file is in that format already, left
// as it is.
bool migrate(const QString& path, const QString& password, int format);

// The connection string for a file and its password, or for a server's
// connection URI and its password (left out when empty).
QString connectionString(const QString& path, const QString& password);
// Whether a location names a PostgreSQL server rather than a file.
bool isServer(const QString& location);

// Creates the tables on a server (in the schema "zentrova", with the
// triggers that tell every screen of a change) and the defaults, and gives
// the roles of `grants` (when given) their privileges, in one transaction.
// Refuses when the schema's tables exist, unless roles are given. With
// roles, every table they are granted on is made where missing (the pages'
// options too, which an editor's first option would otherwise make as its
// own) and the roles are granted again. Returns whether the tables were
// made.
bool init(Connection& conn, int mode, int cycles, int seconds, const QStringList& pages,
          const roles::Roles* grants = nullptr);

// The server's checks: it answers, the tables have the columns the program
// reads and writes with types it can use (store/schema.h), the change
// notices are raised, biao3 holds one record, there is a page.
QList<Check> checkServer(Connection& conn);

}  // namespace liststore
