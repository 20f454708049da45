/*
 * Logs start-up steps with the time elapsed on one shared timer; mark() prints nothing until
 * begin() has started that timer or while the category's debug output is off.
 */
#include "app/startuptrace.h"

#include <QElapsedTimer>

Q_LOGGING_CATEGORY(lcStartup, "zentrova.startup", QtWarningMsg)

namespace startuptrace {

namespace {

QElapsedTimer& clock() {
    static QElapsedTimer t;
    return t;
}

}  // namespace

void begin() {
    clock().start();
}

void mark(const char* step) {
    if (!lcStartup().isDebugEnabled() || !clock().isValid()) return;
    qCDebug(lcStartup, "%7.1f ms  (clock %lld)  %s", static_cast<double>(clock().nsecsElapsed()) / 1e6,
            static_cast<long long>(clock().msecsSinceReference() + clock().elapsed()), step);
}

}  // namespace startuptrace
