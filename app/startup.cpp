#include "app/startup.h"

#include "app/form1.h"
#include "app/form5.h"
#include "app/presentation.h"
#include "app/startuptrace.h"
#include "store/runsettings.h"
#include "ui/guard.h"
#include "ui/skin.h"
#include "ui/webbrowser.h"

namespace startup {

Form1* run(const options::Options& options) {
    startuptrace::mark("rendering chosen");
    // The list file's key derivation takes tens of milliseconds of the
    // processor; it runs on a worker while the browser engine starts and the
    // main window is built (another worker reads the window's pictures and
    // the font list meanwhile). Nothing of either reaches the screen before
    // the database is open: a failure still ends the program with its
    // message before any window shows.
    Form5::instance().beginOpen();
    skin::warmUp();
    // The browser's profile is chosen before the first browser exists.
    WebBrowser::setKeepLogins(RunSettings::keepLogins());
    WebBrowser::startEngine();
    startuptrace::mark("browser engine started");
    auto* f1 = new Form1();
    startuptrace::mark("main window built");
    try {
        Form5::instance().finishOpen();
    } catch (...) {
        // Ended (in the tests) before the window was loaded: it goes unseen.
        delete f1;
        throw;
    }
    // Nothing of the load is guarded: a failure names what is wrong and ends
    // the program before the window shows.
    guard::unguarded(QStringLiteral("the start-up of the main window"), [f1] { f1->Form_Load(); });
    startuptrace::mark("main window loaded");
    f1->showAfterLoad();
    startuptrace::mark("main window shown");
    if (options.fullscreen || RunSettings::fullscreen()) f1->presentation->enter();
    return f1;
}

}  // namespace startup
