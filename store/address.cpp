#include "store/address.h"

#include <QFileInfo>
#include <algorithm>
#include <string_view>

namespace address {

namespace {

Verdict refused(const QString& cause) {
    return Verdict{false, QUrl(), cause};
}

// An explicit scheme: letters, digits, "+", "-" and "." before a ":" that is
// not a port ("example.org:8080", "localhost:80/x" have none).
QString explicitScheme(const QString& text) {
    // A scan, not a pattern: the command line checks lists of 100,000.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 1) return {};
    auto letter = [](QChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(text[0])) return {};
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = text[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '.' && c != '-') return {};
    }
    // Digits up to the end or to a path, query or fragment: a port.
    qsizetype i = colon + 1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i > colon + 1 && (i == text.size() || text[i] == '/' || text[i] == '?' || text[i] == '#')) return {};
    return text.left(colon).toLower();
}

// A file address of a list on a server: the same file by its real path,
// when that lies inside the real path of `folder`.
Verdict sharedFile(const QUrl& url, const QString& folder) {
    if (folder.isEmpty())
        return refused(QStringLiteral("Files of this computer are not shown from a list on a server."));
    const QString inside = QStringLiteral("Only files in %1 are shown from a list on a server.").arg(folder);
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return refused(inside);
    QString root = QFileInfo(folder).canonicalFilePath();
    // The path itself: toLocalFile() would keep "localhost" as a share name.
    const QString real = QFileInfo(url.path(QUrl::FullyDecoded)).canonicalFilePath();
    if (root.isEmpty() || real.isEmpty()) return refused(inside);
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    if (!real.startsWith(root)) return refused(inside);
    QUrl resolved = QUrl::fromLocalFile(real);
    resolved.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    resolved.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return Verdict{true, resolved, {}};
}

QString hex(char16_t c, int digits) {
    return QString::number(uint(c), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

}  // namespace

QString brief(QStringView text) {
    qsizetype keep = std::min(text.size(), kBriefLength);
    if (keep < text.size() && keep > 0 && text[keep - 1].isHighSurrogate()) --keep;
    QString out;
    out.reserve(keep + 24);
    for (qsizetype i = 0; i < keep; ++i) {
        const char16_t c = text[i].unicode();
        if (isControl(c))
            out += QLatin1String("\\x") + hex(c, 2);
        else
            out += text[i];
    }
    if (keep < text.size()) out += QStringLiteral("…(%1 characters)").arg(text.size());
    return out;
}

QString allowedSchemes() {
    return QStringLiteral("http://, https:// or file://");
}

Verdict check(const QString& typed, Source from, const QString& localFiles) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) return refused(QStringLiteral("The address is blank."));
    if (text.size() > kMaxLength) return refused(QStringLiteral("The address is too long."));
    for (const QChar c : typed)
        if (isControl(c.unicode()))
            return refused(
                QStringLiteral("The address holds a control character (U+%1).").arg(hex(c.unicode(), 4)));

    const QString scheme = explicitScheme(text);
    QUrl url;
    if (scheme.isEmpty()) {
        // No scheme: a web address, or an absolute path of this computer.
        url = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text)
                                                : QUrl(QStringLiteral("http://") + text, QUrl::TolerantMode);
    } else {
        url = QUrl(text, QUrl::TolerantMode);
    }

    if (scheme == QLatin1String("about")) {
        if (url.toString() == QLatin1String("about:blank")) return Verdict{true, url, {}};
        return refused(QStringLiteral("%1 is an internal address of the browser.").arg(text.left(60)));
    }
    const QString s = url.scheme().toLower();
    const bool web = s == QLatin1String("http") || s == QLatin1String("https");
    const bool file = s == QLatin1String("file");
    if (!web && !file)
        return refused(
            QStringLiteral("Addresses beginning with %1: are not shown here.").arg(scheme.left(40)));
    if (file && from == Source::Page)
        return refused(QStringLiteral("A page may not open a file of this computer."));
    if (!url.isValid() || (web && url.host().isEmpty()))
        return refused(QStringLiteral("The address is not a valid web address."));
    if (file && from == Source::Shared) return sharedFile(url, localFiles);
    return Verdict{true, url, {}};
}

bool plainlyAllowed(QStringView text) {
    qsizetype i;
    if (text.startsWith(QLatin1String("https://")))
        i = 8;
    else if (text.startsWith(QLatin1String("http://")))
        i = 7;
    else
        return false;
    if (text.size() > kMaxLength) return false;
    auto alnum = [](QChar c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    auto hex = [](QChar c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    // The host: labels of letters, digits and inner '-', joined by '.'.
    const qsizetype hostStart = i;
    qsizetype labelStart = i;
    for (; i < text.size() && text[i] != ':' && text[i] != '/' && text[i] != '?' && text[i] != '#'; ++i) {
        const QChar c = text[i];
        if (i - labelStart >= 63) return false;  // the longest label DNS has
        if (c == '.') {
            if (i == labelStart || text[i - 1] == '-') return false;
            labelStart = i + 1;
        } else if (c == '-') {
            if (i == labelStart) return false;
        } else if (!alnum(c)) {
            return false;
        }
    }
    if (i == hostStart || i == labelStart || text[i - 1] == '-' || i - hostStart > 253) return false;
    // A last label of digits may be meant as an IPv4 address, and "xn--"
    // labels are decoded by the URL parser: both are left to check().
    bool digitsOnly = true;
    for (qsizetype k = labelStart; k < i; ++k) digitsOnly = digitsOnly && text[k] >= '0' && text[k] <= '9';
    if (digitsOnly) return false;
    if (text.mid(hostStart, i - hostStart).contains(QLatin1String("xn--"), Qt::CaseInsensitive)) return false;
    if (i < text.size() && text[i] == ':') {
        const qsizetype portStart = ++i;
        int port = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            port = port * 10 + (text[i].unicode() - '0');
            if (port > 65535) return false;
        }
        if (i == portStart) return false;
        if (i < text.size() && text[i] != '/' && text[i] != '?' && text[i] != '#') return false;
    }
    // Path, query, fragment.
    static constexpr std::string_view plain = "-._~!$&'()*+,;=:@/?#";
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (alnum(c) || (c.unicode() < 128 && plain.find(char(c.unicode())) != std::string_view::npos))
            continue;
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace address
