/*
 * Holds the page list as a record set in id order, with the ids of its first and last page beside
 * it. The sets are made on first use, and after dropRs1() the next RS1() makes a new one, which
 * must be opened before it has records. Lookups by id or row compare and return values as text.
 * checkSource() stands apart: it tests whether the list and settings can still be read and keeps
 * the causes in two members, which troubles() joins into the list that decides what is logged.
 */
#include "store/pagelist.h"

#include <QRegularExpression>

#include "store/connection.h"
#include "store/dberror.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/storelog.h"
#include "store/values.h"

namespace {
const QString kListQuery = QStringLiteral("select * from biao1 order by id");
// No order is asked for, so a row number in this set need not be the same page as in rs1.
const QString kAddressesQuery = QStringLiteral("select db1 from biao1");
}  // namespace

Recordset& PageList::RS1() {
    if (!rs1) rs1 = new Recordset(this);
    return *rs1;
}

Recordset& PageList::RSmulu3() {
    if (!rsmulu3) rsmulu3 = new Recordset(this);
    return *rsmulu3;
}

void PageList::dropRs1() {
    delete rs1;
    // RS1(), isOpen() and currentId() test this pointer; left as it was, they would use a deleted
    // set.
    rs1 = nullptr;
}

void PageList::open(Connection& conn) {
    recordops::open(RS1(), conn, kListQuery);
}

void PageList::requireUsable() const {
    // Without rs1 the field list is empty, so the loop already throws for the column id.
    const QStringList fields = rs1 ? rs1->fieldNames() : QStringList();
    for (const char* column : {"id", "db1"})
        if (!fields.contains(QString::fromLatin1(column), Qt::CaseInsensitive))
            throw DbError("Reading the page list",
                          QStringLiteral("table biao1 has no column %1").arg(column));
    if (!rs1 || rs1->RecordCount() == 0)
        throw DbError("Reading the page list",
                      "the list is empty: there must be at least one page in table biao1");
}

void PageList::openAsAtStartup(Connection& conn) {
    recordops::open(RSmulu3(), conn, kAddressesQuery);
}

void PageList::refreshBounds() {
    // Reads through rs1 and moves its current record, so a caller that needs its place must find
    // it again, for example with moveTo().
    recordops::firstLastRefresh(RS1(), firstid, lastid);
}

void PageList::reloadAfterAdd() {
    Recordset& rs = RS1();
    rs.Requery(-1);
    // The list is never empty in this program; a file emptied from outside
    // keeps the old bounds rather than ending the program.
    if (rs.RecordCount() > 0) refreshBounds();
}

void PageList::reloadAfterModify() {
    RS1().Requery(-1);
}

bool PageList::moveTo(const QString& id) {
    if (id.isEmpty()) return false;
    Recordset& rs = RS1();
    // The column is looked up without regard to case, as in requireUsable(), so a table with ID or
    // Id works too.
    const QStringList fields = rs.fieldNames();
    int column = -1;
    for (int i = 0; i < fields.size() && column < 0; ++i)
        if (fields[i].compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) column = i;
    if (column < 0) return false;
    for (int row = 0; row < rs.rowCount(); ++row) {
        // Compared in the text form that currentId() returns, so an id taken from there finds its
        // row again. Without a match the current record stays where it was.
        if (values::text(rs.value(row, column)) == id) {
            rs.setPosition(row);
            return true;
        }
    }
    return false;
}

QString PageList::currentId() const {
    // The order matters: the pointer is tested before it is used, and the field is read only when
    // a record is current.
    if (!rs1 || !rs1->isOpen() || rs1->EOF_() || rs1->BOF()) return {};
    return values::text(rs1->Field(QStringLiteral("id")));
}

QString PageList::currentAddress() {
    return values::text(RS1().Field(QStringLiteral("db1")));
}

QString PageList::addressAt(int row) {
    Recordset& rs = RS1();
    // The anchors keep a column such as db10 from being taken for db1.
    const int column = rs.fieldNames().indexOf(
        QRegularExpression(QStringLiteral("^db1$"), QRegularExpression::CaseInsensitiveOption));
    if (column < 0 || row < 0 || row >= rs.rowCount())
        throw DbError("Reading the page list", QStringLiteral("there is no page in row %1").arg(row));
    return values::text(rs.value(row, column));
}

QString PageList::countLine() {
    return recordops::pageCountLine(RS1());
}

bool PageList::isOpen() const {
    return rs1 && rs1->isOpen();
}

PageList::Readable PageList::checkSource(Connection& conn, bool changed) {
    // Taken before anything changes, so that the end of the function can tell new causes from
    // those already logged.
    const QStringList before = troubles();
    Readable r;
    m_fileTrouble = conn.fileTrouble();
    // Trouble with the file itself comes first: no table is queried then, and the causes found
    // earlier in the tables are kept.
    if (!m_fileTrouble.isEmpty()) {
        r = {false, false};
    } else if (changed) {
        m_readTroubles.clear();
        const QString where = conn.isServer() ? QStringLiteral("on the server") : "in " + conn.dataSource();
        const QString op = QStringLiteral("Reading the page list");
        auto count = [&](const char* sql) {
            // A result without rows reads as 0, the same as an empty table.
            return conn.run(QString::fromLatin1(sql), {}, op).rows.value(0).value(0).toLongLong();
        };
        try {
            if (count("select count(*) from biao1") == 0) {
                m_readTroubles << QStringLiteral(
                                      "table biao1 %1 holds no page; the %2 pages read before are shown")
                                      .arg(where)
                                      .arg(rs1 ? rs1->RecordCount() : 0);
                r.pages = false;
            }
            // Counted even when biao1 was empty, so both causes can be reported at once.
            if (count("select count(*) from biao3") == 0) {
                m_readTroubles << QStringLiteral(
                                      "table biao3 %1 holds no settings record; the settings read "
                                      "before are used")
                                      .arg(where);
                r.settings = false;
            }
        } catch (const DbError& e) {
            m_readTroubles << QStringLiteral(
                                  "the list %1 cannot be read (%2); the list and the settings read "
                                  "before go on")
                                  .arg(where, e.cause());
            // A failure in either count withdraws both, even if the first had succeeded.
            r = {false, false};
        }
    } else {
        // Nothing changed since the tables were last looked at.
        r = {m_readTroubles.isEmpty(), m_readTroubles.isEmpty()};
    }
    const QStringList now = troubles();
    // Causes are compared by their full text, so one that lasts is logged once and one whose
    // wording changes is logged again.
    for (const QString& cause : now)
        if (!before.contains(cause)) qCWarning(lcStore).noquote() << cause;
    // Logged only on the step from some trouble to none.
    if (!before.isEmpty() && now.isEmpty()) qCInfo(lcStore) << "the list and the settings can be read again";
    return r;
}

QStringList PageList::troubles() const {
    QStringList out = m_readTroubles;
    if (!m_fileTrouble.isEmpty())
        out.prepend(m_fileTrouble + QStringLiteral("; the list and the settings read before go on until the "
                                                   "program is started again"));
    return out;
}
