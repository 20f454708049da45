/*
 * Keeps the pages' options in a table of their own, one row per page id, in an SQLite file or on a
 * PostgreSQL server. kColumns ties each option to its column, and the statements are built from
 * it. Reading first asks tableColumns() what the table has, selects just those columns and passes
 * each value as text through Options::set(), so stored values meet the same rules as typed ones.
 * change() does a whole edit in one transaction: page check, stored options, clears, sets,
 * conflict check, then write(), which replaces the row.
 */
#include "store/optionstable.h"

#include <QLocale>
#include <QRegularExpression>

#include "store/connection.h"
#include "store/dberror.h"

namespace optionstable {
namespace {

using pageoptions::Name;

// The table's columns after id, one an option, with their types on each
// backend. The names from and until are SQL's own words, hence valid_*.
struct Column {
    // Ties the column to its option; stored() and textOf() choose the conversion by it.
    Name option;
    const char* name;
    const char* fileType;
    // creation() and the ALTER TABLE in write() both take the type from here, so a column added
    // later has the same type as one made with the table.
    const char* serverType;
};
// This order is also the order of the columns in SELECT and INSERT. A new option needs an entry
// here; write() then adds its column to a table that lacks it.
const Column kColumns[] = {
    {Name::Seconds, "seconds", "INTEGER", "bigint"}, {Name::Zoom, "zoom", "REAL", "double precision"},
    {Name::Preload, "preload", "INTEGER", "bigint"}, {Name::Scroll, "scroll", "INTEGER", "bigint"},
    {Name::Hours, "hours", "TEXT", "text"},          {Name::Days, "days", "TEXT", "text"},
    {Name::From, "valid_from", "TEXT", "text"},      {Name::Until, "valid_until", "TEXT", "text"},
    {Name::Groups, "screen_groups", "TEXT", "text"},
};

// The names of the table's columns; none when there is no table. A table
// made before an option was added lacks its column until the next write. A
// file's are read from the table's definition: PRAGMA table_info answers
// when its statement is prepared (and statements are kept), and
// pragma_table_info() is newer than Debian 12's SQLCipher 3.4.
QStringList tableColumns(Connection& conn) {
    const QString op = QStringLiteral("Reading the page options");
    QStringList out;
    if (conn.isServer()) {
        // to_regclass() gives null for a table that is not there, so the query returns no rows
        // instead of failing. System columns have numbers below 1, and dropped columns stay in the
        // catalogue marked as such, hence the two conditions.
        const SqlRows r =
            conn.run(QStringLiteral("SELECT attname::text FROM pg_catalog.pg_attribute WHERE attrelid = "
                                    "to_regclass('zentrova.%1') AND attnum > 0 AND NOT attisdropped")
                         .arg(QLatin1String(kTable)),
                     {}, op);
        for (const auto& row : r.rows) out << row.value(0).toString();
        return out;
    }
    const SqlRows r =
        conn.run(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"),
                 {QString::fromLatin1(kTable)}, op);
    if (r.rows.isEmpty()) return out;
    const QString definition = r.rows.first().value(0).toString();
    // The key is in every form of the table, so a table with no known option column still gives a
    // list that is not empty. The callers take an empty list to mean that there is no table.
    out << QStringLiteral("id");
    for (const Column& c : kColumns)
        if (definition.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(c.name)),
                                                   QRegularExpression::CaseInsensitiveOption)))
            out << QLatin1String(c.name);
    return out;
}

// The option columns among `present` (all of them when not given).
QList<const Column*> columnsOf(const QStringList* present) {
    // The pointers lead into kColumns, which lives as long as the program, so the list may be kept
    // and passed on freely.
    QList<const Column*> out;
    for (const Column& c : kColumns)
        if (!present || present->contains(QLatin1String(c.name))) out << &c;
    return out;
}

QString columnList(const QList<const Column*>& columns) {
    // The id comes first by agreement with fromRow(): value 0 of a row is the page, and value i +
    // 1 belongs to columns[i].
    QStringList names{QStringLiteral("id")};
    for (const Column* c : columns) names << QLatin1String(c->name);
    return names.join(QStringLiteral(", "));
}

