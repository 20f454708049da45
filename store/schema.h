#pragma once

#include <QString>
#include <QStringList>
#include <span>

// The tables of the list, described once: a new file and a server's tables
// are made from this, and zentrovactl's check verifies a list against it.
// A file keys its rows by SQLite's rowid; a server's tables carry an id of
// their own, given by the server.
namespace schema {

enum class Kind {
    Key,      // a whole number the database gives a new record
    Integer,  // a whole number
    Text,
    Stamp,  // when the record was made; never named by the program
};

struct Column {
    const char* table;
    const char* name;
    Kind kind;
    // Its declaration in a file's table and in a server's, or null where the
    // column is not there.
    const char* file;
    const char* server;
    // Whether the program reads or writes it: a list without it cannot be
    // shown or edited.
    bool needed;
};

// The tables, in the order they are made.
std::span<const char* const> tables();
std::span<const Column> columns();

// The statements that make the tables in a new file.
QStringList fileStatements();
// The statements that make the schema on a server: its tables and the
// triggers that tell every screen of a change (one notice a statement on
// ServerLink::kChannel).
QStringList serverStatements();
// The server's table of the screens (store/heartbeat.h): one row a screen,
// kept up to date by its heartbeat. It has no change trigger: a beat is no
// change of the list. Made with the other tables, and by a screen's first
// start on a server made before it.
QString screensStatement();
// Its columns' names, in their order.
QStringList screensColumns();

// The server's tables of the remote commands (store/remotecommands.h): one
// row a command and screen, answered in it by the screen, the last
// screenshot of each screen, the emergency pages (overrides) and the run of
// each group whose screens cut in step (timelines). No change
// trigger either: zentrovactl tells the screens itself. Made with the other
// tables, and by a screen's first start on a server made before them.
QStringList remoteStatements();
QStringList commandsColumns();
QStringList screenshotsColumns();
QStringList overridesColumns();
QStringList timelinesColumns();
// The columns of screens added since the table was first made, on a table
// made before them (one statement, harmless where they are there).
QString screensLaterColumns();

// The table of the web page's password (zentrovactl serve): one row, the
// password's hash. Made by the first serve --set-password, and on a server
// also by init with roles, so that the editors role may read it (and only
// read it: the tables' owner sets the password).
QString webSigninStatement(bool server);

// The names of the server's change triggers, one a table.
QStringList serverTriggers();

// What a role may do with one of the server's tables (zentrovactl init
// --screens-role/--editors-role grants it, check verifies it):
enum class Access {
    None,        // nothing; the table is not even read
    Read,        // SELECT
    ReadAnswer,  // SELECT, and UPDATE of the columns TableAccess::answers names
    ReadWrite,   // SELECT, INSERT, UPDATE: rows of its own, such as a screen's heartbeat row
    Full,        // SELECT, INSERT, UPDATE, DELETE, and the table's sequences
};

// One table of the server: what a screen's role and an editor's role do
// with it. Every table the program makes on a server is here; a new one
// gets its grants by being added with its two accesses.
struct TableAccess {
    const char* table;  // in the schema ServerLink::kSchema
    Access screens;
    Access editors;
    // For ReadAnswer: the columns a screen writes, comma-separated.
    const char* answers = nullptr;
};
std::span<const TableAccess> serverAccess();
// The privileges an access stands for, in GRANT's words ("SELECT",
// "INSERT", "UPDATE", "DELETE"); a column-limited UPDATE is not among them.
QStringList privileges(Access access);
// The statements that make the server's tables that the first init may not
// have made (newer ones, and the pages' options), each one safe to run
// again: init with roles runs them before it grants.
QStringList serverLaterStatements();

// The server's types (information_schema.columns.data_type) that hold a
// column of this kind as the program reads and writes it.
QStringList serverTypes(Kind kind);
// The kind's name in a message ("a whole number", "text").
QString kindName(Kind kind);

}  // namespace schema
