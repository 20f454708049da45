// Remote commands through a server of the test's own (a temporary
// cluster), with screens simulated on the record layer: what zentrovactl
// --screen/--group/--all asks, prints and exits with, for each way a
// screen can answer or not (a table of cases through the real tool); a late
// answer kept in its row; a screenshot's PNG carried whole to a file and to
// standard output; old rows removed when new ones are asked; the tables
// made on a server that had none and known to check.
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <mutex>

#include "ctl/duration.h"
#include "store/address.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/heartbeat.h"
#include "store/liststore.h"
#include "tests/ctlrun.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"
#include "tests/simscreens.h"

namespace {

QString durationRefusal(const QString& text) {
    QString why;
    duration::parse(text, &why);
    return why;
}

using Run = CtlRun;

Run ctl(const ProgramFolder& folder, const QStringList& args) {
    return runCtl(folder.ctl(), args);
}

}  // namespace

class TestRemote : public QObject {
    Q_OBJECT
    std::unique_ptr<PgCluster> pg;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<SimScreens> screens;
    std::mutex mutex;
    QStringList carried;  // "screen request", in the order carried out
    bool muteAnswers = true;

    QString rows(const QString& sql) {
        QString out;
        if (!pg->psql(sql, &out)) return QStringLiteral("psql failed: ") + pg->lastError();
        return out.trimmed();
    }
    Run ask(const QStringList& args) { return ctl(*folder, QStringList{"--database", pg->uri()} + args); }
    QStringList takeCarried() {
        const std::lock_guard lock(mutex);
        return std::exchange(carried, {});
    }

