#pragma once

#include <QString>

class Connection;

// The web page's password, kept with the list as an Argon2id hash
// (libsodium's crypto_pwhash_str, its interactive work factor: 2 passes over
// 64 MiB), never the password itself: in the table web_signin of the file,
// or of the server's schema, so that every admin host signs in alike. The
// table is made when a password is first set: a list from before has none,
// and opens as it always did.
namespace webpassword {

inline constexpr const char* kTable = "web_signin";

// The stored hash; empty when none is set (no table, or no row).
QString stored(Connection& conn);
// Hashes the password and keeps the hash in place of any before, in one
// transaction. Throws DbError.
void set(Connection& conn, const QString& password);
// Whether the password matches the hash (in constant time, by libsodium).
bool matches(const QString& hash, const QString& password);
// The work factor in words, for the help and the log.
QString workFactor();

}  // namespace webpassword
