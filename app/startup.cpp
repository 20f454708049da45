#include "app/startup.h"

#include "app/form1.h"
#include "app/form5.h"
#include "ui/guard.h"

namespace startup {

Form1* run() {
    Form5::instance().Form_Load();
    auto* f1 = new Form1();
    // Nothing of the load is guarded: a failure names what is wrong and ends
    // the program before the window shows.
    guard::unguarded(QStringLiteral("the start-up of the main window"), [f1] { f1->Form_Load(); });
    f1->showAfterLoad();
    return f1;
}

}  // namespace startup
