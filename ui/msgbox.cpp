#include "msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace msgbox {

static msgbox::Responder& responder() {
    static Responder r;
    return r;
}

QVector<Record>& shown() {
    static QVector<Record> s;
    return s;
}

void setResponder(Responder r) { responder() = std::move(r); }
void clearResponder() { responder() = nullptr; }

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
    if (responder()) {
        shown().append(rec);
        return responder()(rec);
    }
    QMessageBox box;
    box.setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
    box.setText(prompt);
    switch (style & 0x70) {
        case 16: box.setIcon(QMessageBox::Critical); break;
        case 32: box.setIcon(QMessageBox::Question); break;
        case 48: box.setIcon(QMessageBox::Warning); break;
        case 64: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::NoIcon);
    }
    QVector<std::pair<QAbstractButton*, int>> buttons;
    auto add = [&](const QString& text, QMessageBox::ButtonRole role, int answer) {
        buttons.append({box.addButton(text, role), answer});
    };
    switch (style & 7) {
        case 1: add("OK", QMessageBox::AcceptRole, OK); add("Cancel", QMessageBox::RejectRole, Cancel); break;
        case 2: add("&Abort", QMessageBox::RejectRole, Abort); add("&Retry", QMessageBox::AcceptRole, Retry);
                add("&Ignore", QMessageBox::AcceptRole, Ignore); break;
        case 3: add("&Yes", QMessageBox::YesRole, Yes); add("&No", QMessageBox::NoRole, No);
                add("Cancel", QMessageBox::RejectRole, Cancel); break;
        case 4: add("&Yes", QMessageBox::YesRole, Yes); add("&No", QMessageBox::NoRole, No); break;
        case 5: add("&Retry", QMessageBox::AcceptRole, Retry); add("Cancel", QMessageBox::RejectRole, Cancel); break;
        case 6: add("Cancel", QMessageBox::RejectRole, Cancel); add("&Try Again", QMessageBox::AcceptRole, TryAgain);
                add("&Continue", QMessageBox::AcceptRole, Continue); break;
        default: add("OK", QMessageBox::AcceptRole, OK);
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons.first().first));
    if ((style & 7) == 4) box.setEscapeButton(buttons[1].first);  // No
    box.exec();
    for (const auto& [b, answer] : buttons)
        if (box.clickedButton() == b) return answer;
    return defaultAnswer(style);
}

}  // namespace msgbox
