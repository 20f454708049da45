#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// zentrovactl serve: the list, its pages' options and the run settings on a
// web page, with the same rules and messages as zentrovactl's commands.
//
//   serve [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]
//   serve --set-password
//
// The page and its JSON API are served by Qt's HTTP server on this
// process's event loop, from the list at `location` (a file or a server).
// A session is a cookie (HttpOnly, SameSite=Strict, Secure under TLS) that
// lapses after kIdleMinutes without a request; every change carries the
// session's token in the X-Zentrova-Token header.
namespace serve {

inline constexpr int kIdleMinutes = 30;
// A request body longer than this is refused from its header on.
inline constexpr qint64 kMaxBody = 1024 * 1024;
// Failed sign-ins from one address before each further one has to wait.
inline constexpr int kFreeTries = 5;
inline constexpr int kLongestWait = 60;  // seconds

int run(QStringList args, const QString& location, QTextStream& out, QTextStream& err);

}  // namespace serve
