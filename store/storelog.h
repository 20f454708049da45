#pragma once

#include <QLoggingCategory>

// The data layer's log: the server link's losses and returns, a list that
// cannot be opened.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
