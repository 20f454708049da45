/*
 * Keeps the main window's page list as two recordsets over biao1 and answers questions about its
 * rows. open and openAsAtStartup fill the sets, requireUsable then judges the main one, and the
 * reload steps query it again after a change. The non-const methods reach a set through RS1() or
 * RSmulu3(), which create it on demand; the const ones read rs1 directly and must allow for null.
 */
#include "store/pagelist.h"

#include <QRegularExpression>

#include "store/dberror.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/values.h"

namespace {
// The order by id puts the lowest and highest keys on the first and last records, where
// refreshBounds looks for them.
const QString kListQuery = QStringLiteral("select * from biao1 order by id");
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

// References obtained earlier from RS1() dangle after this, so callers must fetch a new one.
void PageList::dropRs1() {
    delete rs1;
    rs1 = nullptr;
}

void PageList::open(Connection& conn) {
    recordops::open(RS1(), conn, kListQuery);
}

void PageList::requireUsable() const {
    // A null rs1 yields no field names and is reported as a missing id column. Columns are tested
    // before the count, so an empty table with the right columns gets the second message.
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
    const QStringList fields = rs.fieldNames();
    int column = -1;
    for (int i = 0; i < fields.size() && column < 0; ++i)
        if (fields[i].compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) column = i;
    if (column < 0) return false;
    for (int row = 0; row < rs.rowCount(); ++row) {
        // Keys are compared as text through the conversion currentId uses, so a key taken from
        // there finds its row. The position changes only on a match.
        if (values::text(rs.value(row, column)) == id) {
            rs.setPosition(row);
            return true;
        }
    }
    return false;
}

QString PageList::currentId() const {
    // The tests run in this order because each relies on the one before: a set must exist and be
    // open before its position means anything.
    if (!rs1 || !rs1->isOpen() || rs1->EOF_() || rs1->BOF()) return {};
    return values::text(rs1->Field(QStringLiteral("id")));
}

QString PageList::currentAddress() {
    return values::text(RS1().Field(QStringLiteral("db1")));
}

QString PageList::addressAt(int row) {
    Recordset& rs = RS1();
    const int column = rs.fieldNames().indexOf(
        QRegularExpression(QStringLiteral("^db1$"), QRegularExpression::CaseInsensitiveOption));
    // Covers a missing column (-1) as well as a row out of range: with three rows, 0 to 2 are
    // valid.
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
