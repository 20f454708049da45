#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class MovieButton;
class QLabel;
class QLineEdit;
class Recordset;

// The modify-page dialog: shows the address of the main window's current page
// (its tmid as the dialog loaded) and writes the changed address back.
class Form3 : public QWidget {
    Q_OBJECT
public:
    explicit Form3(QWidget* parent = nullptr);
    ~Form3() override;

    // Controls.
    QLineEdit* Text1;
    QLabel* Label1;
    MovieButton* ShockwaveFlash1;  // submit
    MovieButton* ShockwaveFlash2;  // cancel

    // The record being edited, open from load to unload.
    Recordset* rsmodify = nullptr;
    Recordset& RSmodify();

    void Form_Load();
    void ShockwaveFlash1_Activate();  // submit
    void ShockwaveFlash2_Activate();  // cancel
    void Form_Unload();

    // A dialog whose page no longer exists has said so at load and closed:
    // it never shows.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void pageGone();

    QString m_id;  // the key of the page being edited
    bool m_declined = false;
};
