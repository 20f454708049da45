/*
 * Pipes a key, a compatibility setting and a query into the sqlcipher shell and returns the
 * printed lines. With the channels merged, error messages appear among them.
 */
#include "tests/sqlshell.h"

#include <QProcess>
#include <QStandardPaths>

QStringList sqlcipherRead(const QString& db, const QString& password, const QString& sql) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable(QStringLiteral("sqlcipher")), {db});
    if (!p.waitForStarted(5000)) return {QStringLiteral("(no sqlcipher shell)")};
    QString key = password;
    // Quotes are doubled for the SQL literal: a'b is sent as a''b.
    key.replace('\'', QStringLiteral("''"));
    p.write(("PRAGMA key = '" + key + "';\nPRAGMA cipher_compatibility = 3;\n" + sql + ";\n").toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(10000);
    QStringList lines = QString::fromUtf8(p.readAll()).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first() == QLatin1String("ok")) lines.removeFirst();
    return lines;
}
