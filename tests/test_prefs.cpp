// The preferences dialog: what a submit writes, in which order it reports,
// and what it leaves in the main window; loading and cancelling.
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QRadioButton>
#include <QTest>

#include "app/form1.h"
#include "app/form5.h"
#include "prefs/form4.h"
#include "store/connection.h"
#include "store/values.h"
#include "tests/fixture.h"
#include "ui/guard.h"
#include "ui/moviebutton.h"
#include "ui/msgbox.h"

namespace {

// Works the preferences dialog through its own widgets and then checks the message boxes that were
// shown, the settings in the file and the fields and labels of the main window. A test builds a
// Fixture from stored defaults, loads the main window from it, opens Form4 from that window, fills
// in the boxes and emits Activate on one of the two movie buttons. The order matters, because the
// dialog reads its starting values from what the Fixture stored. The default locale is shared by
// the whole process and decides how typed numbers are read, so init sets it afresh each time.
const QString kAllSet = QStringLiteral("It is already set successful!");
const QString kModeSet = QStringLiteral("Operation Mode is already set successful!");
const QString kCycleSet = QStringLiteral("Cycle number is already set successful!");
const QString kTimeSet = QStringLiteral("Switching Time is already set successful!");
const QString kTimeNotNumber =
    QStringLiteral("Switching Time should be a positive integral number, please re-enter.");
const QString kTimeTooLarge = QStringLiteral("Switching Time should not overpass 6000, please re-enter.");
const QString kCycleNotNumber =
    QStringLiteral("Cycle number should be a positive integral number, please re-enter.");
const QString kCycleTooLarge = QStringLiteral("Cycle number should not overpass 6000, please re-enter.");

// Keeps the order in which the boxes were shown, so comparing the result with a list checks
// sequence and count as well as wording.
QStringList prompts() {
    QStringList out;
    for (const auto& r : msgbox::shown()) out << r.prompt;
    return out;
}

// Makes a settings row comparable with plain literals. The type of each value is lost here, which
// is why submit checks the types separately.
QStringList texts(const QVariantList& values) {
    QStringList out;
    for (const auto& v : values) out << values::text(v);
    return out;
}

// The defaults 3 and 5 are what the tables expect wherever a number stays untouched: stored(1)
// followed by a refused entry must read back as 1, 3, 5. Changing them means changing those rows
// too.
database::Defaults stored(int mode, int cycles = 3, int switching = 5) {
    database::Defaults d;
    d.mode = mode;
    d.cycles = cycles;
    d.switching = switching;
    return d;
}

// 0 leaves the option the load selected.
void choose(Form4& f, int option) {
    if (option == 1) f.Option1->setChecked(true);
    if (option == 2) f.Option2->setChecked(true);
}

}  // namespace

class TestPrefs : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before each test function and each data row, so the German default that
    // submitUnderDecimalComma leaves behind cannot reach a later test.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void load_data();
    void load();
    void tabOrder();
    void submit_data();
    void submit();
    void submitUnderDecimalComma();
    void refusalTakesTheFocus();
    void cancelWritesNothing();
    void failedWriteIsReported();
    void dialogClosedWhileABoxIsOpen();
};

void TestPrefs::load_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("automatic") << 0 << true;
    QTest::newRow("manual") << 1 << false;
    // Only 0 counts as automatic. This row would fail if the load compared with 1 and left both
    // options clear.
    QTest::newRow("other value is manual") << 2 << false;
}

void TestPrefs::load() {
    QFETCH(int, mode);
    QFETCH(bool, automatic);
    // 4 and 17 differ from the defaults of stored(), so the labels must come from this file's
    // values.
    Fixture fx(stored(mode, 4, 17));
    auto main = fx.loadMain();
    Form4& f = main->showForm4();

    QCOMPARE(f.Label10->text(), QStringLiteral("4"));
    QCOMPARE(f.Label11->text(), QStringLiteral("17"));
    QCOMPARE(f.Option1->isChecked(), automatic);
    QCOMPARE(f.Option2->isChecked(), !automatic);
    // The stored numbers appear in the labels only. The boxes start empty, and a submit takes an
    // empty box as "leave this value alone".
    QVERIFY(f.Text1->text().isEmpty());
    QVERIFY(f.Text2->text().isEmpty());
    QCOMPARE(f.ShockwaveFlash1->movie(), fx.folder() + "/pic/submit.swf");
    QCOMPARE(f.ShockwaveFlash2->movie(), fx.folder() + "/pic/cancel.swf");
    QCOMPARE(f.windowTitle(), QStringLiteral("Preferences"));
}