// The stored value of an option: a number where the column is one.
QVariant stored(const pageoptions::Options& o, Name n) {
    // An option that is not set is stored as NULL, which fromRow() skips when it reads the row
    // back.
    if (!o.has(n)) return QVariant();
    switch (n) {
        case Name::Seconds:
            return qint64(*o.seconds());
        case Name::Preload:
            return qint64(*o.preload());
        case Name::Zoom:
            return *o.zoom();
        case Name::Scroll:
            // Kept as 1 or 0 because the column is an integer on both backends; textOf() turns it
            // back into on or off.
            return qint64(*o.scroll() ? 1 : 0);
        default:
            return o.text(n);
    }
}

// The text form of a stored value, for the option's rule.
QString textOf(Name n, const QVariant& v) {
    switch (n) {
        case Name::Zoom:
            // The shortest text that reads back as the same double: a stored 1.1 gives "1.1" and
            // no tail of digits.
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case Name::Scroll:
            return v.toLongLong() ? QStringLiteral("on") : QStringLiteral("off");
        case Name::Seconds:
        case Name::Preload:
            return QString::number(v.toLongLong());
        default:
            return v.toString();
    }
}

pageoptions::Options fromRow(const QList<const Column*>& columns, const QVector<QVariant>& row,
                             QStringList* dropped) {
    pageoptions::Options o;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // With the columns seconds and zoom, a row 7, 30, 1.5 is page 7: i = 0 reads 30 and i = 1
        // reads 1.5.
        const QVariant& v = row.value(i + 1);
        if (v.isNull() || !v.isValid()) continue;
        const Name n = columns[i]->option;
        // A refused value leaves its option unset and the rest of the row is still read, so one
        // bad value does not cost the page its other options.
        const QString refused = o.set(n, textOf(n, v));
        if (!refused.isEmpty() && dropped)
            *dropped << QStringLiteral("page %1: %2").arg(row.value(0).toLongLong()).arg(refused);
    }
    return o;
}

}  // namespace

QStringList creation(bool server) {
    QStringList columns;
    for (const Column& c : kColumns)
        columns << QLatin1String(c.name) + ' ' + QLatin1String(server ? c.serverType : c.fileType);
    if (server)
        return {
            // The foreign key does on the server what the trigger does in the file: deleting a
            // page takes its options along.
            QStringLiteral("CREATE TABLE IF NOT EXISTS zentrova.%1 (id bigint PRIMARY KEY REFERENCES "
                           "zentrova.biao1 (id) ON DELETE CASCADE, %2)")
                .arg(QLatin1String(kTable), columns.join(QStringLiteral(", "))),
            QStringLiteral("CREATE OR REPLACE TRIGGER %1_changed AFTER INSERT OR UPDATE OR DELETE OR "
                           "TRUNCATE ON zentrova.%1 FOR EACH STATEMENT EXECUTE FUNCTION zentrova.changed()")
                .arg(QLatin1String(kTable))};
    // The file's connections do not enforce foreign keys: a trigger removes
    // a page's options with the page.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY, %2)")
                .arg(QLatin1String(kTable), columns.join(QStringLiteral(", "))),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_gone AFTER DELETE ON biao1 BEGIN DELETE FROM %1 "
                           "WHERE id = OLD.id; END")
                .arg(QLatin1String(kTable))};
}

bool exists(Connection& conn) {
    return !tableColumns(conn).isEmpty();
}

QHash<qint64, pageoptions::Options> load(Connection& conn, QStringList* dropped) {
    QHash<qint64, pageoptions::Options> out;
    // Asked before the query because a SELECT that names a missing column, or a missing table,
    // would fail.
    const QStringList present = tableColumns(conn);
    if (present.isEmpty()) return out;
    const QList<const Column*> columns = columnsOf(&present);
    const SqlRows r =
        conn.run(QStringLiteral("SELECT %1 FROM %2").arg(columnList(columns), QLatin1String(kTable)), {},
                 QStringLiteral("Reading the page options"));
    out.reserve(r.rows.size());
    for (const auto& row : r.rows) {
        pageoptions::Options o = fromRow(columns, row, dropped);
        // A row whose values are all NULL or refused counts as a page without options.
        if (!o.isEmpty()) out.insert(row.value(0).toLongLong(), std::move(o));
    }
    return out;
}

