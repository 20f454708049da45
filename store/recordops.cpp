/*
 * Opens record sets, fetches the ids at both ends and words the record count, all through
 * Recordset's public interface.
 */
#include "store/recordops.h"

#include "store/recordset.h"
#include "store/values.h"

namespace recordops {

void open(Recordset& rs, Connection& conn, const QString& query) {
    rs.ActiveConnection = &conn;
    rs.LockType = 3;
    rs.Source = query;
    rs.Open();
}

void firstLastRefresh(Recordset& rs1, QString& firstid, QString& lastid) {
    // On an empty set this throws, and neither id is touched.
    rs1.MoveLast();
    lastid = values::text(rs1.Field("id"));
    rs1.MoveFirst();
    firstid = values::text(rs1.Field("id"));
}

QString pageCountLine(const Recordset& rs1) {
    return QStringLiteral("There are ") + QString::number(rs1.RecordCount()) +
           QStringLiteral(" web pages currently.");
}

}  // namespace recordops
