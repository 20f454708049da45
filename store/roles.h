#pragma once

#include <QList>
#include <QString>

#include "store/liststore.h"

class Connection;

// The two roles of a list on a server: the screens' (read the list, keep
// their own rows) and the editors' (change the list). What each may do with
// each table is described once, in schema::serverAccess().
namespace roles {

struct Roles {
    QString screens;  // empty: not given
    QString editors;
};

// Gives each role given exactly its privileges on the server's tables (all
// of them taken first, so that a second run leaves the same grants), in one
// transaction. Refuses a superuser and the tables' owner, for whom grants
// mean nothing; a role the server does not know is refused with its reason.
// Throws DbError.
void grant(Connection& conn, const Roles& roles);
// The same inside the caller's transaction.
void grantIn(Connection& conn, const Roles& roles);

// Whether each role given has exactly those privileges: one check a role.
QList<liststore::Check> check(Connection& conn, const Roles& roles);

}  // namespace roles
