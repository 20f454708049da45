#pragma once

#include <QLoggingCategory>
#include <QString>
#include <functional>

// The three ways a handler meets a failure.
//
// Step-guarded: each step runs through step(); a step that throws is skipped
// and the handler goes on with the next one. A skipped step leaves a warning
// under the handler's logging category, naming the step and the cause: once
// for each cause while it keeps failing (a wall screen repeats its ticks
// every second, so the repeats are only counted), and once more, with the
// count, when it succeeds again.
//
// Unguarded: the whole handler runs through unguarded(); a failure is shown
// in a message box and the program ends with a non-zero status.
//
// Reported: the whole handler runs through reported(); a failure is shown in
// a message box and the program goes on. For the actions that change the list
// or the settings: a full disk or a lost file must not stop a wall screen
// that runs unattended, and every change is in the file already.
//
// Either way no exception crosses the Qt event loop.
namespace guard {

// Runs one step; returns false when it failed (and was skipped). The
// failure is logged under `category` as "<handler>: <name> skipped: <cause>".
bool step(const QLoggingCategory& category, const char* handler, const char* name,
          const std::function<void()>& fn);

// The steps of one handler: `step("take a second", [&] { ... })`.
class Steps {
public:
    Steps(const QLoggingCategory& category, const char* handler) : m_category(category), m_handler(handler) {}
    bool operator()(const char* name, const std::function<void()>& fn) const {
        return step(m_category, m_handler, name, fn);
    }

private:
    const QLoggingCategory& m_category;
    const char* m_handler;
};

// Runs a handler; a failure is reported and ends the program.
void unguarded(const QString& where, const std::function<void()>& fn);

// Runs a handler; a failure is reported (title "Error！") and the program
// goes on. Returns false when it failed.
bool reported(const QString& where, const std::function<void()>& fn);

// Runs one operation; when it fails, the failure is thrown again as a
// DbError that names `what` (the work being done) with the original cause.
void doing(const QString& what, const std::function<void()>& fn);

// Reports a fatal failure and ends the program with the given status. From
// the moment it is called nothing else of the program runs: its windows and
// tray icon leave the screen, timers, queued calls and the browser stop, and
// the report is the only window until it is answered.
[[noreturn]] void fatal(const QString& message, int status = 1);

// Ends the program at once, running no handler of any window.
[[noreturn]] void endNow(int status);

// Tests replace the ending (which would end the test process) with a throw of
// Ended, so that they can see that the program would have ended.
struct Ended {
    int status;
};
void setEndThrows(bool on);
bool endThrows();

}  // namespace guard
