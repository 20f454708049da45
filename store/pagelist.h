#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Connection;
class Recordset;

// The main window's page list: what its grid shows, what the rotation walks
// and where it wraps. The main window owns one and shows it; the windows that
// change the list (add, modify, delete) bring it up to date through the named
// steps below, each in the order and with the error style of its handler.
//
// Every step throws DbError on failure; the handler decides whether that is
// skipped, reported or fatal.
class PageList : public QObject {
    Q_OBJECT
public:
    explicit PageList(QObject* parent = nullptr) : QObject(parent) {}

    // The list in id order, with a current record the grid follows and the
    // rotation moves. Null until first used, and between a deletion's close
    // and its reopening.
    Recordset* rs1 = nullptr;
    // The addresses as at start-up. Its one use: while a deletion closes rs1
    // and opens it again, the grid is bound to this set, so that it never
    // shows a closed one.
    Recordset* rsmulu3 = nullptr;
    // The keys of the first and last page as text. The rotation wraps when the
    // current page is lastid; a row change with no current key falls back to
    // firstid.
    QString firstid, lastid;

    // The sets, created (unopened) when first referenced.
    Recordset& RS1();
    Recordset& RSmulu3();
    // rs1 released; the next RS1() gives a fresh, closed set.
    void dropRs1();

    // Load: open rs1 over the list in id order.
    void open(Connection& conn);
    // Load: the list has the columns the windows use and at least one page;
    // otherwise a DbError that says which.
    void requireUsable() const;
    // Load: open rsmulu3 over the addresses as they are now.
    void openAsAtStartup(Connection& conn);

    // firstid and lastid from rs1, which is left on its first record. Each is
    // written only once its own step succeeded.
    void refreshBounds();

    // After pages were added: rs1 read again, and the bounds with it. A list
    // emptied from outside keeps the old bounds rather than failing.
    void reloadAfterAdd();
    // After an address was changed: rs1 read again; the keys are the same.
    void reloadAfterModify();

    // Deletion: makes the page with this key current in rs1; false when it is
    // not in the list (deleted meanwhile by other means).
    bool moveTo(const QString& id);
    // The key of rs1's current page as text; empty when there is none.
    QString currentId() const;
    // The address of rs1's current page; throws when there is none.
    QString currentAddress();
    // The address of the page at `row` of rs1, without moving to it (the
    // grid follows rs1's moves); throws when there is no such row.
    QString addressAt(int row);

    // "There are N web pages currently." for the pages in rs1.
    QString countLine();

    // Before the list and the settings are read again from outside changes:
    // what of them can be read. A file removed or replaced under the program,
    // one that cannot be read any more (truncated, overwritten), a list with
    // no page or a settings table with no record give nothing to show, so
    // the list and the settings held go on. `changed`: the data version
    // moved (the tables are looked at only then; the file at every call).
    // Each new cause is logged once as a warning.
    struct Readable {
        bool pages = true;
        bool settings = true;
    };
    Readable checkSource(Connection& conn, bool changed);
    // The causes in effect, one a line; empty while the file (or the
    // server) gives the list and the settings.
    QStringList troubles() const;

    // Whether rs1 is there and open: the dialogs refresh a list only then (the
    // main window may be unloading).
    bool isOpen() const;

private:
    QString m_fileTrouble;
    QStringList m_readTroubles;
};
