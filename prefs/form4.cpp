#include "prefs/form4.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QRadioButton>

#include "app/form1.h"
#include "store/dberror.h"
#include "store/entry.h"
#include "store/progfolder.h"
#include "store/runsettings.h"
#include "ui/guard.h"
#include "ui/moviebutton.h"
#include "ui/msgbox.h"
#include "ui/skin.h"
#include "ui/twips.h"

Q_LOGGING_CATEGORY(lcPrefs, "zentrova.prefs", QtWarningMsg)
namespace {

QLabel* label(QWidget* parent, const QString& text, QRect r, QColor colour, bool heading = false) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(r);
    skin::styleLabel(l, colour,
                     skin::font(QStringLiteral("Times New Roman"), heading ? 12.0 : 9.75, heading));
    return l;
}

QRadioButton* option(QWidget* parent, QRect r) {
    auto* o = new QRadioButton(parent);
    o->setGeometry(r);
    o->setAutoFillBackground(true);
    QPalette p = o->palette();
    p.setColor(QPalette::Window, skin::darkGrey);
    o->setPalette(p);
    return o;
}

Form1& mainWindow() {
    Form1* m = mainForm();
    if (!m) throw DbError("Preferences", "the main window is not loaded");
    return *m;
}

const QString kNote = QStringLiteral("Note！");

// One setting written to the file. When the write fails the value is dropped
// again, so that rs2 and everything read from it keep what the file holds.
void writeSetting(RunSettings& settings, const char* column, const QVariant& value) {
    guard::doing(QStringLiteral("Writing the setting %1 (table biao3)").arg(QString::fromLatin1(column)),
                 [&] { settings.write(column, value); });
}

// The main window's copies of the settings. This also restarts the count of
// passes of a run in progress at the full cycle number.
void refreshMain(Form1& main) {
    RunSettings& settings = main.settings;
    main.clickcount = settings.cycleNumber();
    main.interval = settings.switchingTime();
    main.showSettingLines(Form1::ModeText::Changed);
}

}  // namespace

Form4::Form4(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form4"));
    skin::setWindow(this, QStringLiteral("Preferences"), 4680, 4500, skin::dialogPicture());

    Label7 = label(this, "Current", twips::rect(360, 120, 855, 255), skin::paleYellow, true);
    Label8 = label(this, "Cycle number ", twips::rect(600, 600, 1215, 255), skin::white);
    Label10 = label(this, "0", twips::rect(2040, 600, 855, 255), skin::white);
    Label9 = label(this, "Switching Time(second)", twips::rect(600, 960, 2175, 255), skin::white);
    Label11 = label(this, "0", twips::rect(2880, 960, 855, 255), skin::white);
    Label6 = label(this, "Modify", twips::rect(360, 1560, 855, 255), skin::paleYellow, true);
    Label1 = label(this, "Operation Mode", twips::rect(360, 2145, 1455, 255), skin::white);
    Label2 = label(this, "Automatic", twips::rect(2280, 2145, 975, 375), skin::white);
    Label5 = label(this, "Manual", twips::rect(3840, 2145, 855, 255), skin::white);
    Label3 = label(this, "Cycle number", twips::rect(360, 2600, 1215, 255), skin::white);
    Label4 = label(this, "Switching Time(second)", twips::rect(360, 3120, 2175, 255), skin::white);

    // Siblings, so Qt keeps exactly one of them checked once either is.
    Option1 = option(this, twips::rect(1920, 2160, 220, 220));
    Option1->setObjectName(QStringLiteral("Option1"));
    Option2 = option(this, twips::rect(3480, 2160, 220, 220));
    Option2->setObjectName(QStringLiteral("Option2"));

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twips::rect(2400, 2592, 1335, 270));
    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setGeometry(twips::rect(2400, 3120, 1335, 270));

    ShockwaveFlash1 = new MovieButton(QString(), this);
    ShockwaveFlash1->setObjectName(QStringLiteral("ShockwaveFlash1"));
    ShockwaveFlash1->setGeometry(twips::rect(600, 3840, 1515, 330));
    ShockwaveFlash2 = new MovieButton(QString(), this);
    ShockwaveFlash2->setObjectName(QStringLiteral("ShockwaveFlash2"));
    ShockwaveFlash2->setGeometry(twips::rect(2760, 3840, 1515, 330));

    QWidget* order[] = {Text1, Text2, Option1, ShockwaveFlash1, ShockwaveFlash2, Option2};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    // A failing write is reported and the program goes on: the settings
    // stored before it stay, the run keeps its settings as the file holds them.
    connect(ShockwaveFlash1, &MovieButton::Activate, this, [this] {
        const QPointer<QWidget> self(this);
        if (guard::reported(QStringLiteral("Preferences submit"), [this] { ShockwaveFlash1_Activate(); }))
            return;
        // The failure skipped the end of the submit: the focus goes to the
        // first box all the same, as the submit would have left it.
        if (self) Text1->setFocus();
    });
    connect(ShockwaveFlash2, &MovieButton::Activate, this, [this] {
        guard::unguarded(QStringLiteral("Preferences cancel"), [this] { ShockwaveFlash2_Activate(); });
    });
}

