#pragma once

#include <QString>
#include <QVector>
#include <functional>

// The platform's message box: prompt, numeric style and title in, the answer
// code out (1 OK, 2 Cancel, 6 Yes, 7 No, 10 Try Again, 11 Continue).
// Styles: buttons 0 OK, 1 OK/Cancel, 4 Yes/No, 6 Cancel/Try Again/Continue;
// plus an icon: 16 critical, 32 question, 48 exclamation, 64 information.
// Timers keep ticking while a box is open.
namespace msgbox {

// Styles: the buttons plus an icon, as the windows use them.
enum Style : int {
    OKOnly = 0,
    OKCancel = 1,
    YesNo = 4,
    CancelTryContinue = 6,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
    YesNoExclamation = YesNo | Exclamation,  // 52
};

enum Answer {
    OK = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    TryAgain = 10,
    Continue = 11
};

int show(const QString& prompt, int style = 0, const QString& title = {});

// Tests: every box shown is recorded and answered by the responder instead of
// opening a window. The responder gets the record and returns the answer.
struct Record {
    QString prompt;
    int style = 0;
    QString title;
};
using Responder = std::function<int(const Record&)>;
void setResponder(Responder r);
void clearResponder();
Responder responder();
QVector<Record>& shown();

// The answer a box of this style gives when closed without a choice.
int defaultAnswer(int style);

}  // namespace msgbox
