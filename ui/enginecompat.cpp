/*
 * Answers a page's permission signals with an immediate denial; the Qt version at build time
 * decides which signals are connected.
 */
#include "ui/enginecompat.h"

#include <QWebEnginePage>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#else
#include <QWebEngineQuotaRequest>
#endif

namespace enginecompat {

void refusePermissions(QWebEnginePage* page) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // 6.8 asks through one permission object; quota requests are gone.
    QObject::connect(page, &QWebEnginePage::permissionRequested, page,
                     [](QWebEnginePermission permission) { permission.deny(); });
#else
    // The answer goes back through the page, so the lambda captures it; the page is also the
    // context object, so the connection ends with it.
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature f) {
                         page->setFeaturePermission(origin, f, QWebEnginePage::PermissionDeniedByUser);
                     });
    QObject::connect(page, &QWebEnginePage::quotaRequested, page,
                     [](QWebEngineQuotaRequest r) { r.reject(); });
#endif
}

}  // namespace enginecompat
