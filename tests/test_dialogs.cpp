// The add and modify dialogs, the delete button and the main window's buttons
// that open them: what reaches the file, what the main window shows after,
// and what happens when the file or the list changes under them.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "app/form1.h"
#include "app/form5.h"
#include "editing/form2.h"
#include "editing/form3.h"
#include "store/connection.h"
#include "store/progfolder.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "tests/fixture.h"
#include "ui/datagrid.h"
#include "ui/guard.h"
#include "ui/moviebutton.h"
#include "ui/msgbox.h"
#include "ui/timer.h"
#include "ui/twips.h"

using Boxes = QMap<int, QString>;  // box number -> text

namespace {

// The dialogs' texts are compared whole, full-width exclamation mark included, so a change of
// wording in the program has to be made here too.
const QString kEmptyPrompt = QStringLiteral("Please input the website adress！");
const QString kModified = QStringLiteral("You have successfully modified the record！");
const QString kGone = QStringLiteral("The page to modify no longer exists.");
const QString kConfirm = QStringLiteral("It cannot resume after delete, are you sure?");
const QString kOnePage = QStringLiteral("Please preserve at least one record.");

// The wording stays plural for one page: deleting one page of two must leave "There are 1 web
// pages currently."
QString countLine(int n) {
    return QStringLiteral("There are %1 web pages currently.").arg(n);
}

// Windows closed with WA_DeleteOnClose go at the next turn of an event loop,
// which a test function never reaches by itself.
void flushDeletes() {
    // The null receiver means that the pending deletions of all objects are carried out.
    // References from openAdd or openModify to a closed dialog dangle afterwards, while a QPointer
    // turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Counts the writes to biao1 in a table of its own, so that a test sees an
// update that changed no value.
void logUpdates() {
    // The trigger runs for each updated row, even if the new address equals the old one, which a
    // comparison of the pages could not show. It has to be in place before the action under test.
    Form5::instance().adocnaccess.execute(
        "create table updates (id integer);"
        "create trigger log_update after update on biao1 begin insert into updates values (new.id); end;");
}
// Reads the log through a connection of its own, so the count comes from the file and not from
// anything the program holds. Needs logUpdates to have run, since the table does not exist
// otherwise.
int updatesLogged(const Fixture& fx) {
    Connection c;
    c.Open(testConnectionString(fx.dbPath()));
    Recordset rs;
    recordops::open(rs, c, "select * from updates");
    return rs.RecordCount();
}

// Goes through a separate connection, so the program's recordsets are not told: the main window
// keeps the deleted row until it reads the list again.
void deleteBehindTheProgram(const Fixture& fx, qint64 id) {
    Connection c;
    c.Open(testConnectionString(fx.dbPath()));
    c.execute(QStringLiteral("delete from biao1 where id=%1").arg(id));
}

// A loaded main window over a list of `pages` pages.
struct Session {
    // The order of these two members matters: fx has to exist before loadMain can be called on it,
    // and since members are destroyed in reverse, the window goes before the fixture it was loaded
    // from.
    Fixture fx;
    std::unique_ptr<Form1> main;
    explicit Session(int pages = 3) : fx(listOf(pages)), main(fx.loadMain()) {}
    // The dialogs are closed and deleted while the main window still exists. The pointer is null
    // when a test has already reset it, and then only the pending deletions are left to do.
    ~Session() {
        if (main) main->closeDialogs();
        flushDeletes();
    }
    // Presses the main window's add button and returns the dialog it leaves in form2. The
    // reference is good until the dialog is closed and flushDeletes has run.
    Form2& openAdd() {
        main->ShockwaveFlash3_Activate();
        return *main->form2;
    }
    // Opens the modify dialog on the page at `row` of the list.
    Form3& openModify(int row) {
        // Sets the key directly instead of picking a row in the grid. Rows count from 0 while
        // page() counts from 1, so openModify(1) edits page(2).
        main->tmid = QString::number(fx.ids().at(row));
        main->ShockwaveFlash4_Activate();
        return *main->form3;
    }
    // The grid shows the addresses of the current rs1, key column hidden.
    void checkGrid() const {
        // QCOMPARE returns only from the function it stands in. A mismatch here marks the test as
        // failed, but the calling test goes on with its next line.
        QCOMPARE(main->DataGrid1->dataSource(), main->pages.rs1);
        QCOMPARE(main->DataGrid1->model()->rowCount(), main->pages.rs1->RecordCount());
        QCOMPARE(main->DataGrid1->columnWidth(0), 0);
        // At 15 twips to the pixel, 4900 twips are 326.67 pixels, rounded to 327.
        QCOMPARE(main->DataGrid1->columnWidth(1), 327);  // 4900 twips
    }
    // firstid, lastid and the count line agree with the file.
    void checkBounds() const {
        // Read afresh from the file, so the window's stored bounds are held against what is really
        // there. The list must not be empty, as first() and last() need an element.
        const auto ids = fx.ids();
        QCOMPARE(main->pages.firstid, QString::number(ids.first()));
        QCOMPARE(main->pages.lastid, QString::number(ids.last()));
        QCOMPARE(main->Label2->text(), countLine(static_cast<int>(ids.size())));
    }
};

// Gives the prompts in the order they were shown. Comparing the result with a list of one checks
// the number of boxes along with the text, so that shown()[0] can be read after it.
QStringList shownPrompts() {
    QStringList out;
    for (const auto& r : msgbox::shown()) out << r.prompt;
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row of the slot with the same name and
// _data at its end. Every test builds its own Session, so none relies on pages or windows left by
// another.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    // Add dialog.
    void addStoresFilledBoxes_data();
    void addStoresFilledBoxes();
    // Addresses the browser would not show are refused, in both dialogs.
    void addressRefused_data();
    void addressRefused();
    void addWithAllBoxesEmpty_data();
    void addWithAllBoxesEmpty();
    void addButtonPausesCountdownUntilStored();
    void addDialogIsOneWindow();
    void addClosingRefreshesMain_data();
    void addClosingRefreshesMain();
    void addFailureKeepsWhatWasStored();

    // Modify dialog.
    void modifyWritesAddress_data();
    void modifyWritesAddress();
    void modifyCancelWritesNothing_data();
    void modifyCancelWritesNothing();
    void modifyPageGone_data();
    void modifyPageGone();
    void modifyKeepsItsRecord();

    // Delete button.
    void deleteRefused_data();
    void deleteRefused();
    void deleteCurrentPage_data();
    void deleteCurrentPage();
    void deleteWhileRotationMoves_data();
    void deleteWhileRotationMoves();

    // Main window.
    void closingMainClosesDialogs_data();
    void closingMainClosesDialogs();
    void missingHelpProgramChangesNothing();
};

// ---- Add dialog ----

void TestDialogs::addStoresFilledBoxes_data() {
    QTest::addColumn<Boxes>("boxes");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("only Text20") << Boxes{{20, "http://twenty.test/"}} << QStringList{"http://twenty.test/"};
    // The map sorts its keys, so writing box 5 first has no effect on the order of filling. What
    // the row pins is that the addresses are stored by box number, 2 before 5.
    QTest::newRow("Text2 and Text5, in box order") << Boxes{{5, "http://five.test/"}, {2, "http://two.test/"}}
                                                   << QStringList{"http://two.test/", "http://five.test/"};
    QTest::newRow("no scheme, kept as typed") << Boxes{{7, "example.org"}} << QStringList{"example.org"};
    // Blanks around an address are stored with it. Only text that is nothing but blanks is
    // refused, as the rows of addressRefused show.
    QTest::newRow("padded text kept as typed")
        << Boxes{{1, "  http://pad.test/ "}} << QStringList{"  http://pad.test/ "};
    QTest::newRow("same address twice") << Boxes{{1, "http://x.test/"}, {3, "http://x.test/"}}
                                        << QStringList{"http://x.test/", "http://x.test/"};
    // The address is already the second of the three pages and is expected again as the fourth:
    // duplicates are allowed, within one submit and against the list.
    QTest::newRow("address already stored") << Boxes{{1, page(2)}} << QStringList{page(2)};
}

void TestDialogs::addStoresFilledBoxes() {
    QFETCH(Boxes, boxes);
    QFETCH(QStringList, stored);
    Session s(3);
    Form2& f2 = s.openAdd();
    // Boxes are numbered from 1 and the list from 0, so box 20 is Texts()[19].
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it) f2.Texts()[it.key() - 1]->setText(it.value());
    f2.Text9->setFocus();  // wherever the focus was, the submit gives it back to Text1

    f2.ShockwaveFlash1_Activate();

    // New pages go after the existing ones, in the order of `stored`. The two-box rows thus end
    // with five pages.
    QCOMPARE(s.fx.pages(), listOf(3).pages + stored);
    QVERIFY(msgbox::shown().isEmpty());
    for (QLineEdit* box : f2.Texts()) QCOMPARE(box->text(), QString());
    QVERIFY(f2.isVisible());
    QCOMPARE(f2.focusWidget(), f2.Text1);
    QCOMPARE(f2.rsadd, nullptr);
    QCOMPARE(s.main->Label2->text(), countLine(3 + static_cast<int>(stored.size())));
    s.checkBounds();
    s.checkGrid();
    // The submit reads the list again, which puts the current page back at the first one.
    QCOMPARE(s.main->pages.rs1->position(), 0);
    // Opening the dialog had paused the countdown; a submit that stored something turns it on
    // again, though the dialog stays open.
    QVERIFY(s.main->Timer1->Enabled());
}

void TestDialogs::addressRefused_data() {
    QTest::addColumn<QString>("typed");
    // An empty cause leaves just the fixed opening of the message to match, so those rows do not
    // pin the reason given.
    QTest::addColumn<QString>("cause");  // empty: any
    QTest::newRow("blank") << " "
                           << "";
    QTest::newRow("blanks and a tab") << "  \t "
                                      << "";
    QTest::newRow("browser crash") << "chrome://inducebrowsercrashforrealz"
                                   << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("mail") << "mailto:wall@example.org"
                          << "";
    QTest::newRow("data") << "data:text/html,<h1>x</h1>"
                          << "";
    QTest::newRow("internal about") << "about:config"
                                    << "";
    QTest::newRow("no host") << "http://"
                             << "";
    // A control character pasted with an address: a line break kept in the
    // list would cut it in two wherever it is written a line an address.
    const QString control = QStringLiteral("The address holds a control character (U+%1).");
    QTest::newRow("line feed inside") << "http://good.test/a\nb" << control.arg("000A");
    // Two control characters are present and the first one is named: the carriage return, 000D,
    // not the line feed after it.
    QTest::newRow("carriage return and line feed after") << "http://good.test/\r\n" << control.arg("000D");
    // The NUL is added as a QChar because a plain string literal would be cut off at it, leaving a
    // good address to test.
    QTest::newRow("NUL inside") << QStringLiteral("http://good.test/") + QChar(0) + "x"
                                << control.arg("0000");
    QTest::newRow("tab inside") << "http://good.test/a\tb" << control.arg("0009");
    QTest::newRow("DEL") << "http://good.test/\x7f" << control.arg("007F");
    // Built from a QChar because the lone byte 0x85 in a narrow literal is not valid UTF-8 and
    // would not arrive as U+0085.
    QTest::newRow("C1 (NEL)") << QStringLiteral("http://good.test/") + QChar(0x85) << control.arg("0085");
}

void TestDialogs::addressRefused() {
    QFETCH(QString, typed);
    QFETCH(QString, cause);
    Session s(3);
    logUpdates();

    // Add: nothing is stored, not even the good address beside it, and the
    // refused box has the focus.
    Form2& f2 = s.openAdd();
    // The good address stands in a box before the refused one. That the file is unchanged
    // afterwards shows that all boxes are checked before the first is stored.
    f2.Text1->setText("http://good.test/");
    f2.Text4->setText(typed);
    f2.ShockwaveFlash1_Activate();
    QCOMPARE(s.fx.pages(), listOf(3).pages);
    QCOMPARE(msgbox::shown().size(), 1);
    QVERIFY2(msgbox::shown()[0].prompt.startsWith("URL4 cannot be shown: " + cause),
             qPrintable(msgbox::shown()[0].prompt));
    QVERIFY(
        msgbox::shown()[0].prompt.endsWith("Please input an address beginning with http://, https:// or "
                                           "file://！"));
    QCOMPARE(msgbox::shown()[0].style, 48);
    QCOMPARE(msgbox::shown()[0].title, QStringLiteral("Error！"));
    QCOMPARE(f2.focusWidget(), f2.Text4);
    QCOMPARE(f2.Text1->text(), QStringLiteral("http://good.test/"));
    QCOMPARE(f2.Text4->text(), typed);
    QCOMPARE(f2.rsadd, nullptr);
    // f2 must not be used after the flush. The dialog is removed so that the modify half starts
    // with only the main window open.
    f2.close();
    flushDeletes();
    // The add dialog's message is dropped so that the count of one below is the modify dialog's
    // alone.
    msgbox::shown().clear();

    // Modify: nothing is written and the dialog stays open with the text.
    Form3& f3 = s.openModify(1);
    f3.Text1->setText(typed);
    f3.ShockwaveFlash1_Activate();
    QCOMPARE(s.fx.pages(), listOf(3).pages);
    // Equal pages alone would also pass if the old address had been written back; the log rules
    // out any update.
    QCOMPARE(updatesLogged(s.fx), 0);
    QCOMPARE(msgbox::shown().size(), 1);
    QVERIFY2(msgbox::shown()[0].prompt.startsWith("The address cannot be shown: " + cause),
             qPrintable(msgbox::shown()[0].prompt));
    QCOMPARE(msgbox::shown()[0].style, 48);
    QCOMPARE(msgbox::shown()[0].title, QStringLiteral("Error！"));
    QVERIFY(f3.isVisible());
    QCOMPARE(f3.Text1->text(), typed);
}

void TestDialogs::addWithAllBoxesEmpty_data() {
    QTest::addColumn<bool>("timerOn");
    QTest::newRow("countdown paused") << false;
    QTest::newRow("countdown running") << true;
}

void TestDialogs::addWithAllBoxesEmpty() {
    QFETCH(bool, timerOn);
    Session s(3);
    Form2& f2 = s.openAdd();
    // Set after the dialog is open, because opening it pauses the countdown and would undo a true
    // set earlier.
    s.main->Timer1->setEnabled(timerOn);
    const QString label2 = s.main->Label2->text(), firstid = s.main->pages.firstid,
                  lastid = s.main->pages.lastid;
    // A submit with nothing to store must not read the list again, so the same recordset has to be
    // in place afterwards, still at the same row.
    Recordset* rs1 = s.main->pages.rs1;
    const int row = rs1->position();
    // The focus starts away from Text1, so that finding it there later proves the submit moved it.
    f2.Text3->setFocus();

    f2.ShockwaveFlash1_Activate();

    QCOMPARE(msgbox::shown().size(), 1);
    QCOMPARE(msgbox::shown()[0].prompt, kEmptyPrompt);
    QCOMPARE(msgbox::shown()[0].style, 48);
    QCOMPARE(msgbox::shown()[0].title, QStringLiteral("Error！"));
    QCOMPARE(f2.focusWidget(), f2.Text1);
    QCOMPARE(s.fx.pages(), listOf(3).pages);
    QCOMPARE(s.main->Timer1->Enabled(), timerOn);
    QCOMPARE(s.main->Label2->text(), label2);
    QCOMPARE(s.main->pages.firstid, firstid);
    QCOMPARE(s.main->pages.lastid, lastid);
    QCOMPARE(s.main->pages.rs1, rs1);
    QCOMPARE(rs1->position(), row);
}

void TestDialogs::addButtonPausesCountdownUntilStored() {
    Session s(3);
    s.main->ShockwaveFlash1_Activate();  // Start: the countdown runs
    QVERIFY(s.main->Timer1->isTicking());
    // One second is taken off so that the display differs from a fresh countdown. Without this, a
    // restart could not be told from a resume.
    s.main->countdown.takeSecond();
    const QString left = s.main->countdown.display();

    Form2& f2 = s.openAdd();
    QVERIFY(!s.main->Timer1->Enabled());
    f2.Text1->setText("http://new.test/");
    f2.ShockwaveFlash1_Activate();

    QVERIFY(s.main->Timer1->isTicking());
    // Resumed, not restarted.
    QCOMPARE(s.main->countdown.display(), left);
    QVERIFY(f2.isVisible());
}

void TestDialogs::addDialogIsOneWindow() {
    Session s(3);
    Form2& first = s.openAdd();
    QCOMPARE(first.ShockwaveFlash1->movie(), s.fx.folder() + "/pic/submit.swf");
    QCOMPARE(first.ShockwaveFlash2->movie(), s.fx.folder() + "/pic/cancel.swf");
    first.Text3->setText("typed");
    // The first opening paused the countdown. It is turned on again so that the second press has
    // something to pause.
    s.main->Timer1->setEnabled(true);

    // Pressed again while open: the same window, its text kept, the countdown paused again.
    QCOMPARE(&s.openAdd(), &first);
    QCOMPARE(first.Text3->text(), QStringLiteral("typed"));
    QVERIFY(!s.main->Timer1->Enabled());

    first.ShockwaveFlash2_Activate();
    // Closing only schedules the deletion, so form2 is null after this call and not before.
    // `first` is not to be used from here on.
    flushDeletes();
    QVERIFY(!s.main->form2);
    // After a close it comes back afresh.
    Form2& again = s.openAdd();
    for (QLineEdit* box : again.Texts()) QCOMPARE(box->text(), QString());
    QCOMPARE(s.fx.pages(), listOf(3).pages);
}

void TestDialogs::addClosingRefreshesMain_data() {
    QTest::addColumn<bool>("byCancel");
    QTest::newRow("cancel button") << true;
    QTest::newRow("window closed") << false;
}

void TestDialogs::addClosingRefreshesMain() {
    QFETCH(bool, byCancel);
    Session s(3);
    Form2& f2 = s.openAdd();
    // Typed but never submitted: closing by either way must discard it, which the comparison of
    // the pages below confirms.
    f2.Text1->setText("http://never.test/");
    // A page that came into the file meanwhile shows only once the list is read again.
    Form5::instance().adocnaccess.execute("insert into biao1 (db1) values ('http://meanwhile.test/')");
    // The file now holds four pages while the window still says three, so the new count seen later
    // can only come from the closing of the dialog.
    QCOMPARE(s.main->Label2->text(), countLine(3));

    if (byCancel)
        f2.ShockwaveFlash2_Activate();
    else
        f2.close();

    // The dialog is hidden but not yet deleted, as no event loop has run since it closed, so f2
    // can still be read.
    QVERIFY(!f2.isVisible());
    QCOMPARE(s.fx.pages(), listOf(3).pages << "http://meanwhile.test/");
    QVERIFY(s.main->Timer1->Enabled());
    s.checkBounds();
    s.checkGrid();
    QVERIFY(msgbox::shown().isEmpty());
}

// One box of several refuses its address (as a full disk would): the
// addresses stored before it stay, the report names the box. The file going
// bad under each dialog (read-only, full, removed, replaced) is in the fault
// suite's table.
void TestDialogs::addFailureKeepsWhatWasStored() {
    Session s(3);
    Form2& f2 = s.openAdd();
    f2.Text1->setText("http://a.test/");
    f2.Text2->setText("http://b.test/");
    f2.Text4->setText("boom");
    f2.Text5->setText("http://c.test/");
    // Only the text 'boom' is refused by the database. It has no scheme, so it passes the dialog's
    // own check like "example.org" does, and the failure comes in the middle of storing, after
    // boxes 1 and 2.
    Form5::instance().adocnaccess.execute(
        "create trigger full before insert on biao1 when new.db1 = 'boom' "
        "begin select raise(abort, 'database or disk is full'); end;");

    f2.ShockwaveFlash1->setFocus(Qt::ActiveWindowFocusReason);  // where a click leaves it
    // Emits the button's signal, where the other tests call the slot directly, so that the error
    // takes the path of a real click and ends in a report instead of leaving the test as an
    // exception.
    emit f2.ShockwaveFlash1->Activate();                        // reported; the program goes on

    QCOMPARE(f2.focusWidget(), f2.Text1);  // as after a submit that went through
    // Box 5 held a good address, yet it is not in the list: storing stops at the first box that
    // fails, and what went in before it is not rolled back.
    QCOMPARE(s.fx.pages(), listOf(3).pages << "http://a.test/"
                                           << "http://b.test/");
    QCOMPARE(msgbox::shown().size(), 1);
    const msgbox::Record& report = msgbox::shown()[0];
    QCOMPARE(report.title, QStringLiteral("Error！"));
    QVERIFY2(report.prompt.contains("Add dialog") && report.prompt.contains("Storing the address of URL4") &&
                 report.prompt.contains("biao1") && report.prompt.contains("disk is full"),
             qPrintable(report.prompt));
    QCOMPARE(f2.rsadd, nullptr);
}

// ---- Modify dialog ----

void TestDialogs::modifyWritesAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("changed") << "http://changed.test/";
    QTest::newRow("unchanged") << page(2);
    // Joined into the statement as text, this would close the string and empty the table. Expected
    // back letter for letter, with pages 1 and 3 still beside it.
    QTest::newRow("quote and SQL") << "http://q.test/?x'); delete from biao1; --";
}

