/*
 * Turns the access rules in schema::serverAccess() into PostgreSQL grants for the role names
 * given, and compares a server's real privileges with the same rules. Granting makes two passes
 * over the roles: the first only reads and may refuse, the second sends the REVOKE and GRANT
 * statements, inside a transaction opened by grant() or by the caller of grantIn(). check()
 * changes nothing and gathers what differs as text, one result a role. Both sides share the
 * helpers for table names, answer columns and sequences, so a change to one of these reaches both.
 */
#include "store/roles.h"

#include "store/connection.h"
#include "store/dberror.h"
#include "store/schema.h"
#include "store/serverlink.h"

namespace roles {
namespace {

// check() asks the server about each of these in turn, so it finds a surplus privilege as well as
// a missing one. The words are compared with those of schema::privileges(), so the spelling and
// case must match.
const QStringList kTablePrivileges{QStringLiteral("SELECT"), QStringLiteral("INSERT"),
                                   QStringLiteral("UPDATE"), QStringLiteral("DELETE")};

// The result serves both as text inside GRANT and REVOKE and as a value for to_regclass(). It is
// not quoted, so PostgreSQL folds it to lower case in both places.
QString qualified(const char* table) {
    return QLatin1String(ServerLink::kSchema) + QLatin1Char('.') + QLatin1String(table);
}

// Empty for every table but those where the screens' access is ReadAnswer, so callers can loop
// over the result without a test of their own. The text "a, b" gives the two names a and b.
QStringList answerColumns(const schema::TableAccess& t) {
    if (t.screens != schema::Access::ReadAnswer || !t.answers) return {};
    QStringList out;
    for (const QString& c : QString::fromLatin1(t.answers).split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << c.trimmed();
    return out;
}

// The sequences of a table's columns (an identity column's), as the server
// names them, without the schema.
QStringList sequencesOf(Connection& conn, const char* table, const QString& op) {
    // In pg_depend the sequence is the dependent object and the table the one referred to. The
    // classid test is needed because an oid is unique only within its own catalog. For a table
    // that is not there to_regclass() gives null, which equals nothing, so the list is empty.
    const SqlRows r =
        conn.run(QStringLiteral(
                     "SELECT s.relname::text FROM pg_catalog.pg_class s JOIN pg_catalog.pg_depend d ON"
                     " d.classid = 'pg_catalog.pg_class'::regclass AND d.objid = s.oid WHERE s.relkind = 'S'"
                     " AND d.refobjid = to_regclass(?) ORDER BY 1"),
                 {qualified(table)}, op);
    QStringList out;
    for (const auto& row : r.rows) out << row.value(0).toString();
    return out;
}

// Derived from the privileges themselves, so that grantIn() and check() agree on which tables need
// their sequences opened.
bool inserts(schema::Access a) {
    return schema::privileges(a).contains(QStringLiteral("INSERT"));
}

// Pairs a role's name with the member of TableAccess that holds its access, so one loop serves
// both roles: t.*g.access reads the right column of the rules. Comparing the pointer also tells
// the screens' role from the editors'.
struct Given {
    const char* what;  // "screens", "editors"
    QString role;
    schema::Access schema::TableAccess::* access;
};

// A role with an empty name is left out. With both empty, grantIn() sends no statement and check()
// returns an empty list.
QList<Given> given(const Roles& r) {
    QList<Given> out;
    if (!r.screens.isEmpty()) out << Given{"screens", r.screens, &schema::TableAccess::screens};
    if (!r.editors.isEmpty()) out << Given{"editors", r.editors, &schema::TableAccess::editors};
    return out;
}

}  // namespace

void grant(Connection& conn, const Roles& roles) {
    conn.inTransaction(QStringLiteral("Granting the roles"), [&] { grantIn(conn, roles); });
}

// Needs the caller's transaction: between the REVOKE and the GRANT of a table the role has fewer
// rights than it should, and other connections must not see that state.
void grantIn(Connection& conn, const Roles& roles) {
    const QString op = QStringLiteral("Granting the roles");
    ServerLink* link = conn.server();
    if (!link) throw DbError(op, QStringLiteral("the roles are a server's; a file has none"));
    const QString schemaName = QString::fromLatin1(ServerLink::kSchema);
    // Every role is examined before the first statement that changes anything, so a refusal of the
    // second role does not come after grants to the first.
    for (const Given& g : given(roles)) {
        // No row: a role the server does not know, refused below in its words.
        const SqlRows who =
            conn.run(QStringLiteral("SELECT r.rolsuper, r.oid = c.relowner FROM pg_catalog.pg_roles r,"
                                    " pg_catalog.pg_class c WHERE r.rolname = ? AND c.oid = to_regclass(?)"),
                     {g.role, qualified("biao1")}, op);
        if (!who.rows.isEmpty() && who.rows.first().value(0).toBool())
            throw DbError(op, QStringLiteral("the %1 role %2 is a superuser: the server lets it do anything, "
                                             "whatever is granted; nothing was changed")
                                  .arg(QLatin1String(g.what), g.role));
        if (!who.rows.isEmpty() && who.rows.first().value(1).toBool())
            throw DbError(op, QStringLiteral("the %1 role %2 owns the list's tables and may do anything with "
                                             "them; give a role of its own; nothing was changed")
                                  .arg(QLatin1String(g.what), g.role));
    }
    {
        for (const Given& g : given(roles)) {
            // GRANT takes no bound parameter for a name, so the role goes into the statement's
            // text, quoted. The first pass could bind the same name as a plain value.
            const QString role = link->quotedIdentifier(g.role, op);
            conn.run(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schemaName, role), {}, op);
            for (const schema::TableAccess& t : schema::serverAccess()) {
                const schema::Access access = t.*g.access;
                // Taking all rights on a table also takes those on its single columns, so this
                // must come before the column grant below, or it would undo it.
                conn.run(QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(qualified(t.table), role), {}, op);
                const QStringList privileges = schema::privileges(access);
                // GRANT with an empty list is a syntax error; a table with no privileges for this
                // role is left with the REVOKE alone.
                if (!privileges.isEmpty())
                    conn.run(QStringLiteral("GRANT %1 ON %2 TO %3")
                                 .arg(privileges.join(QStringLiteral(", ")), qualified(t.table), role),
                             {}, op);
                // UPDATE is given on the answer columns only, not on the whole row: for "a, b" the
                // statement reads GRANT UPDATE (a, b). A table with this access must therefore
                // name its answer columns.
                if (g.access == &schema::TableAccess::screens && access == schema::Access::ReadAnswer)
                    conn.run(QStringLiteral("GRANT UPDATE (%1) ON %2 TO %3")
                                 .arg(answerColumns(t).join(QStringLiteral(", ")), qualified(t.table), role),
                             {}, op);
                // A new row's key comes from the table's sequence.
                for (const QString& s : sequencesOf(conn, t.table, op)) {
                    const QString sequence = schemaName + '.' + link->quotedIdentifier(s, op);
                    conn.run(QStringLiteral("REVOKE ALL ON SEQUENCE %1 FROM %2").arg(sequence, role), {}, op);
                    // USAGE lets the role draw the next number, but not set the sequence to
                    // another one, which takes UPDATE.
                    if (inserts(access))
                        conn.run(QStringLiteral("GRANT USAGE ON SEQUENCE %1 TO %2").arg(sequence, role), {},
                                 op);
                }
            }
        }
    }
}

// A DbError is caught within the loop and becomes that role's failed check, so the other role is
// still examined.
QList<liststore::Check> check(Connection& conn, const Roles& roles) {
    const QString op = QStringLiteral("Checking the roles");
    QList<liststore::Check> out;
    for (const Given& g : given(roles)) {
        const QString name = QStringLiteral("%1 role").arg(QLatin1String(g.what));
        try {
            // The has_..._privilege functions raise an error for an unknown role, so its existence
            // is asked first.
            if (conn.run(QStringLiteral("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = ?"), {g.role}, op)
                    .rows.isEmpty()) {
                out << liststore::Check{name, false,
                                        QStringLiteral("there is no role %1 on this server").arg(g.role)};
                continue;
            }
            QStringList wrong;
            if (!conn.run(QStringLiteral("SELECT has_schema_privilege(?, ?, 'USAGE')"),
                          {g.role, QString::fromLatin1(ServerLink::kSchema)}, op)
                     .rows.value(0)
                     .value(0)
                     .toBool())
                wrong << QStringLiteral("lacks USAGE on the schema");
            for (const schema::TableAccess& t : schema::serverAccess()) {
                const QString table = qualified(t.table);
                // to_regclass() answers null where has_table_privilege() would raise an error and
                // end this role's check; this way the remaining tables are still looked at.
                if (conn.run(QStringLiteral("SELECT to_regclass(?) IS NULL"), {table}, op)
                        .rows.value(0)
                        .value(0)
                        .toBool()) {
                    wrong << QStringLiteral("the table %1 is not there").arg(QLatin1String(t.table));
                    continue;
                }
                const schema::Access access = t.*g.access;
                const QStringList should = schema::privileges(access);
                // The server answers with the effective right, including what comes through
                // membership in another role or from PUBLIC. Such a right can show up here
                // although grantIn() revoked everything given to the role itself.
                for (const QString& p : kTablePrivileges) {
                    const bool has = conn.run(QStringLiteral("SELECT has_table_privilege(?, ?, ?)"),
                                              {g.role, table, p}, op)
                                         .rows.value(0)
                                         .value(0)
                                         .toBool();
                    if (has && !should.contains(p))
                        wrong << QStringLiteral("may %1 on %2").arg(p, QLatin1String(t.table));
                    else if (!has && should.contains(p))
                        wrong << QStringLiteral("lacks %1 on %2").arg(p, QLatin1String(t.table));
                }
                // has_table_privilege() is false for UPDATE on some columns only, so the loop
                // above does not see the answer columns' grant and they are asked about one by
                // one.
                if (g.access == &schema::TableAccess::screens)
                    for (const QString& c : answerColumns(t))
                        if (!conn.run(QStringLiteral("SELECT has_column_privilege(?, ?, ?, 'UPDATE')"),
                                      {g.role, table, c}, op)
                                 .rows.value(0)
                                 .value(0)
                                 .toBool())
                            wrong << QStringLiteral("lacks UPDATE of %1.%2").arg(QLatin1String(t.table), c);
                if (inserts(access))
                    for (const QString& s : sequencesOf(conn, t.table, op))
                        if (!conn.run(QStringLiteral("SELECT has_sequence_privilege(?, ?, 'USAGE')"),
                                      {g.role, QString::fromLatin1(ServerLink::kSchema) + '.' + s}, op)
                                 .rows.value(0)
                                 .value(0)
                                 .toBool())
                            wrong << QStringLiteral("lacks USAGE on the sequence %1").arg(s);
            }
            // All differences go into one line, such as "name: lacks SELECT on t; may DELETE on
            // t".
            out << liststore::Check{name, wrong.isEmpty(),
                                    wrong.isEmpty()
                                        ? QStringLiteral("%1 has its grants and no more").arg(g.role)
                                        : g.role + ": " + wrong.join(QStringLiteral("; "))};
        } catch (const DbError& e) {
            out << liststore::Check{name, false, e.cause()};
        }
    }
    return out;
}

}  // namespace roles
