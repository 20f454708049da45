#include "store/serveraddress.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace serveraddress {
namespace {

constexpr QLatin1String kSchemes[] = {QLatin1String("postgresql://"), QLatin1String("postgres://")};

// The length of the scheme with its "://", or 0 when there is none.
qsizetype schemeLength(const QString& location) {
    for (const QLatin1String s : kSchemes)
        if (location.startsWith(s, Qt::CaseInsensitive)) return s.size();
    return 0;
}

// The parts of a URI: what comes before the user information, the user
// information (without its '@'), and the rest.
struct Parts {
    QString scheme;
    QString userinfo;
    bool hasUserinfo = false;
    QString rest;
};

// The user information ends at the last '@' before the query: a password
// written with a raw '@' or '/' in it is then still taken whole.
Parts split(const QString& location) {
    Parts p;
    const qsizetype n = schemeLength(location);
    p.scheme = location.left(n);
    const QString after = location.mid(n);
    const qsizetype query = after.indexOf(QLatin1Char('?'));
    const qsizetype at = (query < 0 ? after : after.left(query)).lastIndexOf(QLatin1Char('@'));
    if (at < 0) {
        p.rest = after;
        return p;
    }
    p.hasUserinfo = true;
    p.userinfo = after.left(at);
    p.rest = after.mid(at + 1);
    return p;
}

bool isPasswordKey(const QString& key) {
    return QUrl::fromPercentEncoding(key.toUtf8())
               .trimmed()
               .compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
}

// The values of the password parameters of a query ("a=1&password=x").
QStringList passwordParameters(const QString& rest) {
    QStringList out;
    const qsizetype query = rest.indexOf(QLatin1Char('?'));
    if (query < 0) return out;
    for (const QString& item : rest.mid(query + 1).split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq >= 0 && isPasswordKey(item.left(eq))) out << item.mid(eq + 1);
    }
    return out;
}

void addForms(QStringList& out, const QString& secret) {
    if (secret.isEmpty()) return;
    const QString decoded = QUrl::fromPercentEncoding(secret.toUtf8());
    QStringList forms{secret, decoded, QString::fromLatin1(QUrl::toPercentEncoding(decoded)),
                      QString::fromLatin1(QUrl::toPercentEncoding(secret))};
    // A raw '/', '@', ':' or ',' in a password makes libpq cut the URI
    // there, and quote a piece of the password as a host, a port or a
    // database: every piece goes too (a short one where it stands apart),
    // also cut at libpq's own places only, so that '&' or '=' in a piece
    // does not stay behind.
    static const QRegularExpression cuts(QStringLiteral("[/@:,?&=]"));
    static const QRegularExpression libpqCuts(QStringLiteral("[/@:,?]"));
    if (secret.contains(cuts))
        for (const QRegularExpression* at : {&cuts, &libpqCuts})
            forms << secret.split(*at, Qt::SkipEmptyParts);
    for (const QString& s : std::as_const(forms))
        if (!s.isEmpty() && !out.contains(s)) out << s;
}

bool wordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

}  // namespace

// The location is opened with the blanks around it left out, and so read
// here.
bool isServer(const QString& written) {
    return schemeLength(written.trimmed()) > 0;
}

QString forLibpq(const QString& written, QString* refusal) {
    const QString location = written.trimmed();
    const qsizetype n = schemeLength(location);
    if (n == 0) {
        if (refusal) *refusal = QStringLiteral("not a postgresql:// or postgres:// connection URI");
        return {};
    }
    const QString uri = location.left(n).toLower() + location.mid(n);
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
    if (options) {
        PQconninfoFree(options);
        return uri;
    }
    const QString cause = error ? QString::fromUtf8(error).simplified() : QStringLiteral("out of memory");
    PQfreemem(error);
    if (refusal)
        *refusal = QStringLiteral("libpq cannot read it as a connection URI (%1)")
                       .arg(scrubbed(cause, secrets(location)));
    return {};
}