pageoptions::Options of(Connection& conn, qint64 id) {
    const QStringList present = tableColumns(conn);
    if (present.isEmpty()) return {};
    const QList<const Column*> columns = columnsOf(&present);
    const SqlRows r = conn.run(
        QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(columnList(columns), QLatin1String(kTable)),
        {id}, QStringLiteral("Reading the page options"));
    return r.rows.isEmpty() ? pageoptions::Options() : fromRow(columns, r.rows.first(), nullptr);
}

void write(Connection& conn, qint64 id, const pageoptions::Options& options) {
    const QString op = QStringLiteral("Writing the page options");
    const QStringList present = tableColumns(conn);
    // With no table and nothing to store there is nothing to remove either, so the table is not
    // made for the sake of clearing.
    if (present.isEmpty() && options.isEmpty()) return;
    if (present.isEmpty()) {
        for (const QString& sql : creation(conn.isServer())) conn.run(sql, {}, op);
    } else if (!options.isEmpty()) {
        // A table made before an option was added gets its column.
        for (const Column& c : kColumns)
            if (!present.contains(QLatin1String(c.name)))
                conn.run(QStringLiteral("ALTER TABLE %1%2 ADD COLUMN %3 %4")
                             .arg(conn.isServer() ? QStringLiteral("zentrova.") : QString(),
                                  QLatin1String(kTable), QLatin1String(c.name),
                                  QLatin1String(conn.isServer() ? c.serverType : c.fileType)),
                         {}, op);
    }
    // The old row goes first, since the id is the primary key and the INSERT below would otherwise
    // collide with it. Both belong in one transaction: a failure between them would lose the
    // page's options.
    conn.run(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QLatin1String(kTable)), {id}, op);
    if (options.isEmpty()) return;
    // All columns can be named here: the table was either just made from kColumns or has been
    // given those it lacked.
    const QList<const Column*> columns = columnsOf(nullptr);
    QVariantList values{id};
    QStringList marks{QStringLiteral("?")};
    for (const Column* c : columns) {
        // Values and marks grow together, the id first; the marks must match columnList() in
        // number and order.
        values << stored(options, c->option);
        marks << QStringLiteral("?");
    }
    conn.run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(QLatin1String(kTable), columnList(columns), marks.join(QStringLiteral(", "))),
             values, op);
}

pageoptions::Options change(Connection& conn, qint64 id, const QList<QPair<Name, QString>>& set,
                            const QList<Name>& clear) {
    const QString op = QStringLiteral("Writing the page options");
    pageoptions::Options result;
    conn.inTransaction(op, [&] {
        // A file does not enforce the foreign key, so without this check options could be stored
        // for a page that does not exist.
        const SqlRows page = conn.run(QStringLiteral("SELECT count(*) FROM biao1 WHERE id = ?"), {id}, op);
        if (page.rows.value(0).value(0).toLongLong() != 1)
            throw DbError(op, QStringLiteral("there is no page %1; nothing written").arg(id));
        // Starting from the stored options keeps those the caller did not name. A stored value
        // that fails its rule is not read here, so the write below drops it.
        result = of(conn, id);
        // Clearing comes before setting: an option named in both lists ends up set.
        for (Name n : clear) result.clear(n);
        for (const auto& [n, text] : set)
            if (const QString refused = result.set(n, text); !refused.isEmpty())
                throw DbError(op, refused + QStringLiteral("; nothing written"));
        // Asked once, after all changes are in, so that from and until can both move in one call,
        // whatever their order in the list.
        if (const QString conflict = result.conflict(); !conflict.isEmpty())
            throw DbError(op, conflict + QStringLiteral("; nothing written"));
        write(conn, id, result);
    });
    return result;
}

}  // namespace optionstable
