#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "store/pageoptions.h"

class Connection;

// Where the options of the pages live: the table biao1_options beside biao1,
// one row a page that has any, keyed by the page's id (biao1 keeps its
// shape). The table is made when an option is first written, so a file or a
// server from before has none, and a list without it, or one opened
// read-only, has no options at all. A table made before an option was added
// (groups came after the others) reads without it and gets its column at
// the next write of options. Removing a page removes its options in
// the same statement: a trigger on biao1 in the file, the foreign key's
// cascade on a server; every path that removes pages (the delete button,
// zentrovactl remove, import --replace) is covered by it.
//
// Every function throws DbError on failure, with nothing written.
namespace optionstable {

inline constexpr const char* kTable = "biao1_options";

// The statements that make the table (and what removes a page's options
// with it), for a file or for a server: the table's one definition.
QStringList creation(bool server);

// Whether the list has the table.
bool exists(Connection& conn);

// Every page's options, by id; pages without options are not in it. A stored
// value that no longer passes its rule (written by hand) is left out, and
// its refusal added to `dropped` when given.
QHash<qint64, pageoptions::Options> load(Connection& conn, QStringList* dropped = nullptr);
// One page's options (none set when it has none).
pageoptions::Options of(Connection& conn, qint64 id);

// Stores a page's options in place of those it had (none set: its row goes),
// making the table first when needed. Runs inside the caller's transaction.
void write(Connection& conn, qint64 id, const pageoptions::Options& options);

// Sets the given options (name and text) and clears the others named, for
// page id, in one transaction; the options as they then are. A refused value
// (DbError naming the option and the rule), a page not in the list or a
// conflict between the options writes nothing.
pageoptions::Options change(Connection& conn, qint64 id, const QList<QPair<pageoptions::Name, QString>>& set,
                            const QList<pageoptions::Name>& clear);

}  // namespace optionstable
