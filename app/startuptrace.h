#pragma once

#include <QLoggingCategory>

// The start-up's steps with their times, for finding where a slow start
// goes: QT_LOGGING_RULES="zentrova.startup.debug=true". Each line gives the
// milliseconds since main() began and the monotonic clock's milliseconds
// (the clock a loopback server's log can be set against).
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace startuptrace {

// Starts the count; main() calls it first.
void begin();
// One step done.
void mark(const char* step);

}  // namespace startuptrace
