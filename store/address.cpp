#include "store/address.h"

#include <QRegularExpression>

namespace address {

namespace {

Verdict refused(const QString& cause) {
    return Verdict{false, QUrl(), cause};
}

// An explicit scheme: letters, digits, "+", "-" and "." before a ":" that is
// not a port ("example.org:8080", "localhost:80/x" have none).
QString explicitScheme(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return {};
    static const QRegularExpression port(QStringLiteral("^\\d+(?:[/?#].*)?$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    if (port.match(m.captured(2)).hasMatch()) return {};
    return m.captured(1).toLower();
}

}  // namespace

QString allowedSchemes() {
    return QStringLiteral("http://, https:// or file://");
}

Verdict check(const QString& typed, Source from) {
    const QString text = typed.trimmed();
    if (text.isEmpty()) return refused(QStringLiteral("The address is blank."));
    if (text.size() > kMaxLength) return refused(QStringLiteral("The address is too long."));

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
    return Verdict{true, url, {}};
}

}  // namespace address
