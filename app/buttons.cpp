// The main window's buttons that open something: the add, modify and
// preferences dialogs and the help program; and the exit button.
#include <QLineEdit>
#include <QProcess>

#include "app/form1.h"
#include "editing/form2.h"
#include "editing/form3.h"
#include "prefs/form4.h"
#include "ui/guard.h"
#include "ui/timer.h"

template <typename F>
static F& showDialog(QPointer<F>& member) {
    if (!member) {
        // Modeless and without an owner; created afresh after each close.
        member = new F();
        member->setAttribute(Qt::WA_DeleteOnClose);
        member->Form_Load();
    }
    member->show();
    // A dialog may decline to open at its load (the page to modify is gone).
    if (member && member->isVisible()) {
        member->raise();
        member->activateWindow();
    }
    return *member;
}

Form2& Form1::showForm2() {
    return showDialog(form2);
}
Form3& Form1::showForm3() {
    return showDialog(form3);
}
Form4& Form1::showForm4() {
    return showDialog(form4);
}

void Form1::closeDialogs() {
    // The add dialog would refresh the list and restart the countdown of a
    // window that is going.
    if (form2) form2->closeWithMain();
    if (form3) form3->close();
    if (form4) form4->close();
}

void Form1::ShockwaveFlash3_Activate() {
    Text1->setFocus();
    showForm2();
    Timer1->setEnabled(false);
}

void Form1::ShockwaveFlash4_Activate() {
    Text1->setFocus();
    showForm3();
}

void Form1::ShockwaveFlash6_Activate() {
    Text1->setFocus();
    showForm4();
}

void Form1::ShockwaveFlash7_Activate() {
    // Started and not waited for; a missing program changes nothing.
    QProcess::startDetached(helpProgram(), {});
    Text1->setFocus();
}

void Form1::ShockwaveFlash8_Activate() {
    // Ends at once: every change is in the file already.
    guard::endNow(0);
}
