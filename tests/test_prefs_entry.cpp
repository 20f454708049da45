// The rules by which the preferences dialog reads its number boxes, under an
// English and a decimal-comma locale.
#include <QLocale>
#include <QTest>

#include "store/entry.h"

// Runs one table of texts through entry::read and checks both the kind of each result and its
// number. Every text carries an English and a German expectation; read_data crosses the table with
// three locales, and read then checks one combination at a time. The call without a locale is
// tested apart, because it depends on the process-wide default. Declaring the metatype lets a Kind
// travel in a data column.
Q_DECLARE_METATYPE(entry::Kind)

namespace entry {
// Lets QCOMPARE name the kinds when a row fails.
char* toString(Kind k) {
    switch (k) {
        case Kind::Empty:
            // QtTest releases the returned text with delete[], so each name must be a heap copy
            // and not a literal.
            return qstrdup("Empty");
        case Kind::NotNumeric:
            return qstrdup("NotNumeric");
        case Kind::TooLarge:
            return qstrdup("TooLarge");
        case Kind::Accepted:
            return qstrdup("Accepted");
    }
    return qstrdup("?");
}
}  // namespace entry

namespace {

using entry::Kind;

struct Expect {
    Kind kind;
    int value;
};

// Refused and empty entries carry the value 0, and read() compares it too, so entry::read must not
// hand back a leftover number with them.
constexpr Expect empty{Kind::Empty, 0};
constexpr Expect notNumeric{Kind::NotNumeric, 0};
constexpr Expect tooLarge{Kind::TooLarge, 0};
constexpr Expect accepted(int v) {
    return {Kind::Accepted, v};
}

// Each text with what an English reader and a German reader make of it.
struct Case {
    const char* text;
    Expect english;
    Expect german;
};

// Accepted numbers lose sign and fraction before the limit applies: -6000.9 gives 6000. The
// separators swap roles between the readers: "6.001" is 6 in English but 6001, too large, in
// German. 1e300 still fits a double and is too large, whereas 1e400 overflows it and counts as not
// numeric.
const Case cases[] = {
    {"", empty, empty},
    {"   ", notNumeric, notNumeric},
    {"abc", notNumeric, notNumeric},
    {"12abc", notNumeric, notNumeric},
    {"0", accepted(0), accepted(0)},
    {"0.5", accepted(0), notNumeric},
    {"0,5", notNumeric, accepted(0)},
    {"12.9", accepted(12), notNumeric},
    {"12,9", notNumeric, accepted(12)},
    {"-25", accepted(25), accepted(25)},
    {"6000", accepted(6000), accepted(6000)},
    {"6000.9", accepted(6000), notNumeric},
    {"6000,9", notNumeric, accepted(6000)},
    {"-6000.9", accepted(6000), notNumeric},
    {"6001", tooLarge, tooLarge},
    {"-6001", tooLarge, tooLarge},
    {" 12 ", accepted(12), accepted(12)},
    {"1,000", accepted(1000), accepted(1)},
    {"1.000", accepted(1), accepted(1000)},
    {"6,001", tooLarge, accepted(6)},
    {"6.001", accepted(6), tooLarge},
    {"1e3", accepted(1000), accepted(1000)},
    {"+7", accepted(7), accepted(7)},
    {"1.5e2", accepted(150), notNumeric},
    {"1,5e2", notNumeric, accepted(150)},
    {"1e300", tooLarge, tooLarge},
    {"-1e300", tooLarge, tooLarge},
    {"1e400", notNumeric, notNumeric},
    {"inf", notNumeric, notNumeric},
    {"nan", notNumeric, notNumeric},
};

}  // namespace

class TestPrefsEntry : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void defaultLocale();
};

void TestPrefsEntry::read_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("value");

    // The C locale must read exactly as English does.
    const struct {
        QLocale locale;
        bool german;
    } readers[] = {{QLocale::c(), false}, {QLocale("en_US"), false}, {QLocale("de_DE"), true}};
    for (const auto& r : readers) {
        for (const Case& c : cases) {
            const Expect& e = r.german ? c.german : c.english;
            // The locale's name keeps the rows apart, since every text occurs three times.
            QTest::addRow("%s: \"%s\"", qPrintable(r.locale.name()), c.text)
                << r.locale << QString::fromUtf8(c.text) << e.kind << e.value;
        }
    }
}

void TestPrefsEntry::read() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(Kind, kind);
    QFETCH(int, value);

    const entry::Result r = entry::read(text, locale);
    QCOMPARE(r.kind, kind);
    QCOMPARE(r.value, value);
}

// Without a locale the dialog reads as the program's current locale does.
void TestPrefsEntry::defaultLocale() {
    // A default-constructed QLocale is a copy of the current default, kept for putting back.
    const QLocale saved;
    QLocale::setDefault(QLocale("de_DE"));
    const entry::Result german = entry::read("1.000");
    QLocale::setDefault(QLocale("en_US"));
    const entry::Result english = entry::read("1.000");
    // Restored before the checks, because a failing QCOMPARE returns at once and would leave en_US
    // set.
    QLocale::setDefault(saved);

    QCOMPARE(german.kind, Kind::Accepted);
    QCOMPARE(german.value, 1000);
    QCOMPARE(english.kind, Kind::Accepted);
    QCOMPARE(english.value, 1);
}

// Reading numbers needs no application object, so none is created.
QTEST_APPLESS_MAIN(TestPrefsEntry)
#include "test_prefs_entry.moc"
