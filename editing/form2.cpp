#include "editing/form2.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <functional>

#include "app/form1.h"
#include "app/form5.h"
#include "store/address.h"
#include "store/dberror.h"
#include "store/progfolder.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "ui/guard.h"
#include "ui/moviebutton.h"
#include "ui/msgbox.h"
#include "ui/skin.h"
#include "ui/timer.h"
#include "ui/twips.h"

Q_LOGGING_CATEGORY(lcAdd, "zentrova.editing", QtWarningMsg)

namespace {

// A failing record operation says what the dialog was doing: the report that
// ends the program names the work and the library's cause.
using guard::doing;

// Tops of the boxes and of their labels, in twips, for 1 to 20.
constexpr int kBoxTop[20] = {120,  618,  1116, 1614, 2112, 2610, 3108, 3606, 4104, 4602,
                             5100, 5598, 6096, 6594, 7092, 7590, 8088, 8586, 9084, 9600};
constexpr int kLabelTop[20] = {240,  735,  1230, 1725, 2235, 2730, 3225, 3720, 4215, 4710,
                               5205, 5700, 6210, 6705, 7200, 7695, 8190, 8685, 9180, 9690};

}  // namespace

Form2::Form2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    skin::setWindow(this, QStringLiteral("Add"), 11880, 10590, skin::dialogPicture());

    QLineEdit** boxes[20] = {&Text1,  &Text2,  &Text3,  &Text4,  &Text5,  &Text6,  &Text7,
                             &Text8,  &Text9,  &Text10, &Text11, &Text12, &Text13, &Text14,
                             &Text15, &Text16, &Text17, &Text18, &Text19, &Text20};
    QLabel** labels[20] = {&Label1,  &Label2,  &Label3,  &Label4,  &Label5,  &Label6,  &Label7,
                           &Label8,  &Label9,  &Label10, &Label11, &Label12, &Label13, &Label14,
                           &Label15, &Label16, &Label17, &Label18, &Label19, &Label20};
    QPalette boxColours = palette();
    boxColours.setColor(QPalette::Base, skin::silver);
    boxColours.setColor(QPalette::Text, skin::black);
    for (int i = 0; i < 20; ++i) {
        auto* l = new QLabel(QStringLiteral("URL%1").arg(i + 1), this);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        l->setGeometry(twips::rect(240, kLabelTop[i], 495, 255));
        skin::styleLabel(l, skin::white);
        *labels[i] = l;

        auto* t = new QLineEdit(this);
        t->setObjectName(QStringLiteral("Text%1").arg(i + 1));
        t->setGeometry(twips::rect(840, kBoxTop[i], 11000, 375));
        t->setPalette(boxColours);
        *boxes[i] = t;
    }

    ShockwaveFlash1 = new MovieButton(QStringLiteral("Submit"), this);
    ShockwaveFlash1->setObjectName(QStringLiteral("ShockwaveFlash1"));
    ShockwaveFlash1->setGeometry(twips::rect(3960, 10080, 1515, 330));
    ShockwaveFlash2 = new MovieButton(QStringLiteral("Cancel"), this);
    ShockwaveFlash2->setObjectName(QStringLiteral("ShockwaveFlash2"));
    ShockwaveFlash2->setGeometry(twips::rect(7320, 10080, 1515, 330));

    // Tab order: the boxes in number order, then submit, then cancel; so a Tab
    // out of Text20 submits.
    for (int i = 0; i + 1 < 20; ++i) setTabOrder(*boxes[i], *boxes[i + 1]);
    setTabOrder(Text20, ShockwaveFlash1);
    setTabOrder(ShockwaveFlash1, ShockwaveFlash2);
    // The window starts with the first box, never with a movie button, which
    // would act on the focus it was handed.
    Text1->setFocus();

    // A submit that fails is reported and the program goes on: the pages
    // stored before the failure stay, the others stay in their boxes.
    connect(ShockwaveFlash1, &MovieButton::Activate, this, [this] {
        const QPointer<QWidget> self(this);
        if (guard::reported(QStringLiteral("the Add dialog (submit)"),
                            [this] { ShockwaveFlash1_Activate(); }))
            return;
        // The failure skipped the end of the submit: the focus goes to the
        // first box all the same, as the submit would have left it.
        if (self) Text1->setFocus();
    });
    connect(ShockwaveFlash2, &MovieButton::Activate, this, [this] {
        guard::unguarded(QStringLiteral("the Add dialog (cancel)"), [this] { ShockwaveFlash2_Activate(); });
    });
}

Form2::~Form2() {
    releaseRsadd();
}