Form4::~Form4() = default;

void Form4::Form_Load() {
    ShockwaveFlash1->setMovie(progfolder::file("\\pic\\submit.swf"));
    ShockwaveFlash2->setMovie(progfolder::file("\\pic\\cancel.swf"));

    RunSettings& settings = mainWindow().settings;
    Label10->setText(settings.text(RunSettings::kCycleNumber));
    Label11->setText(settings.text(RunSettings::kSwitchingTime));
    if (settings.automatic())
        Option1->setChecked(true);
    else
        Option2->setChecked(true);
}

bool Form4::note(const QString& prompt) {
    // While a box is open the main window may unload and close its dialogs;
    // a submit that outlived its dialog must stop there.
    const QPointer<Form4> self(this);
    msgbox::show(prompt, msgbox::Exclamation, kNote);
    return !self.isNull();
}

Form4::Outcome Form4::submitEntry(RunSettings& settings, QLineEdit* box, QLabel* current,
                                  const EntryTexts& texts) {
    const entry::Result r = entry::read(box->text(), QLocale());
    switch (r.kind) {
        case entry::Kind::Empty:
            return Outcome::Unchanged;
        case entry::Kind::NotNumeric:
        case entry::Kind::TooLarge:
            if (!note(r.kind == entry::Kind::NotNumeric ? texts.notNumeric : texts.tooLarge))
                return Outcome::Gone;
            box->clear();
            box->setFocus();
            return Outcome::Unchanged;
        case entry::Kind::Accepted:
            // Written as a whole number, so the file holds "12", never "12.0".
            writeSetting(settings, texts.field, r.value);
            box->clear();
            current->setText(settings.text(texts.field));
            return Outcome::Written;
    }
    return Outcome::Unchanged;
}

void Form4::ShockwaveFlash1_Activate() {
    RunSettings& settings = mainWindow().settings;
    bool modeWritten = false;
    Outcome time = Outcome::Unchanged;
    Outcome cycle = Outcome::Unchanged;
    try {
        // Mode first, and only when the choice differs from the record; each
        // setting is in the file before the next one is looked at.
        const bool storedAutomatic = settings.automatic();
        if (storedAutomatic && Option2->isChecked()) {
            writeSetting(settings, RunSettings::kMode, 1);
            modeWritten = true;
        } else if (!storedAutomatic && Option1->isChecked()) {
            writeSetting(settings, RunSettings::kMode, 0);
            modeWritten = true;
        }

        // The switching time is handled before the cycle number, although its
        // box stands below: its messages come first.
        time = submitEntry(
            settings, Text2, Label11,
            {RunSettings::kSwitchingTime,
             QStringLiteral("Switching Time should be a positive integral number, please re-enter."),
             QStringLiteral("Switching Time should not overpass 6000, please re-enter.")});
        if (time == Outcome::Gone) return;
        cycle = submitEntry(
            settings, Text1, Label10,
            {RunSettings::kCycleNumber,
             QStringLiteral("Cycle number should be a positive integral number, please re-enter."),
             QStringLiteral("Cycle number should not overpass 6000, please re-enter.")});
        if (cycle == Outcome::Gone) return;
    } catch (...) {
        // What did reach the file takes effect in the main window, as after
        // a submit that went through; the entry that failed stays in its box.
        if (modeWritten || time == Outcome::Written)
            guard::step(lcPrefs(), "Preferences", "show what was stored", [&] { refreshMain(mainWindow()); });
        throw;
    }
    const bool timeWritten = time == Outcome::Written;
    const bool cycleWritten = cycle == Outcome::Written;

    // The main window's copies, on every path.
    refreshMain(mainWindow());

    if (cycleWritten && timeWritten) {
        if (!note(QStringLiteral("It is already set successful!"))) return;
    } else {
        if (modeWritten && !note(QStringLiteral("Operation Mode is already set successful!"))) return;
        if (cycleWritten && !note(QStringLiteral("Cycle number is already set successful!"))) return;
        if (timeWritten && !note(QStringLiteral("Switching Time is already set successful!"))) return;
    }

    // Re-arm the submit button: a movie that keeps the focus raises nothing more.
    Text1->setFocus();
}

void Form4::ShockwaveFlash2_Activate() {
    Text1->setFocus();
    close();
}
