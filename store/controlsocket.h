#pragma once

#include <QString>
#include <QtGlobal>

// Where a running program listens for its command line (zentrovactl, or a
// second start of the program): a local socket in a folder of the user's own,
// one per program folder, readable by the user only.
//
// The protocol is one request line ("next", "show 12", "status" …) and one
// answer line, a JSON object with "ok" and, when it failed, "error". The
// answer to "screenshot" that is not refused says how many bytes of PNG
// follow it ("png"), and its size in pixels ("width", "height").
namespace controlsocket {

// The folder for the sockets and the locks: $XDG_RUNTIME_DIR when it is the
// user's own (a folder, not a link, owned by the user, writable by nobody
// else); else $XDG_CACHE_HOME/zentrova/<host> (~/.cache by default), made
// with the user's access only and checked the same way. Never a folder
// others share, such as /tmp. Empty when neither will do. `note`, when
// given, says why the runtime folder was passed over, or why there is none.
QString folder(QString* note = nullptr);

// The socket's path for the program in this folder; empty when there is no
// folder for it (folder() says why).
QString path(const QString& programFolder, QString* note = nullptr);

// The lock file beside it that the program for this folder holds from its
// start to its end, so that two programs started at the same moment cannot
// both get past the check for a running one (the socket only listens once
// the main window has loaded). Empty with path().
QString lockPath(const QString& programFolder);

// Why the socket file at `path` is not to be talked to (it is not a socket,
// or another user's); empty when it is a socket of the user's own, or when
// nothing is there (connecting then says nobody listens).
QString refusalOfFile(const QString& path);

// Why the peer on a connected local socket is not to be talked to (a process
// of another user); empty when it runs as this user.
QString refusalOfPeer(qintptr descriptor);

}  // namespace controlsocket