void TestPrefs::tabOrder() {
    Fixture fx;
    auto main = fx.loadMain();
    Form4& f = main->showForm4();

    QStringList chain;
    QWidget* w = f.Text1;
    // Follows the focus chain round to its start and notes only the widgets that Tab can reach.
    // The limit of 20 names ends the walk if the chain is far longer than expected.
    do {
        if (w->focusPolicy() & Qt::TabFocus) chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != f.Text1 && chain.size() < 20);
    QCOMPARE(chain,
             (QStringList{"Text1", "Text2", "Option1", "ShockwaveFlash1", "ShockwaveFlash2", "Option2"}));
}

void TestPrefs::submit_data() {
    QTest::addColumn<int>("mode");    // stored zd1
    QTest::addColumn<int>("option");  // 1 or 2 to pick an option, 0 to leave the loaded one
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("after");  // zd1, zd2, zd3 in the file (stored 3 and 5 before)

    using L = QStringList;
    // Two accepted numbers give one common message, and a changed mode adds none of its own, as
    // the next row shows.
    QTest::newRow("both numbers") << 1 << 0 << "12"
                                  << "30" << L{kAllSet} << L{"1", "12", "30"};
    QTest::newRow("both numbers and the mode") << 1 << 1 << "12"
                                               << "30" << L{kAllSet} << L{"0", "12", "30"};
    // With a single number each change is reported by itself, the mode before the number. Stored
    // 0, 3, 5 becomes 1, 7, 5: the empty time box leaves 5 in place.
    QTest::newRow("mode and cycle") << 0 << 2 << "7"
                                    << "" << L{kModeSet, kCycleSet} << L{"1", "7", "5"};
    QTest::newRow("mode and time") << 1 << 1 << ""
                                   << "9" << L{kModeSet, kTimeSet} << L{"0", "3", "9"};
    QTest::newRow("only mode, to manual") << 0 << 2 << ""
                                          << "" << L{kModeSet} << L{"1", "3", "5"};
    QTest::newRow("only mode, to automatic") << 1 << 1 << ""
                                             << "" << L{kModeSet} << L{"0", "3", "5"};
    QTest::newRow("nothing changed") << 1 << 0 << ""
                                     << "" << L{} << L{"1", "3", "5"};
    // A stored 2 loads as manual. Leaving the option as loaded is no change, so the file keeps 2
    // and is not levelled to 1.
    QTest::newRow("other mode value kept") << 2 << 0 << ""
                                           << "" << L{} << L{"2", "3", "5"};
    QTest::newRow("other mode value to automatic") << 2 << 1 << ""
                                                   << "" << L{kModeSet} << L{"0", "3", "5"};

    // A few entries through the dialog, one of each outcome; every rule of
    // reading an entry is in the entry suite's table.
    QTest::newRow("6001") << 1 << 0 << "6001"
                          << "" << L{kCycleTooLarge} << L{"1", "3", "5"};
    // The fraction is cut off before the limit is applied: 6000.9 becomes 6000 and passes, while
    // 6001 above is refused.
    QTest::newRow("6000.9") << 1 << 0 << ""
                            << "6000.9" << L{kTimeSet} << L{"1", "3", "6000"};
    // The sign is dropped, so -25 is stored as 25 and reported as a success.
    QTest::newRow("-25") << 1 << 0 << "-25"
                         << "" << L{kCycleSet} << L{"1", "25", "5"};
    QTest::newRow("letters") << 1 << 0 << "abc"
                             << "" << L{kCycleNotNumber} << L{"1", "3", "5"};
    // Blanks are not the same as an empty box: they are refused with a message instead of being
    // passed over.
    QTest::newRow("blanks only") << 1 << 0 << ""
                                 << "   " << L{kTimeNotNumber} << L{"1", "3", "5"};
    QTest::newRow("both invalid: time first")
        << 1 << 0 << "abc"
        << "7000" << L{kTimeTooLarge, kCycleNotNumber} << L{"1", "3", "5"};
    QTest::newRow("time refused, cycle still written")
        << 1 << 0 << "8"
        << "x" << L{kTimeNotNumber, kCycleSet} << L{"1", "8", "5"};
    // Shows the full order: the time is judged first, then the mode is reported, then the cycle. A
    // refused time stops neither of the others, so 0, 3, 5 ends as 1, 8, 5.
    QTest::newRow("mode, refused time, cycle")
        << 0 << 2 << "8"
        << "6001" << L{kTimeTooLarge, kModeSet, kCycleSet} << L{"1", "8", "5"};
}

