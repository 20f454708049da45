// The SQLCipher functions the program calls, forwarded to the library loaded
// at run time (store/lazylib.h).
#include <sqlite3.h>

#include "store/forward.h"

// Fixes the library argument to sqlcipher, so that an entry gives only the return type, the name,
// the parameter list and the arguments to pass on. Both lists keep their own parentheses, without
// which their commas would split them into several macro arguments. The last list must repeat the
// parameter names in the same order: with i and v swapped in sqlite3_bind_int64 the call would
// still compile, and the value would be taken for the index.
#define FWD(ret, name, params, args) ZENTROVA_FORWARD(sqlcipher, ret, name, params, args)

// A function without parameters is written with (void) and an empty argument list. The signatures
// repeat those of the SQLite interface, down to const and the 64-bit types, because callers are
// compiled against sqlite3.h and not against this list.
FWD(int, sqlite3_threadsafe, (void), ())
FWD(int, sqlite3_open_v2, (const char* filename, sqlite3** db, int flags, const char* vfs),
    (filename, db, flags, vfs))
FWD(int, sqlite3_close_v2, (sqlite3 * db), (db))
FWD(int, sqlite3_key, (sqlite3 * db, const void* key, int n), (db, key, n))
FWD(int, sqlite3_exec,
    (sqlite3 * db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg, char** errmsg),
    (db, sql, callback, arg, errmsg))
FWD(int, sqlite3_prepare_v2, (sqlite3 * db, const char* sql, int n, sqlite3_stmt** stmt, const char** tail),
    (db, sql, n, stmt, tail))
FWD(int, sqlite3_step, (sqlite3_stmt * s), (s))
FWD(int, sqlite3_reset, (sqlite3_stmt * s), (s))
FWD(int, sqlite3_finalize, (sqlite3_stmt * s), (s))
FWD(int, sqlite3_clear_bindings, (sqlite3_stmt * s), (s))
FWD(int, sqlite3_bind_blob64, (sqlite3_stmt * s, int i, const void* v, sqlite3_uint64 n, void (*d)(void*)),
    (s, i, v, n, d))
FWD(int, sqlite3_bind_double, (sqlite3_stmt * s, int i, double v), (s, i, v))
FWD(int, sqlite3_bind_int64, (sqlite3_stmt * s, int i, sqlite3_int64 v), (s, i, v))
FWD(int, sqlite3_bind_null, (sqlite3_stmt * s, int i), (s, i))
FWD(int, sqlite3_bind_text64,
    (sqlite3_stmt * s, int i, const char* v, sqlite3_uint64 n, void (*d)(void*), unsigned char encoding),
    (s, i, v, n, d, encoding))
FWD(int, sqlite3_column_count, (sqlite3_stmt * s), (s))
FWD(const char*, sqlite3_column_name, (sqlite3_stmt * s, int i), (s, i))
FWD(int, sqlite3_column_type, (sqlite3_stmt * s, int i), (s, i))
FWD(const void*, sqlite3_column_blob, (sqlite3_stmt * s, int i), (s, i))
FWD(int, sqlite3_column_bytes, (sqlite3_stmt * s, int i), (s, i))
FWD(double, sqlite3_column_double, (sqlite3_stmt * s, int i), (s, i))
FWD(sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt * s, int i), (s, i))
FWD(const unsigned char*, sqlite3_column_text, (sqlite3_stmt * s, int i), (s, i))
FWD(int, sqlite3_busy_timeout, (sqlite3 * db, int ms), (db, ms))
FWD(int, sqlite3_changes, (sqlite3 * db), (db))
FWD(sqlite3_int64, sqlite3_last_insert_rowid, (sqlite3 * db), (db))
FWD(int, sqlite3_db_readonly, (sqlite3 * db, const char* schema), (db, schema))
FWD(int, sqlite3_extended_result_codes, (sqlite3 * db, int on), (db, on))
FWD(int, sqlite3_extended_errcode, (sqlite3 * db), (db))
FWD(const char*, sqlite3_errmsg, (sqlite3 * db), (db))
FWD(const char*, sqlite3_errstr, (int code), (code))
FWD(void, sqlite3_free, (void* p), (p))
