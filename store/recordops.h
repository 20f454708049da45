#pragma once

#include <QString>

class Connection;
class Recordset;

// Record operations shared by the windows.
namespace recordops {

// The opening recipe used for every record set: the shared connection, an
// updatable set (optimistic lock), the query, open. Every set is loaded whole
// and scrolls both ways, whatever cursor the windows once asked for.
void open(Recordset& rs, Connection& conn, const QString& query);

// Moves rs1 to its last record (lastid := its id as text), then to its first
// (firstid := its id as text). rs1 is left on its first record. Each member is
// written only once its own step succeeded.
void firstLastRefresh(Recordset& rs1, QString& firstid, QString& lastid);

// "There are N web pages currently." for the record count of rs1.
QString pageCountLine(const Recordset& rs1);

}  // namespace recordops
