#pragma once

#include <QLoggingCategory>

// What the data layer logs: the server link's losses and returns, and a file
// or a list that another program made unusable under the running program.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
