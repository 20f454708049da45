#pragma once

#include <QDebug>
#include <QString>
#include <cstdio>
#include <cstdlib>

// A broken property: say which, with the values involved, and abort so that
// libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond, context)                                                                 \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n  %s\n", __FILE__, __LINE__, #cond, \
                         qPrintable(context));                                                    \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// A text quoted with its control characters escaped, for the messages above.
inline QString shown(const QString& s) {
    QString out;
    QDebug(&out) << s;
    return out;
}
