#include "guard.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <unistd.h>

#include "dberror.h"
#include "msgbox.h"

namespace guard {

static bool& endThrows() {
    static bool b = false;
    return b;
}
void setEndThrows(bool on) { endThrows() = on; }

bool step(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const Ended&) {
        throw;  // an ending is never swallowed
    } catch (...) {
        return false;
    }
}

void doing(const QString& what, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Ended&) {
        throw;
    } catch (const DbError& e) {
        throw DbError(what, e.cause());
    } catch (const std::exception& e) {
        throw DbError(what, QString::fromLocal8Bit(e.what()));
    }
}

void endNow(int status) {
    if (endThrows()) throw Ended{status};
    std::fflush(nullptr);
    // Every change is in the file already; nothing is left to write.
    ::_exit(status);
}

void fatal(const QString& message, int status) {
    msgbox::show(message, 16, QStringLiteral("Error！"));
    endNow(status);
}

static QString describe(std::exception_ptr p) {
    try {
        std::rethrow_exception(p);
    } catch (const DbError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void unguarded(const QString& where, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Ended&) {
        throw;
    } catch (...) {
        fatal("Run-time error in " + where + ":\n" + describe(std::current_exception()));
    }
}

bool reported(const QString& where, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const Ended&) {
        throw;
    } catch (...) {
        msgbox::show("The change could not be made in " + where + ":\n" + describe(std::current_exception()) +
                         "\n\nWhat was stored before is kept; the program goes on.",
                     48, QStringLiteral("Error！"));
        return false;
    }
}

}  // namespace guard