void TestPrefs::submit() {
    QFETCH(int, mode);
    QFETCH(int, option);
    QFETCH(QString, cycle);
    QFETCH(QString, time);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, after);

    Fixture fx(stored(mode));
    auto main = fx.loadMain();
    Form4& f = main->showForm4();
    // A run in progress: the submit restarts its count of passes, whatever it writes.
    main->clickcount = 1;
    // No row ends with a count of 1, an interval of 99 or blank labels, so the checks below pass
    // only if the submit itself refreshes the main window, even in the rows that write nothing.
    main->interval = 99;
    main->Label8->clear();
    main->Label9->clear();
    main->Label11->clear();

    choose(f, option);
    f.Text1->setText(cycle);
    f.Text2->setText(time);
    emit f.ShockwaveFlash1->Activate();

    QCOMPARE(prompts(), messages);
    for (const auto& r : msgbox::shown()) {
        QCOMPARE(r.style, 48);
        QCOMPARE(r.title, QStringLiteral("Note！"));
    }
    const QVariantList inFile = fx.settings();
    QCOMPARE(texts(inFile), after);
    // The numbers must be stored as integers; texts() would let a "12" saved as text pass.
    for (const auto& v : inFile) QCOMPARE(v.typeId(), QMetaType::LongLong);

    // The count of passes returns to the full cycle number, for example from 1 to 12 in the first
    // row, or to the stored 3 when no cycle was entered.
    QCOMPARE(int(main->clickcount), after[1].toInt());
    QCOMPARE(int(main->interval), after[2].toInt());
    QCOMPARE(main->Label8->text(), after[1]);
    QCOMPARE(main->Label9->text(), after[2]);
    // Any mode other than 0 reads as Manual, including the stored 2.
    QCOMPARE(main->Label11->text(), after[0] == "0" ? QStringLiteral("Automatic") : QStringLiteral("Manual"));

    // The dialog shows what is stored now and is ready for the next entry.
    QCOMPARE(f.Label10->text(), after[1]);
    QCOMPARE(f.Label11->text(), after[2]);
    QVERIFY(f.Text1->text().isEmpty());
    QVERIFY(f.Text2->text().isEmpty());
    // focusWidget() gives the child that holds the focus within this window, so the check does not
    // depend on the window being the active one.
    QCOMPARE(f.focusWidget(), f.Text1);
    QVERIFY(f.isVisible());
}

void TestPrefs::submitUnderDecimalComma() {
    // In German the dot groups thousands and the comma starts the fraction, so "1.000" below is
    // 1000 and "12,9" is cut to 12.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Fixture fx(stored(1));
    auto main = fx.loadMain();
    Form4& f = main->showForm4();
    f.Text1->setText("1.000");
    f.Text2->setText("12,9");
    emit f.ShockwaveFlash1->Activate();

    QCOMPARE(prompts(), QStringList{kAllSet});
    QCOMPARE(texts(fx.settings()), (QStringList{"1", "1000", "12"}));
}

