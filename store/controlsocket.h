#pragma once

#include <QString>

// Where a running program listens for its command line (zentrovactl, or a
// second start of the program): a local socket in the user's runtime folder,
// one per program folder, readable by the user only.
//
// The protocol is one request line ("next", "show 12", "status" …) and one
// answer line, a JSON object with "ok" and, when it failed, "error".
namespace controlsocket {

// The socket's path for the program in this folder.
QString path(const QString& programFolder);

// The lock file beside it that the program for this folder holds from its
// start to its end, so that two programs started at the same moment cannot
// both get past the check for a running one (the socket only listens once
// the main window has loaded).
QString lockPath(const QString& programFolder);

}  // namespace controlsocket
