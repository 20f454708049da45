#pragma once

#include <QString>

// The zoom the user chose per web host (Ctrl+Plus, Ctrl+Minus, Ctrl+0 over a
// page), remembered in the user's configuration folder
// ($XDG_CONFIG_HOME/zentrova/zoom.ini), never in the program folder.
namespace zoomprefs {

// The remembered factor for `host`, or `fallback` when there is none.
double forHost(const QString& host, double fallback);
// Remembers `factor` for `host`; a factor equal to `fallback` forgets it.
void setForHost(const QString& host, double factor, double fallback);
// The file it is kept in.
QString file();

}  // namespace zoomprefs
