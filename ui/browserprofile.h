#pragma once

#include <QColor>
#include <QString>

class QWebEngineProfile;
class QWidget;

// What every page of the program shares, set up once for the program: the
// engine's profile (off the record, or the logins kept in the user's data
// folder), its settings, the scripts that run in every page, and the guard
// that keeps the pages' own windows (dialogs, pickers, tooltips) off the
// screen.
namespace browserprofile {

// Before the first page: keep the pages' cookies and storage across restarts
// in folder() (the user's data folder), instead of the default profile that
// writes nothing.
void setKeepLogins(bool on);
QString folder();

// The profile every page uses, made at the first call.
QWebEngineProfile* shared();

// The pages' background, shown before a page has drawn: no white frame
// between pages.
QColor pageBackground();

// One of the scripts in the program's resources (":/zentrova/scripts/NAME.js").
QString script(const char* name);

// Windows whose parent chain reaches `area` are a page's: they never reach
// the screen (a dialog is rejected, so the page hears "no"), nor do the
// page's tooltips. The guard is installed for the program at the first call;
// an area is forgotten when it is destroyed.
void guardWindowsOf(QWidget* area);
// True when `w` is a window of a guarded area's, closed before it shows.
bool closeIfPagesWindow(QWidget* w);

}  // namespace browserprofile
