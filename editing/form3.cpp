#include "editing/form3.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <functional>

#include "app/form1.h"
#include "app/form5.h"
#include "store/address.h"
#include "store/dberror.h"
#include "store/progfolder.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/values.h"
#include "ui/guard.h"
#include "ui/moviebutton.h"
#include "ui/msgbox.h"
#include "ui/skin.h"
#include "ui/twips.h"

namespace {

// A failing record operation says what the dialog was doing: the report that
// ends the program names the work and the library's cause.
using guard::doing;

}  // namespace

Form3::Form3(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form3"));
    skin::setWindow(this, QStringLiteral("Modify"), 11880, 3075, skin::dialogPicture());

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twips::rect(720, 720, 10995, 375));
    QPalette boxColours = Text1->palette();
    boxColours.setColor(QPalette::Base, QColor(255, 255, 255));
    boxColours.setColor(QPalette::Text, QColor(0, 0, 0));
    Text1->setPalette(boxColours);

    Label1 = new QLabel(QStringLiteral("URL"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips::rect(240, 840, 375, 255));
    skin::styleLabel(Label1, skin::white);

    ShockwaveFlash1 = new MovieButton(QStringLiteral("Submit"), this);
    ShockwaveFlash1->setObjectName(QStringLiteral("ShockwaveFlash1"));
    ShockwaveFlash1->setGeometry(twips::rect(4080, 2040, 1515, 330));
    ShockwaveFlash2 = new MovieButton(QStringLiteral("Cancel"), this);
    ShockwaveFlash2->setObjectName(QStringLiteral("ShockwaveFlash2"));
    ShockwaveFlash2->setGeometry(twips::rect(6360, 2040, 1515, 330));

    // A Tab out of the address box submits.
    setTabOrder(Text1, ShockwaveFlash1);
    setTabOrder(ShockwaveFlash1, ShockwaveFlash2);
    // The window starts with the address box, never with a movie button, which
    // would act on the focus it was handed.
    Text1->setFocus();

    // A submit that fails is reported and the program goes on; the dialog
    // stays open with the address typed, and the record as it was.
    connect(ShockwaveFlash1, &MovieButton::Activate, this, [this] {
        const QPointer<QWidget> self(this);
        if (guard::reported(QStringLiteral("the Modify dialog (submit)"),
                            [this] { ShockwaveFlash1_Activate(); }))
            return;
        // The failure skipped the end of the submit: the focus goes to the
        // first box all the same, as the submit would have left it.
        if (self) Text1->setFocus();
    });
    connect(ShockwaveFlash2, &MovieButton::Activate, this, [this] {
        guard::unguarded(QStringLiteral("the Modify dialog (cancel)"),
                         [this] { ShockwaveFlash2_Activate(); });
    });
}

Form3::~Form3() {
    if (rsmodify && rsmodify->isOpen()) rsmodify->Close();
}

Recordset& Form3::RSmodify() {
    if (!rsmodify) rsmodify = new Recordset(this);
    return *rsmodify;
}

void Form3::setVisible(bool visible) {
    QWidget::setVisible(visible && !m_declined);
}

void Form3::Form_Load() {
    const Form1* m = mainForm();
    m_id = m ? m->tmid : QString();
    Recordset& rs = RSmodify();
    doing(QStringLiteral("Reading the page to modify (table biao1, id %1)").arg(m_id), [&] {
        // The key is a bound value: whatever the text holds, it is never SQL.
        rs.Parameters = {m_id};
        recordops::open(rs, Form5::instance().adocnaccess, QStringLiteral("select * from biao1 where id=?"));
    });
    if (rs.EOF_()) {
        // Deleted since it was selected: there is nothing to edit.
        pageGone();
        return;
    }
    const QVariant address = rs.Field(QStringLiteral("db1"));
    if (!values::isEmpty(address)) Text1->setText(values::text(address));

    ShockwaveFlash1->setMovie(progfolder::file("\\pic\\submit.swf"));
    ShockwaveFlash2->setMovie(progfolder::file("\\pic\\cancel.swf"));
}

void Form3::pageGone() {
    msgbox::show(QStringLiteral("The page to modify no longer exists."), msgbox::Exclamation,
                 QStringLiteral("Error！"));
    m_declined = true;
    close();
}

void Form3::ShockwaveFlash1_Activate() {
    // Only an address the browser shows is written.
    const address::Verdict verdict = address::check(Text1->text(), address::Source::List);
    if (!verdict.allowed) {
        msgbox::show(
            QStringLiteral("The address cannot be shown: %1\nPlease input an address beginning with %2！")
                .arg(verdict.cause, address::allowedSchemes()),
            msgbox::Exclamation, QStringLiteral("Error！"));
        Text1->setFocus();
        return;
    }
    Recordset& rs = RSmodify();
    // The page may have been deleted while the dialog was open; writing would
    // then fail or, worse, bring nothing back. Look again first.
    bool present = false;
    doing(QStringLiteral("Reading the page to modify (table biao1, id %1) again").arg(m_id), [&] {
        if (!rs.isOpen()) return;
        rs.Requery(-1);
        present = !rs.EOF_();
    });
    if (!present) {
        pageGone();
        return;
    }
    doing(QStringLiteral("Writing the changed address (table biao1, id %1)").arg(m_id), [&] {
        try {
            rs.SetField(QStringLiteral("db1"), Text1->text());
            rs.Update();
        } catch (...) {
            rs.CancelUpdate();  // the record set keeps what the file holds
            throw;
        }
    });
    msgbox::show(QStringLiteral("You have successfully modified the record！"), msgbox::Exclamation,
                 QStringLiteral("Note！"));

    // The main window shows the change; it may be closing or gone, and then
    // has no list to show it in.
    Form1* m = mainForm();
    if (m && m->pages.isOpen()) {
        doing(QStringLiteral("Reading the page list (table biao1) again after the change"),
              [&] { m->pages.reloadAfterModify(); });
        m->showPageList();
    }
    close();
}

void Form3::ShockwaveFlash2_Activate() {
    close();
}

void Form3::closeEvent(QCloseEvent* e) {
    // The close is never refused.
    guard::unguarded(QStringLiteral("the Modify dialog (closing)"), [this] { Form_Unload(); });
    e->accept();
}

void Form3::Form_Unload() {
    if (rsmodify) {
        if (rsmodify->isOpen()) rsmodify->Close();
        delete rsmodify;
        rsmodify = nullptr;
    }
    if (Form1* m = mainForm()) m->Text1->setFocus();
}
