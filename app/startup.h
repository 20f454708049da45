#pragma once

class Form1;

namespace startup {

// The program's entry into its own logic: open the database through the
// hidden connection holder, then load and show the main window. Returns the
// main window (owned by the caller), or ends the program on failure.
Form1* run();

}  // namespace startup
