// zentrovactl as a script runs it: the program itself in a program folder of
// its own, its standard output, standard error and exit status, and the file
// read back through the sqlcipher shell.
#include <sqlite3.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "ctl/duration.h"
#include "ctl/formats.h"
#include "store/connection.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "store/password.h"
#include "tests/ctlrun.h"
#include "tests/programfolder.h"
#include "tests/sqlshell.h"

namespace {

using Files = QMap<QString, QByteArray>;

const QStringList kPages{"http://a.test/", "http://b.test/", "http://c.test/"};
// A file of the table written as a FIFO instead.
const QByteArray kFifo = QByteArrayLiteral("<a FIFO>");

// ctl() fills all three fields. The status starts at -1, a value that no row expects, so a Run
// that was not filled cannot pass for a success.
struct Run {
    int status = -1;
    QString out, err;
};

// Runs the copy of the program that belongs to the folder and waits for its end. The folder's path
// goes along too, because the rows name their files relatively ("list.txt", "fifo") and need those
// names to resolve inside the program folder.
Run ctl(const ProgramFolder& folder, const QStringList& args, const QByteArray& input = {}) {
    const CtlRun r = runCtl(folder.ctl(), args, input, ctlEnvironment(), folder.path());
    return {r.status, r.text(), r.err};
}

// One string for each row, with its columns joined by '|', as in "1|3|5". A file that the password
// does not open gives the shell's error text in the list instead of rows; the re-key tests look
// for "not a database" in it.
QStringList shell(const QString& db, const QString& password, const QString& sql) {
    return sqlcipherRead(db, password, sql);
}

// Works only while the file still has the program's own password. After a re-key the tests call
// shell() directly with the new one. The order by id makes the result comparable with a plain
// list, position by position.
QStringList storedPages(const ProgramFolder& f) {
    return shell(f.path() + "/pic/fre.dll", dbpassword::get(),
                 QStringLiteral("SELECT db1 FROM biao1 ORDER BY id"));
}
// Joins the rows with a line feed, so a second row in the settings table would show up as a second
// line and fail the comparison, where taking the first row would hide it.
QString storedSettings(const ProgramFolder& f) {
    return shell(f.path() + "/pic/fre.dll", dbpassword::get(),
                 QStringLiteral("SELECT zd1, zd2, zd3 FROM biao3"))
        .join('\n');
}

// The settings here are what the rows call unchanged: mode 1 (shown as manual), 3 cycles and 5
// seconds, read back as "1|3|5". Changing one of them means changing that string and the
// "settings" rows as well.
database::Defaults listOf(const QStringList& pages) {
    database::Defaults d;
    d.mode = 1;
    d.cycles = 3;
    d.switching = 5;
    d.pages = pages;
    return d;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for the slot named without that ending. The class has no fields: each
// test makes its own program folders or temporary folder, runs the real programs as processes, and
// then looks at their output and at the file they left. A test can therefore be run alone or moved
// without affecting the others.
class TestCtl : public QObject {
    Q_OBJECT
private slots:
    // A skip in initTestCase() ends the whole run before the first test. Nearly everything below
    // reads files back through the shell, so without it the tests would fail for a reason that has
    // nothing to do with the program.
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty())
            QSKIP("the sqlcipher shell is not installed (scripts/install-deps installs it)");
    }

