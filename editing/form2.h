#pragma once

#include <QPixmap>
#include <QWidget>
#include <array>

class MovieButton;
class QLabel;
class QLineEdit;
class Recordset;

// The add-pages dialog: up to twenty new page addresses per submit, each
// stored as a record of biao1. After storing, and when it closes, it refreshes
// the main window's view of the list and restarts its countdown.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(QWidget* parent = nullptr);
    ~Form2() override;

    // Controls.
    QLineEdit *Text1, *Text2, *Text3, *Text4, *Text5, *Text6, *Text7, *Text8, *Text9, *Text10, *Text11,
        *Text12, *Text13, *Text14, *Text15, *Text16, *Text17, *Text18, *Text19, *Text20;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10,
        *Label11, *Label12, *Label13, *Label14, *Label15, *Label16, *Label17, *Label18, *Label19, *Label20;
    MovieButton* ShockwaveFlash1;  // submit
    MovieButton* ShockwaveFlash2;  // cancel

    // The boxes in number order: Texts()[0] is Text1.
    std::array<QLineEdit*, 20> Texts() const;

    // Open only during a submit that stores pages; null otherwise.
    Recordset* rsadd = nullptr;
    Recordset& RSadd();

    void Form_Load();
    void ShockwaveFlash1_Activate();  // submit
    void ShockwaveFlash2_Activate();  // cancel
    void Form_Unload();

    // Closes the dialog because the main window is unloading: there is no
    // list left to refresh and no countdown to restart.
    void closeWithMain();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void releaseRsadd();
    void refreshMain();

    bool m_mainGoing = false;
};
