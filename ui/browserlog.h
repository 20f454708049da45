#pragma once

#include <QLoggingCategory>

// What the browser does (preload, cut, navigation in place, failures with
// their cause, renderer crashes). Debug messages are off unless asked for,
// e.g. QT_LOGGING_RULES="zentrova.*.debug=true"; warnings are on.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)
