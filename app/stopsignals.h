#pragma once

#include <functional>

// SIGTERM (how systemd and a session's end stop a program), SIGINT and
// SIGHUP taken into the event loop instead of ending the process where it
// stands: the handler only writes the signal's number into a socket pair,
// whose other end a QSocketNotifier reads on the main thread, where `stop`
// runs. A second signal after the first ends the program at once, as
// without this (for a stop that hangs).
namespace stopsignals {

// Once, with the application object in place. False when the socket pair
// or a handler could not be set up (the signals then end the program at
// once, as before).
bool install(std::function<void()> stop);

}  // namespace stopsignals