void TestDialogs::modifyWritesAddress() {
    QFETCH(QString, typed);
    Session s(3);
    logUpdates();
    // Turned off to show that a modify leaves it off, unlike an add or a delete, which start the
    // countdown again.
    s.main->Timer1->setEnabled(false);
    const QString label2 = s.main->Label2->text(), firstid = s.main->pages.firstid,
                  lastid = s.main->pages.lastid;

    Form3& f3 = s.openModify(1);
    QCOMPARE(f3.Text1->text(), page(2));
    QCOMPARE(f3.ShockwaveFlash1->movie(), s.fx.folder() + "/pic/submit.swf");
    f3.Text1->setText(typed);
    // Takes the focus off Text1, so that its return there after the submit is seen to be the
    // dialog's doing.
    s.main->DataGrid1->setFocus();
    f3.ShockwaveFlash1_Activate();

    QCOMPARE(s.fx.pages(), (QStringList{page(1), typed, page(3)}));
    // One update is expected in the "unchanged" row too: the dialog writes the address without
    // comparing it to the old one.
    QCOMPARE(updatesLogged(s.fx), 1);
    QCOMPARE(shownPrompts(), QStringList{kModified});
    QCOMPARE(msgbox::shown()[0].style, 48);
    QCOMPARE(msgbox::shown()[0].title, QStringLiteral("Note！"));
    QVERIFY(!f3.isVisible());
    // f3 is closed by now but still alive, since its deletion waits for the flush in the Session's
    // destructor.
    QCOMPARE(f3.rsmodify, nullptr);
    QCOMPARE(s.main->focusWidget(), s.main->Text1);
    // The grid shows the change in its place; nothing else moved.
    QCOMPARE(s.main->DataGrid1->model()->index(1, 1).data().toString(), typed);
    s.checkGrid();
    QCOMPARE(s.main->Label2->text(), label2);
    QCOMPARE(s.main->pages.firstid, firstid);
    QCOMPARE(s.main->pages.lastid, lastid);
    QVERIFY(!s.main->Timer1->Enabled());
}

