#pragma once

#include <QWidget>

class MovieButton;
class QLabel;
class QLineEdit;
class QRadioButton;
class RunSettings;

// The preferences dialog: shows the stored run settings (cycle number,
// switching time, operation mode), writes each accepted change to the
// settings record at once through the main window's run settings, and refreshes the
// main window's copies so that a run picks them up without a restart.
// Modeless; it stays open after a submit and closes on cancel.
class Form4 : public QWidget {
    Q_OBJECT
public:
    explicit Form4(QWidget* parent = nullptr);
    ~Form4() override;

    // Controls.
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9;
    QLabel* Label10;               // the stored cycle number
    QLabel* Label11;               // the stored switching time
    QRadioButton* Option1;         // automatic
    QRadioButton* Option2;         // manual
    QLineEdit* Text1;              // the new cycle number; also the box that re-arms the buttons
    QLineEdit* Text2;              // the new switching time
    MovieButton* ShockwaveFlash1;  // submit
    MovieButton* ShockwaveFlash2;  // cancel

    void Form_Load();
    void ShockwaveFlash1_Activate();  // submit
    void ShockwaveFlash2_Activate();  // cancel

private:
    enum class Outcome { Unchanged, Written, Gone };
    struct EntryTexts {
        const char* field;
        QString notNumeric;
        QString tooLarge;
    };
    Outcome submitEntry(RunSettings& settings, QLineEdit* box, QLabel* current, const EntryTexts& texts);
    bool note(const QString& prompt);
};
