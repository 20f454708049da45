// zentrovactl serve through its real HTTP path: the program started as a
// process on a loopback port, requests as a browser sends them, refusals in
// zentrovactl's own words, and the file read back through the sqlcipher
// shell after a change. The screens of a list on a server: simulated on the
// record layer, steered from the page and answered in zentrovactl's lines.
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <mutex>

#include "store/controlsocket.h"
#include "store/liststore.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"
#include "tests/simscreens.h"
#include "tests/webserve.h"

namespace {

// Builds the starting settings for a test's list: mode 1, three cycles and a switching time of 5,
// with the given pages in order. changesReachTheFile relies on these numbers: it sets the mode and
// the switching time but not the cycles, and so reads back 0|3|12, where the 3 comes from here.
database::Defaults listOf(const QStringList& pages) {
    database::Defaults d;
    d.mode = 1;
    d.cycles = 3;
    d.switching = 5;
    d.pages = pages;
    return d;
}

// Three pages that get the ids 1 to 3 in this order. Tests name those ids in their paths, so a
// page added or taken out here would shift them: the first address added by changesReachTheFile is
// expected as id 4.
const QStringList kPages{"http://a.test/", "http://b.test/", "http://c.test/"};

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
// A body that is not a JSON object gives an empty object, so a check on one of its values fails in
// the test with a plain mismatch instead of needing a parse check at each place.
QJsonObject object(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// zentrovactl's refusal lines without their "zentrovactl: " and the closing
// "nothing ..." line.
QStringList causes(const QString& err) {
    QStringList out;
    for (QString line : err.split('\n', Qt::SkipEmptyParts)) {
        // The prefix is 13 characters, eleven of the name and two for the colon and space. It is
        // cut before the next test, so a closing line is dropped whether or not it carries the
        // prefix.
        if (line.startsWith(QLatin1String("zentrovactl: "))) line = line.mid(13);
        if (line.startsWith(QLatin1String("nothing "))) continue;
        out << line;
    }
    return out;
}

// The status line of a request written by hand: what a browser would not
// send (a raw "..", a header announcing a huge body).
QByteArray rawStatus(const QString& url, const QByteArray& request) {
    const QUrl u(url);
    QTcpSocket s;
    s.connectToHost(u.host(), quint16(u.port()));
    // A failed connection comes back as text, so the comparison in rawRequests fails and shows
    // this as the status it got.
    if (!s.waitForConnected(5000)) return "(no connection)";
    s.write(request);
    QByteArray got;
    while (!got.contains("\r\n") && s.waitForReadyRead(5000)) got += s.readAll();
    // Without a line end in the answer the index is -1 and the result is empty, which matches no
    // expected status line. The loop above ends at the first line end or after 5 s of silence.
    return got.left(got.indexOf("\r\n"));
}

// The page's lines of a fleet answer, as zentrovactl prints them: "NAME:
// line", then the note.
QString saidLines(const QJsonObject& a) {
    // Keeps the order in which the answer lists its screens, since the result is compared as one
    // text with zentrovactl's output. The note goes last, and only when the answer has one.
    QStringList lines;
    for (const QJsonValue& v : a.value("screens").toArray())
        lines << v["screen"].toString() + ": " + v["line"].toString();
    if (a.contains("note")) lines << a.value("note").toString();
    return lines.join('\n');
}

// Requests on connections of their own, written by hand and answered in
// whatever order serve answers them, with a session of their own.
struct RawClient {
    // Has to be set before send() or signIn(), as both take host, port and the Host header from
    // it.
    QUrl url;
    // Empty until signIn() fills them. send() leaves out the header of an empty one, which is how
    // the sign-in request itself goes out without a session.
    QByteArray cookie, token;

    // One request on its connection and what came back so far.
    struct Sent {
        // Each request owns its connection, so a slow answer to one cannot hold back another.
        // Dropping the Sent closes the connection, so a test has to keep it for as long as the
        // request is meant to wait.
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray got;
        // Reads what is there; true when the whole answer is.
        bool whole() {
            // Takes what the socket holds without waiting and adds it to got, so it can be called
            // again and again while the answer arrives in pieces.
            got += socket->readAll();
            const qsizetype end = got.indexOf("\r\n\r\n");
            if (end < 0) return false;
            // The name must follow a line end, so it is found at the start of a header line and
            // not inside another header's value. An answer without this header does not count as
            // whole, however much of it came.
            static const QRegularExpression length(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
            const auto m = length.match(QString::fromLatin1(got.left(end)));
            // What follows the blank line is the body: with the header's end at 100 and 150 bytes
            // received, 150 - 100 - 4 = 46 body bytes are there, and the answer is whole if the
            // announced length is 46 or less.
            return m.hasMatch() && got.size() - end - 4 >= m.captured(1).toLongLong();
        }
        // Waits for the whole answer.
        bool wait(int ms = 30000) {
            // Reads in slices of at most 100 ms and looks again after each, until the answer is
            // whole or the time is up. The default of 30 s leaves ample room for an action that
            // ends without an answer after 5 s.
            QElapsedTimer t;
            t.start();
            while (!whole() && t.elapsed() < ms) socket->waitForReadyRead(100);
            return whole();
        }
        // Takes the three digits after "HTTP/1.1 ", which is nine characters long. With nothing
        // received the result is 0, so a missing answer does not pass for a status.
        int status() const { return got.mid(9, 3).toInt(); }
        // Finds the first header of that name, in any letter case, and looks no further than the
        // blank line, so body text cannot match. Splitting at '\n' leaves a '\r' on each line,
        // which trimmed() takes off. An absent header gives an empty value.
        QByteArray header(const QByteArray& name) const {
            for (const QByteArray& line : got.left(got.indexOf("\r\n\r\n")).split('\n'))
                if (line.toLower().startsWith(name.toLower() + ':'))
                    return line.mid(name.size() + 1).trimmed();
            return {};
        }
        // Meaningful only once whole() or wait() has said true: before that the blank line may be
        // missing and the cut would fall somewhere in the header.
        QJsonObject body() const { return object(got.mid(got.indexOf("\r\n\r\n") + 4)); }
    };

    // Writes one request and returns without waiting for the answer, so a test can have several
    // under way at once. If the connection fails, the Sent comes back with nothing received; its
    // wait() then runs out and returns false.
    std::unique_ptr<Sent> send(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        auto out = std::make_unique<Sent>();
        out->socket->connectToHost(url.host(), quint16(url.port()));
        if (!out->socket->waitForConnected(5000)) return out;
        // The Host header is the address serve was started on, since it refuses another host name
        // with 421. The content type is JSON for each request, and the length is given even when
        // the body is empty, because serve does not take a body of unannounced length.
        QByteArray head =
            method + " /" + path.toUtf8() + " HTTP/1.1\r\nHost: " + url.authority().toUtf8() +
            "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n";
        if (!cookie.isEmpty()) head += "Cookie: " + cookie + "\r\n";
        if (!token.isEmpty()) head += "X-Zentrova-Token: " + token + "\r\n";
        out->socket->write(head + "\r\n" + body);
        // Pushes the bytes out now instead of at the next turn of the event loop, so that requests
        // sent one after another are really on their way when the test goes on to its next step.
        out->socket->flush();
        return out;
    }
    // Signs in with an empty password, which serve accepts as long as the list has none set. True
    // only when both the cookie and the token came back, so later requests do not fail for lack of
    // a session.
    bool signIn() {
        const auto r = send("POST", QStringLiteral("api/signin"), json({{"password", ""}}));
        if (!r->wait() || r->status() != 200) return false;
        // Set-Cookie carries attributes such as HttpOnly after the first semicolon. A client sends
        // back just the name=value part before it.
        cookie = r->header("Set-Cookie").split(';').first();
        token = r->body().value("token").toString().toLatin1();
        return !cookie.isEmpty() && !token.isEmpty();
    }
};

// A screen's seconds since it was seen move between two askings.
QString unaged(QString text) {
    // Replaces the seconds with a fixed letter, so "last seen 16 s ago" and "last seen 17 s ago"
    // compare equal when the page and zentrovactl are asked one after the other.
    static const QRegularExpression seen(QStringLiteral("last seen \\d+ s ago"));
    return text.replace(seen, QStringLiteral("last seen N s ago"));
}

// A list on a temporary server with five simulated screens: "lobby-1" and
// "lobby-2" of group lobby, "hall" (which refuses pause and screenshots),
// "gone" of the lobby (offline), and the page served from it.
struct Fleet {
    // The order of these four matters: they are destroyed from the last to the first, so the page
    // and the simulated screens are gone before the folder and the database server they work on.
    std::unique_ptr<PgCluster> pg;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<SimScreens> screens;
    std::unique_ptr<WebServe> web;
    // The token of the page's own session, made once in fleetUp() and shared by the fleet tests.
    // RawClient signs in for itself and does not use it.
    QByteArray token;
    // Guards carried, which respond() fills as screens are asked and takeCarried() empties from
    // the test.
    std::mutex mutex;
    QStringList carried;  // "screen request"

    // Plays each simulated screen's part for a command. The request is noted before it is judged,
    // so a refused one counts as carried to the screen as well: "hall pause" is expected in the
    // list although hall refuses it.
    std::optional<remote::Answer> respond(const QString& screen, const remote::Command& c) {
        const std::lock_guard lock(mutex);
        carried << screen + ' ' + c.request();
        if (c.command == QLatin1String("pause") && screen == QLatin1String("hall"))
            return refusedAnswer(c, QStringLiteral("the rotation is paused already"));
        // Page 2 is the one page the simulated screens can show. "show 3" is therefore refused
        // with "there is no page 3", which lets fleetCommands compare a refusal that repeats the
        // id as it was typed.
        if (c.command == QLatin1String("show") && c.argument != QLatin1String("2"))
            return refusedAnswer(c, QStringLiteral("there is no page %1").arg(c.argument));
        // A picture of one colour, with its size given both in the answer's JSON and in the
        // fields. fleetScreenshot looks for exactly this size and colour, so the numbers have to
        // change in both places together.
        if (c.command == QLatin1String("screenshot")) {
            remote::Answer a = okAnswer(c, QStringLiteral("{\"ok\":true,\"width\":64,\"height\":36}"));
            a.png = pngOf(qRgb(10, 200, 30), 64, 36);
            a.width = 64;
            a.height = 36;
            return a;
        }
        return okAnswer(c);
    }
    // Hands over what was noted and leaves the list empty, so each call covers the time since the
    // last one. It is sorted because screens may answer in any order; expected lists have to be
    // written in sorted order too.
    QStringList takeCarried() {
        const std::lock_guard lock(mutex);
        QStringList c = std::exchange(carried, {});
        c.sort();
        return c;
    }
    // A failed query comes back as text with psql's error. It then fails the comparison in the
    // test and shows the cause there, instead of passing for an empty result.
    QString rows(const QString& sql) {
        QString out;
        if (!pg->psql(sql, &out)) return QStringLiteral("psql failed: ") + pg->lastError();
        return out.trimmed();
    }
    // Runs zentrovactl on the same database as the page, so that both speak about the same
    // screens. The option goes first, ahead of the command and its own options.
    CtlRun ctl(const QStringList& args) {
        return runCtl(*folder, QStringList{"--database", pg->uri()} + args);
    }
    WebServe::Reply post(const QString& path, const QJsonObject& body, const QByteArray& withToken) {
        return web->request("POST", path, json(body), withToken);
    }
};

}  // namespace

// Tests of the local file make a ProgramFolder and a WebServe of their own, so nothing carries
// over between them. Tests of a server share one Fleet, which is costly to start, and call
// fleetUp() first to bring it back to a known state. A slot named with _data supplies the rows for
// the slot of the same name.
class TestWeb : public QObject {
    Q_OBJECT
    std::unique_ptr<Fleet> fleet;

    // The fleet's server, screens and page, made by the first test that
    // needs them; every screen alive again (but "gone"), and no command or
    // override left from the one before.
    bool fleetUp() {
        // Everything is built in f and handed to fleet only when each step has worked. A set-up
        // that fails halfway is thrown away, and the next test starts from nothing instead of
        // using half a fleet.
        if (!fleet) {
            auto f = std::make_unique<Fleet>();
            f->pg = std::make_unique<PgCluster>();
            if (!f->pg->start()) return false;
            f->folder = std::make_unique<ProgramFolder>(listOf(kPages), QStringLiteral("about:blank"));
            if (f->ctl({"init"}).status != 0) return false;
            // The callback keeps the address of the Fleet itself. That address stays good when the
            // unique_ptr f is moved into fleet below, whereas a reference to f would not.
            Fleet* raw = f.get();
            f->screens = std::make_unique<SimScreens>(
                f->pg->uri(),
                [raw](const QString& s, const remote::Command& c) { return raw->respond(s, c); });
            // "gone" is added like the others; what makes it offline is its row, whose last_seen
            // is set back further down. All four names are added before the screens are started.
            for (const auto& [name, group] : {std::pair{"lobby-1", "lobby"}, std::pair{"lobby-2", "lobby"},
                                              std::pair{"hall", "hall"}, std::pair{"gone", "lobby"}})
                if (!f->screens->add(name, group)) return false;
            if (!f->screens->start()) return false;
            f->web = std::make_unique<WebServe>(*f->folder, QStringList{"--database", f->pg->uri()});
            if (!f->web->started()) return false;
            f->token = f->web->signIn();
            if (f->token.isEmpty()) return false;
            // The tables of commands and overrides, made by the first asking.
            if (f->ctl({"--all", "status"}).status != 0) return false;
            fleet = std::move(f);
        }
        // Order matters: the first statement marks all rows as seen now, "gone" included, and the
        // second then sets that one back by 16 seconds. Overrides go too, since the tests count
        // them from zero.
        const bool fresh = fleet->pg->psql(
            "UPDATE zentrova.screens SET last_seen = now(), state = 'running';"
            "UPDATE zentrova.screens SET last_seen = now() - interval '16 seconds' WHERE name = "
            "'gone';"
            "DELETE FROM zentrova.overrides;");
        const bool asked = fleet->pg->psql("DELETE FROM zentrova.commands");
        // Throws away what was noted so far, such as the status request of the set-up or the
        // commands of the test before, so that a test finds only its own.
        fleet->takeCarried();
        return fresh && asked;
    }

    // The fleet and "mute", a screen seen now that takes no command and no
    // override up: an action for it waits its whole wait. `raw` signed in.
    bool muteUp(RawClient& raw) {
        if (!fleetUp()) return false;
        raw.url = QUrl(fleet->web->url());
        // The row alone makes the screen: it looks alive because last_seen is now, but no
        // simulated screen stands behind it. cleanup() takes the row away again, so this insert
        // finds no row of that name and fleetRows still counts four screens.
        return fleet->pg->psql(
                   "INSERT INTO zentrova.screens (name, screen_group, host, instance, last_seen, state) "
                   "VALUES ('mute', 'quiet', 'h', 'i', now(), 'running')") &&
               raw.signIn();
    }
    // Whether `count` actions for "mute" wait (their rows are written).
    bool muteAsked(const QString& rowsSql, int count) {
        // Looks every 50 ms for up to 10 s until the count is exactly the one asked for. Tests use
        // it to know that serve has taken an action up and is waiting on it, which the client
        // cannot tell from its silent connection.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (fleet->rows(rowsSql) == QString::number(count)) return true;
            QTest::qWait(50);
        }
        return false;
    }

private slots:
    void initTestCase() {
        // A skip here skips the whole test program, because shellRead has to read the list's file
        // back in most of the local tests.
        if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty())
            QSKIP("the sqlcipher shell is not installed (scripts/install-deps installs it)");
    }
    void cleanup() {
        // Runs after each test and each data row, also after one that failed, so a "mute" left by
        // a broken test does not turn up in the next one's answers. Without a fleet there is no
        // server to ask.
        if (fleet) QVERIFY(fleet->pg->psql("DELETE FROM zentrova.screens WHERE name = 'mute'"));
    }