void TestDialogs::modifyCancelWritesNothing_data() {
    QTest::addColumn<bool>("byCancel");
    QTest::newRow("cancel button") << true;
    QTest::newRow("window closed") << false;
}

void TestDialogs::modifyCancelWritesNothing() {
    QFETCH(bool, byCancel);
    Session s(3);
    logUpdates();
    Form3& f3 = s.openModify(0);
    f3.Text1->setText("http://discarded.test/");
    s.main->DataGrid1->setFocus();

    if (byCancel)
        f3.ShockwaveFlash2_Activate();
    else
        f3.close();

    QVERIFY(!f3.isVisible());
    QCOMPARE(f3.rsmodify, nullptr);
    QCOMPARE(s.fx.pages(), listOf(3).pages);
    // Tells a cancel that wrote nothing from one that wrote the old address back.
    QCOMPARE(updatesLogged(s.fx), 0);
    QVERIFY(msgbox::shown().isEmpty());
    QCOMPARE(s.main->focusWidget(), s.main->Text1);
}

void TestDialogs::modifyPageGone_data() {
    QTest::addColumn<bool>("whileOpen");
    QTest::addColumn<QString>("tmid");  // empty: the key of the second page
    QTest::newRow("deleted before opening") << false << "";
    QTest::newRow("deleted while open") << true << "";
    // The key is a bound value, never part of the statement.
    QTest::newRow("key that is no key") << false << "2 or 1=1";
}