QString shown(const QString& written) {
    const QString location = written.trimmed();
    if (!isServer(location)) return scrubbed(location, secrets(location));
    const Parts p = split(location);
    QString out = p.scheme;
    if (p.hasUserinfo) out += p.userinfo.section(QLatin1Char(':'), 0, 0) + QLatin1Char('@');
    const qsizetype query = p.rest.indexOf(QLatin1Char('?'));
    if (query < 0) {
        out += p.rest;
    } else {
        QStringList kept;
        for (const QString& item : p.rest.mid(query + 1).split(QLatin1Char('&'))) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            if (!isPasswordKey(eq < 0 ? item : item.left(eq))) kept << item;
        }
        out += p.rest.left(query);
        if (!kept.isEmpty()) out += QLatin1Char('?') + kept.join(QLatin1Char('&'));
    }
    // What the structure did not catch (a password quoted elsewhere in it).
    return scrubbed(out, secrets(location));
}

QStringList secrets(const QString& written, const QString& password) {
    const QString location = written.trimmed();
    QStringList out;
    addForms(out, password);
    if (isServer(location)) {
        const Parts p = split(location);
        // Where a raw '@' stands in a password, the user information may end
        // at any '@' before the query: each reading's password is taken.
        const QString after = location.mid(schemeLength(location));
        const qsizetype query = after.indexOf(QLatin1Char('?'));
        for (qsizetype at = after.indexOf(QLatin1Char('@')); at >= 0 && (query < 0 || at < query);
             at = after.indexOf(QLatin1Char('@'), at + 1)) {
            const QString userinfo = after.left(at);
            if (userinfo.contains(QLatin1Char(':'))) addForms(out, userinfo.section(QLatin1Char(':'), 1));
        }
        // libpq's own reading ends the user information at the first '@'
        // unless a '/' comes first, a '?' before it or not.
        const qsizetype at = after.indexOf(QLatin1Char('@'));
        const qsizetype slash = after.indexOf(QLatin1Char('/'));
        if (at >= 0 && (slash < 0 || at < slash)) {
            const QString userinfo = after.left(at);
            if (userinfo.contains(QLatin1Char(':'))) addForms(out, userinfo.section(QLatin1Char(':'), 1));
        }
        for (const QString& v : passwordParameters(p.rest)) addForms(out, v);
    } else {
        // A server's address with its scheme mistyped ("postgresq://",
        // "postgresql:user:pw@…") is taken for a file's path (and put in the
        // program folder), and its password kept out of what names it all
        // the same.
        static const QRegularExpression mistyped(QStringLiteral("[^/:@?#\\s]+:([^/:?#\\s]*)@"));
        for (auto it = mistyped.globalMatch(location); it.hasNext();) addForms(out, it.next().captured(1));
        // libpq's "keyword=value" form is not taken for a server, but may be
        // written for one: its password is kept out of what names it.
        static const QRegularExpression keyword(
            QStringLiteral("(?:^|\\s)password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'?|\\S+)"),
            QRegularExpression::CaseInsensitiveOption);
        for (auto it = keyword.globalMatch(location); it.hasNext();) {
            QString v = it.next().captured(1);
            if (v.startsWith(QLatin1Char('\''))) {
                v = v.mid(1);
                if (v.endsWith(QLatin1Char('\''))) v.chop(1);
                addForms(out, v);
                v.replace(QStringLiteral("\\'"), QStringLiteral("'"))
                    .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            }
            addForms(out, v);
        }
    }
    // The longest first, so that a shorter form inside a longer one does not
    // leave the rest of the longer one behind.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return out;
}

QString scrubbed(const QString& text, const QStringList& secrets) {
    QString out = text;
    const QString mark = QStringLiteral("***");
    for (const QString& s : secrets) {
        if (s.isEmpty() || s.size() >= 4) continue;
        qsizetype from = 0;
        while ((from = out.indexOf(s, from)) >= 0) {
            const qsizetype end = from + s.size();
            if ((from > 0 && wordChar(out[from - 1])) || (end < out.size() && wordChar(out[end]))) {
                from = end;
                continue;
            }
            out.replace(from, s.size(), mark);
            from += mark.size();
        }
    }
    // Until none is left: a mark put in may complete another occurrence
    // (a password with '*' in it). Each round shortens the text, so it ends.
    for (bool again = true; again;) {
        again = false;
        for (const QString& s : secrets)
            if (s.size() >= 4 && out.contains(s)) {
                out.replace(s, mark);
                again = true;
            }
    }
    return out;
}

}  // namespace serveraddress
