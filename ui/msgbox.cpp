/*
 * Shows a message box described by a numeric style and returns the code of the chosen answer. The
 * low three bits of the style pick the buttons and the mask 0x70 the icon, so 52 means Yes/No (4)
 * with the warning icon (48). While a responder is set, show() opens no window: it records the
 * request and returns the responder's answer.
 */
#include "ui/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace msgbox {

static msgbox::Responder& responderRef() {
    static Responder r;
    return r;
}

QVector<Record>& shown() {
    static QVector<Record> s;
    return s;
}

void setResponder(Responder r) {
    responderRef() = std::move(r);
}
// Only the responder goes; the records in shown() stay.
void clearResponder() {
    responderRef() = nullptr;
}
Responder responder() {
    return responderRef();
}

// Must name an answer among the buttons show() adds for the same style, since it also picks the
// escape button: 52 & 7 is 4, so No.
int defaultAnswer(int style) {
    switch (style & 7) {
        case 1:
        case 3:
        case 6:
            return Cancel;
        case 4:
            return No;
        case 5:
            return Cancel;
        case 2:
            return Ignore;
        default:
            return OK;
    }
}

int show(const QString& prompt, int style, const QString& title) {
    const Record rec{prompt, style, title};
    if (responderRef()) {
        // Recorded first, so the responder already finds its own request in shown().
        shown().append(rec);
        return responderRef()(rec);
    }
    QMessageBox box;
    box.setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
    box.setText(prompt);
    switch (style & 0x70) {
        case 16:
            box.setIcon(QMessageBox::Critical);
            break;
        case 32:
            box.setIcon(QMessageBox::Question);
            break;
        case 48:
            box.setIcon(QMessageBox::Warning);
            break;
        case 64:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
    }
    // Every button is an action: the style's buttons stand in the designed
    // order on every platform, where roles would let the platform's button
    // layout reorder them (Yes after No, Cancel last ...).
    QVector<std::pair<QAbstractButton*, int>> buttons;
    auto add = [&](const QString& text, int answer) {
        buttons.append({box.addButton(text, QMessageBox::ActionRole), answer});
    };
    switch (style & 7) {
        case 1:
            add("OK", OK);
            add("Cancel", Cancel);
            break;
        case 2:
            add("&Abort", Abort);
            add("&Retry", Retry);
            add("&Ignore", Ignore);
            break;
        case 3:
            add("&Yes", Yes);
            add("&No", No);
            add("Cancel", Cancel);
            break;
        case 4:
            add("&Yes", Yes);
            add("&No", No);
            break;
        case 5:
            add("&Retry", Retry);
            add("Cancel", Cancel);
            break;
        case 6:
            add("Cancel", Cancel);
            add("&Try Again", TryAgain);
            add("&Continue", Continue);
            break;
        default:
            add("OK", OK);
    }
    // The list is never empty, as the default case adds OK. With style 52, Enter gives Yes while
    // Escape gives No.
    box.setDefaultButton(static_cast<QPushButton*>(buttons.first().first));
    // Escape, and closing the box, give the answer of a box closed without a
    // choice.
    for (const auto& [b, answer] : buttons)
        if (answer == defaultAnswer(style)) box.setEscapeButton(b);
    box.exec();
    // The answer is looked up by the clicked button, as the value exec() returns is not an answer
    // code for custom buttons.
    for (const auto& [b, answer] : buttons)
        if (box.clickedButton() == b) return answer;
    return defaultAnswer(style);
}

}  // namespace msgbox