void TestDialogs::modifyPageGone() {
    QFETCH(bool, whileOpen);
    QFETCH(QString, tmid);
    Session s(3);
    const qint64 gone = s.fx.ids().at(1);
    s.main->tmid = tmid.isEmpty() ? QString::number(gone) : tmid;
    // Runs for the row with the odd key as well, so that all three rows expect the same two pages
    // at the end.
    if (!whileOpen) deleteBehindTheProgram(s.fx, gone);

    s.main->ShockwaveFlash4_Activate();
    // A QPointer, because form3 may be null when the page was gone before the dialog opened. The
    // later check accepts either no dialog or a hidden one.
    QPointer<Form3> f3 = s.main->form3;
    if (whileOpen) {
        QVERIFY(f3 && f3->isVisible());
        f3->Text1->setText("http://too.late/");
        deleteBehindTheProgram(s.fx, gone);
        f3->ShockwaveFlash1_Activate();
    }

    QCOMPARE(shownPrompts(), QStringList{kGone});
    QCOMPARE(msgbox::shown()[0].style, 48);
    QCOMPARE(msgbox::shown()[0].title, QStringLiteral("Error！"));
    QVERIFY(!f3 || !f3->isVisible());
    QCOMPARE(s.fx.pages(), (QStringList{page(1), page(3)}));
    QCOMPARE(s.main->focusWidget(), s.main->Text1);
    flushDeletes();
    // Whichever way the page vanished, the main window must be left without a modify dialog, so
    // that the next press opens a new one.
    QVERIFY(!s.main->form3);
}

