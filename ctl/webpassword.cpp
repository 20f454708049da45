/*
 * Keeps one Argon2id hash of the web page's password with the list and checks a typed password
 * against it. set() runs the table's statement and swaps the hash within one transaction, while
 * stored() first asks whether the table is there, so a list without it reads as having no
 * password. matches() works on the hash text alone and needs no connection. A server and a file
 * differ in the table's name and in how its existence is asked.
 */
#include "ctl/webpassword.h"

#include <sodium.h>

#include <QByteArray>

#include "store/connection.h"
#include "store/dberror.h"
#include "store/schema.h"

namespace webpassword {
namespace {

QString table(const Connection& conn) {
    return conn.isServer() ? QStringLiteral("zentrova.%1").arg(QLatin1String(kTable))
                           : QString::fromLatin1(kTable);
}

bool exists(Connection& conn) {
    const QString op = QStringLiteral("Reading the web page's password");
    // to_regclass answers NULL for a name it cannot resolve instead of raising an error, so a
    // missing table is an ordinary result.
    if (conn.isServer())
        return !conn.run(QStringLiteral("SELECT to_regclass(?)::text"), {table(conn)}, op)
                    .rows.value(0)
                    .value(0)
                    .isNull();
    return !conn.run(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                     {QString::fromLatin1(kTable)}, op)
                .rows.isEmpty();
}

}  // namespace

QString stored(Connection& conn) {
    if (!exists(conn)) return {};
    const SqlRows r = conn.run(QStringLiteral("SELECT hash FROM %1 WHERE id = 1").arg(table(conn)), {},
                               QStringLiteral("Reading the web page's password"));
    return r.rows.isEmpty() ? QString() : r.rows.first().value(0).toString();
}

void set(Connection& conn, const QString& password) {
    const QString op = QStringLiteral("Keeping the web page's password");
    if (sodium_init() < 0) throw DbError(op, QStringLiteral("libsodium cannot start"));
    const QByteArray pw = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw DbError(op, QStringLiteral("out of memory for the hash"));
    const QString t = table(conn);
    conn.inTransaction(op, [&] {
        conn.run(schema::webSigninStatement(conn.isServer()), {}, op);
        // The row's id is fixed at 1, so the old row goes before the insert; if either fails, the
        // transaction keeps the previous hash.
        conn.run(QStringLiteral("DELETE FROM %1").arg(t), {}, op);
        conn.run(QStringLiteral("INSERT INTO %1 (id, hash) VALUES (1, ?)").arg(t),
                 {QString::fromLatin1(hash)}, op);
    });
    sodium_memzero(hash, sizeof hash);
}

bool matches(const QString& hash, const QString& password) {
    // An empty hash means no password is set and matches nothing, not even an empty password.
    if (hash.isEmpty() || sodium_init() < 0) return false;
    const QByteArray h = hash.toLatin1();
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), quint64(pw.size())) == 0;
}

QString workFactor() {
    return QStringLiteral("Argon2id, %1 passes over %2 MiB")
        .arg(crypto_pwhash_OPSLIMIT_INTERACTIVE)
        .arg(crypto_pwhash_MEMLIMIT_INTERACTIVE / (1024 * 1024));
}

}  // namespace webpassword
