#pragma once

#include <QString>
#include <QStringList>

// A PostgreSQL server named by a connection URI ("postgresql://…" or
// "postgres://…", the scheme in any case), and what of it may be shown.
// Every message that names a server shows it through shown(), and every
// text that comes from libpq goes through scrubbed() first: libpq quotes
// what it could not read, and that may be the password.
namespace serveraddress {

// Whether a location names a server rather than a file.
bool isServer(const QString& location);

// The URI as libpq reads it: the scheme in lower case (libpq takes
// anything else for a database name, the whole text with it). Empty, with
// the reason in *refusal (without the password), when libpq cannot parse it.
QString forLibpq(const QString& location, QString* refusal);

// The location without a password: the user information's password and
// every password parameter are left out. Anything else is returned as it
// is, but for the value of a "password=" keyword (libpq's keyword form,
// which is taken for a file's path but may have been meant for a server).
QString shown(const QString& location);

// The passwords a location holds, as written, percent-decoded and
// percent-encoded; with `password` (given apart) in the same forms.
QStringList secrets(const QString& location, const QString& password = {});

// text with every one of the secrets replaced by "***". A secret of fewer
// than four characters is replaced only where it stands apart (not inside a
// word), so that a short password does not garble the rest of the text.
QString scrubbed(const QString& text, const QStringList& secrets);

}  // namespace serveraddress