    // Each command: what it prints, its exit status and what the file then
    // holds (pages; empty: the three it was made with, untouched). Files
    // named in `files` are written into the program folder first.
    void commands_data() {
        // Every row must stream its values in the order of these columns and with exactly these
        // types, since commands() fetches them by name and type. That is why the empty strings and
        // empty lists are written out in each row.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Files>("files");
        // The rows keep to four statuses: 0 for done, 1 for a request that was understood but
        // refused or failed, 2 for a command line that is wrong in itself, and 3 when no running
        // program answers.
        QTest::addColumn<int>("status");
        // The output is compared in full, while err further down is only a part that standard
        // error must contain.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("settings");
        const Files none;
        // An empty list can stand for "still the three pages" because no command may leave the
        // list empty, so no row ever needs to expect a list without pages.
        const QStringList same;
        const QString unchanged = QStringLiteral("1|3|5");

        QTest::newRow("list") << QStringList{"list"} << QByteArray() << none << 0
                              << "1\thttp://a.test/\n2\thttp://b.test/\n3\thttp://c.test/\n"
                              << "" << same << unchanged;
        QTest::newRow("add, in order")
            << QStringList{"add", "http://d.test/", "https://e.test/x?y=1"} << QByteArray() << none << 0
            << "stored 2 pages\n"
            << "" << (kPages + QStringList{"http://d.test/", "https://e.test/x?y=1"}) << unchanged;
        // The first address is good and would be page 4, yet the list must still have three pages:
        // one refused address stops the whole command. The number in the message counts the
        // addresses from 1.
        QTest::newRow("add: a refused scheme, nothing stored")
            << QStringList{"add", "http://d.test/", "ftp://e.test/"} << QByteArray() << none << 1 << ""
            << "address 2: ftp://e.test/" << same << unchanged;
        // The last line ends in a carriage return and a line feed. Both belong to the line end; a
        // carriage return left on the address would make it one with a control character, which is
        // refused.
        QTest::newRow("add -: empty lines skipped")
            << QStringList{"add", "-"} << QByteArray("http://d.test/\n\nfile:///srv/board.html\r\n") << none
            << 0 << "stored 2 pages\n"
            << "" << (kPages + QStringList{"http://d.test/", "file:///srv/board.html"}) << unchanged;
        QTest::newRow("add -: a refused line by its number")
            << QStringList{"add", "-"} << QByteArray("http://d.test/\n\njavascript:alert(1)\n") << none << 1
            << ""
            << "line 3: javascript:alert(1)" << same << unchanged;
        // A blank argument was given on purpose as an address and is refused, unlike an empty line
        // on standard input, which is skipped.
        QTest::newRow("add: a blank address is refused")
            << QStringList{"add", "http://d.test/", "   "} << QByteArray() << none << 1 << ""
            << "address 2" << same << unchanged;
        QTest::newRow("remove") << QStringList{"remove", "1", "3"} << QByteArray() << none << 0
                                << "removed 2 pages\n"
                                << "" << QStringList{"http://b.test/"} << unchanged;
        QTest::newRow("remove: the last page stays")
            << QStringList{"remove", "1", "2", "3"} << QByteArray() << none << 1 << ""
            << "at least one page must stay" << same << unchanged;
        // Page 2 exists but must stay: one unknown id stops the removal of the others too.
        QTest::newRow("remove: an id not in the list")
            << QStringList{"remove", "2", "99"} << QByteArray() << none << 1 << ""
            << "no page 99" << same << unchanged;
        QTest::newRow("remove: not a number")
            << QStringList{"remove", "two"} << QByteArray() << none << 2 << ""
            << "usage" << same << unchanged;
        QTest::newRow("import text") << QStringList{"import", "list.txt"} << QByteArray()
                                     << Files{{"list.txt",
                                               "# boards\nhttp://d.test/\n\n  http://e.test/  \n"}}
                                     << 0 << "stored 2 pages\n"
                                     << "" << (kPages + QStringList{"http://d.test/", "http://e.test/"})
                                     << unchanged;
        // The address column is found by its header without regard to case, here URL in second
        // place. The quoted comma in "a, b" must not shift the columns, and a doubled quote inside
        // a quoted field stands for one quote, so the second address ends in ?q="x".
        QTest::newRow("import csv --replace")
            << QStringList{"import", "--replace", "list.csv"} << QByteArray()
            << QMap<QString,
                    QByteArray>{{"list.csv",
                                 "name,URL\nboard,http://d.test/\n\"a, b\",\"http://e.test/?q=\"\"x\"\"\"\n"}}
            << 0 << "stored 2 pages in place of the list\n"
            << "" << QStringList{"http://d.test/", "http://e.test/?q=\"x\""} << unchanged;
        QTest::newRow("import: a refused address by its line in the file")
            << QStringList{"import", "list.txt"} << QByteArray()
            << Files{{"list.txt", "# boards\n\nhttp://d.test/\nmailto:x@y.test\n"}} << 1 << ""
            << "line 4: mailto:x@y.test" << same << unchanged;
        QTest::newRow("import: a refused address by its CSV row")
            << QStringList{"import", "list.csv"} << QByteArray()
            << Files{{"list.csv", "url\nhttp://d.test/\n\nchrome://gpucrash\n"}} << 1 << ""
            << "row 3: chrome://gpucrash" << same << unchanged;
        QTest::newRow("import csv without the column")
            << QStringList{"import", "list.csv"} << QByteArray()
            << Files{{"list.csv", "name,address\nboard,http://d.test/\n"}} << 1 << ""
            << "names no address column" << same << unchanged;
        // One array may mix objects that have a url with plain strings.
        QTest::newRow("import json objects")
            << QStringList{"import", "list.json"} << QByteArray()
            << Files{{"list.json", "[{\"url\":\"http://d.test/\"},\"http://e.test/\"]"}} << 0
            << "stored 2 pages\n"
            << "" << (kPages + QStringList{"http://d.test/", "http://e.test/"}) << unchanged;
        QTest::newRow("import malformed json") << QStringList{"import", "list.json"} << QByteArray()
                                               << Files{{"list.json", "[\"http://d.test/\", "}} << 1 << ""
                                               << "not valid JSON" << same << unchanged;
        // The file holds no address, so replacing the list with it would leave no page. The rule
        // that protects the last page in remove applies here as well.
        QTest::newRow("import --replace of an empty file keeps the list")
            << QStringList{"import", "--replace", "list.txt"} << QByteArray()
            << Files{{"list.txt", "# nothing\n"}} << 1 << ""
            << "at least one page must stay" << same << unchanged;
        QTest::newRow("import a missing file")
            << QStringList{"import", "nowhere.txt"} << QByteArray() << none << 1 << ""
            << "nowhere.txt" << same << unchanged;
        QTest::newRow("settings shown")
            << QStringList{"settings"} << QByteArray() << none << 0 << "mode: manual\ncycles: 3\nseconds: 5\n"
            << "" << same << unchanged;
        // The mode is stored as a number: automatic is 0 and manual is 1, so the row reads 0|9|30.
        QTest::newRow("settings set")
            << QStringList{"settings", "--mode", "automatic", "--cycles", "9", "--seconds", "30"}
            << QByteArray() << none << 0 << "mode: automatic\ncycles: 9\nseconds: 30\n"
            << "" << same << "0|9|30";
        // "12.9" is stored as 12 and not rounded to 13, and "-25" is stored as 25.
        QTest::newRow("settings: the dialog's rules (fraction cut, sign dropped)")
            << QStringList{"settings", "--cycles", "12.9", "--seconds", "-25"} << QByteArray() << none << 0
            << "mode: manual\ncycles: 12\nseconds: 25\n"
            << "" << same << "1|12|25";
        // The mode and the 7 cycles are acceptable by themselves. They must not be written either,
        // because the 6001 seconds are one above the limit and the three settings are stored
        // together or not at all.
        QTest::newRow("settings: too large, nothing written")
            << QStringList{"settings", "--mode", "automatic", "--cycles", "7", "--seconds", "6001"}
            << QByteArray() << none << 1 << ""
            << "Switching Time should not overpass 6000, please re-enter." << same << unchanged;
        QTest::newRow("settings: not a number, nothing written")
            << QStringList{"settings", "--cycles", "many"} << QByteArray() << none << 1 << ""
            << "Cycle number should be a positive integral number, please re-enter." << same << unchanged;
        QTest::newRow("settings: an unknown mode")
            << QStringList{"settings", "--mode", "sometimes"} << QByteArray() << none << 2 << ""
            << "usage" << same << unchanged;
        // The pages and settings checked afterwards are those of pic/fre.dll in the program
        // folder, so this row also shows that a missing file is not quietly replaced by the
        // default one.
        QTest::newRow("a missing file")
            << QStringList{"--database", "nowhere.dll", "list"} << QByteArray() << none << 1 << ""
            << "does not exist" << same << unchanged;
        // What a mistaken --database would act on: nothing, not the default
        // file, and nothing is opened that is not a regular file (a FIFO
        // would block its first read for good).
        QTest::newRow("--database empty, import --replace")
            << QStringList{"--database", "", "import", "--replace", "list.txt"} << QByteArray()
            << Files{{"list.txt", "http://d.test/\n"}} << 2 << ""
            << "--database needs a path" << same << unchanged;
        QTest::newRow("--database blank, remove")
            << QStringList{"--database", " ", "remove", "1"} << QByteArray() << none << 2 << ""
            << "--database needs a path" << same << unchanged;
        QTest::newRow("--database with blanks around, remove")
            << QStringList{"--database", " pic/fre.dll", "remove", "1"} << QByteArray() << none << 2 << ""
            << "blanks around it" << same << unchanged;
        // These four commands only read, so refusing just the commands that write would not be
        // enough. The FIFO has no writer, and a program that opened it would hang here instead of
        // failing.
        for (const char* command : {"check", "list", "export", "settings"})
            QTest::newRow(qPrintable(QStringLiteral("--database a FIFO, %1").arg(QLatin1String(command))))
                << QStringList{"--database", "fifo", QLatin1String(command)} << QByteArray()
                << Files{{"fifo", kFifo}} << 1 << ""
                << "fifo: is a pipe (FIFO), not a database file; nothing done" << same << unchanged;
        QTest::newRow("--database a FIFO, import --replace")
            << QStringList{"--database", "fifo", "import", "--replace", "list.txt"} << QByteArray()
            << Files{{"fifo", kFifo}, {"list.txt", "http://d.test/\n"}} << 1 << ""
            << "is a pipe (FIFO)" << same << unchanged;
        // The two input lines are the old and the new password. They are supplied so that the
        // refusal has to come from the kind of file and not from a missing password.
        QTest::newRow("--database a FIFO, rekey") << QStringList{"--database", "fifo", "rekey", "--no-store"}
                                                  << QByteArray("a\nb\n") << Files{{"fifo", kFifo}} << 1 << ""
                                                  << "is a pipe (FIFO)" << same << unchanged;
        QTest::newRow("--database a folder, add")
            << QStringList{"--database", "pic", "add", "http://d.test/"} << QByteArray() << none << 1 << ""
            << "pic: is a folder, not a database file" << same << unchanged;
        QTest::newRow("--database a device, check")
            << QStringList{"--database", "/dev/null", "check"} << QByteArray() << none << 1 << ""
            << "/dev/null: is a device, not a database file" << same << unchanged;

        // An id given twice is one page removed, and said so.
        QTest::newRow("remove: an id given three times")
            << QStringList{"remove", "1", "1", "1"} << QByteArray() << none << 0 << "removed 1 page\n"
            << "" << QStringList{"http://b.test/", "http://c.test/"} << unchanged;
        // Ids are counted once each before the rules are applied: 3, 1, 3 is two pages. In the row
        // above, counting 1, 1, 1 as three pages out of three would wrongly run into the rule that
        // one page must stay.
        QTest::newRow("remove: ids given twice")
            << QStringList{"remove", "3", "1", "3"} << QByteArray() << none << 0 << "removed 2 pages\n"
            << "" << QStringList{"http://b.test/"} << unchanged;

        // A row too short to hold the address is a broken file, as a bad
        // address is.
        QTest::newRow("import csv: a row without the url field")
            << QStringList{"import", "list.csv"} << QByteArray()
            << Files{{"list.csv", "name,url\nboard,http://d.test/\nlobby\nhall,http://e.test/\n"}} << 1 << ""
            << "list.csv: row 3 has no url field (1 of the header's 2 fields); nothing stored" << same
            << unchanged;

        // Control characters inside an address, from every way in; the
        // message shows them escaped.
        QTest::newRow("add: a line feed inside")
            << QStringList{"add", "http://d.test/x\ny"} << QByteArray() << none << 1 << ""
            << "address 1: http://d.test/x\\x0Ay: The address holds a control character (U+000A)." << same
            << unchanged;
        QTest::newRow("add: a carriage return inside")
            << QStringList{"add", "http://d.test/", "http://e.test/\rx"} << QByteArray() << none << 1 << ""
            << "address 2: http://e.test/\\x0Dx: The address holds a control character (U+000D)." << same
            << unchanged;
        // As an argument the line feed is part of the address, not a line end, so it is refused
        // and not trimmed away.
        QTest::newRow("add: a trailing line feed")
            << QStringList{"add", "http://d.test/\n"} << QByteArray() << none << 1 << ""
            << "(U+000A)" << same << unchanged;
        QTest::newRow("add: DEL") << QStringList{"add", "http://d.test/\x7f"} << QByteArray() << none << 1
                                  << ""
                                  << "(U+007F)" << same << unchanged;
        // The literal is split before the b because a hexadecimal escape takes as many digits as
        // follow it: written together, \x85b would be one number. The bytes C2 85 are U+0085 in
        // UTF-8.
        QTest::newRow("add: a C1 control (NEL)")
            << QStringList{"add", QString::fromUtf8("http://d.test/a\xc2\x85"
                                                    "b")}
            << QByteArray() << none << 1 << ""
            << "(U+0085)" << same << unchanged;
        // The length is given because a QByteArray made from a plain literal stops at the first
        // NUL. The first line has 15 bytes and the second 18, which makes 33; with an edited
        // address the number has to be counted again.
        QTest::newRow("add -: a NUL inside")
            << QStringList{"add", "-"} << QByteArray("http://d.test/\nhttp://e.test/a\0b\n", 33) << none << 1
            << ""
            << "line 2: http://e.test/a\\x00b: The address holds a control character (U+0000)." << same
            << unchanged;
        QTest::newRow("add -: a tab inside")
            << QStringList{"add", "-"} << QByteArray("http://e.test/a\tb\n") << none << 1 << ""
            << "line 1: http://e.test/a\\x09b" << same << unchanged;
        QTest::newRow("import text: a carriage return inside a line")
            << QStringList{"import", "list.txt"} << QByteArray()
            << Files{{"list.txt", "http://d.test/\nhttp://e.test/\rhttp://f.test/\n"}} << 1 << ""
            << "line 2: http://e.test/\\x0Dhttp://f.test/" << same << unchanged;
        // A quoted CSV field may run over a line end, so both lines are a single field in row 2.
        // The line feed becomes part of the address, which is then refused.
        QTest::newRow("import csv: a line feed in a quoted field")
            << QStringList{"import", "list.csv"} << QByteArray()
            << Files{{"list.csv", "url\n\"http://d.test/\nhttp://e.test/\"\n"}} << 1 << ""
            << "row 2: http://d.test/\\x0Ahttp://e.test/" << same << unchanged;
        QTest::newRow("import json: a NUL escaped")
            << QStringList{"import", "list.json"} << QByteArray()
            << Files{{"list.json", "[\"http://d.test/\\u0000x\"]"}} << 1 << ""
            << "item 1: http://d.test/\\x00x" << same << unchanged;

        // A long address is named by its first 200 characters and its
        // length (commands() bounds every line of standard error).
        const QByteArray huge = "ftp://" + QByteArray(10 * 1000 * 1000, 'a') + '\n';
        QTest::newRow("import: a 10 MB refused address")
            << QStringList{"import", "list.txt"} << QByteArray() << Files{{"list.txt", huge}} << 1 << ""
            << "line 1: ftp://" + QString(194, 'a') +
                   QString::fromUtf8("…(10000006 characters): The address is too long.")
            << same << unchanged;
        QTest::newRow("an unknown command") << QStringList{"frobnicate"} << QByteArray() << none << 2 << ""
                                            << "unknown command" << same << unchanged;
        // The control commands speak to a running program, so without one the command ends with
        // status 3. The list in the file plays no part and stays as it was.
        QTest::newRow("control with no program running")
            << QStringList{"next"} << QByteArray() << none << 3 << ""
            << "no Zentrova is running" << same << unchanged;
        // override: what is wrong with the command is said before the
        // program is asked, and nothing is stored in the list either way.
        QTest::newRow("override with no program running")
            << QStringList{"override", "http://x.test/", "--for", "90s"} << QByteArray() << none << 3 << ""
            << "no Zentrova is running" << same << unchanged;
        QTest::newRow("override --clear with no program running")
            << QStringList{"override", "--clear"} << QByteArray() << none << 3 << ""
            << "no Zentrova is running" << same << unchanged;
        QTest::newRow("override: no address") << QStringList{"override"} << QByteArray() << none << 2 << ""
                                              << "usage: zentrovactl override URL" << same << unchanged;
        QTest::newRow("override: two addresses")
            << QStringList{"override", "http://x.test/", "http://y.test/"} << QByteArray() << none << 2 << ""
            << "usage: zentrovactl override URL" << same << unchanged;
        // --clear is understood only as the sole argument. Next to an address the two would
        // contradict each other, so it is treated like any option that override does not know.
        QTest::newRow("override: --clear with an address")
            << QStringList{"override", "--clear", "http://x.test/"} << QByteArray() << none << 2 << ""
            << "unknown option --clear" << same << unchanged;
        QTest::newRow("override: --for without a duration")
            << QStringList{"override", "http://x.test/", "--for"} << QByteArray() << none << 2 << ""
            << "--for needs a duration" << same << unchanged;
        QTest::newRow("override: a bad duration")
            << QStringList{"override", "http://x.test/", "--for", "ten"} << QByteArray() << none << 2 << ""
            << "--for 'ten': a whole number is needed" << same << unchanged;
        // The value may follow an equals sign as well as stand in the next argument. Zero is
        // refused here too, and the message quotes just the value.
        QTest::newRow("override: --for=0")
            << QStringList{"override", "http://x.test/", "--for=0"} << QByteArray() << none << 2 << ""
            << "--for '0': it must be above 0" << same << unchanged;
        // A request to the running program is one line, so a line feed in the address would end it
        // early, and the word next behind it is a command of its own. The address is refused with
        // status 1 before the program is looked for, which would have given status 3.
        QTest::newRow("override: a line end in the address")
            << QStringList{"override", "http://x.test/\nnext"} << QByteArray() << none << 1 << ""
            << "http://x.test/\\x0Anext: an address holds no blank or control character" << same << unchanged;
        // "override ", the address, " 604800" and the line end: 256 bytes
        // at most.
        QTest::newRow("override: an address of 246 bytes fits")
            << QStringList{"override", "http://x.test/" + QString(232, 'a')} << QByteArray() << none << 3
            << ""
            << "no Zentrova is running" << same << unchanged;
        QTest::newRow("override: an address of 248 bytes")
            << QStringList{"override", "http://x.test/" + QString(234, 'a')} << QByteArray() << none << 1
            << ""
            << "too long for an override (10 of the 256 bytes of a request line are taken; the address has "
               "248)"
            << same << unchanged;
    }

