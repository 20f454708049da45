#include "store/zoomprefs.h"

#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>

namespace zoomprefs {

namespace {

// A host as a settings key: lower case, percent-encoded, so that no host can
// name a group or another key.
QString key(const QString& host) {
    return QString::fromLatin1(QUrl::toPercentEncoding(host.toLower()));
}

}  // namespace

QString file() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zentrova/zoom.ini");
}

double forHost(const QString& host, double fallback) {
    if (host.isEmpty()) return fallback;
    const QSettings s(file(), QSettings::IniFormat);
    bool ok = false;
    const double v = s.value(QStringLiteral("zoom/") + key(host)).toDouble(&ok);
    return ok && v >= 0.25 && v <= 5.0 ? v : fallback;
}

void setForHost(const QString& host, double factor, double fallback) {
    if (host.isEmpty()) return;
    QSettings s(file(), QSettings::IniFormat);
    if (std::abs(factor - fallback) < 1e-6)
        s.remove(QStringLiteral("zoom/") + key(host));
    else
        s.setValue(QStringLiteral("zoom/") + key(host), factor);
}

}  // namespace zoomprefs