void TestDialogs::modifyKeepsItsRecord() {
    Session s(3);
    Form3& f3 = s.openModify(0);
    f3.Text1->setText("http://first.changed/");
    // Another page picked in the main window, modify pressed again.
    QCOMPARE(&s.openModify(2), &f3);
    QCOMPARE(f3.Text1->text(), QStringLiteral("http://first.changed/"));

    f3.ShockwaveFlash1_Activate();
    // The second press set tmid to the third page, but the open dialog still writes to the first,
    // the record it was opened on. Page 3 is unchanged.
    QCOMPARE(s.fx.pages(), (QStringList{"http://first.changed/", page(2), page(3)}));
}

// ---- Delete button ----

void TestDialogs::deleteRefused_data() {
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("style");

    // With a single page left, none of the three answers deletes it. The question about deleting
    // is not even reached, since only one box is shown.
    QTest::newRow("one page, Cancel") << 1 << int(msgbox::Cancel) << kOnePage << 6;
    QTest::newRow("one page, Try Again") << 1 << int(msgbox::TryAgain) << kOnePage << 6;
    QTest::newRow("one page, Continue") << 1 << int(msgbox::Continue) << kOnePage << 6;
    QTest::newRow("No") << 3 << int(msgbox::No) << kConfirm << 52;
}

