#pragma once

class QWebEnginePage;

// What differs between the browser engine's versions that the program
// supports (Qt 6.4 on Debian 12 and Ubuntu 24.04, 6.8 on Debian 13), in one
// place, so that the rest is written once.
namespace enginecompat {

// Every permission a page asks for (camera, location, notifications …) is
// refused without a prompt, and so is a request for storage quota where the
// engine still has one.
void refusePermissions(QWebEnginePage* page);

}  // namespace enginecompat