    // How each simulated screen answers: "hall" is paused already, "mute"
    // answers only when let go, "slow" after the tool gave up.
    std::optional<remote::Answer> respond(const QString& screen, const remote::Command& c) {
        const std::lock_guard lock(mutex);
        if (screen == QLatin1String("mute") && muteAnswers) return std::nullopt;
        carried << screen + ' ' + c.request();
        if (c.command == QLatin1String("pause") && screen == QLatin1String("hall"))
            return refusedAnswer(c, QStringLiteral("the rotation is paused already"));
        if (c.command == QLatin1String("show") && c.argument != QLatin1String("2"))
            return refusedAnswer(c, QStringLiteral("there is no page %1").arg(c.argument));
        if (c.command == QLatin1String("status"))
            return okAnswer(c, QStringLiteral("{\"ok\":true,\"id\":2,\"url\":\"https://b.example/\","
                                              "\"countdown\":\"00:00:07\",\"state\":\"running\"}"));
        if (c.command == QLatin1String("screenshot")) {
            if (screen == QLatin1String("hall"))
                return refusedAnswer(c,
                                     QStringLiteral("the window is minimised; nothing of it is on screen"));
            remote::Answer a = okAnswer(c, QStringLiteral("{\"ok\":true,\"width\":64,\"height\":36}"));
            a.png = pngOf(qRgb(10, 200, 30), 64, 36);
            a.width = 64;
            a.height = 36;
            return a;
        }
        return okAnswer(c);
    }

private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_SERVER();
        pg = std::make_unique<PgCluster>();
        QVERIFY2(pg->start(), qPrintable(pg->lastError()));
        {
            Connection conn;
            conn.ConnectionString = liststore::connectionString(pg->uri(), {});
            conn.Open();
            const database::Defaults d;
            liststore::init(conn, d.mode, d.cycles, d.switching,
                            {"https://a.example/", "https://b.example/"});
        }
        folder = std::make_unique<ProgramFolder>(database::Defaults{}, QStringLiteral("about:blank"));
        screens = std::make_unique<SimScreens>(
            pg->uri(), [this](const QString& s, const remote::Command& c) { return respond(s, c); });
        QVERIFY(screens->add("lobby-1", "lobby"));
        QVERIFY(screens->add("lobby-2", "lobby"));
        QVERIFY(screens->add("hall", "hall"));
        QVERIFY(screens->add("mute", QString()));
        QVERIFY(screens->add("gone", "lobby"));
        QVERIFY(screens->start());
    }
    void init() {
        // "gone" stopped beating three beats ago.
        QVERIFY(pg->psql(
            "UPDATE zentrova.screens SET last_seen = now() - interval '16 seconds' WHERE name = 'gone'"));
        takeCarried();
        QVERIFY(pg->psql("DELETE FROM zentrova.commands"));
        QVERIFY(pg->psql("DELETE FROM zentrova.overrides"));
    }

    // Each way of asking: who is asked (the rows added, the commands carried
    // out), what is printed, and the exit status.
    void asking_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("carriedOut");
        QTest::addColumn<QStringList>("printed");  // lines of stdout, or of stderr when stdout is empty
        QTest::newRow("one screen") << QStringList{"--screen", "lobby-1", "next"} << 0
                                    << QStringList{"lobby-1 next"} << QStringList{"lobby-1: ok"};
        QTest::newRow("a group: its live screens, the offline one named")
            << QStringList{"--group", "lobby", "pause"} << 3 << QStringList{"lobby-1 pause", "lobby-2 pause"}
            << QStringList{"gone: offline (last seen 16 s ago), not asked", "lobby-1: ok", "lobby-2: ok"};
        QTest::newRow("one refuses") << QStringList{"--screen", "hall", "pause"} << 1
                                     << QStringList{"hall pause"}
                                     << QStringList{"hall: refused: the rotation is paused already"};
        QTest::newRow("show with its page") << QStringList{"--screen", "lobby-2", "show", "2"} << 0
                                            << QStringList{"lobby-2 show 2"} << QStringList{"lobby-2: ok"};
        QTest::newRow("show without such a page")
            << QStringList{"--screen", "lobby-2", "show", "9"} << 1 << QStringList{"lobby-2 show 9"}
            << QStringList{"lobby-2: refused: there is no page 9"};
        QTest::newRow("status") << QStringList{"--screen", "hall", "status"} << 0
                                << QStringList{"hall status"}
                                << QStringList{"hall: page 2 https://b.example/, 00:00:07, running"};
        QTest::newRow("status as JSON")
            << QStringList{"--screen", "hall", "status", "--json"} << 0 << QStringList{"hall status"}
            << QStringList{
                   "{\"hall\":{\"countdown\":\"00:00:07\",\"id\":2,\"state\":\"running\","
                   "\"url\":\"https://b.example/\"}}"};
        QTest::newRow("no answer in time") << QStringList{"--screen", "mute", "--wait", "0.5", "next"} << 3
                                           << QStringList{} << QStringList{"mute: no answer within 0.5 s"};
        QTest::newRow("unknown screen")
            << QStringList{"--screen", "nobody", "next"} << 1 << QStringList{}
            << QStringList{
                   "zentrovactl: there is no screen \"nobody\" (the screens: gone, hall, lobby-1, "
                   "lobby-2, mute)"};
        QTest::newRow("unknown group") << QStringList{"--group", "cafe", "next"} << 1 << QStringList{}
                                       << QStringList{
                                              "zentrovactl: there is no group \"cafe\" (the groups: "
                                              "hall, lobby)"};
        QTest::newRow("an offline screen alone")
            << QStringList{"--screen", "gone", "reload"} << 3 << QStringList{}
            << QStringList{"gone: offline (last seen 16 s ago), not asked"};
        QTest::newRow("a screenshot refused")
            << QStringList{"--screen", "hall", "screenshot", "-o", "/nonexistent/x.png"} << 1
            << QStringList{"hall screenshot"}
            << QStringList{"hall: refused: the window is minimised; nothing of it is on screen"};
        QTest::newRow("a screenshot of a group")
            << QStringList{"--group", "lobby", "screenshot"} << 2 << QStringList{}
            << QStringList{
                   "zentrovactl: a screenshot is of one screen: give "
                   "--screen NAME"};
        QTest::newRow("show without a number") << QStringList{"--all", "show", "x"} << 2 << QStringList{}
                                               << QStringList{
                                                      "usage: zentrovactl --screen NAME|--group G|--all "
                                                      "[--wait S] show ID"};
        QTest::newRow("two scopes") << QStringList{"--all", "--screen", "hall", "next"} << 2 << QStringList{}
                                    << QStringList{"zentrovactl: one of --screen, --group and --all, once"};
        QTest::newRow("--wait alone") << QStringList{"--wait", "2", "next"} << 2 << QStringList{}
                                      << QStringList{"zentrovactl: --wait is for --screen, --group or --all"};
        QTest::newRow("a wait of no time")
            << QStringList{"--all", "--wait", "0", "next"} << 2 << QStringList{}
            << QStringList{
                   "zentrovactl: --wait needs a number of seconds (more "
                   "than 0, at most 3600)"};
        QTest::newRow("a list command") << QStringList{"--all", "list"} << 2 << QStringList{}
                                        << QStringList{
                                               "zentrovactl: list is not for --screen, --group or --all "
                                               "(next, previous, pause, resume, reload, show, status and "
                                               "screenshot are)"};
    }
    void asking() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QStringList, carriedOut);
        QFETCH(QStringList, printed);
        const Run r = ask(args);
        QCOMPARE(r.status, status);
        const QString text = r.out.isEmpty() ? r.err : QString::fromUtf8(r.out);
        QCOMPARE(text.trimmed().split('\n'), printed);
        QStringList got = takeCarried();
        got.sort();
        QCOMPARE(got, carriedOut);
        // A row for each screen asked, none for the others.
        QStringList asked;
        for (const QString& c : carriedOut) asked << c.section(' ', 0, 0);
        if (text.contains(QLatin1String("mute: no answer"))) asked << QStringLiteral("mute");
        asked.sort();
        const QString expected = asked.join('\n');
        QCOMPARE(rows("SELECT screen FROM zentrova.commands ORDER BY screen"), expected);
    }

    // A screen that answers after zentrovactl gave up: the answer is kept in
    // its row, and the next command is answered as usual.
    void aLateAnswerStays() {
        const Run r = ask({"--screen", "mute", "--wait", "0.3", "reload"});
        QCOMPARE(r.status, 3);
        QCOMPARE(rows("SELECT command, answered_at IS NULL FROM zentrova.commands"),
                 QStringLiteral("reload|t"));
        {
            const std::lock_guard lock(mutex);
            muteAnswers = false;
        }
        screens->poke();
        QTRY_COMPARE(rows("SELECT command, ok, answer FROM zentrova.commands"),
                     QStringLiteral("reload|t|{\"ok\":true}"));
        const Run again = ask({"--screen", "mute", "next"});
        QCOMPARE(again.status, 0);
        QCOMPARE(rows("SELECT count(*) FROM zentrova.commands WHERE answered_at IS NOT NULL"),
                 QStringLiteral("2"));
        const std::lock_guard lock(mutex);
        muteAnswers = true;
    }

    // The PNG goes through the server whole, to a file and to standard
    // output; the server keeps the last one per screen.
    void aScreenshotThroughTheServer() {
        const QByteArray png = pngOf(qRgb(10, 200, 30), 64, 36);
        const QString file = folder->path() + "/lobby-1.png";
        const Run toFile = ask({"--screen", "lobby-1", "screenshot", "-o", file});
        QCOMPARE(toFile.status, 0);
        QCOMPARE(QString::fromUtf8(toFile.out).trimmed(), QStringLiteral("lobby-1: ok, 64x36"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), png);
        const Run toOut = ask({"--screen", "lobby-1", "screenshot"});
        QCOMPARE(toOut.status, 0);
        QCOMPARE(toOut.out, png);
        QCOMPARE(toOut.err.trimmed(), QStringLiteral("lobby-1: ok, 64x36"));
        const QImage image = QImage::fromData(toOut.out, "PNG");
        QCOMPARE(image.size(), QSize(64, 36));
        QCOMPARE(image.pixel(10, 10), qRgb(10, 200, 30));
        QCOMPARE(rows("SELECT screen, width, height, length(png) FROM zentrova.screenshots"),
                 QStringLiteral("lobby-1|64|36|%1").arg(png.size()));
    }

    // Old rows go when new ones are asked: those asked long ago, answered or
    // not, and those answered a while ago; a recent answer stays.
    void oldRowsGo() {
        QVERIFY(pg->psql(
            "INSERT INTO zentrova.commands (screen, command, asked_at) VALUES ('hall', 'next', now() - "
            "interval '6 minutes'); INSERT INTO zentrova.commands (screen, command, asked_at, answered_at, "
            "ok) "
            "VALUES ('hall', 'old', now() - interval '2 minutes', now() - interval '2 minutes', true), "
            "('hall', 'recent', now() - interval '10 seconds', now() - interval '10 seconds', true)"));
        QCOMPARE(ask({"--screen", "lobby-2", "next"}).status, 0);
        QCOMPARE(rows("SELECT command FROM zentrova.commands ORDER BY id"), QStringLiteral("recent\nnext"));
    }

    // The override kept on the server for each scope, and the refusals,
    // with nothing kept on one. The simulated screens never take an
    // override up: what a kept one prints for each screen says so.
    void overrides_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kept");         // scope|name|url|until cleared
        QTest::addColumn<QStringList>("printed");  // lines of stdout, or of stderr when stdout is empty
        const QString late =
            QStringLiteral(": not taken up within 0.3 s (the override is kept; the screen's log says why)");
        QTest::newRow("all screens, until cleared")
            << QStringList{"--all", "--wait", "0.3", "override", "https://alert.example/"} << 3
            << "all||https://alert.example/|t"
            << QStringList{"gone: offline (last seen 16 s ago); it takes the override up when it is back",
                           "hall" + late, "lobby-1" + late, "lobby-2" + late, "mute" + late};
        QTest::newRow("a group, for ten minutes, scope after the command")
            << QStringList{"override", "https://alert.example/", "--for", "10m", "--group", "lobby", "--wait",
                           "0.3"}
            << 3 << "group|lobby|https://alert.example/|f"
            << QStringList{"lobby-1" + late, "lobby-2" + late,
                           "gone: offline (last seen 16 s ago); it takes the override up when it is back"};
        QTest::newRow("unknown screen")
            << QStringList{"--screen", "nobody", "override", "https://alert.example/"} << 1 << QString()
            << QStringList{
                   "zentrovactl: there is no screen \"nobody\" (the screens: gone, hall, lobby-1, "
                   "lobby-2, mute)"};
        QTest::newRow("a refused scheme")
            << QStringList{"--all", "override", "javascript:alert(1)"} << 1 << QString()
            << QStringList{"zentrovactl: javascript:alert(1): " +
                           address::check("javascript:alert(1)").cause + "; nothing changed"};
        QTest::newRow("longer than a week")
            << QStringList{"--all", "override", "https://alert.example/", "--for", "8d"} << 2 << QString()
            << QStringList{"zentrovactl: --for " + durationRefusal("8d"),
                           "usage: zentrovactl override URL [--for DURATION] | override --clear  [--screen "
                           "NAME|--group G]"};
        QTest::newRow("a clear with none on") << QStringList{"override", "--clear"} << 1 << QString()
                                              << QStringList{"zentrovactl: no override is on"};
        QTest::newRow("a group's clear with none on")
            << QStringList{"--group", "lobby", "override", "--clear"} << 1 << QString()
            << QStringList{"zentrovactl: no override is on for group \"lobby\""};
    }
    void overrides() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, kept);
        QFETCH(QStringList, printed);
        const Run r = ask(args);
        QCOMPARE(r.status, status);
        QStringList text = (r.out.isEmpty() ? r.err : QString::fromUtf8(r.out)).trimmed().split('\n');
        // One line a screen, in the order of the rows: sorted to compare.
        text.sort();
        printed.sort();
        QCOMPARE(text, printed);
        QCOMPARE(rows("SELECT scope, name, url, until IS NULL FROM zentrova.overrides"), kept);
    }

    // Of the overrides kept, which one a screen shows: the one set last of
    // those that apply to it (its own, its group's, all screens'), none past
    // its end; a clear of one scope leaves the others. Through the calls a
    // screen and zentrovactl make.
    void theOverrideThatApplies_data() {
        QTest::addColumn<QStringList>("steps");  // "SCOPE NAME URL", "clear SCOPE NAME", "end SCOPE NAME"
        QTest::addColumn<QString>("lobbyScreen");
        QTest::addColumn<QString>("screenOfNoGroup");
        QTest::newRow("none") << QStringList{} << "" << "";
        QTest::newRow("all") << QStringList{"all - u1"} << "u1" << "u1";
        QTest::newRow("a screen's own, set after all")
            << QStringList{"all - u1", "screen lobby-1 u2"} << "u2" << "u1";
        QTest::newRow("all, set after a screen's own")
            << QStringList{"screen lobby-1 u2", "all - u1"} << "u1" << "u1";
        QTest::newRow("a group's") << QStringList{"group lobby u3"} << "u3" << "";
        QTest::newRow("the same scope set again") << QStringList{"all - u1", "all - u2"} << "u2" << "u2";
        QTest::newRow("one past its end")
            << QStringList{"group lobby u3", "all - u1", "end all -"} << "u3" << "";
        QTest::newRow("a group's cleared, all's stays")
            << QStringList{"all - u1", "group lobby u3", "clear group lobby"} << "u1" << "u1";
        QTest::newRow("everything cleared")
            << QStringList{"all - u1", "group lobby u3", "clear everything -"} << "" << "";
    }
    void theOverrideThatApplies() {
        QFETCH(QStringList, steps);
        QFETCH(QString, lobbyScreen);
        QFETCH(QString, screenOfNoGroup);
        QVERIFY(pg->psql("DROP TABLE zentrova.overrides"));
        heartbeat::Link link(pg->uri(), {});
        link.open();
        remote::Channel channel(link.handle(), link.secrets());
        channel.ensureTables();
        using Scope = remote::Override::Scope;
        const auto scopeOf = [](const QString& w) {
            return w == QLatin1String("screen")  ? Scope::Screen
                   : w == QLatin1String("group") ? Scope::Group
                                                 : Scope::All;
        };
        for (const QString& step : steps) {
            const QStringList w = step.split(' ');
            const QString name = w[2] == QLatin1String("-") ? QString() : w[2];
            if (w[0] == QLatin1String("clear"))
                QCOMPARE(channel.clearOverrides(w[1] == QLatin1String("everything"), scopeOf(w[1]), name) > 0,
                         true);
            else if (w[0] == QLatin1String("end"))
                QVERIFY(pg->psql(QStringLiteral("UPDATE zentrova.overrides SET until = now() - interval '1 "
                                                "second' WHERE scope = '%1'")
                                     .arg(w[1])));
            else
                channel.setOverride(scopeOf(w[0]), w[1] == QLatin1String("-") ? QString() : w[1],
                                    "https://" + w[2] + ".example/", 0);
        }
        const auto shown = [&](const QString& screen, const QString& group) {
            const std::optional<remote::Override> o = channel.overrideFor(screen, group);
            return o ? o->url.section('/', 2, 2).section('.', 0, 0) : QString();
        };
        QCOMPARE(shown("lobby-1", "lobby"), lobbyScreen);
        QCOMPARE(shown("mute", QString()), screenOfNoGroup);
    }

    // With the roles init grants: a screen of the screens role answers its
    // rows and keeps its picture, an editor asks; the screens role cannot
    // ask, nor answer another's question beyond its answer's columns.
    void withTheRoles() {
        QVERIFY(pg->psql("CREATE ROLE screens1 LOGIN; CREATE ROLE editors1 LOGIN"));
        const Run granted = ask({"init", "--screens-role", "screens1", "--editors-role", "editors1"});
        QVERIFY2(granted.status == 0, qPrintable(granted.err));
        SimScreens asRole(pg->uri("screens1"), [](const QString&, const remote::Command& c) {
            remote::Answer a = okAnswer(c, QStringLiteral("{\"ok\":true,\"width\":8,\"height\":8}"));
            if (c.command == QLatin1String("screenshot")) {
                a.png = pngOf(qRgb(1, 2, 3), 8, 8);
                a.width = a.height = 8;
            }
            return std::optional<remote::Answer>(a);
        });
        QVERIFY(asRole.add("roled", QString()));
        QVERIFY(asRole.start());
        const auto asEditor = [&](const QStringList& args) {
            return ctl(*folder, QStringList{"--database", pg->uri("editors1")} + args);
        };
        Run r = asEditor({"--screen", "roled", "next"});
        QVERIFY2(r.status == 0, qPrintable(r.err + r.out));
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), QStringLiteral("roled: ok"));
        r = asEditor({"--screen", "roled", "screenshot"});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, pngOf(qRgb(1, 2, 3), 8, 8));
        // The screens role asks nothing of the others.
        r = ctl(*folder, {"--database", pg->uri("screens1"), "--screen", "hall", "next"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("permission denied for table commands"), qPrintable(r.err));
        QString out;
        QVERIFY(!pg->psql("UPDATE zentrova.commands SET command = 'reload'", &out, "screens1"));
    }

    // A server made before the commands: a screen's first start makes the
    // tables (the record layer's call a screen makes), and check knows them.
    void theTablesOnAnOlderServer() {
        const Run before = ask({"check"});
        QCOMPARE(before.status, 0);
        QVERIFY2(before.out.contains("ok    commands: ") && before.out.contains("ok    screenshots: "),
                 before.out.constData());
        QVERIFY(pg->psql(
            "DROP TABLE zentrova.commands; DROP TABLE zentrova.screenshots; DROP TABLE zentrova.overrides"));
        const Run missing = ask({"check"});
        QCOMPARE(missing.status, 1);
        QVERIFY2(missing.out.contains("FAIL  commands: there is no table commands"), missing.out.constData());
        SimScreens late(pg->uri(), [](const QString&, const remote::Command& c) { return okAnswer(c); });
        QVERIFY(late.add("late", QString()));
        QCOMPARE(ask({"check"}).status, 0);
    }

    // The server stopped while zentrovactl waits: the screens not answered
    // are named, with the reason, status 3; with the server away an override
    // is refused with the server's reason, status 1. (Last: the cluster is
    // started again only for the clean-up.)
    void theServerGoesAway() {
        QProcess waiting;
        waiting.setProcessEnvironment(ctlEnvironment());
        waiting.start(folder->ctl(), {"--database", pg->uri(), "--screen", "mute", "--wait", "60", "next"});
        QTRY_COMPARE(rows("SELECT count(*) FROM zentrova.commands WHERE screen = 'mute'"),
                     QStringLiteral("1"));
        pg->stop();
        QVERIFY(waiting.waitForFinished(30000));
        QVERIFY2(waiting.exitCode() == 3, waiting.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(waiting.readAllStandardOutput()).trimmed(),
                 QStringLiteral("mute: no answer within 60 s (the server went away)"));
        const Run r = ask({"override", "https://alert.example/"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.startsWith("zentrovactl: ") && r.out.isEmpty(), qPrintable(r.err));
        QVERIFY(pg->startAgain());
    }
};

QTEST_GUILESS_MAIN(TestRemote)
#include "test_remote.moc"