void TestDialogs::deleteRefused() {
    QFETCH(int, pages);
    QFETCH(int, answer);
    QFETCH(QString, prompt);
    QFETCH(int, style);
    Session s(pages);
    // Set before the button is pressed, because the box is answered inside that call.
    s.fx.answerAll(answer);
    // A refused delete must leave a paused countdown paused; only a delete that took place starts
    // it again.
    s.main->Timer1->setEnabled(false);
    s.main->DataGrid1->setFocus();
    Recordset* rs1 = s.main->pages.rs1;
    const QString label2 = s.main->Label2->text();

    s.main->ShockwaveFlash5_Activate();

    QCOMPARE(msgbox::shown().size(), 1);
    QCOMPARE(msgbox::shown()[0].prompt, prompt);
    QCOMPARE(msgbox::shown()[0].style, style);
    QCOMPARE(msgbox::shown()[0].title, QStringLiteral("Note！"));
    QCOMPARE(s.fx.pages(), listOf(pages).pages);
    QCOMPARE(s.main->pages.rs1, rs1);
    QCOMPARE(s.main->Label2->text(), label2);
    QVERIFY(!s.main->Timer1->Enabled());
    QCOMPARE(s.main->focusWidget(), s.main->Text1);
}

void TestDialogs::deleteCurrentPage_data() {
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("current");
    QTest::newRow("first of four") << 4 << 0;
    QTest::newRow("middle of four") << 4 << 2;
    QTest::newRow("last of four") << 4 << 3;
    QTest::newRow("one of two") << 2 << 0;
}

