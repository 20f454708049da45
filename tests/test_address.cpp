// Which addresses the program shows: the rule itself, and the page list as
// loaded from the file, where an address outside the rule puts the card in
// its slot and is never sent to the engine.
#include <QLabel>
#include <QTest>

#include "app/form1.h"
#include "store/address.h"
#include "store/recordset.h"
#include "tests/fixture.h"
#include "tests/testenv.h"
#include "ui/datagrid.h"
#include "ui/webbrowser.h"

class TestAddress : public QObject {
    Q_OBJECT
    TestEnvironment env;

private slots:
    void initTestCase() { env.engine(false); }

    void rule_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("fromPage");  // a page's own navigation, not the list
        QTest::addColumn<QString>("url");    // what the browser gets; empty when refused

        QTest::newRow("http") << "http://example.org/a?b#c" << false << "http://example.org/a?b#c";
        QTest::newRow("https, upper case") << "HTTPS://Example.ORG/" << false << "https://example.org/";
        QTest::newRow("no scheme is web") << "example.org" << false << "http://example.org";
        QTest::newRow("no scheme, port and path")
            << "example.org:8080/x" << false << "http://example.org:8080/x";
        QTest::newRow("host and port") << "localhost:80" << false << "http://localhost:80";
        QTest::newRow("blanks around") << "  http://pad.test/  " << false << "http://pad.test/";
        QTest::newRow("IDN") << QStringLiteral("http://bücher.example/") << false
                             << QStringLiteral("http://xn--bcher-kva.example/");
        QTest::newRow("IDN without scheme")
            << QStringLiteral("bücher.example") << false << QStringLiteral("http://xn--bcher-kva.example");
        QTest::newRow("long") << "http://long.test/" + QString(10000, 'a') << false
                              << "http://long.test/" + QString(10000, 'a');
        QTest::newRow("file from the list")
            << "file:///srv/wall/a.html" << false << "file:///srv/wall/a.html";
        QTest::newRow("path from the list") << "/srv/wall/a.html" << false << "file:///srv/wall/a.html";
        QTest::newRow("file from a page") << "file:///etc/passwd" << true << "";
        QTest::newRow("about:blank") << "about:blank" << false << "about:blank";

        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("blank") << " " << false << "";
        QTest::newRow("whitespace") << "\t \n" << false << "";
        QTest::newRow("too long") << "http://long.test/" + QString(address::kMaxLength, 'a') << false << "";
        QTest::newRow("gpu crash") << "chrome://gpucrash" << false << "";
        QTest::newRow("browser crash") << "chrome://inducebrowsercrashforrealz" << false << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << false << "";
        QTest::newRow("javascript, odd case") << " JavaScript:alert(1)" << false << "";
        QTest::newRow("data") << "data:text/html,<h1>x</h1>" << false << "";
        QTest::newRow("view-source") << "view-source:http://example.org/" << false << "";
        QTest::newRow("mailto") << "mailto:wall@example.org" << false << "";
        QTest::newRow("ftp") << "ftp://example.org/" << false << "";
        QTest::newRow("other about") << "about:config" << false << "";
        QTest::newRow("no host") << "http://" << false << "";
        QTest::newRow("blank inside the host") << "http://exa mple.org/" << false << "";
        // Control characters anywhere: the list keeps an address as typed.
        QTest::newRow("line feed inside") << "http://a.test/x\ny" << false << "";
        QTest::newRow("line feed after") << "http://a.test/\n" << false << "";
        QTest::newRow("tab after") << "http://pad.test/ \t" << false << "";
        QTest::newRow("NUL inside") << QStringLiteral("http://a.test/") + QChar(0) << false << "";
        QTest::newRow("DEL") << "http://a.test/\x7f" << false << "";
        QTest::newRow("C1 (CSI)") << QStringLiteral("http://a.test/") + QChar(0x9b) << false << "";
        QTest::newRow("no-break space inside is not one")
            << QStringLiteral("http://a.test/a") + QChar(0xa0) + "b" << false
            << QStringLiteral("http://a.test/a") + QChar(0xa0) + "b";
    }

    // An address as messages show it: readable and of bounded length.
    void brief_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString a200(200, 'a');
        QTest::newRow("short") << "http://a.test/"
                               << "http://a.test/";
        QTest::newRow("controls escaped")
            << QStringLiteral("a\nb\r") + QChar(0) + QChar(0x85) << "a\\x0Ab\\x0D\\x00\\x85";
        QTest::newRow("200 kept") << a200 << a200;
        QTest::newRow("201 cut") << a200 + 'b' << a200 + QStringLiteral("…(201 characters)");
        QTest::newRow("10 MB cut") << QString(10000000, 'x')
                                   << QString(200, 'x') + QStringLiteral("…(10000000 characters)");
        // A character outside the BMP is not split at the cut.
        QTest::newRow("surrogate pair at the cut") << QString(199, 'a') + QStringLiteral("\U0001F600") + 'b'
                                                   << QString(199, 'a') + QStringLiteral("…(202 characters)");
    }
    void brief() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(address::brief(text), shown);
    }
    void rule() {
        QFETCH(QString, typed);
        QFETCH(bool, fromPage);
        QFETCH(QString, url);
        const address::Verdict v =
            address::check(typed, fromPage ? address::Source::Page : address::Source::List);
        QCOMPARE(v.allowed, !url.isEmpty());
        if (v.allowed) {
            QCOMPARE(v.url.toString(), url);
            QVERIFY(v.cause.isEmpty());
        } else {
            // One plain line that the card and the dialogs can show.
            QVERIFY(!v.cause.isEmpty());
            QVERIFY(!v.cause.contains('\n'));
            QVERIFY(v.cause.size() < 120);
        }
    }

    // The list as stored (possibly written by another program): each
    // address outside the rule shows the card with its address under the
    // browser, and the next page of the list is shown as usual.
    // The quick test for long lists: it takes the plain web addresses and
    // leaves everything unusual to the full rule, never taking one that the
    // rule refuses (fuzz_address checks the same on any text).
    // A list on a server is written by others than the screen's user: its
    // file addresses are shown only from inside the LocalFiles folder, by
    // their real path. %1 is the folder of the test's files: LocalFiles is
    // %1/signage, and %1/signage/away is a link to %1/private.
    void sharedListFiles_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("localFiles");
        QTest::addColumn<QString>("url");  // empty when refused
        const QString lf = "%1/signage";
        QTest::newRow("inside") << "file://%1/signage/wall.html" << lf << "file://%1/signage/wall.html";
        QTest::newRow("inside, as a path") << "%1/signage/wall.html" << lf << "file://%1/signage/wall.html";
        QTest::newRow("inside, query and fragment")
            << "file://%1/signage/wall.html?x=1#top" << lf << "file://%1/signage/wall.html?x=1#top";
        QTest::newRow("inside, by localhost")
            << "file://localhost%1/signage/wall.html" << lf << "file://%1/signage/wall.html";
        QTest::newRow("inside, by a link from outside")
            << "file://%1/wall-link.html" << lf << "file://%1/signage/wall.html";
        QTest::newRow("LocalFiles itself a link") << "file://%1/signage-link/wall.html"
                                                  << "%1/signage-link"
                                                  << "file://%1/signage/wall.html";
        QTest::newRow("outside") << "file://%1/private/secret.html" << lf << "";
        QTest::newRow("no LocalFiles") << "file://%1/signage/wall.html"
                                       << ""
                                       << "";
        QTest::newRow("out by ..") << "file://%1/signage/../private/secret.html" << lf << "";
        QTest::newRow("out by %2e%2e") << "file://%1/signage/%2e%2e/private/secret.html" << lf << "";
        QTest::newRow("out by a link inside") << "file://%1/signage/away/secret.html" << lf << "";
        QTest::newRow("a folder named alike") << "file://%1/signage2/wall.html" << lf << "";
        QTest::newRow("the folder itself") << "file://%1/signage/" << lf << "";
        QTest::newRow("no such file") << "file://%1/signage/none.html" << lf << "";
        QTest::newRow("another host") << "file://other.test%1/signage/wall.html" << lf << "";
        QTest::newRow("web as ever") << "http://example.org/" << lf << "http://example.org/";
    }
    void sharedListFiles() {
        QFETCH(QString, typed);
        QFETCH(QString, localFiles);
        QFETCH(QString, url);
        QTemporaryDir dir;
        const QString d = QFileInfo(dir.path()).canonicalFilePath();
        for (const char* folder : {"signage", "signage2", "private"}) QVERIFY(QDir(d).mkpath(folder));
        for (const char* file : {"signage/wall.html", "signage2/wall.html", "private/secret.html"}) {
            QFile f(d + "/" + file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(d + "/private", d + "/signage/away"));
        QVERIFY(QFile::link(d + "/signage/wall.html", d + "/wall-link.html"));
        QVERIFY(QFile::link(d + "/signage", d + "/signage-link"));
        auto in = [&](QString text) { return text.replace(QLatin1String("%1"), d); };
        const address::Verdict v = address::check(in(typed), address::Source::Shared, in(localFiles));
        QCOMPARE(v.allowed ? v.url.toString() : QString(), in(url));
        if (!v.allowed) QVERIFY2(v.cause.contains("list on a server"), qPrintable(v.cause));
        // The list of a file is the user's own: each file is shown.
        if (typed.startsWith("file://%1/")) QVERIFY(address::check(in(typed), address::Source::List).allowed);
    }

    void plainAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        QTest::newRow("web") << "https://example.org/a/b?c=d&e=%20#top" << true;
        QTest::newRow("port") << "http://board.local:8080/x" << true;
        QTest::newRow("port too large") << "http://board.local:65536/" << false;
        QTest::newRow("port then letters") << "https://example.org:8080a/" << false;
        QTest::newRow("no host") << "http:///x" << false;
        QTest::newRow("empty label") << "http://a..b/" << false;
        QTest::newRow("label of 64") << "http://" + QString(64, 'a') + ".org/" << false;
        QTest::newRow("IPv4-like") << "http://999.1.1.1/" << false;
        QTest::newRow("ACE label") << "http://xn--bcher-kva.example/" << false;
        QTest::newRow("blank around") << " http://example.org/" << false;
        QTest::newRow("space inside") << "http://example.org/a b" << false;
        QTest::newRow("user info") << "http://user@example.org/" << false;
        QTest::newRow("bad escape") << "http://example.org/%zz" << false;
        QTest::newRow("file") << "file:///srv/board.html" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }
    void plainAddresses() {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        QCOMPARE(address::plainlyAllowed(text), plain);
        if (plain) QVERIFY(address::check(text).allowed);
    }

    void listFromTheFile_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("gpu crash") << "chrome://gpucrash";
        QTest::newRow("javascript") << "javascript:document.body.innerHTML=''";
        QTest::newRow("mailto") << "mailto:wall@example.org";
    }
    void listFromTheFile() {
        QFETCH(QString, stored);
        database::Defaults d;
        d.pages = {"http://one.test/", stored, "http://three.test/"};
        Fixture fx(d);
        auto main = fx.loadMain();
        WebBrowser* b = main->WebBrowser1;

        main->pages.RS1().MoveNext();  // the grid follows and shows the page
        QCOMPARE(main->pageurl, stored);
        QVERIFY(!b->cardCause().isEmpty());
        QCOMPARE(b->shownAddress(), stored);
        QCOMPARE(main->Label1->text(), stored);

        main->pages.RS1().MoveNext();
        QCOMPARE(b->cardCause(), QString());
        QCOMPARE(b->shownAddress(), QStringLiteral("http://three.test/"));
        QCOMPARE(main->Label1->text(), QStringLiteral("http://three.test/"));
    }
};

QTEST_MAIN(TestAddress)
#include "test_address.moc"