void TestPrefs::refusalTakesTheFocus() {
    Fixture fx(stored(1));
    auto main = fx.loadMain();
    Form4& f = main->showForm4();
    QStringList seen;  // at each box: its prompt, the time box, whether it has the focus
    // The responder runs while the box is up, in the middle of the submit, so it catches states
    // that are gone once the submit has ended.
    fx.env().responder([&](const msgbox::Record& r) {
        seen << r.prompt + " | " + f.Text2->text() + (f.focusWidget() == f.Text2 ? " | focused" : "");
        return int(msgbox::OK);
    });
    f.Text1->setText("7");
    f.Text2->setText("abc");
    emit f.ShockwaveFlash1->Activate();

    // The refusal is shown over the entry, which is then emptied and focused;
    // the focus stays there until the submit ends in Text1.
    QCOMPARE(seen, (QStringList{kTimeNotNumber + " | abc", kCycleSet + " |  | focused"}));
    QCOMPARE(f.focusWidget(), f.Text1);
}

void TestPrefs::cancelWritesNothing() {
    Fixture fx(stored(1));
    auto main = fx.loadMain();
    Form4& f = main->showForm4();
    // A submit would put this back to the stored 3, so a 1 at the end shows that cancelling left
    // the run alone.
    main->clickcount = 1;
    f.Option1->setChecked(true);
    f.Text1->setText("12");
    f.Text2->setText("30");

    emit f.ShockwaveFlash2->Activate();
    // Deferred deletion waits for an event loop, and none is running here. Delivering the event by
    // hand lets the dialog go before form4 is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(main->form4.isNull());
    QVERIFY(msgbox::shown().isEmpty());
    QCOMPARE(texts(fx.settings()), (QStringList{"1", "3", "5"}));
    QCOMPARE(int(main->clickcount), 1);

    // Opened again, it starts afresh from the file.
    Form4& again = main->showForm4();
    // Manual again, although Option1 was picked before the cancel.
    QVERIFY(again.Option2->isChecked());
    QVERIFY(again.Text1->text().isEmpty());
}

void TestPrefs::failedWriteIsReported() {
    Fixture fx(stored(1));
    auto main = fx.loadMain();
    Form4& f = main->showForm4();
    // Closed only after the dialog has loaded, so it is the submit that meets the closed
    // connection.
    Form5::instance().adocnaccess.Close();
    f.Text1->setText("12");

    f.ShockwaveFlash1->setFocus(Qt::ActiveWindowFocusReason);  // where a click leaves it
    emit f.ShockwaveFlash1->Activate();                        // reported; the program goes on
    QCOMPARE(f.focusWidget(), f.Text1);                        // as after a submit that went through
    // The error is the only box: no success message may follow a write that failed.
    QCOMPARE(msgbox::shown().size(), 1);
    QCOMPARE(msgbox::shown()[0].title, QStringLiteral("Error！"));
    QCOMPARE(texts(fx.settings()), (QStringList{"1", "3", "5"}));
}

void TestPrefs::dialogClosedWhileABoxIsOpen() {
    Fixture fx(stored(1));
    auto main = fx.loadMain();
    // The dialog dies during this test. A QPointer turns null when that happens, where a plain
    // reference would dangle.
    QPointer<Form4> f = &main->showForm4();
    // The main window unloads while the refusal is on screen and takes its
    // dialogs with it.
    fx.env().responder([&](const msgbox::Record&) {
        main->closeDialogs();
        // Delivered inside the box, the deletion happens while the submit is still under way. Once
        // the responder returns, the submit carries on without a dialog and must not touch its
        // widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(msgbox::OK);
    });
    f->Text1->setText("12");
    f->Text2->setText("abc");

    emit f->ShockwaveFlash1->Activate();

    QVERIFY(f.isNull());
    // No second box: the submit ends after the time refusal. With the dialog still open, the valid
    // cycle of 12 would have been written, as in the row "time refused, cycle still written".
    QCOMPARE(prompts(), QStringList{kTimeNotNumber});
    // Closing discards the entries that were not yet written.
    QCOMPARE(texts(fx.settings()), (QStringList{"1", "3", "5"}));
}

QTEST_MAIN(TestPrefs)
#include "test_prefs.moc"