void TestDialogs::deleteCurrentPage() {
    QFETCH(int, pages);
    QFETCH(int, current);
    Session s(pages);
    s.fx.answerAll(msgbox::Yes);
    // Taken before the delete. The same index is removed here and from the expected pages, so with
    // four pages and current 2 the keys at 0, 1 and 3 must remain. This proves that the right row
    // went and that the others kept their keys.
    QList<qint64> ids = s.fx.ids();
    s.main->pages.RS1().setPosition(current);
    s.main->Timer1->setEnabled(false);  // a paused run resumes
    s.main->DataGrid1->setFocus();

    s.main->ShockwaveFlash5_Activate();

    QCOMPARE(shownPrompts(), QStringList{kConfirm});
    QCOMPARE(msgbox::shown()[0].style, 52);
    QStringList expected = listOf(pages).pages;
    expected.removeAt(current);
    QCOMPARE(s.fx.pages(), expected);
    ids.removeAt(current);
    QCOMPARE(s.fx.ids(), ids);
    QCOMPARE(s.main->Label2->text(), countLine(pages - 1));
    s.checkBounds();
    s.checkGrid();
    // checkGrid looks only at columns 0 and 1; the third has to be hidden as well once the grid
    // has its new list.
    QCOMPARE(s.main->DataGrid1->columnWidth(2), 0);
    // The list is read again after a delete and starts at the first page, wherever the deleted one
    // stood.
    QCOMPARE(s.main->pages.rs1->position(), 0);
    QVERIFY(s.main->Timer1->Enabled());
    QCOMPARE(s.main->focusWidget(), s.main->Text1);
}

