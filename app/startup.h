#pragma once

#include "app/options.h"

class Form1;

namespace startup {

// The program's entry into its own logic: open the database through the
// hidden connection holder, then load and show the main window. Returns the
// main window (owned by the caller), or ends the program on failure.
// With the full-screen option (or Presentation=fullscreen) the page goes over
// the whole screen at once, in automatic mode instead of the tray.
Form1* run(const options::Options& options = {});

}  // namespace startup
