/*
 * Scans connection strings from left to right and quotes values so that the scan gives them back
 * intact. value() finds each key and hands the position to readValue, which moves it past the
 * value, so a ';' or '=' inside quotes is not taken for a separator.
 */
#include "store/connstring.h"

namespace connstring {

namespace {

// Parses one value starting at i; leaves i after the terminating ';' (or at the end).
QString readValue(const QString& cs, qsizetype& i) {
    const qsizetype n = cs.size();
    qsizetype j = i;
    while (j < n && cs[j] == ' ') ++j;
    if (j < n && (cs[j] == '"' || cs[j] == '\'')) {
        const QChar q = cs[j];
        QString out;
        ++j;
        while (j < n) {
            if (cs[j] == q) {
                // A doubled quote is one literal character: "p;""q" yields p;"q. The other kind of
                // quote is ordinary text here.
                if (j + 1 < n && cs[j + 1] == q) {
                    out += q;
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            out += cs[j++];
        }
        while (j < n && cs[j] != ';') ++j;  // anything after the closing quote is dropped
        i = j < n ? j + 1 : n;
        return out;
    }
    const qsizetype end = cs.indexOf(';', i);
    // Copied from i, not j, so leading blanks survive when no quote follows them.
    QString out = cs.mid(i, end < 0 ? -1 : end - i);
    i = end < 0 ? n : end + 1;
    return out;
}

}  // namespace

std::optional<QString> value(const QString& cs, const QString& key) {
    std::optional<QString> found;
    qsizetype i = 0;
    const qsizetype n = cs.size();
    while (i < n) {
        const qsizetype eq = cs.indexOf('=', i);
        const qsizetype semi = cs.indexOf(';', i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {  // a part without '=': skip it
            if (semi < 0) break;
            // In "foo;Mode=Read" the ';' at 3 comes before the '=' at 8, so scanning resumes at 4.
            i = semi + 1;
            continue;
        }
        const QString k = cs.mid(i, eq - i).trimmed();
        i = eq + 1;
        const QString v = readValue(cs, i);
        if (k.compare(key.trimmed(), Qt::CaseInsensitive) == 0) found = v;  // the last one wins
    }
    return found;
}

QString quote(const QString& value) {
    const bool needs = value.contains(';') || value.contains('"') || value.contains('\'') ||
                       value.startsWith(' ') || value.endsWith(' ');
    if (!needs) return value;
    QString out = value;
    // a"b becomes "a""b", which readValue turns back.
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

}  // namespace connstring