void TestDialogs::deleteWhileRotationMoves_data() {
    QTest::addColumn<bool>("goneMeanwhile");
    QTest::newRow("rotation moved on") << false;
    QTest::newRow("page deleted meanwhile") << true;
}

// The page to delete is the one current when the question appears, not when it is answered. The
// question is asked at row 1 and the rotation reaches row 2 before the Yes, so ids[1] has to go
// and ids[2] has to stay. If ids[1] is already gone, nothing else may be deleted in its place.
void TestDialogs::deleteWhileRotationMoves() {
    QFETCH(bool, goneMeanwhile);
    Session s(4);
    const QList<qint64> ids = s.fx.ids();
    s.main->pages.RS1().setPosition(1);
    // Starts at a value no row has, so the test fails if the question is never asked.
    int positionAtAnswer = -1;
    // The countdown of a run ends while the question is open.
    s.fx.env().responder([&](const msgbox::Record&) {
        if (goneMeanwhile) deleteBehindTheProgram(s.fx, ids[1]);
        s.main->Command7_Click();
        positionAtAnswer = s.main->pages.rs1->position();
        return int(msgbox::Yes);
    });

    s.main->ShockwaveFlash5_Activate();

    QCOMPARE(positionAtAnswer, 2);  // the rotation did move on
    QCOMPARE(s.fx.ids(), (QList<qint64>{ids[0], ids[2], ids[3]}));
    QCOMPARE(s.fx.pages(), (QStringList{page(1), page(3), page(4)}));
    s.checkBounds();
    s.checkGrid();
}

// ---- Main window ----

void TestDialogs::closingMainClosesDialogs_data() {
    QTest::addColumn<bool>("mainGoneFirst");
    QTest::newRow("main window closes") << false;
    QTest::newRow("main window already gone") << true;
}

void TestDialogs::closingMainClosesDialogs() {
    QFETCH(bool, mainGoneFirst);
    Session s(3);
    // Held as QPointers because the test ends by checking that both dialogs were really deleted,
    // which a plain pointer could not tell.
    QPointer<Form2> f2 = &s.openAdd();
    QPointer<Form3> f3 = &s.openModify(0);
    f2->Text1->setText("http://unsaved.test/");
    QVERIFY(!s.main->Timer1->Enabled());

    if (mainGoneFirst) {
        // Destroys the main window under two open dialogs. Closing them must then work without it,
        // even though closing the add dialog normally refreshes the main window.
        s.main.reset();
        f2->close();
        f3->close();
    } else {
        // Closing the main window closes the dialogs too. On its own, closing the add dialog would
        // turn the countdown on again, which must not happen here.
        s.main->close();
        // The countdown of a window that is going stays off.
        QVERIFY(!s.main->Timer1->Enabled());
    }

    // Both still exist but are hidden: closing has only scheduled their deletion, and the flush
    // below completes it.
    QVERIFY(f2 && !f2->isVisible());
    QVERIFY(f3 && !f3->isVisible());
    QVERIFY(msgbox::shown().isEmpty());
    QCOMPARE(s.fx.pages(), listOf(3).pages);
    flushDeletes();
    QVERIFY(!f2 && !f3);
}

void TestDialogs::missingHelpProgramChangesNothing() {
    Session s(3);
    // The test means something only where the help program is absent. Should it exist, the test
    // fails here and does not start it.
    QVERIFY(!QFile::exists(Form1::helpProgram()));
    s.main->DataGrid1->setFocus();
    // The state is saved before the press and compared after it. The one change expected is the
    // focus, which goes from the grid to Text1 as with the other buttons.
    const bool timer1 = s.main->Timer1->Enabled(), timer2 = s.main->Timer2->Enabled();
    const QString tmid = s.main->tmid, label5 = s.main->Label5->text(), label1 = s.main->Label1->text();
    const int row = s.main->pages.rs1->position();

    s.main->ShockwaveFlash7_Activate();

    QVERIFY(msgbox::shown().isEmpty());
    QCOMPARE(s.main->Timer1->Enabled(), timer1);
    QCOMPARE(s.main->Timer2->Enabled(), timer2);
    QCOMPARE(s.main->tmid, tmid);
    QCOMPARE(s.main->Label5->text(), label5);
    QCOMPARE(s.main->Label1->text(), label1);
    QCOMPARE(s.main->pages.rs1->position(), row);
    QCOMPARE(s.main->focusWidget(), s.main->Text1);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
