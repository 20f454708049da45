#pragma once

#include <QString>

// Reads one line of standard input, without echo on a terminal (where
// `prompt` is written to standard error first). A line end, and a carriage
// return before it, are not part of it.
QString readSecretLine(const char* prompt);
