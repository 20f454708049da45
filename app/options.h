#pragma once

#include <QStringList>
#include <optional>

// The program's command line.
namespace options {

struct Options {
    bool fullscreen = false;  // --fullscreen: the page over the whole screen from the start
};

// Reads the command line (Qt's own options, such as -platform, are let
// through). Returns the status to end with at once: 0 after --help or
// --version (printed on standard output), 2 for an option or argument it does
// not know (with a message on standard error); nothing when the program goes
// on. Needs no application object, so that --help works without a display.
std::optional<int> read(const QStringList& arguments, Options& out);

}  // namespace options
