// The libpq functions the program calls, forwarded to the library loaded
// when a list on a server is first opened (store/lazylib.h).
#include <libpq-fe.h>

#include "store/forward.h"

#define FWD(ret, name, params, args) ZENTROVA_FORWARD(pq, ret, name, params, args)

FWD(PGconn*, PQconnectdbParams, (const char* const* keywords, const char* const* values, int expand),
    (keywords, values, expand))
FWD(PGconn*, PQconnectStartParams, (const char* const* keywords, const char* const* values, int expand),
    (keywords, values, expand))
FWD(PostgresPollingStatusType, PQconnectPoll, (PGconn * c), (c))
FWD(ConnStatusType, PQstatus, (const PGconn* c), (c))
FWD(int, PQsocket, (const PGconn* c), (c))
FWD(int, PQbackendPID, (const PGconn* c), (c))
FWD(char*, PQerrorMessage, (const PGconn* c), (c))
FWD(void, PQfinish, (PGconn * c), (c))
FWD(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * c, PQnoticeProcessor p, void* arg), (c, p, arg))
FWD(PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg), (conninfo, errmsg))
FWD(void, PQconninfoFree, (PQconninfoOption * options), (options))
FWD(char*, PQescapeIdentifier, (PGconn * c, const char* s, size_t n), (c, s, n))
FWD(void, PQfreemem, (void* p), (p))
FWD(PGresult*, PQexec, (PGconn * c, const char* q), (c, q))
FWD(PGresult*, PQexecParams,
    (PGconn * c, const char* q, int n, const Oid* types, const char* const* values, const int* lengths,
     const int* formats, int resultFormat),
    (c, q, n, types, values, lengths, formats, resultFormat))
FWD(ExecStatusType, PQresultStatus, (const PGresult* r), (r))
FWD(char*, PQresultErrorField, (const PGresult* r, int field), (r, field))
FWD(char*, PQcmdTuples, (PGresult * r), (r))
FWD(int, PQntuples, (const PGresult* r), (r))
FWD(int, PQnfields, (const PGresult* r), (r))
FWD(char*, PQfname, (const PGresult* r, int i), (r, i))
FWD(Oid, PQftype, (const PGresult* r, int i), (r, i))
FWD(int, PQgetisnull, (const PGresult* r, int row, int col), (r, row, col))
FWD(int, PQgetlength, (const PGresult* r, int row, int col), (r, row, col))
FWD(char*, PQgetvalue, (const PGresult* r, int row, int col), (r, row, col))
FWD(void, PQclear, (PGresult * r), (r))
FWD(int, PQconsumeInput, (PGconn * c), (c))
FWD(PGnotify*, PQnotifies, (PGconn * c), (c))