    // What is refused before any list rule is asked: the path, the method,
    // the session and its token.
    void refusedRequests_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("token");  // "good": the session's
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");
        // A body that would be accepted with a session and its token. The rows that use it are
        // thus refused for the one thing they get wrong and not for their content.
        const QByteArray add = json({{"urls", QJsonArray{"http://new.test/"}}});
        QTest::newRow("unknown path") << QByteArray("GET") << "nothing/here" << QByteArray() << true
                                      << QByteArray() << QByteArray() << 404;
        QTest::newRow("unknown api") << QByteArray("GET") << "api/secrets" << QByteArray() << true
                                     << QByteArray() << QByteArray() << 404;
        // The token is good and the path exists, so the method is the one thing left to refuse.
        // The same holds for the next row, which also has the right content type.
        QTest::newRow("wrong method on the page") << QByteArray("DELETE") << "" << QByteArray() << true
                                                  << QByteArray("good") << QByteArray() << 405;
        QTest::newRow("wrong method on the list")
            << QByteArray("POST") << "api/list" << add << true << QByteArray("good")
            << QByteArray("application/json") << 405;
        QTest::newRow("list without a session") << QByteArray("GET") << "api/list" << QByteArray() << false
                                                << QByteArray() << QByteArray() << 401;
        // "good" cannot be replaced by a session's token here because there is no session, so the
        // request carries "x". The answer is 401 and not 403: the missing session is found before
        // the token is looked at.
        QTest::newRow("add without a session") << QByteArray("POST") << "api/pages" << add << false
                                               << QByteArray("good") << QByteArray("application/json") << 401;
        // Signed in, so the cookie is there, but a cookie alone does not allow a change. A missing
        // token and a wrong one, in the next row, are both answered with 403.
        QTest::newRow("add without the token") << QByteArray("POST") << "api/pages" << add << true
                                               << QByteArray() << QByteArray("application/json") << 403;
        QTest::newRow("add with a wrong token")
            << QByteArray("POST") << "api/pages" << add << true << QByteArray("0123abcd")
            << QByteArray("application/json") << 403;
        // Sign-in needs no session, so this gets as far as the content type. A body that is not
        // announced as JSON is refused with 415 before any password is compared.
        QTest::newRow("sign-in as a form") << QByteArray("POST") << "api/signin" << QByteArray("password=x")
                                           << false << QByteArray() << QByteArray("text/plain") << 415;
    }
    void refusedRequests() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        const QByteArray session = signedIn ? web.signIn() : QByteArray();
        QVERIFY(!signedIn || !session.isEmpty());
        // "good" stands for the session's token, or for "x" when the row is not signed in; any
        // other value is sent as it is, the empty one included.
        const WebServe::Reply r = web.request(
            method, path, body, token == "good" ? (session.isEmpty() ? "x" : session) : token, type);
        QCOMPARE(r.status, status);
        // Checked for each row, whatever its status: a refusal must leave the three pages as they
        // were.
        QCOMPARE(shellRead(folder, QStringLiteral("SELECT db1 FROM biao1 ORDER BY id")), kPages);
    }

    // Requests no browser sends, written by hand on the socket.
    void rawRequests_data() {
        // Each request is sent byte for byte as written here, so each needs its own blank line at
        // the end. The length in the large-body row, 1048577, is 1024 * 1024 + 1, one byte more
        // than 1 MB.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("..") << QByteArray("GET /../pic/fre.dll HTTP/1.1\r\nHost: x\r\n\r\n")
                            << QByteArray("HTTP/1.1 400 Bad Request");
        // %2e is an escaped dot. The row shows that the path is judged after unescaping, since the
        // plain test for ".." would let this one through.
        QTest::newRow("escaped ..") << QByteArray("GET /api/%2e%2e/list HTTP/1.1\r\nHost: x\r\n\r\n")
                                    << QByteArray("HTTP/1.1 400 Bad Request");
        // Answered from the header alone: not one byte of the body is sent.
        QTest::newRow("body over 1 MB")
            << QByteArray("POST /api/import HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n")
            << QByteArray("HTTP/1.1 413 Payload Too Large");
        QTest::newRow("another host name") << QByteArray("GET / HTTP/1.1\r\nHost: evil.test\r\n\r\n")
                                           << QByteArray("HTTP/1.1 421 Misdirected Request");
        // A chunked body does not say its length beforehand, so it could not be held to the size
        // limit from the header. It is refused with 411 instead.
        QTest::newRow("chunked body") << QByteArray(
                                             "POST /api/import HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                                             "chunked\r\n\r\n")
                                      << QByteArray("HTTP/1.1 411 Length Required");
    }
    void rawRequests() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        QCOMPARE(rawStatus(web.url(), request), status);
        // And it goes on serving.
        QCOMPARE(web.request("GET", QStringLiteral("app.js")).status, 200);
    }

    // A refused address, option or setting: the words zentrovactl uses for
    // the same input, beside the field it came from, and nothing stored.
    void causesAsZentrovactl_data() {
        // ctl holds the arguments that give zentrovactl the same input as the body gives the page.
        // field is the key under which the cause is expected: an option's or a setting's name or,
        // for addresses, the position in urls counted from 0.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ctl");
        QTest::addColumn<QString>("field");
        // The first address is good and the second is not, so the cause stands under "1". The good
        // one must not be stored either: the list is taken as a whole or not at all.
        QTest::newRow("address of a scheme not shown")
            << "api/pages" << QByteArray("POST")
            << json({{"urls", QJsonArray{"http://ok.test/", "javascript:alert(1)"}}})
            << QStringList{"add", "http://ok.test/", "javascript:alert(1)"} << "1";
        // The one address is at position 0. The line break has to be refused inside a single
        // address, not taken as the border between two.
        QTest::newRow("address with a line break")
            << "api/pages" << QByteArray("POST") << json({{"urls", QJsonArray{"http://a.test/\nb"}}})
            << QStringList{"add", "http://a.test/\nb"} << "0";
        QTest::newRow("hours") << "api/pages/1/options" << QByteArray("PUT")
                               << json({{"set", QJsonObject{{"hours", "25:00-26:00"}}}})
                               << QStringList{"page", "1", "--hours", "25:00-26:00"} << "hours";
        QTest::newRow("zoom") << "api/pages/2/options" << QByteArray("PUT")
                              << json({{"set", QJsonObject{{"zoom", "9"}}}})
                              << QStringList{"page", "2", "--zoom", "9"} << "zoom";
        QTest::newRow("groups") << "api/pages/2/options" << QByteArray("PUT")
                                << json({{"set", QJsonObject{{"groups", "lobby,<b>"}}}})
                                << QStringList{"page", "2", "--groups", "lobby,<b>"} << "groups";
        QTest::newRow("switching time too large")
            << "api/settings" << QByteArray("PUT") << json({{"seconds", "6001"}})
            << QStringList{"settings", "--seconds", "6001"} << "seconds";
        QTest::newRow("cycle number not a number")
            << "api/settings" << QByteArray("PUT") << json({{"cycles", "ten"}})
            << QStringList{"settings", "--cycles", "ten"} << "cycles";
    }
    void causesAsZentrovactl() {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ctl);
        QFETCH(QString, field);
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        // zentrovactl runs first and is the source of the expected words, so the test holds no
        // copy of them. It refuses as well, which is why the list can be read as "before"
        // afterwards.
        const CtlRun c = runCtl(folder, ctl);
        QCOMPARE(c.status, 1);
        const QStringList expected = causes(c.err);
        QCOMPARE(expected.size(), 1);
        // Joins each page with the settings row without a condition, so a single read shows a
        // change in either table.
        const QStringList before = shellRead(folder, QStringLiteral("SELECT * FROM biao1, biao3"));
        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        const QByteArray token = web.signIn();
        const WebServe::Reply r = web.request(method, path, body, token);
        QCOMPARE(r.status, 422);
        const QJsonObject fields = object(r.body).value("fields").toObject();
        // Comparing all keys, and not just looking for one, also catches a cause put beside a
        // field that was in order.
        QCOMPARE(fields.keys(), QStringList{field});
        QCOMPARE(fields.value(field).toString(), expected.first());
        QCOMPARE(shellRead(folder, QStringLiteral("SELECT * FROM biao1, biao3")), before);
        // The folder starts without a table for page options. A refused option must not even
        // create it, which the comparison of the other two tables could not show.
        QCOMPARE(shellRead(folder,
                           QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'biao1_options'")),
                 QStringList{"0"});
    }

    // Changes reach the file: the sqlcipher shell reads what the page did,
    // an address holding markup comes back as data, and the page's options
    // and the settings are stored as zentrovactl stores them.
    void changesReachTheFile() {
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        const QByteArray token = web.signIn();
        const QString markup = QStringLiteral("http://x.test/<script>alert(1)</script>");
        // Three addresses go in and the empty one in the middle is passed over without a
        // complaint, so 2 are stored. They get the ids 4 and 5, after the three pages of the list.
        WebServe::Reply r = web.request("POST", "api/pages",
                                        json({{"urls", QJsonArray{markup, "", "http://d.test/"}}}), token);
        QCOMPARE(r.status, 200);
        QCOMPARE(object(r.body).value("stored").toInt(), 2);
        // Modify: the Modify dialog's rule and words, nothing written.
        r = web.request("PUT", "api/pages/2", json({{"url", "view-source:http://b.test/"}}), token);
        QCOMPARE(r.status, 422);
        QVERIFY2(object(r.body).value("error").toString().startsWith("The address cannot be shown: "),
                 r.body.constData());
        // An id that is not in the list is 404, unlike an address that is refused for a page that
        // exists, which is 422.
        QCOMPARE(web.request("PUT", "api/pages/99", json({{"url", "http://z.test/"}}), token).status, 404);
        r = web.request("PUT", "api/pages/2", json({{"url", "https://b2.test/"}}), token);
        QCOMPARE(r.status, 200);
        QCOMPARE(object(r.body).value("message").toString(),
                 QStringLiteral("You have successfully modified the record！"));
        // Page 4 is the address with markup added above. The switch "off" ends up as 0 in the
        // table, and the options not named here are not printed by zentrovactl further down.
        r = web.request(
            "PUT", "api/pages/4/options",
            json({{"set", QJsonObject{{"seconds", "30"}, {"days", "mon-fri"}, {"scroll", "off"}}}}), token);
        QCOMPARE(r.status, 200);
        // The fraction is dropped and not rounded: "12.9" is stored as 12. "automatic" is stored
        // as 0, while the list started with mode 1.
        r = web.request("PUT", "api/settings", json({{"mode", "automatic"}, {"seconds", "12.9"}}), token);
        QCOMPARE(r.status, 200);
        // One message for each setting that was sent, the mode's first. The cycles were not sent
        // and get none.
        QCOMPARE(object(r.body).value("messages").toArray(),
                 (QJsonArray{"Operation Mode is already set successful!",
                             "Switching Time is already set successful!"}));
        r = web.request("DELETE", "api/pages/3", {}, token);
        QCOMPARE(r.status, 200);

        // Deleting page 3 leaves a gap and the other ids stay as they were, so ids the page
        // already holds keep naming the same pages.
        QCOMPARE(shellRead(folder, QStringLiteral("SELECT id || ' ' || db1 FROM biao1 ORDER BY id")),
                 (QStringList{"1 http://a.test/", "2 https://b2.test/", "4 " + markup, "5 http://d.test/"}));
        QCOMPARE(shellRead(folder, QStringLiteral("SELECT id, seconds, scroll, days FROM biao1_options")),
                 QStringList{"4|30|0|mon-fri"});
        QCOMPARE(shellRead(folder, QStringLiteral("SELECT zd1, zd2, zd3 FROM biao3")), QStringList{"0|3|12"});
        // zentrovactl reads the same.
        QCOMPARE(runCtl(folder, {"page", "4"}).text(),
                 QStringLiteral("seconds=30\nscroll=off\ndays=mon-fri\n"));

        r = web.request("GET", "api/list");
        QCOMPARE(r.status, 200);
        QVERIFY(r.header("Content-Type").startsWith("application/json"));
        const QJsonArray pages = object(r.body).value("pages").toArray();
        // Index 2 is the third page left, the one with id 4, because page 3 was deleted. The
        // address comes back unescaped as a plain JSON string.
        QCOMPARE(pages.at(2).toObject().value("url").toString(), markup);
        // Nowhere as markup of the page itself: the page is a fixed file.
        QVERIFY(!web.request("GET", "").body.contains("alert(1)"));
        // Signed out, the session is gone.
        QCOMPARE(web.request("POST", "api/signout", "{}", token).status, 200);
        // web still has its cookie, but the session behind it has ended, so the same request that
        // was answered with 200 above is now refused.
        QCOMPARE(web.request("GET", "api/list").status, 401);
    }

    // The last page stays, with the program's own message.
    void lastPageStays() {
        ProgramFolder folder(listOf({"http://only.test/"}), QStringLiteral("about:blank"));
        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        const QByteArray token = web.signIn();
        const WebServe::Reply r = web.request("DELETE", "api/pages/1", {}, token);
        QCOMPARE(r.status, 409);
        QCOMPARE(object(r.body).value("error").toString(),
                 QStringLiteral("Please preserve at least one record."));
        // Page 7 is not in the list, yet the answer is 409 and not 404: that one record must stay
        // is checked before the id is looked up.
        QCOMPARE(web.request("DELETE", "api/pages/7", {}, token).status, 409);
        QCOMPARE(shellRead(folder, QStringLiteral("SELECT db1 FROM biao1")),
                 QStringList{"http://only.test/"});
    }

    // Export gives zentrovactl's bytes; a refused import is told line for
    // line as zentrovactl tells it; an accepted one replaces the list.
    void importExport() {
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        // Gives one page options before the export, so that the formats have more to agree on than
        // bare addresses.
        QCOMPARE(runCtl(folder, {"page", "2", "--zoom", "1.5", "--groups", "lobby"}).status, 0);
        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        const QByteArray token = web.signIn();
        for (const QString format : {"text", "csv", "json"})
            QCOMPARE(QString::fromUtf8(web.request("GET", "api/export?format=" + format).body),
                     runCtl(folder, {"export", "--format", format}).text());

        // Two rows with one fault each: a switching time of 7000 in the first and an ftp address
        // in the second. Both have to be reported, so the comparison covers an answer of more than
        // one line.
        const QByteArray bad = "url,seconds,hours\nhttp://e.test/,7000,\nftp://f.test/,5,09:00-10:00\n";
        QTemporaryDir dir;
        QFile f(dir.filePath("list.csv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bad);
        f.close();
        // Refused with status 1, so the list is unchanged when the page gets the same bytes
        // afterwards.
        const CtlRun c = runCtl(folder, {"import", f.fileName()});
        QCOMPARE(c.status, 1);
        QStringList expected = causes(c.err);
        // zentrovactl names the file by its full path, the page by the name the request gave.
        // Replacing the one with the other leaves the rest to be compared word for word.
        for (QString& line : expected) line.replace(f.fileName(), QStringLiteral("list.csv"));
        WebServe::Reply r = web.request("POST", "api/import?name=list.csv", bad, token, "text/csv");
        QCOMPARE(r.status, 422);
        QStringList lines;
        for (const QJsonValue& v : object(r.body).value("lines").toArray()) lines << v.toString();
        QCOMPARE(lines, expected);

        // The comment line in the text is not stored as a page, and with replace=1 the three old
        // pages go: just the two new addresses are left.
        r = web.request("POST", "api/import?name=list.txt&replace=1",
                        "http://g.test/\n# note\nhttp://h.test/\n", token, "text/plain");
        QCOMPARE(r.status, 200);
        QCOMPARE(shellRead(folder, QStringLiteral("SELECT db1 FROM biao1 ORDER BY id")),
                 (QStringList{"http://g.test/", "http://h.test/"}));
    }

    // The password is kept as an Argon2id hash with the list; five wrong
    // sign-ins from one address, then each further one waits twice as long,
    // said on standard error, and the password is never written anywhere.
    void signInBackoff() {
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        // Holds a letter outside ASCII and a space, so the way from standard input and the way
        // from JSON must arrive at the same bytes for the sign-in at the end to work.
        const QString password = QStringLiteral("Sesam-öffne-dich 7");
        // The password is read from standard input as a line. Its line end is not part of it, as
        // the later sign-in without one shows.
        const CtlRun set = runCtl(folder, {"serve", "--set-password"}, password.toUtf8() + '\n');
        QCOMPARE(set.status, 0);
        const QStringList hash = shellRead(folder, QStringLiteral("SELECT hash FROM web_signin"));
        QCOMPARE(hash.size(), 1);
        QVERIFY(hash.first().startsWith(QLatin1String("$argon2id$")));
        QVERIFY(!hash.first().contains(password));
        // The list now has a table more than before, and zentrovactl's own check must still accept
        // it.
        QCOMPARE(runCtl(folder, {"check"}).status, 0);

        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        QVERIFY(web.signIn(QString()).isEmpty());
        // Attempts 2 to 5. Together with the empty password above that makes five failures, after
        // which the first wait begins.
        for (int i = 2; i <= 5; ++i) QVERIFY(web.signIn(QStringLiteral("wrong %1").arg(i)).isEmpty());
        const QByteArray signin = json({{"password", password}});
        WebServe::Reply r = web.request("POST", "api/signin", signin);
        QCOMPARE(r.status, 429);  // even the right password waits
        // An attempt made during the wait is turned away without being counted. If it did count,
        // "wrong 6" below would be the seventh failure and the wait after it would be longer than
        // 2 s.
        QCOMPARE(r.header("Retry-After"), QByteArray("1"));
        // A little more than the second that was announced, so the next attempt is really compared
        // with the hash. It fails as the sixth, and the wait doubles from 1 s to 2 s.
        QTest::qWait(1100);
        QVERIFY(web.signIn(QStringLiteral("wrong 6")).isEmpty());
        r = web.request("POST", "api/signin", signin);
        QCOMPARE(r.status, 429);
        QCOMPARE(r.header("Retry-After"), QByteArray("2"));
        QTest::qWait(2100);
        // Once the 2 s have passed the right password is taken: the failures put a sign-in off but
        // do not lock the address out.
        const QByteArray token = web.signIn(password);
        QVERIFY(!token.isEmpty());
        QCOMPARE(web.request("GET", "api/list").status, 200);
        const QString log = web.errors();
        QVERIFY2(log.contains("5 failed sign-ins from 127.0.0.1; the next is taken in 1 s"), qPrintable(log));
        QVERIFY2(log.contains("6 failed sign-ins from 127.0.0.1; the next is taken in 2 s"), qPrintable(log));
        // Neither the real password nor the ones tried may show up in the log; each tried one,
        // apart from the empty one, holds the word "wrong".
        QVERIFY(!log.contains(password));
        QVERIFY(!log.contains("wrong"));
    }

    // Beyond loopback only with TLS and a password; the session's cookie is
    // Secure there.
    void beyondLoopback() {
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        // Refused as wrong usage with status 2, before the list is asked for a password. With the
        // certificate given further down the missing password is what is refused, with status 1.
        CtlRun r = runCtl(folder, {"serve", "--listen", "0.0.0.0:0"});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("needs --tls-cert and --tls-key"), qPrintable(r.err));
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty()) QSKIP("no openssl to make a certificate with");
        QTemporaryDir dir;
        const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
        QCOMPARE(QProcess::execute(openssl,
                                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                    "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                    "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert}),
                 0);
        r = runCtl(folder, {"serve", "--listen", "0.0.0.0:0", "--tls-cert", cert, "--tls-key", key});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("has no password"), qPrintable(r.err));

        // No --listen here. The same certificate without a password is accepted in this case,
        // which separates the two rules: the password is demanded for addresses beyond loopback.
        WebServe web(folder, {"--tls-cert", cert, "--tls-key", key});
        QVERIFY2(web.started(), qPrintable(web.errors()));
        QVERIFY(web.url().startsWith(QLatin1String("https://")));
        // Makes the test's certificate the one authority for connections made from here on. This
        // has to come before the first request, which would otherwise fail in the TLS handshake.
        // The setting holds for the whole process.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(QSslCertificate::fromPath(cert));
        QSslConfiguration::setDefaultConfiguration(config);
        // Sends the sign-in as a plain request instead of calling signIn(), because the test needs
        // the answer's Set-Cookie header and not the token.
        const WebServe::Reply s = web.request("POST", "api/signin", json({{"password", ""}}));
        QCOMPARE(s.status, 200);
        QVERIFY2(s.header("Set-Cookie").contains("; Secure"), s.header("Set-Cookie").constData());
        QVERIFY(s.header("Set-Cookie").contains("HttpOnly; SameSite=Strict"));
    }

    // No program runs from the folder: the page says so in zentrovactl's
    // words, and a command changes nothing.
    void noProgramRunning() {
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        const QByteArray token = web.signIn();
        const QJsonObject program = object(web.request("GET", "api/program").body);
        // "available" says that the list can have a program beside it, "running" that one answers.
        // For a list in a folder the first is true even with nothing started; listOnAServer
        // expects false.
        QCOMPARE(program.value("available").toBool(), true);
        QCOMPARE(program.value("running").toBool(), false);
        const WebServe::Reply r = web.request("POST", "api/program/next", "{}", token);
        QCOMPARE(r.status, 409);
        const CtlRun c = runCtl(folder, {"next"});
        QCOMPARE(c.status, 3);
        QCOMPARE(QStringList{object(r.body).value("error").toString()}, causes(c.err));
        // A show without an id is refused as a bad request before the program is looked for,
        // otherwise it would be 409 like the command above.
        QCOMPARE(web.request("POST", "api/program/show", "{}", token).status, 400);
        QCOMPARE(web.request("GET", "api/program/next").status, 405);
        // Nor has it screens.
        QCOMPARE(object(web.request("GET", "api/fleet").body).value("available").toBool(), false);
        // A list in a local file has no screens, so a fleet command is refused with 422 in the
        // words zentrovactl uses for --all on such a list.
        const WebServe::Reply all =
            web.request("POST", "api/fleet/command", json({{"scope", "all"}, {"command", "next"}}), token);
        QCOMPARE(all.status, 422);
        QCOMPARE(QStringList{object(all.body).value("error").toString()},
                 causes(runCtl(folder, {"--all", "next"}).err));
    }

    // The program of the folder takes the page's request and never answers
    // it: the request waits its wait aside, and the others are answered.
    void programAnswersAside() {
        QTemporaryDir runtime;  // the control socket's folder, the user's own
        QVERIFY(runtime.isValid());
        // Kept to be put back at the end. A null value means the variable was not set at all,
        // which the guard below tells apart from one set to an empty text.
        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        // Has to happen before the socket's path is worked out and before serve starts, so that
        // both look in the same folder. The change is to this process's environment, hence the
        // guard that undoes it on each way out of the test.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const auto restore = qScopeGuard([&] {
            if (runtimeBefore.isNull())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", runtimeBefore);
        });
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        QLocalServer mute;  // takes connections, reads nothing
        // Listens where the folder's program would. Connecting works, so serve takes the program
        // for running and waits for an answer that does not come.
        QVERIFY2(mute.listen(controlsocket::path(folder.path(), nullptr)), qPrintable(mute.errorString()));
        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        RawClient raw;
        raw.url = QUrl(web.url());
        QVERIFY(raw.signIn());
        const auto status = raw.send("GET", "api/program");
        // Waits until serve has connected to the socket. From then on the first request is known
        // to be waiting, and the second one tests what it is meant to test.
        QTRY_VERIFY(mute.hasPendingConnections());
        const auto session = raw.send("GET", "api/session");
        QVERIFY(session->wait());
        // A wait of 0 ms lets the socket take in what has already arrived without giving the
        // answer more time. got must still be empty then, not merely incomplete.
        status->socket->waitForReadyRead(0);
        QVERIFY2(!status->whole() && status->got.isEmpty(), status->got.constData());
        QCOMPARE(session->body().value("signedIn").toBool(), true);
        QVERIFY(status->wait());
        QCOMPARE(status->status(), 409);
        // Another cause than in noProgramRunning, though both are 409: here a program took the
        // connection and then kept silent.
        QCOMPARE(status->body().value("error").toString(), QStringLiteral("no answer from the program"));
    }

    // A list on a server: the hash in the server's table, where every admin
    // host finds it (the editors role too), and the page's changes in the
    // server's tables.
    void listOnAServer() {
        ZENTROVA_REQUIRE_SERVER();
        PgCluster pg;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        ProgramFolder folder(listOf(kPages), QStringLiteral("about:blank"));
        const QString uri = pg.uri();
        CtlRun r = runCtl(folder, {"--database", uri, "init"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = runCtl(folder, {"--database", uri, "serve", "--set-password"}, "fleet pass\n");
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QString hash;
        QVERIFY(pg.psql(QStringLiteral("SELECT hash FROM zentrova.web_signin"), &hash));
        QVERIFY2(hash.startsWith(QLatin1String("$argon2id$")), qPrintable(hash));
        QVERIFY(!hash.contains(QLatin1String("fleet pass")));
        // The editors role reads the hash (init grants it) and may not set it.
        QVERIFY2(pg.psql(QStringLiteral("CREATE ROLE editors1 LOGIN")), qPrintable(pg.lastError()));
        // A second init on a list that exists. It gives the role its rights and leaves the list
        // and the password in place, as the sign-in further down shows.
        r = runCtl(folder, {"--database", uri, "init", "--editors-role", "editors1"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        r = runCtl(folder, {"--database", uri, "check", "--editors-role", "editors1"});
        QVERIFY2(r.status == 0, qPrintable(r.text()));
        const QString editor = pg.uri(QStringLiteral("editors1"));
        r = runCtl(folder, {"--database", editor, "serve", "--set-password"}, "mine now\n");
        QCOMPARE(r.status, 1);
        QString after;
        QVERIFY(pg.psql(QStringLiteral("SELECT hash FROM zentrova.web_signin"), &after));
        // The refused attempt must leave the hash as it was. Both texts come from psql in the same
        // form, so they can be compared without trimming.
        QCOMPARE(after, hash);

        // From here on serve itself works as the editors role: reading the hash, adding a page and
        // following the version all have to succeed with that role's rights.
        WebServe web(folder, {"--database", editor});
        QVERIFY2(web.started(), qPrintable(web.errors()));
        // A wrong password first: if the hash could not be read and the list passed for one
        // without a password, the sign-in after it would prove nothing.
        QVERIFY(web.signIn(QStringLiteral("wrong")).isEmpty());
        const QByteArray token = web.signIn(QStringLiteral("fleet pass"));
        QVERIFY(!token.isEmpty());
        QCOMPARE(web.request("POST", "api/pages", json({{"urls", QJsonArray{"http://fleet.test/"}}}), token)
                     .status,
                 200);
        QString pages;
        // The newest page has the highest id, so this reads the address just added through the
        // page.
        QVERIFY(pg.psql(QStringLiteral("SELECT db1 FROM zentrova.biao1 ORDER BY id DESC LIMIT 1"), &pages));
        QCOMPARE(pages.trimmed(), QStringLiteral("http://fleet.test/"));
        QCOMPARE(object(web.request("GET", "api/program").body).value("available").toBool(), false);
        // Another writer's change moves the version the page polls.
        const QString before = object(web.request("GET", "api/version").body).value("version").toString();
        QCOMPARE(runCtl(folder, {"--database", uri, "add", "http://other.test/"}).status, 0);
        // The new version may show a moment after the other writer is done, so it is asked for
        // again for up to 10 s and not just once.
        QTRY_VERIFY_WITH_TIMEOUT(
            object(web.request("GET", "api/version").body).value("version").toString() != before, 10000);
    }

    // The screens' rows as zentrovactl screens --json has them, read while
    // the page is open.
    void fleetRows() {
        ZENTROVA_REQUIRE_SERVER();
        QVERIFY(fleetUp());
        const WebServe::Reply r = fleet->web->request("GET", "api/fleet");
        QCOMPARE(r.status, 200);
        const QJsonObject page = object(r.body);
        QVERIFY(page.value("available").toBool());
        // The second asking, after the page's. Rows are compared one by one by position, so both
        // have to give them in the same order.
        const CtlRun c = fleet->ctl({"screens", "--json"});
        QCOMPARE(c.status, 0);
        const QJsonArray ctl = QJsonDocument::fromJson(c.out).array();
        const QJsonArray rows = page.value("screens").toArray();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.size(), ctl.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QJsonObject a = rows[i].toObject(), b = ctl[i].toObject();
            // These two follow the clock and differ between the askings. They are taken out of
            // both rows; each other field must be equal.
            for (const char* moving : {"secondsAgo", "lastSeen"}) {
                a.remove(moving);
                b.remove(moving);
            }
            QCOMPARE(a, b);
        }
        // The rows come by name: gone, hall, lobby-1, lobby-2. fleetUp() wrote the state "running"
        // to each of them, so "offline" here is worked out from last_seen and not read from the
        // row.
        const QJsonObject gone = rows[0].toObject();
        QCOMPARE(gone["name"].toString(), QStringLiteral("gone"));
        QCOMPARE(gone["state"].toString(), QStringLiteral("offline"));
        QCOMPARE(rows[2].toObject()["group"].toString(), QStringLiteral("lobby"));
        QCOMPARE(rows[2].toObject()["offline"].toBool(), false);
    }

    // A command from the page: the screens in scope asked, and each one's
    // answer in the line zentrovactl prints for the same command, with its
    // exit status.
    void fleetCommands_data() {
        // args is the same command for zentrovactl, and carriedOut lists the requests that must
        // reach a simulated screen, sorted as takeCarried() returns them.
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("carriedOut");
        QTest::newRow("one screen") << QJsonObject{{"scope", "screen"},
                                                   {"name", "lobby-1"},
                                                   {"command", "next"}}
                                    << QStringList{"--screen", "lobby-1", "next"}
                                    << QStringList{"lobby-1 next"};
        // "gone" belongs to the group but is offline. It has a line in the answer and is missing
        // from the requests carried out.
        QTest::newRow("a group, its offline screen named")
            << QJsonObject{{"scope", "group"}, {"name", "lobby"}, {"command", "reload"}}
            << QStringList{"--group", "lobby", "reload"} << QStringList{"lobby-1 reload", "lobby-2 reload"};
        QTest::newRow("all, one refuses")
            << QJsonObject{{"scope", "all"}, {"command", "pause"}} << QStringList{"--all", "pause"}
            << QStringList{"hall pause", "lobby-1 pause", "lobby-2 pause"};
        // The id is sent as text. Page 3 is one the simulated screens do not have, so the request
        // reaches hall and comes back as its refusal.
        QTest::newRow("show with its id as typed")
            << QJsonObject{{"scope", "screen"}, {"name", "hall"}, {"command", "show"}, {"id", "3"}}
            << QStringList{"--screen", "hall", "show", "3"} << QStringList{"hall show 3"};
    }
    void fleetCommands() {
        ZENTROVA_REQUIRE_SERVER();
        QFETCH(QJsonObject, body);
        QFETCH(QStringList, args);
        QFETCH(QStringList, carriedOut);
        QVERIFY(fleetUp());
        const WebServe::Reply r = fleet->post("api/fleet/command", body, fleet->token);
        QCOMPARE(r.status, 200);
        // Emptied after the page's command and again after zentrovactl's, so each has to reach the
        // same screens by itself; one reading at the end could not tell them apart.
        QCOMPARE(fleet->takeCarried(), carriedOut);
        const QJsonObject page = object(r.body);
        const CtlRun c = fleet->ctl(args);
        QCOMPARE(fleet->takeCarried(), carriedOut);
        QCOMPARE(unaged(saidLines(page)), unaged(c.text().trimmed()));
        // The HTTP status stays 200 when a screen refuses or is offline. How the command went is
        // in the body's status, which equals zentrovactl's exit status.
        QCOMPARE(page.value("status").toInt(), c.status);
    }

    // What zentrovactl refuses before a screen is asked, the page refuses in
    // its words, and asks none and keeps no override.
    void fleetRefusals_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown group")
            << "api/fleet/command" << QJsonObject{{"scope", "group"}, {"name", "cellar"}, {"command", "next"}}
            << QStringList{"--group", "cellar", "next"};
        // "lobby" exists, but as a group. A group's name must not be taken where a screen is
        // meant.
        QTest::newRow("unknown screen")
            << "api/fleet/command" << QJsonObject{{"scope", "screen"}, {"name", "lobby"}, {"command", "next"}}
            << QStringList{"--screen", "lobby", "next"};
        QTest::newRow("a screen without its name")
            << "api/fleet/command" << QJsonObject{{"scope", "screen"}, {"name", " "}, {"command", "next"}}
            << QStringList{"--screen", " ", "next"};
        // Here "two" is refused before a screen is asked. An id that is a number but names no page
        // is left to the screen, as the "show" row of fleetCommands has it.
        QTest::newRow("show without a number")
            << "api/fleet/command" << QJsonObject{{"scope", "all"}, {"command", "show"}, {"id", "two"}}
            << QStringList{"--all", "show", "two"};
        QTest::newRow("override of a scheme not shown")
            << "api/fleet/override" << QJsonObject{{"scope", "all"}, {"url", "javascript:alert(1)"}}
            << QStringList{"override", "javascript:alert(1)"};
        QTest::newRow("override for a duration not taken")
            << "api/fleet/override"
            << QJsonObject{{"scope", "all"}, {"url", "http://alert.test/"}, {"for", "10 weeks"}}
            << QStringList{"override", "http://alert.test/", "--for", "10 weeks"};
        QTest::newRow("override of an unknown group")
            << "api/fleet/override"
            << QJsonObject{{"scope", "group"}, {"name", "cellar"}, {"url", "http://alert.test/"}}
            << QStringList{"--group", "cellar", "override", "http://alert.test/"};
        // Depends on fleetUp() having deleted the overrides, as does the next row: with one still
        // on, the clear would succeed.
        QTest::newRow("clear with none on")
            << "api/fleet/clear" << QJsonObject{{"scope", "all"}} << QStringList{"override", "--clear"};
        QTest::newRow("clear of a screen with none on")
            << "api/fleet/clear" << QJsonObject{{"scope", "screen"}, {"name", "hall"}}
            << QStringList{"--screen", "hall", "override", "--clear"};
    }
    void fleetRefusals() {
        ZENTROVA_REQUIRE_SERVER();
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QStringList, args);
        QVERIFY(fleetUp());
        const CtlRun c = fleet->ctl(args);
        // 2 is zentrovactl's status for wrong usage, 1 for other refusals. The page answers both
        // with 422.
        QVERIFY2(c.status == 1 || c.status == 2, qPrintable(c.err));
        QStringList words = causes(c.err);
        // The synopsis zentrovactl adds under a cause of wrong usage.
        if (words.size() == 2 && words[1].startsWith(QLatin1String("usage: "))) words.removeLast();
        QCOMPARE(words.size(), 1);
        const WebServe::Reply r = fleet->post(path, body, fleet->token);
        QCOMPARE(r.status, 422);
        QCOMPARE(object(r.body).value("error").toString(), words.first());
        // Covers both runs, as nothing was taken since fleetUp(): neither zentrovactl nor the page
        // may have asked a screen.
        QCOMPARE(fleet->takeCarried(), QStringList());
        QCOMPARE(fleet->rows("SELECT count(*) FROM zentrova.overrides"), QStringLiteral("0"));
    }

    // An override from the page kept on the server for its scope and time,
    // the screens' lines as zentrovactl's, and its clear.
    void fleetOverride() {
        ZENTROVA_REQUIRE_SERVER();
        QVERIFY(fleetUp());
        // The lobby's live screens take it up as a screen does: their rows
        // say so.
        QVERIFY(
            fleet->pg->psql("UPDATE zentrova.screens SET state = 'override', page_url = "
                            "'http://alert.test/' WHERE name IN ('lobby-1', 'lobby-2')"));
        // The simulated screens do not take up overrides themselves. Their rows were set to show
        // the address beforehand, so serve finds it taken up at once and the test need not wait.
        WebServe::Reply r = fleet->post(
            "api/fleet/override",
            {{"scope", "group"}, {"name", "lobby"}, {"url", "http://alert.test/"}, {"for", "10m"}},
            fleet->token);
        QCOMPARE(r.status, 200);
        QJsonObject page = object(r.body);
        QCOMPARE(
            unaged(saidLines(page)),
            QStringLiteral("gone: offline (last seen N s ago); it takes the override up when it is back\n"
                           "lobby-1: shows it\nlobby-2: shows it"));
        // One screen of the group is offline, so the status is not 0, although the override is
        // kept and the other two show it.
        QCOMPARE(page.value("status").toInt(), 3);
        // "10m" has to become an end time 600 seconds after the start. The difference of the two
        // columns is rounded, so fractions of a second do not matter.
        QCOMPARE(fleet->rows("SELECT scope, name, url, round(extract(epoch FROM until - set_at)) FROM "
                             "zentrova.overrides"),
                 QStringLiteral("group|lobby|http://alert.test/|600"));
        // zentrovactl says the same of it.
        const CtlRun c = fleet->ctl({"--group", "lobby", "override", "http://alert.test/", "--for", "10m"});
        QCOMPARE(unaged(c.text().trimmed()), unaged(saidLines(page)));
        // An override travels through its table and the screens' rows. No command was carried to a
        // screen, not by zentrovactl either.
        QCOMPARE(fleet->takeCarried(), QStringList());

        QVERIFY(
            fleet->pg->psql("UPDATE zentrova.screens SET state = 'running', page_url = 'http://a.test/'"));
        // The rows were put back to "running" just before, which is what serve looks for when it
        // says that a screen is back to its rotation. "gone" gets the same line as for the
        // override.
        r = fleet->post("api/fleet/clear", {{"scope", "group"}, {"name", "lobby"}}, fleet->token);
        QCOMPARE(r.status, 200);
        page = object(r.body);
        QCOMPARE(
            unaged(saidLines(page)),
            QStringLiteral("gone: offline (last seen N s ago); it takes the override up when it is back\n"
                           "lobby-1: back to its rotation\nlobby-2: back to its rotation"));
        QCOMPARE(fleet->rows("SELECT count(*) FROM zentrova.overrides"), QStringLiteral("0"));
    }

    // A screenshot on request: the screen's PNG through the server, whole.
    void fleetScreenshot() {
        ZENTROVA_REQUIRE_SERVER();
        QVERIFY(fleetUp());
        const WebServe::Reply r = fleet->post("api/fleet/screenshot", {{"screen", "lobby-2"}}, fleet->token);
        QCOMPARE(r.status, 200);
        const QJsonObject page = object(r.body);
        QCOMPARE(saidLines(page), QStringLiteral("lobby-2: ok, 64x36"));
        // The picture travels as base64 text inside the JSON. Decoding it and comparing size and
        // colour shows that it came through complete, which the line "ok, 64x36" alone would not.
        const QImage picture =
            QImage::fromData(QByteArray::fromBase64(page.value("png").toString().toLatin1()), "PNG");
        QCOMPARE(picture.size(), QSize(64, 36));
        QCOMPARE(picture.pixel(10, 10), qRgb(10, 200, 30));
        QCOMPARE(fleet->takeCarried(), QStringList{"lobby-2 screenshot"});
    }

    // A change without the session's token is refused before any screen is
    // asked or any override kept.
    void fleetNeedsTheToken_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::newRow("command") << "api/fleet/command" << QJsonObject{{"scope", "all"}, {"command", "next"}};
        QTest::newRow("override") << "api/fleet/override"
                                  << QJsonObject{{"scope", "all"}, {"url", "http://alert.test/"}};
        QTest::newRow("screenshot") << "api/fleet/screenshot" << QJsonObject{{"screen", "hall"}};
    }
    void fleetNeedsTheToken() {
        ZENTROVA_REQUIRE_SERVER();
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QVERIFY(fleetUp());
        // Once with no token and once with a wrong one. The session's cookie is there in both
        // cases, so 403 is for the token alone.
        QCOMPARE(fleet->post(path, body, QByteArray()).status, 403);
        QCOMPARE(fleet->post(path, body, "0123abcd").status, 403);
        QCOMPARE(fleet->takeCarried(), QStringList());
        // The counts start at zero because fleetUp() emptied both tables. Looking at the tables as
        // well as at the screens catches an action that was written but not yet picked up.
        QCOMPARE(fleet->rows("SELECT count(*) FROM zentrova.commands"), QStringLiteral("0"));
        QCOMPARE(fleet->rows("SELECT count(*) FROM zentrova.overrides"), QStringLiteral("0"));
    }

    // While an action waits for a screen that does not answer, another
    // request is answered, before it; the action's answer, when its wait is
    // over, is the one it always was.
    void answeredWhileAnActionWaits_data() {
        // Each row pairs an action for "mute" with a second request. lines is the first one's
        // final answer, and secondKey is either a key the second answer must have or, for a second
        // action, its complete lines.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("waiting");  // rows that say it waits
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QByteArray>("secondMethod");
        QTest::addColumn<QString>("secondPath");
        QTest::addColumn<QJsonObject>("secondBody");
        QTest::addColumn<QString>("secondKey");
        const QJsonObject command{{"scope", "screen"}, {"name", "mute"}, {"command", "next"}};
        const QString asked = "SELECT count(*) FROM zentrova.commands WHERE screen = 'mute'";
        const QString noAnswer = "mute: no answer within 5 s";
        QTest::newRow("the screens while a command waits")
            << "api/fleet/command" << command << asked << noAnswer << QByteArray("GET") << "api/fleet"
            << QJsonObject() << "screens";
        QTest::newRow("the session while a command waits")
            << "api/fleet/command" << command << asked << noAnswer << QByteArray("GET") << "api/session"
            << QJsonObject() << "signedIn";
        // Both are actions, so this row shows that a waiting action does not hold up another one
        // for a screen that answers. secondKey is compared as a line here and not as a key.
        QTest::newRow("a second action while a command waits")
            << "api/fleet/command" << command << asked << noAnswer << QByteArray("POST")
            << "api/fleet/command"
            << QJsonObject{{"scope", "screen"}, {"name", "lobby-1"}, {"command", "next"}} << "lobby-1: ok";
        QTest::newRow("the list while a screenshot waits")
            << "api/fleet/screenshot" << QJsonObject{{"screen", "mute"}} << asked << noAnswer
            << QByteArray("GET") << "api/list" << QJsonObject() << "pages";
        // An override writes no command, so the sign that it waits is its own row. Its answer
        // differs too: the override stays in force even though the screen did not take it up in
        // time.
        QTest::newRow("the screens while an override waits")
            << "api/fleet/override"
            << QJsonObject{{"scope", "screen"}, {"name", "mute"}, {"url", "http://alert.test/"}}
            << "SELECT count(*) FROM zentrova.overrides WHERE name = 'mute'"
            << "mute: not taken up within 5 s (the override is kept; the screen's log says why)"
            << QByteArray("GET") << "api/fleet" << QJsonObject() << "screens";
    }
    void answeredWhileAnActionWaits() {
        ZENTROVA_REQUIRE_SERVER();
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QString, waiting);
        QFETCH(QString, lines);
        QFETCH(QByteArray, secondMethod);
        QFETCH(QString, secondPath);
        QFETCH(QJsonObject, secondBody);
        QFETCH(QString, secondKey);
        RawClient raw;
        QVERIFY(muteUp(raw));
        const auto first = raw.send("POST", path, json(body));
        // The second request goes out only after the first one's row is there. Without this the
        // second could be answered first simply because serve had not got to the action yet.
        QVERIFY(muteAsked(waiting, 1));
        const auto second =
            raw.send(secondMethod, secondPath, secondBody.isEmpty() ? QByteArray() : json(secondBody));
        QVERIFY(second->wait());
        first->socket->waitForReadyRead(0);
        // Nothing at all may have come for the action, not even a header. This is what shows that
        // the second answer overtook it.
        QVERIFY2(!first->whole() && first->got.isEmpty(), first->got.constData());
        QCOMPARE(second->status(), 200);
        const QJsonObject answer = second->body();
        QVERIFY2(answer.contains(secondKey) || saidLines(answer) == secondKey, second->got.constData());

        QVERIFY(first->wait());
        QCOMPARE(first->status(), 200);
        QCOMPARE(saidLines(first->body()), lines);
        // A screen that does not answer counts in the body's status like an offline one, while the
        // HTTP status is 200. For the screenshot row the next check makes sure that no empty
        // picture is passed on.
        QCOMPARE(first->body().value("status").toInt(), 3);
        QVERIFY(!first->body().contains("png"));
    }

    // A client that goes while its action waits: nothing is written for it,
    // and serve answers on.
    void clientGoesWhileItsActionWaits() {
        ZENTROVA_REQUIRE_SERVER();
        RawClient raw;
        QVERIFY(muteUp(raw));
        const QString asked = "SELECT count(*) FROM zentrova.commands WHERE screen = 'mute'";
        const QJsonObject command{{"scope", "screen"}, {"name", "mute"}, {"command", "next"}};
        auto gone = raw.send("POST", "api/fleet/command", json(command));
        QVERIFY(muteAsked(asked, 1));
        // Drops the connection at once, without an orderly close, while serve still has the action
        // waiting for it.
        gone->socket->abort();
        gone.reset();
        // A second one asked after it ends its wait after it.
        const auto later = raw.send("POST", "api/fleet/command", json(command));
        // Two rows: the command of the client that left is not withdrawn, so it is counted along
        // with the new one.
        QVERIFY(muteAsked(asked, 2));
        // The later action started after the first, so once it is answered the first one's wait is
        // over as well. Only then do the checks below cover the moment when serve would have
        // written to the closed connection.
        QVERIFY(later->wait());
        QCOMPARE(saidLines(later->body()), QStringLiteral("mute: no answer within 5 s"));
        const auto session = raw.send("GET", "api/session");
        QVERIFY(session->wait());
        QCOMPARE(session->body().value("signedIn").toBool(), true);
        QCOMPARE(fleet->web->process().state(), QProcess::Running);
        // Qt's warnings about writing to a closed or deleted device begin with this class name, so
        // its absence from the log shows that no such write was tried.
        QVERIFY2(!fleet->web->errors().contains("QIODevice"), qPrintable(fleet->web->errors()));
    }

    // Sixteen actions wait at most: one more is refused at once, and taken
    // again when they are answered.
    void actionsBeyondTheBound() {
        ZENTROVA_REQUIRE_SERVER();
        RawClient raw;
        QVERIFY(muteUp(raw));
        const QJsonObject command{{"scope", "screen"}, {"name", "mute"}, {"command", "next"}};
        // Holds the sixteen connections open. Were a Sent dropped in the loop, its client would be
        // gone and the test would no longer have sixteen waiting requests with answers to read.
        std::vector<std::unique_ptr<RawClient::Sent>> waiting;
        for (int i = 0; i < 16; ++i) waiting.push_back(raw.send("POST", "api/fleet/command", json(command)));
        // All sixteen rows have to be there before one more is sent, so that the bound is really
        // reached when the seventeenth arrives.
        QVERIFY(muteAsked("SELECT count(*) FROM zentrova.commands WHERE screen = 'mute'", 16));
        const auto refused = raw.send("POST", "api/fleet/command", json(command));
        QVERIFY(refused->wait());
        QCOMPARE(refused->status(), 503);
        // The header gives the same 5 s as the message, which is how long an action waits for a
        // silent screen; by then places are free again.
        QCOMPARE(refused->header("Retry-After"), QByteArray("5"));
        QCOMPARE(refused->body().value("error").toString(),
                 QStringLiteral("16 requests wait for their answers already; try again in 5 s"));
        // What does not wait is answered all the same.
        const auto list = raw.send("GET", "api/fleet");
        QVERIFY(list->wait());
        QCOMPARE(list->status(), 200);
        // The refusal must not have cost any of the sixteen its answer. Having waited for them all
        // also means the places are free for the action below.
        for (const auto& w : waiting) {
            QVERIFY(w->wait());
            QCOMPARE(w->status(), 200);
            QCOMPARE(saidLines(w->body()), QStringLiteral("mute: no answer within 5 s"));
        }
        const auto again = raw.send("POST", "api/fleet/command",
                                    json({{"scope", "screen"}, {"name", "lobby-1"}, {"command", "next"}}));
        QVERIFY(again->wait());
        QCOMPARE(again->status(), 200);
        QCOMPARE(saidLines(again->body()), QStringLiteral("lobby-1: ok"));
    }

    // A request sent on the connection of an action that waits (which the
    // page never does) is not answered ahead of it: Qt 6.8 holds it until
    // the action's answer is written, on Qt 6.4 the connection is closed with
    // neither answered.
    void pipelinedBehindAWaitingAction() {
        ZENTROVA_REQUIRE_SERVER();
        RawClient raw;
        QVERIFY(muteUp(raw));
        const auto first = raw.send("POST", "api/fleet/command",
                                    json({{"scope", "screen"}, {"name", "mute"}, {"command", "next"}}));
        QVERIFY(muteAsked("SELECT count(*) FROM zentrova.commands WHERE screen = 'mute'", 1));
        // Written by hand on the first request's socket, since send() would open a new connection.
        // It needs the cookie, or the session answer would not be the signed-in one the test looks
        // for.
        first->socket->write("GET /api/session HTTP/1.1\r\nHost: " + raw.url.authority().toUtf8() +
                             "\r\nCookie: " + raw.cookie + "\r\n\r\n");
        QElapsedTimer t;
        t.start();
        // Ends when the second answer has begun to arrive, when the connection is closed, or after
        // 20 s. Which of the first two happens depends on the Qt version, and both are accepted
        // below.
        while (first->socket->state() == QAbstractSocket::ConnectedState &&
               !first->got.contains("signedIn") && t.elapsed() < 20000) {
            first->socket->waitForReadyRead(100);
            first->got += first->socket->readAll();
        }
        // Bytes may still be in the buffer when the connection closes and the loop stops. Without
        // this last read an answer could pass for a connection closed with nothing written.
        first->got += first->socket->readAll();
        if (!first->got.isEmpty()) {
            QVERIFY2(first->got.contains("signedIn"), first->got.constData());
            // Both answers are in one stream, so their order can be read from the positions: the
            // action's line has to be found, and before the session's key.
            const qsizetype action = first->got.indexOf("\"line\":\"no answer within 5 s\"");
            QVERIFY2(action >= 0 && action < first->got.indexOf("signedIn"), first->got.constData());
        } else {
            // Nothing received is accepted only with the connection closed. If it were still open,
            // serve would simply have left both requests unanswered.
            QCOMPARE(first->socket->state(), QAbstractSocket::UnconnectedState);
            // Its action waits on; one asked after it ends after it.
            const auto later = raw.send("POST", "api/fleet/command",
                                        json({{"scope", "screen"}, {"name", "mute"}, {"command", "next"}}));
            QVERIFY(later->wait());
            QCOMPARE(saidLines(later->body()), QStringLiteral("mute: no answer within 5 s"));
        }
        // And serve answers on.
        const auto session = raw.send("GET", "api/session");
        // Asked on a new connection, so it tests serve itself and not what became of the shared
        // one.
        QVERIFY(session->wait());
        QCOMPARE(session->body().value("signedIn").toBool(), true);
    }
};

// Runs the tests with an event loop but without a display, which is enough for sockets and for
// decoding a QImage. The moc file after it is included because the class with Q_OBJECT is declared
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TestWeb)
#include "test_web.moc"
