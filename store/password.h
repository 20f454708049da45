#pragma once

#include <QString>

// The database password: looked up in the desktop's secret store (service
// "zentrova", key "database"), and the built-in default where there is no
// entry or no secret store. Never written to a file, a log or the screen.
namespace dbpassword {

inline constexpr const char* kDefault = "Kq7mWv2pRz9x";
inline constexpr const char* kService = "zentrova";
inline constexpr const char* kKey = "database";

// Looks the password up once (with a short timeout) and keeps it for the run.
QString get(int timeoutMs = 2000);

// Keeps a password in the secret store (under `key`, by default the file's);
// the store's refusal, or "" when it took it.
QString store(const QString& password, const QString& key = QString::fromLatin1(kKey));

// The password of a database server, kept in the secret store under the
// server's connection URI as the key; empty when none is kept (libpq then
// looks in its password and service files, or the server needs none).
QString forServer(const QString& uri, int timeoutMs = 2000);

}  // namespace dbpassword