    // zentrovactl override --for: how long, as a person writes it.
    void durations_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");  // -1: refused
        // Part of the reason given for a refusal. Accepted rows leave it empty, and since every
        // string contains the empty string, nothing is checked about the message there.
        QTest::addColumn<QString>("why");
        QTest::newRow("plain seconds") << "90" << 90 << "";
        QTest::newRow("seconds") << "90s" << 90 << "";
        QTest::newRow("minutes") << "10m" << 600 << "";
        QTest::newRow("hours, upper case") << "2H" << 7200 << "";
        // 168 hours are 168 * 3600 = 604800 seconds, exactly 7 days. The limit itself is accepted,
        // and the next row is one second above it.
        QTest::newRow("a week, the most") << "168h" << 604800 << "";
        QTest::newRow("a second more") << "604801" << -1 << "longer than 7 days";
        // The number fits in no integer type in common use. It has to be reported as too long and
        // must not wrap round to a small value or be taken for something that is not a number.
        QTest::newRow("digits past any int") << "99999999999999999999s" << -1 << "longer than 7 days";
        QTest::newRow("zero") << "0m" << -1 << "above 0";
        QTest::newRow("empty") << "" << -1 << "a whole number";
        QTest::newRow("a unit alone") << "m" << -1 << "a whole number";
        QTest::newRow("days") << "1d" << -1 << "the unit is s, m or h";
        QTest::newRow("a fraction") << "1.5h" << -1 << "a whole number";
        // The minus sign is not a digit, so this fails as "not a whole number" before its value
        // matters; "above 0" is the answer for a real zero. A plus sign is refused in the same
        // way.
        QTest::newRow("negative") << "-5s" << -1 << "a whole number";
        QTest::newRow("a sign") << "+5" << -1 << "a whole number";
        // One number and one unit are the whole form. Ninety minutes have to be written as 90m.
        QTest::newRow("two units") << "1h30m" << -1 << "a whole number";
        // U+0665 is a digit to Unicode, and QChar::isDigit() says so, but the parser must take
        // just 0 to 9.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0665s") << -1 << "a whole number";
    }
    void durations() {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        QFETCH(QString, why);
        QString said;
        // A refusal comes back as an empty optional with the reason in said. Folding it into -1
        // lets one column serve both outcomes, and -1 cannot be mistaken for a result because
        // durations of zero or less are refused.
        const std::optional<int> got = duration::parse(text, &said);
        QCOMPARE(got.value_or(-1), seconds);
        QVERIFY2(said.contains(why), qPrintable(said));
    }
    // Builds a fresh program folder, writes the row's files into it, runs the command once, and
    // then checks the status, both outputs and at last the stored pages and settings. The file is
    // checked after refusals too, which is how the rows show that nothing was written.
    void commands() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        // The alias Files is needed here: the comma in QMap<QString, QByteArray> would split the
        // macro's argument in two.
        QFETCH(Files, files);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QStringList, after);
        QFETCH(QString, settings);
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // The marker stands for a special file and is not content to write. The FIFO is made
            // but not opened here, because opening one for writing waits until somebody reads from
            // it.
            if (it.value() == kFifo) {
                QCOMPARE(::mkfifo(QFile::encodeName(folder.path() + '/' + it.key()).constData(), 0600), 0);
                continue;
            }
            // The file object lives for one turn of the loop, so it is closed and its data is on
            // disk before the program starts.
            QFile f(folder.path() + '/' + it.key());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        const Run r = ctl(folder, args, input);
        // The status comes first and brings standard error with it: when a row fails, that text
        // usually says why, while a mismatch in the output alone would not.
        QVERIFY2(r.status == status,
                 qPrintable(QStringLiteral("status %1; stderr: %2").arg(r.status).arg(r.err)));
        // A command that ends with another status than 0 must leave standard output empty, so that
        // a script reading it does not take half a result for a whole one. A row with status 0 and
        // no expected output is left unchecked.
        if (!out.isEmpty() || status != 0) QCOMPARE(r.out, out);
        // The message is cut to 2000 characters for the test's own log, since the long-address row
        // could otherwise print ten million.
        QVERIFY2(r.err.contains(err), qPrintable(r.err.left(2000)));
        // Whatever was given, every message stays a readable line.
        for (const QString& line : r.err.split('\n'))
            QVERIFY2(line.size() <= 400,
                     qPrintable(QStringLiteral("a line of %1 characters").arg(line.size())));
        QCOMPARE(storedPages(folder), after.isEmpty() ? kPages : after);
        QCOMPARE(storedSettings(folder), settings);
    }

    // The size is checked before the entries are looked at. Output that is not valid JSON gives an
    // empty array and fails there. Entry 1 is the second page, whose id is 2.
    void listAsJson() {
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        const Run r = ctl(folder, {"list", "--json"});
        QCOMPARE(r.status, 0);
        const QJsonArray a = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(a.size(), 3);
        QCOMPARE(a[1].toObject().value("id").toInt(), 2);
        QCOMPARE(a[1].toObject().value("url").toString(), QStringLiteral("http://b.test/"));
    }

    // An export imported in place of the list gives the same list, in every
    // format, with the addresses a CSV or a text line must take care of.
    void exportThenImport_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("text") << "text";
        QTest::newRow("csv") << "csv";
        QTest::newRow("json") << "json";
    }
    void exportThenImport() {
        QFETCH(QString, format);
        // Each address is awkward for some format: the comma and the quotes need quoting in CSV,
        // the '#' must not be read as the start of a comment because it is not at the start of the
        // line, and about:blank has no slashes after its scheme.
        const QStringList pages{"http://a.test/?x=1,2", "http://b.test/\"q\"", "file:///srv/#top",
                                "about:blank"};
        ProgramFolder from(listOf(pages), QStringLiteral("about:blank"));
        const Run exported = ctl(from, {"export", "--format", format});
        QCOMPARE(exported.status, 0);
        // The target starts with three other pages, so the comparison at the end fails if
        // --replace merely adds to the list.
        ProgramFolder to(listOf(kPages), QStringLiteral("about:blank"));
        QFile f(to.path() + "/export");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(exported.out.toUtf8());
        // Closing writes out what is still buffered. The object stays in scope while the import
        // runs, so without this the program could read an empty or cut file.
        f.close();
        // The file's name has no ending to tell the format by, so it is given.
        // optionsExportedAndImported() covers the other case, where the name decides.
        const Run imported = ctl(to, {"import", "--replace", "--format", format, "export"});
        QVERIFY2(imported.status == 0, qPrintable(imported.err));
        QCOMPARE(storedPages(to), pages);
    }

    // zentrovactl page: each option set, shown (text and JSON) and cleared;
    // refusals name the option and the rule, with status 1 and nothing
    // written. `before` is run first; `stored` is the table's rows as the
    // sqlcipher shell reads them ("none": there is no table).
    void pageOptions_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("stored");
        const QStringList none;
        // Several values are deliberately not in their stored form: a trailing zero in the zoom,
        // 9:00 without a leading zero, blanks after commas, capital letters in the days and the
        // group lobby named twice. allOut and allRow hold what they must become.
        const QStringList all{"page",      "2",
                              "--seconds", "60",
                              "--zoom",    "1.50",
                              "--preload", "10",
                              "--scroll",  "on",
                              "--hours",   "22:00-06:00, 9:00-12:00",
                              "--days",    "Mon-Fri,sun",
                              "--from",    "2026-12-24",
                              "--until",   "2026-12-31T18:00",
                              "--groups",  "lobby, hall,lobby"};
        // The normal form of the values above: 1.50 becomes 1.5, 9:00 becomes 09:00, Mon-Fri
        // becomes mon-fri, and the second lobby is dropped while the order of first mention is
        // kept.
        const QString allOut = QStringLiteral(
            "seconds=60\nzoom=1.5\npreload=10\nscroll=on\nhours=22:00-06:00,09:00-12:00\ndays=mon-fri,sun\n"
            "from=2026-12-24\nuntil=2026-12-31T18:00\ngroups=lobby,hall\n");
        // The same values as stored: the page's id first, then the options in the order of the
        // table's columns. The scroll option is kept as 1 for on and 0 for off.
        const QString allRow = QStringLiteral(
            "2|60|1.5|10|1|22:00-06:00,09:00-12:00|mon-fri,sun|2026-12-24|2026-12-31T18:00|lobby,hall");
        // Showing a page only reads. In a file that has no options table yet the command must
        // succeed, print nothing and not create the table.
        QTest::newRow("a page without options, a file from before")
            << none << QStringList{"page", "1"} << 0 << ""
            << ""
            << "none";
        QTest::newRow("every option set") << none << all << 0 << allOut << "" << allRow;
        QTest::newRow("shown") << all << QStringList{"page", "2"} << 0 << allOut << "" << allRow;
        // QJsonObject keeps its keys sorted, which is why the order differs from the text form.
        // Numbers and the scroll switch are JSON values of their own kind, not strings.
        QTest::newRow("shown as JSON")
            << all << QStringList{"page", "2", "--json"} << 0
            << "{\"days\":\"mon-fri,sun\",\"from\":\"2026-12-24\",\"groups\":\"lobby,hall\",\"hours\":"
               "\"22:00-06:00,09:00-12:00\",\"preload\":10,\"scroll\":true,\"seconds\":60,\"until\":\"2026-"
               "12-31T18:00\",\"zoom\":1.5}\n"
            << "" << allRow;
        // The expected text is changed on a copy, since replace() works in place and allOut is
        // constant. The preload value is part of the pattern for the row so that it hits the
        // scroll column and no other 1.
        QTest::newRow("one changed, the others kept")
            << all << QStringList{"page", "2", "--scroll", "off"} << 0
            << QString(allOut).replace("=on", "=off") << "" << QString(allRow).replace("|10|1|", "|10|0|");
        // --clear takes several names and stops at the next option. Cleared options are missing
        // from the JSON altogether, and in the row their columns are empty while the others keep
        // their places.
        QTest::newRow("some cleared")
            << all << QStringList{"page", "2", "--clear", "zoom", "days", "--json"} << 0
            << "{\"from\":\"2026-12-24\",\"groups\":\"lobby,hall\",\"hours\":\"22:00-06:00,09:00-12:00\","
               "\"preload\":10,\"scroll\":true,\"seconds\":60,\"until\":\"2026-12-31T18:00\"}\n"
            << ""
            << "2|60||10|1|22:00-06:00,09:00-12:00||2026-12-24|2026-12-31T18:00|lobby,hall";
        QTest::newRow("groups changed") << all << QStringList{"page", "2", "--groups", "kitchen"} << 0
                                        << QString(allOut).replace("groups=lobby,hall", "groups=kitchen")
                                        << "" << QString(allRow).replace("|lobby,hall", "|kitchen");
        // An empty list of groups means no groups, so it clears the option just as --clear groups
        // does in the next row, and both leave the same stored row.
        QTest::newRow("groups cleared by an empty list")
            << all << QStringList{"page", "2", "--groups", ""} << 0
            << QString(allOut).remove("groups=lobby,hall\n") << "" << QString(allRow).remove("lobby,hall");
        QTest::newRow("groups cleared by name")
            << all << QStringList{"page", "2", "--clear", "groups"} << 0
            << QString(allOut).remove("groups=lobby,hall\n") << "" << QString(allRow).remove("lobby,hall");
        QTest::newRow("groups alone") << none << QStringList{"page", "1", "--groups", "hall.2,lobby-east"}
                                      << 0 << "groups=hall.2,lobby-east\n"
                                      << ""
                                      << "1|||||||||hall.2,lobby-east";
        // The zoom of 2 is fine, but the stored row must still say 1.5: one refused option keeps
        // the others in the same command from being written.
        QTest::newRow("refused: a group name with a blank")
            << all << QStringList{"page", "2", "--groups", "lobby,front hall", "--zoom", "2"} << 1 << ""
            << "zentrovactl: groups: front hall is not a group name (letters a-z and A-Z, digits, '-', '_' "
               "and "
               "'.'; names separated by commas)\nzentrovactl: nothing written\n"
            << allRow;
        QTest::newRow("refused: a group name of 65 characters")
            << none << QStringList{"page", "2", "--groups", QString(65, 'x')} << 1 << ""
            << "groups: " + QString(65, 'x') + " is longer than 64 characters: a group name is at most 64"
            << "none";
        // The clearing is done before the new value is set, so the zoom given in the same command
        // survives. It is stored as a real number, which the shell prints as 2.0 while the program
        // prints 2.
        QTest::newRow("all cleared, and one set")
            << all << QStringList{"page", "2", "--clear", "all", "--zoom", "2"} << 0 << "zoom=2\n"
            << ""
            << "2||2.0|||||||";
        // When the last option goes, the page's row is deleted and not kept with empty columns.
        // The table itself stays, which is the difference between the "" expected here and "none".
        QTest::newRow("all cleared: the row goes")
            << all << QStringList{"page", "2", "--clear", "all"} << 0 << ""
            << ""
            << "";
        // All refusals are reported in one run, so the user need not correct them one at a time.
        // The message names the part at fault: 25:00 out of the window, xyz out of mon-xyz. The
        // zoom of 3 is acceptable and still not written.
        QTest::newRow("refused: 25:00, mon-xyz, 6001, all named")
            << all << QStringList{"page",    "2",         "--hours", "25:00-26:00", "--days",
                                  "mon-xyz", "--seconds", "6001",    "--zoom",      "3"}
            << 1 << ""
            << "zentrovactl: hours: 25:00 is not a time of day (00:00 to 23:59, and 24:00 as the end of a "
               "window)\nzentrovactl: days: xyz is not a day (mon, tue, wed, thu, fri, sat, "
               "sun)\nzentrovactl: "
               "seconds: 6001 should not overpass 6000\nzentrovactl: nothing written\n"
            << allRow;
        // Equal start and end are refused, whereas a window such as 22:00-06:00, whose end is the
        // earlier time of day, is accepted in the rows above.
        QTest::newRow("refused: an empty window")
            << none << QStringList{"page", "2", "--hours", "12:00-12:00"} << 1 << ""
            << "hours: 12:00-12:00 is an empty window: its start and end are "
               "the same"
            << "none";
        // The rule looks at the options as they would be after the change and not just at those in
        // the command: the new until is compared with the from of 2026-12-24 that is already
        // stored.
        QTest::newRow("refused: until before the stored from")
            << all << QStringList{"page", "2", "--until", "2026-12-01", "--zoom", "3"} << 1 << ""
            << "until: 2026-12-01 is not after from (2026-12-24): until must come after from; nothing written"
            << allRow;
        // Both values are within their own limits. It is the pair that is refused, because loading
        // 9 seconds ahead does not fit into a page shown for 8.
        QTest::newRow("refused: preload beyond its seconds")
            << none << QStringList{"page", "2", "--seconds", "8", "--preload", "9"} << 1 << ""
            << "preload: 9 is longer than the page's seconds (8)"
            << "none";
        QTest::newRow("refused: no such page") << none << QStringList{"page", "9", "--zoom", "2"} << 1 << ""
                                               << "there is no page 9; nothing written"
                                               << "none";
        QTest::newRow("shown: no such page") << none << QStringList{"page", "9"} << 1 << ""
                                             << "there is no page 9"
                                             << "none";
        QTest::newRow("usage: an unknown option")
            << none << QStringList{"page", "2", "--colour", "red"} << 2 << ""
            << "usage: zentrovactl"
            << "none";
        QTest::newRow("usage: a value missing") << none << QStringList{"page", "2", "--zoom"} << 2 << ""
                                                << "usage: zentrovactl"
                                                << "none";
        // A wrong name after --clear is an error in the command line and gives status 2, unlike a
        // wrong value for a known option, which gives status 1.
        QTest::newRow("usage: --clear of a name not an option")
            << none << QStringList{"page", "2", "--clear", "colour"} << 2 << ""
            << "colour is not a page option"
            << "none";
    }
    void pageOptions() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, stored);
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        // The preparing command must itself succeed. Otherwise the row would test a page without
        // options and could pass or fail for the wrong reason.
        if (!before.isEmpty()) QCOMPARE(ctl(folder, before).status, 0);
        const Run r = ctl(folder, args);
        QVERIFY2(r.status == status,
                 qPrintable(QStringLiteral("status %1; stderr: %2").arg(r.status).arg(r.err)));
        QCOMPARE(r.out, out);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        const QString db = folder.path() + "/pic/fre.dll";
        // The table is looked up by name first. Selecting from a table that does not exist would
        // give an error text, and that could not be told apart cleanly from a table without rows.
        const QStringList tables =
            shell(db, dbpassword::get(), "SELECT name FROM sqlite_master WHERE name = 'biao1_options'");
        if (stored == "none") {
            QCOMPARE(tables, QStringList());
        } else {
            QCOMPARE(tables, QStringList{"biao1_options"});
            QCOMPARE(shell(db, dbpassword::get(), "SELECT * FROM biao1_options").join('\n'), stored);
        }
        // Whatever happens to the options, the addresses and their ids must stay as they were.
        QCOMPARE(storedPages(folder), kPages);
    }

    // An export with options imported in place of another list gives the
    // same list with the same options, in CSV and JSON; list --json carries
    // them; the text export stays addresses only.
    void optionsExportedAndImported_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << "csv";
        QTest::newRow("json") << "json";
    }
    void optionsExportedAndImported() {
        QFETCH(QString, format);
        const QStringList pages{"http://a.test/?x=1,2", "http://b.test/", "http://c.test/"};
        ProgramFolder from(listOf(pages), QStringLiteral("about:blank"));
        // Pages 1 and 3 together use all nine options, and page 2 has none, so the export has to
        // handle set, unset and wholly empty cases.
        QCOMPARE(ctl(from, {"page", "1", "--hours", "09:00-12:00,22:00-06:00", "--days", "sat,sun", "--zoom",
                            "0.75", "--groups", "lobby,hall"})
                     .status,
                 0);
        QCOMPARE(ctl(from, {"page", "3", "--seconds", "30", "--preload", "8", "--scroll", "off", "--from",
                            "2026-12-24T18:00", "--until", "2027-01-06", "--groups", "kitchen"})
                     .status,
                 0);
        const Run exported = ctl(from, {"export", "--format", format});
        QCOMPARE(exported.status, 0);
        // The columns are there for every option even where a page has none: page 2 is its address
        // and nine commas. Only fields that hold a comma are quoted, lines end in a carriage
        // return and line feed, and the scroll option is written as a word and not as the stored
        // 0.
        if (format == "csv")
            QCOMPARE(exported.out,
                     QStringLiteral(
                         "url,seconds,zoom,preload,scroll,hours,days,from,until,groups\r\n"
                         "\"http://a.test/?x=1,2\",,0.75,,,\"09:00-12:00,22:00-06:00\",\"sat,sun\",,,\"lobby,"
                         "hall\"\r\n"
                         "http://b.test/,,,,,,,,,\r\n"
                         "http://c.test/,30,,8,off,,,2026-12-24T18:00,2027-01-06,kitchen\r\n"));
        const QJsonArray listed = QJsonDocument::fromJson(ctl(from, {"list", "--json"}).out.toUtf8()).array();
        QCOMPARE(listed[0].toObject().value("zoom").toDouble(), 0.75);
        // Compared as a JSON value on purpose. toBool() would also give false for a missing key
        // and so hide an option that was lost.
        QCOMPARE(listed[2].toObject().value("scroll"), QJsonValue(false));
        QCOMPARE(listed[0].toObject().value("groups"), QJsonValue("lobby,hall"));
        QVERIFY(!listed[1].toObject().contains("seconds"));
        // Without --format the export is plain text. It has no place for options, so it must give
        // the bare addresses even though two of the pages have some.
        QCOMPARE(ctl(from, {"export"}).out, pages.join('\n') + '\n');

        ProgramFolder to(listOf(kPages), QStringLiteral("about:blank"));
        // Gives the target an option that has to disappear. If the import left the old row behind,
        // it would belong to an id that no longer exists or to a wrong page.
        QCOMPARE(ctl(to, {"page", "2", "--zoom", "3"}).status, 0);  // replaced with its page
        // The format from the file's name.
        QFile f(to.path() + "/export." + format);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(exported.out.toUtf8());
        f.close();
        // No --format this time, so the ending .csv or .json has to decide how the file is read.
        const Run imported = ctl(to, {"import", "--replace", "export." + format});
        QVERIFY2(imported.status == 0, qPrintable(imported.err));
        QCOMPARE(storedPages(to), pages);
        // Joins the options to the page's address and leaves the id out, because the imported
        // pages have new ids and a comparison of the raw rows would differ although the options
        // are the same.
        const auto rows = [](const ProgramFolder& p) {
            return shell(
                p.path() + "/pic/fre.dll", dbpassword::get(),
                "SELECT b.db1, o.seconds, o.zoom, o.preload, o.scroll, o.hours, o.days, o.valid_from, "
                "o.valid_until, o.screen_groups FROM biao1_options o JOIN biao1 b ON b.id = o.id ORDER BY "
                "b.id");
        };
        QCOMPARE(rows(to), rows(from));
        // Two of the three pages have options. The count also keeps the comparison above from
        // passing when both sides are empty.
        QCOMPARE(rows(to).size(), 2);
        // The replaced pages had the ids 1 to 3 and those numbers are not used again, so the new
        // pages are 4, 5 and 6. The replacements adapt the expected JSON to that; the CSV has no
        // ids, so they change nothing there.
        QCOMPARE(ctl(to, {"export", "--format", format}).out, QString(exported.out)
                                                                  .replace("\"id\": 1", "\"id\": 4")
                                                                  .replace("\"id\": 2", "\"id\": 5")
                                                                  .replace("\"id\": 3", "\"id\": 6"));
    }

    // An import whose options a rule refuses stores nothing and names each
    // with its place.
    void importRefusesOptions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("err");
        // Two rows are wrong in different columns, and both must be named. The header counts as
        // row 1, so the first page is row 2.
        QTest::newRow("csv")
            << "list.csv"
            << QByteArray("url,hours,days\nhttp://d.test/,25:00-26:00,\nhttp://e.test/,,mon-xyz\n")
            << "list.csv: row 2: hours: 25:00 is not a time of day (00:00 to 23:59, and 24:00 as the "
               "end of a window)\nzentrovactl: list.csv: row 3: days: xyz is not a day";
        // Items count from 1, as there is no header. The first breaks the limit of a single
        // option, the second a rule between two options.
        QTest::newRow("json") << "list.json"
                              << QByteArray(
                                     "[{\"url\":\"http://d.test/\",\"zoom\":9},{\"url\":\"http://e.test/\","
                                     "\"from\":\"2026-12-24\",\"until\":\"2026-12-01\"}]")
                              << "list.json: item 1: zoom: 9 should be a number from 0.25 to 5\nzentrovactl: "
                                 "list.json: item 2: until: 2026-12-01 is not after from (2026-12-24)";
        // Row 2 has two good names in one quoted field and must not be complained about; the slash
        // in row 3 is not among the characters allowed in a name.
        QTest::newRow("csv: a group name")
            << "list.csv" << QByteArray("url,groups\nhttp://d.test/,\"lobby,hall\"\nhttp://e.test/,\"a/b\"\n")
            << "list.csv: row 3: groups: a/b is not a group name";
        QTest::newRow("json: a group name in an array")
            << "list.json"
            << QByteArray("[{\"url\":\"http://d.test/\",\"groups\":[\"lobby\",\"front hall\"]}]")
            << "list.json: item 1: groups: front hall is not a group name";
        // An array that holds something other than strings is not read as a list of names. The
        // expected message shows its JSON text being split at the comma instead, so the first
        // piece, the bracket with "lobby", is what gets refused.
        QTest::newRow("json: groups neither text nor texts")
            << "list.json" << QByteArray("[{\"url\":\"http://d.test/\",\"groups\":[\"lobby\",7]}]")
            << "list.json: item 1: groups: [\"lobby\" is not a group name";
    }
    void importRefusesOptions() {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(QString, err);
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        QFile f(folder.path() + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        const Run r = ctl(folder, {"import", "--replace", name});
        QCOMPARE(r.status, 1);
        // The named faults come first and the statement that nothing was stored ends the output.
        // With --replace this matters doubly, since the old list must still be there.
        QVERIFY2(r.err.contains(err) && r.err.endsWith("nothing stored\n"), qPrintable(r.err));
        QCOMPARE(storedPages(folder), kPages);
    }

    // JSON may give groups as an array of names.
    void jsonGroupsAsAnArray() {
        // Names from an array go through the same tidying as a comma-separated text: the blank
        // before hall is cut and the second lobby dropped. The three pages already there make the
        // imported ones numbers 4 and 5. The empty array of page 5 leaves it without groups.
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        QFile f(folder.path() + "/list.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "[{\"url\":\"http://d.test/\",\"groups\":[\"lobby\",\" hall\",\"lobby\"]},"
            "{\"url\":\"http://e.test/\",\"groups\":[]}]");
        f.close();
        const Run r = ctl(folder, {"import", "list.json"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(ctl(folder, {"page", "4"}).out, QStringLiteral("groups=lobby,hall\n"));
        QCOMPARE(ctl(folder, {"page", "5"}).out, QString());
    }

    // The file's checks: all pass on a good file; a plain SQLite file and a
    // file with the wrong password fail, by name.
    void check() {
        ProgramFolder good(listOf(kPages), QStringLiteral("about:blank"));
        Run r = ctl(good, {"check"});
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        // The option lets ^ match at the start of each line; without it just the first line could
        // be counted. Adding a check to the command means raising the 7.
        QCOMPARE(r.out.count(QRegularExpression(QStringLiteral("^ok "), QRegularExpression::MultilineOption)),
                 7);
        // New files are made in the format every supported release reads.
        QVERIFY2(r.out.contains("ok    format: 3 "), qPrintable(r.out));

        // A plain database with the same tables.
        const QString plain = good.path() + "/plain.db";
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(plain.toUtf8().constData(), &db), SQLITE_OK);
        // The tables and a page are there as in a good file, so the missing encryption is what
        // sets this file apart. It is made with the SQLite interface directly, and no key is set,
        // so its content stays plain.
        sqlite3_exec(
            db,
            "CREATE TABLE biao1 (id INTEGER PRIMARY KEY, db1 TEXT); CREATE TABLE biao3 (zd1, zd2, zd3);"
            "INSERT INTO biao3 VALUES (1, 3, 5); INSERT INTO biao1 (db1) VALUES ('http://a.test/');",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
        r = ctl(good, {"--database", plain, "check"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("FAIL  encrypted"), qPrintable(r.out));

        // Another password.
        const QString other = good.path() + "/other.dll";
        // Encrypted and well formed, but under a password the program does not have. The check
        // command and an ordinary command such as list must both name the password as the cause
        // and not call the file damaged.
        database::create(other, QStringLiteral("not the program's"), listOf(kPages));
        r = ctl(good, {"--database", other, "check"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("FAIL  opens: wrong password"), qPrintable(r.out));
        r = ctl(good, {"--database", other, "list"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("wrong password"), qPrintable(r.err));
    }

    // The password changed in place: the file opens with the new one and not
    // the old; a failure on the way leaves it opening with the old one.
    void rekey() {
        // The steps build on one another in the same folder: three attempts that must fail and
        // leave the file opening with the old password, and then the one that succeeds.
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        const QString file = folder.path() + "/pic/fre.dll";
        // The new password holds a blank and single quotes, so a password put into an SQL
        // statement without proper quoting would fail here or give another key. The two passwords
        // are sent on standard input, a line each, the old one first.
        const QString old = dbpassword::get(), fresh = QStringLiteral("n3w 'secret'");

        // Without a secret store the new password would be kept nowhere.
        Run r = ctl(folder, {"rekey"}, (old + '\n' + fresh + '\n').toUtf8());
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("--no-store"), qPrintable(r.err));

        // A failure half-way: the copy under the new key cannot be made.
        QVERIFY(QDir().mkpath(file + ".rekey/in-the-way"));
        r = ctl(folder, {"rekey", "--no-store"}, (old + '\n' + fresh + '\n').toUtf8());
        QCOMPARE(r.status, 1);
        // Reading the count with the old password proves two things at once: the key is still the
        // old one and the three pages are still there.
        QCOMPARE(shell(file, old, "SELECT count(*) FROM biao1"), QStringList{"3"});
        // The folder in the way has to go, or the last attempt would fail for the same reason as
        // this one.
        QVERIFY(QDir(file + ".rekey").removeRecursively());

        // A wrong old password changes nothing.
        r = ctl(folder, {"rekey", "--no-store"}, ("wrong\n" + fresh + '\n').toUtf8());
        QCOMPARE(r.status, 1);
        QCOMPARE(shell(file, old, "SELECT count(*) FROM biao1"), QStringList{"3"});

        r = ctl(folder, {"rekey", "--no-store"}, (old + '\n' + fresh + '\n').toUtf8());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(shell(file, fresh, "SELECT db1 FROM biao1 ORDER BY id"), kPages);
        // The new password working is not enough: the old one must have stopped working, which the
        // shell reports as an error text in place of a row.
        QVERIFY(shell(file, old, "SELECT count(*) FROM biao1").join(" ").contains("not a database"));
        QVERIFY(!QFile::exists(file + ".rekey"));
    }

    // zentrova_makedb takes one path: an option it does not know, or none,
    // is a usage error and makes no file in the current folder.
    void makedbArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        // Asking for the help is no error, so it gives status 0 and the usage text on standard
        // output. The other rows expect the same text on standard error with status 2.
        QTest::newRow("--help") << QStringList{"--help"} << 0;
        // A first argument that begins with dashes must not be taken for the path, or a database
        // file called --version would appear in the folder.
        QTest::newRow("an unknown option") << QStringList{"--version"} << 2;
        QTest::newRow("none") << QStringList{} << 2;
        QTest::newRow("two paths") << QStringList{"a.dll", "b.dll"} << 2;
    }
    void makedbArguments() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        // The program starts in an empty folder of its own, so any file it makes there by mistake
        // is seen by the listing at the end, which includes hidden files.
        QTemporaryDir dir;
        QProcess makedb;
        makedb.setWorkingDirectory(dir.path());
        makedb.start(QStringLiteral(ZENTROVA_MAKEDB), args);
        QVERIFY(makedb.waitForFinished(30000));
        QCOMPARE(makedb.exitCode(), status);
        QVERIFY((status == 0 ? makedb.readAllStandardOutput() : makedb.readAllStandardError())
                    .startsWith("usage: zentrova_makedb "));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{});
    }

    // The page file and what SQLite makes beside it are its owner's only,
    // however each is made: the build's zentrova_makedb, the tests' program
    // folder, a re-key's copy; an older build's 0644 file is made so at its
    // next open, with one warning.
    void databaseFileIsTheOwnersOnly() {
        // Gives the permission bits without the file type, or -1 when the file cannot be examined,
        // so a missing file fails a comparison with 0600 and is not overlooked.
        auto mode = [](const QString& path) {
            struct stat st{};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        // Reads the mode back after setting it, so that later checks start from a file that really
        // was open to others.
        auto widen = [&](const QString& path) {
            return ::chmod(QFile::encodeName(path).constData(), 0644) == 0 && mode(path) == 0644;
        };
        QTemporaryDir dir;
        // The folder pic does not exist in the new temporary folder, so zentrova_makedb has to
        // create it as well.
        const QString made = dir.path() + "/pic/fre.dll";
        QProcess makedb;
        makedb.start(QStringLiteral(ZENTROVA_MAKEDB), {made});
        QVERIFY(makedb.waitForFinished(30000));
        QCOMPARE(makedb.exitCode(), 0);
        QCOMPARE(mode(made), 0600);
        QVERIFY(!QFile::exists(made + ".new"));

        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        const QString file = folder.path() + "/pic/fre.dll";
        QCOMPARE(mode(file), 0600);
        QVERIFY(widen(file));
        Run r = ctl(folder, {"list"});
        QCOMPARE(r.status, 0);
        QCOMPARE(mode(file), 0600);
        // Exactly one warning, and it names the mode the file had. The second run below finds 0600
        // already and must be silent.
        QCOMPARE(r.err.count("could be read by other users (mode 0644)"), 1);
        r = ctl(folder, {"list"});
        QVERIFY2(!r.err.contains("other users"), qPrintable(r.err));

        // The WAL and its index, made while a connection holds the file.
        QCOMPARE(shell(file, dbpassword::get(), "PRAGMA journal_mode = WAL"), QStringList{"wal"});
        {
            // The connection has to stay open while the modes are read, because SQLite deletes the
            // -wal and -shm files when the last connection closes. The block ends before the
            // journal mode is set back, which needs the file to itself.
            Connection holder;
            holder.Open(liststore::connectionString(file, dbpassword::get()));
            r = ctl(folder, {"add", "http://d.test/"});
            QVERIFY2(r.status == 0, qPrintable(r.err));
            QCOMPARE(mode(file + "-wal"), 0600);
            QCOMPARE(mode(file + "-shm"), 0600);
        }
        QCOMPARE(shell(file, dbpassword::get(), "PRAGMA journal_mode = DELETE"), QStringList{"delete"});

        // A re-key of an older build's file: the copy that replaces it.
        QVERIFY(widen(file));
        const QString fresh = QStringLiteral("an0ther secret");
        r = ctl(folder, {"rekey", "--no-store"}, (dbpassword::get() + '\n' + fresh + '\n').toUtf8());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Three pages from the start and the one added during the WAL step make four, so the copy
        // holds everything.
        QCOMPARE(shell(file, fresh, "SELECT count(*) FROM biao1"), QStringList{"4"});
        // The old file was 0644 when the re-key began. The copy that took its place must not have
        // inherited that.
        QCOMPARE(mode(file), 0600);
    }

    // Through a symbolic link (a kiosk's list kept elsewhere): the file it
    // points to is re-keyed in its own folder and the link stays a link.
    void rekeyThroughALink() {
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        const QString file = folder.path() + "/pic/fre.dll";
        const QString link = folder.path() + "/list.dll";
        QVERIFY(QFile::link(file, link));
        const QString old = dbpassword::get(), fresh = QStringLiteral("through the link");
        const Run r = ctl(folder, {"--database", "list.dll", "rekey", "--no-store"},
                          (old + '\n' + fresh + '\n').toUtf8());
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Renaming the new copy over the link would leave a regular file at list.dll and the old
        // data, still under the old password, in pic/fre.dll. The target being unchanged shows
        // that the link was followed first.
        QCOMPARE(QFileInfo(link).symLinkTarget(), file);
        QCOMPARE(shell(file, fresh, "SELECT db1 FROM biao1 ORDER BY id"), kPages);
        QVERIFY(shell(file, old, "SELECT count(*) FROM biao1").join(" ").contains("not a database"));
        QVERIFY(!QFile::exists(file + ".rekey"));
        QVERIFY(!QFile::exists(link + ".rekey"));
    }

    // A re-key beside another writer of the file (the running program's
    // dialogs, a second zentrovactl): whatever the writer is told was stored
    // is in the re-keyed file, never only in the old one it replaced.
    void rekeyBesideAWriter() {
        // Two meetings of a re-key and a writer are tried on one file. First the writer is inside
        // a transaction when the re-key starts; then the writer begins while the re-key is
        // copying. The second part re-keys back from fresh to old, so the password to read with
        // changes along the way.
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        const QString file = folder.path() + "/pic/fre.dll";
        const QString old = dbpassword::get(), fresh = QStringLiteral("fresh");
        const auto open = [&](Connection& c, const QString& password) {
            c.ConnectionString = liststore::connectionString(file, password);
            c.Open();
        };
        // Starts the re-key without waiting for it, which ctl() cannot do. The session bus address
        // is taken out of the environment, so the process does not reach a secret store over it,
        // and closing the write channel ends its input after the two passwords.
        const auto startRekey = [&](QProcess& p, const QString& from, const QString& to) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            p.setProcessEnvironment(env);
            p.start(folder.ctl(), {"--database", file, "rekey", "--no-store"});
            p.write((from + '\n' + to + '\n').toUtf8());
            p.closeWriteChannel();
        };

        // A writer in the middle of its transaction: the re-key waits for it
        // and copies what it stored.
        {
            Connection writer;
            open(writer, old);
            // BEGIN IMMEDIATE takes the write lock at once and not at the first INSERT, so the
            // file is held before the re-key is started.
            writer.execute("BEGIN IMMEDIATE");
            writer.execute("INSERT INTO biao1 (db1) VALUES ('http://during.test/')");
            QProcess rekey;
            startRekey(rekey, old, fresh);
            QVERIFY(rekey.waitForStarted(10000));
            // Time for a re-key that does not wait to finish by itself.
            rekey.waitForFinished(1000);
            // By now the re-key has had a second to run into the lock. If it had copied the file
            // without waiting, this page would be committed to a file about to be replaced and be
            // missing below.
            writer.execute("COMMIT");
            QVERIFY(rekey.waitForFinished(20000));
            QVERIFY2(rekey.exitCode() == 0, rekey.readAllStandardError().constData());
        }
        QCOMPARE(shell(file, fresh, "SELECT db1 FROM biao1 ORDER BY id"),
                 kPages + QStringList{"http://during.test/"});

        // A writer that opened the file before a re-key and writes while the
        // re-key copies it: it waits, then is told the file was replaced. A
        // long list keeps the copy going for a while.
        {
            // The count is then 3 first pages, 1 from the transaction above and 100000 from here:
            // 100004. The last comparison of this test depends on that sum.
            Connection fill;
            open(fill, fresh);
            QStringList many;
            for (int i = 0; i < 100000; ++i) many << QStringLiteral("http://p%1.test/").arg(i);
            liststore::add(fill, many);
        }
        // Opened before the second re-key begins, so after the replacement it still holds the old
        // file while the path already leads to the new one.
        Connection late;
        open(late, fresh);
        QProcess rekey;
        startRekey(rekey, fresh, old);
        QVERIFY(rekey.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        // Waits until the copy appears beside the file, which shows that the re-key is at work.
        // The wait of one millisecond for its end serves as the pause between looks and also
        // leaves the loop when the process is gone; ten seconds is the limit.
        while (!QFile::exists(file + ".rekey") && waited.elapsed() < 10000 && !rekey.waitForFinished(1)) {
        }
        // If the copying was over too soon, the write below would not meet it and the test would
        // prove nothing, so that counts as a failure. A faster copy may need a longer list.
        QVERIFY2(rekey.state() == QProcess::Running, "the re-key ended before it could be written beside");
        bool stored = true;
        try {
            // Either outcome is allowed, since it depends on timing: the page is stored, or
            // DbError says that the file was replaced. What is checked afterwards is that the file
            // agrees with the answer given here.
            late.inTransaction("Adding a page",
                               [&] { late.execute("INSERT INTO biao1 (db1) VALUES ('http://late.test/')"); });
        } catch (const DbError& e) {
            stored = false;
            QVERIFY2(QString::fromUtf8(e.what()).contains("replaced"), e.what());
        }
        QVERIFY(rekey.waitForFinished(30000));
        QVERIFY2(rekey.exitCode() == 0, rekey.readAllStandardError().constData());
        const QStringList late1 =
            shell(file, old, "SELECT count(*) FROM biao1 WHERE db1 = 'http://late.test/'");
        // The page must be there if the writer was told it was stored and absent if it was told
        // otherwise. The total, 100005 or 100004, shows in addition that no other page was lost or
        // doubled.
        QCOMPARE(late1, QStringList{stored ? "1" : "0"});
        QCOMPARE(shell(file, old, "SELECT count(*) FROM biao1"), QStringList{stored ? "100005" : "100004"});
    }

    // The manual page and the help come from the same texts.
    void helpAndManual() {
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        const Run help = ctl(folder, {"--help"});
        QCOMPARE(help.status, 0);
        const Run man = ctl(folder, {"--man"});
        QCOMPARE(man.status, 0);
        // A command added to the program has to be added here by hand. For each name the test
        // wants an indented entry in the help, a bold entry in the manual page, and a usage line
        // of its own from --help after the command.
        for (const char* command :
             {"list", "add", "remove", "import", "export", "settings", "page", "rekey", "migrate", "check",
              "next", "previous", "pause", "resume", "show", "reload", "status", "screenshot", "override"}) {
            QVERIFY2(help.out.contains(QStringLiteral("\n  %1").arg(QLatin1String(command))), command);
            QVERIFY2(man.out.contains(QStringLiteral(".B %1").arg(QLatin1String(command))), command);
            const Run one = ctl(folder, {QLatin1String(command), "--help"});
            QCOMPARE(one.status, 0);
            QVERIFY(one.out.startsWith(
                QStringLiteral("usage: zentrovactl [--database PATH] %1").arg(QLatin1String(command))));
        }
    }
};

QTEST_GUILESS_MAIN(TestCtl)
#include "test_ctl.moc"
