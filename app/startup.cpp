#include "app/startup.h"

#include "app/form1.h"
#include "app/form5.h"
#include "app/presentation.h"
#include "store/runsettings.h"
#include "ui/guard.h"
#include "ui/webbrowser.h"

namespace startup {

Form1* run(const options::Options& options) {
    Form5::instance().Form_Load();
    // The browser's profile is chosen before the first browser exists.
    WebBrowser::setKeepLogins(RunSettings::keepLogins());
    auto* f1 = new Form1();
    // Nothing of the load is guarded: a failure names what is wrong and ends
    // the program before the window shows.
    guard::unguarded(QStringLiteral("the start-up of the main window"), [f1] { f1->Form_Load(); });
    f1->showAfterLoad();
    if (options.fullscreen || RunSettings::fullscreen()) f1->presentation->enter();
    return f1;
}

}  // namespace startup