std::array<QLineEdit*, 20> Form2::Texts() const {
    return {Text1,  Text2,  Text3,  Text4,  Text5,  Text6,  Text7,  Text8,  Text9,  Text10,
            Text11, Text12, Text13, Text14, Text15, Text16, Text17, Text18, Text19, Text20};
}

Recordset& Form2::RSadd() {
    if (!rsadd) rsadd = new Recordset(this);
    return *rsadd;
}

void Form2::releaseRsadd() {
    if (!rsadd) return;
    if (rsadd->isOpen()) rsadd->Close();
    delete rsadd;
    rsadd = nullptr;
}

void Form2::Form_Load() {
    ShockwaveFlash1->setMovie(progfolder::file("\\pic\\submit.swf"));
    ShockwaveFlash2->setMovie(progfolder::file("\\pic\\cancel.swf"));
}

void Form2::ShockwaveFlash1_Activate() {
    const auto boxes = Texts();
    // Exactly empty: a box holding only blanks is an address to store.
    const bool anything =
        std::any_of(boxes.begin(), boxes.end(), [](QLineEdit* b) { return !b->text().isEmpty(); });
    if (!anything) {
        msgbox::show(QStringLiteral("Please input the website adress！"), msgbox::Exclamation,
                     QStringLiteral("Error！"));
        Text1->setFocus();
        return;
    }

    // Every address must be one the browser shows; otherwise nothing is stored
    // and the box is pointed out.
    for (int i = 0; i < 20; ++i) {
        const QString text = boxes[i]->text();
        if (text.isEmpty()) continue;
        const address::Verdict v = address::check(text, address::Source::List);
        if (v.allowed) continue;
        msgbox::show(QStringLiteral("URL%1 cannot be shown: %2\nPlease input an address beginning with %3！")
                         .arg(QString::number(i + 1), v.cause, address::allowedSchemes()),
                     msgbox::Exclamation, QStringLiteral("Error！"));
        boxes[i]->setFocus();
        return;
    }

    // Nothing stays open between submits, also when a step below fails.
    const auto release = qScopeGuard([this] { releaseRsadd(); });
    Recordset& rs = RSadd();
    QStringList stored;  // "URL1", ... as each reaches the file
    try {
        doing(QStringLiteral("Opening the page list (table biao1) to add pages"), [&] {
            recordops::open(rs, Form5::instance().adocnaccess, QStringLiteral("select * from biao1"));
        });
        // One record per filled box, in box order; each is in the file once
        // its update returns, so a later failure does not take it back.
        for (int i = 0; i < 20; ++i) {
            const QString text = boxes[i]->text();
            if (text.isEmpty()) continue;
            doing(QStringLiteral("Storing the address of URL%1 in the page list (table biao1)").arg(i + 1),
                  [&] {
                      rs.AddNew();
                      rs.SetField(QStringLiteral("db1"), text);
                      rs.Update();
                  });
            // Emptied as it is stored: after a failure the boxes hold exactly
            // what is not in the file, and a second submit stores nothing twice.
            boxes[i]->setText(QString());
            stored << QStringLiteral("URL%1").arg(i + 1);
        }
    } catch (const DbError& e) {
        releaseRsadd();
        // What did reach the file shows in the main window, and its countdown
        // goes on, as after a submit that stored everything.
        if (!stored.isEmpty()) guard::step(lcAdd(), "Add", "show what was stored", [&] { refreshMain(); });
        throw DbError(
            e.operation(),
            e.cause() + "\n" +
                (stored.isEmpty() ? QStringLiteral("No address was stored; all are still in their boxes.")
                                  : "Stored: " + stored.join(", ") +
                                        ". The addresses not stored are still in their boxes."),
            e.code());
    }
    releaseRsadd();

    refreshMain();
    Text1->setFocus();
}

void Form2::ShockwaveFlash2_Activate() {
    Text1->setFocus();
    close();
}

void Form2::closeWithMain() {
    m_mainGoing = true;
    close();
}

void Form2::closeEvent(QCloseEvent* e) {
    // The close is never refused.
    guard::unguarded(QStringLiteral("the Add dialog (closing)"), [this] { Form_Unload(); });
    e->accept();
}

void Form2::Form_Unload() {
    refreshMain();
}

void Form2::refreshMain() {
    Form1* m = mainForm();
    // The main window may be unloading, or gone with its list: then there is
    // nothing to show the new pages in and no countdown to restart.
    if (!m || m_mainGoing || !m->pages.isOpen()) return;
    doing(QStringLiteral("Reading the page list (table biao1) again after adding pages"),
          [&] { m->pages.reloadAfterAdd(); });
    m->showPageList();
    m->showCountLine();
    m->Timer1->setEnabled(true);
}
