#include "ui/guard.h"

#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "store/dberror.h"
#include "store/storelog.h"
#include "ui/msgbox.h"

namespace guard {

static bool& endThrowsFlag() {
    static bool b = false;
    return b;
}
void setEndThrows(bool on) {
    endThrowsFlag() = on;
}
bool endThrows() {
    return endThrowsFlag();
}

static QString describe(std::exception_ptr p);

namespace {

// A step that is failing: the causes logged so far and the failures counted.
struct Streak {
    QStringList causes;
    qint64 failures = 0;
};

// Keyed by category, handler and step. Only steps that are failing are in
// it, so that a step that succeeds costs one look at an empty map.
struct Streaks {
    QMutex lock;
    std::map<std::string, Streak> failing;
};

Streaks& streaks() {
    static Streaks s;
    return s;
}

// Each distinct cause of one streak is logged once; a cause that varies
// without end (a counter in its text) stops being logged after a few.
constexpr qsizetype kCausesLogged = 4;

}  // namespace

bool step(const QLoggingCategory& category, const char* handler, const char* name,
          const std::function<void()>& fn) {
    bool failed = false;
    QString cause;
    try {
        fn();
    } catch (const Ended&) {
        throw;  // an ending is never swallowed
    } catch (...) {
        failed = true;
        cause = describe(std::current_exception());
    }
    qint64 recovered = 0;  // the failures before this success
    bool newCause = false;
    {
        Streaks& s = streaks();
        const QMutexLocker locked(&s.lock);
        if (!failed && s.failing.empty()) return true;
        const std::string key = std::string(category.categoryName()) + '\n' + handler + '\n' + name;
        if (!failed) {
            const auto it = s.failing.find(key);
            if (it == s.failing.end()) return true;
            recovered = it->second.failures;
            s.failing.erase(it);
        } else {
            Streak& streak = s.failing[key];
            ++streak.failures;
            newCause = !streak.causes.contains(cause) && streak.causes.size() < kCausesLogged;
            if (newCause) streak.causes << cause;
        }
    }
    if (recovered > 0)
        qCWarning(category).noquote().nospace() << handler << ": " << name << " works again after "
                                                << recovered << (recovered == 1 ? " failure" : " failures");
    if (newCause) qCWarning(category).noquote().nospace() << handler << ": " << name << " skipped: " << cause;
    return !failed;
}

void doing(const QString& what, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Ended&) {
        throw;
    } catch (const DbError& e) {
        throw DbError(what, e.cause(), e.code());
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

namespace {

// From the moment a failure ends the program, nothing of the program runs
// any more but its report: every window and the tray icon go from the screen,
// and every event for anything but the message box is dropped, so no timer
// ticks, no queued call runs, no page is loaded and no window is shown or
// raised over the box. A timer or socket that keeps calling is switched off,
// so that waiting for OK costs nothing.
class Halt : public QObject {
public:
    Halt() {
        if (!qApp) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            for (QSystemTrayIcon* icon : w->findChildren<QSystemTrayIcon*>()) icon->hide();
            if (w->isVisible()) w->hide();
        }
        qApp->installEventFilter(this);
    }
    ~Halt() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override {
        if (receiver == qApp || ofTheBox(receiver)) return false;
        if (e->type() == QEvent::Timer)
            if (auto* dispatcher = QAbstractEventDispatcher::instance())
                dispatcher->unregisterTimer(static_cast<QTimerEvent*>(e)->timerId());
        if (e->type() == QEvent::SockAct)
            if (auto* n = qobject_cast<QSocketNotifier*>(receiver)) n->setEnabled(false);
        return true;
    }

private:
    static bool ofTheBox(QObject* o) {
        if (auto* window = qobject_cast<QWindow*>(o)) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowHandle() == window) return qobject_cast<QMessageBox*>(w) != nullptr;
            return false;
        }
        for (; o; o = o->parent())
            if (qobject_cast<QMessageBox*>(o)) return true;
        return false;
    }
};

}  // namespace

void fatal(const QString& message, int status) {
    const Halt halt;
    msgbox::show(message, msgbox::Critical, QStringLiteral("Error！"));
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
    } catch (const DbError& e) {
        // A screen connected with the screens role reads the list and may
        // not change it: the server's refusal says so first.
        const QString head = e.refusedByRole()
                                 ? QStringLiteral(
                                       "The server refused the change: this screen's role may not "
                                       "change the list.\n")
                                 : QString();
        if (e.refusedByRole()) qCWarning(lcStore).noquote() << head.trimmed() << e.text();
        msgbox::show(head + "The change could not be made in " + where + ":\n" + e.text() +
                         "\n\nWhat was stored before is kept; the program goes on.",
                     msgbox::Exclamation, QStringLiteral("Error！"));
        return false;
    } catch (...) {
        msgbox::show("The change could not be made in " + where + ":\n" + describe(std::current_exception()) +
                         "\n\nWhat was stored before is kept; the program goes on.",
                     msgbox::Exclamation, QStringLiteral("Error！"));
        return false;
    }
}

}  // namespace guard
