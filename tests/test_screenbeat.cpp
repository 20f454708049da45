// What a beat says of the main window, offscreen: the run's state word at
// each step of a run (the local status's words, with the stopped run told
// apart), and the page, countdown, passes and presentation as the control
// socket's status says them. With a list on a server: the names a screen
// takes at its start when Name is not set.
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSysInfo>
#include <QtTest>

#include "app/control.h"
#include "app/form1.h"
#include "app/presentation.h"
#include "app/screenbeat.h"
#include "store/connection.h"
#include "store/liststore.h"
#include "store/progfolder.h"
#include "tests/fixture.h"
#include "tests/pgcluster.h"
#include "ui/guard.h"
#include "ui/msgbox.h"
#include "ui/timer.h"

class TestScreenBeat : public QObject {
    Q_OBJECT
private slots:
    // Events: 2 the start-up countdown run out, S Start, P Stop, 1 one tick
    // of the page's countdown, E ticks until the passes are done.
    void stateWords_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("automatic") << 0 << "2PP1E"
                                   << QStringList{"running", "paused", "running", "running", "ended"};
        QTest::newRow("manual") << 1 << "2S1P" << QStringList{"waiting", "running", "running", "paused"};
    }
    void stateWords() {
        QFETCH(int, mode);
        QFETCH(QString, events);
        QFETCH(QStringList, words);
        database::Defaults d = listOf(3);
        d.mode = mode;
        d.cycles = 1;
        d.switching = 1;
        Fixture fx(d);
        fx.answerAll(1);
        auto f = fx.loadMain();
        auto* control = new ControlServer(f.get());
        QCOMPARE(ScreenBeat::stateOf(*f), QStringLiteral("starting"));
        for (int i = 0; i < events.size(); ++i) {
            switch (events[i].toLatin1()) {
                case '2':
                    for (int t = 0; t < 20 && f->Timer2->isTicking(); ++t) f->Timer2_Tick();
                    break;
                case 'S':
                    f->ShockwaveFlash1_Activate();
                    break;
                case 'P':
                    f->ShockwaveFlash2_Activate();
                    break;
                case '1':
                    f->Timer1_Tick();
                    break;
                case 'E':
                    for (int t = 0; t < 100 && f->runState() != Form1::RunState::Ended; ++t) f->Timer1_Tick();
                    break;
            }
            const QString after = QStringLiteral("after %1").arg(events.left(i + 1));
            QVERIFY2(ScreenBeat::stateOf(*f) == words[i], qPrintable(after + ": " + ScreenBeat::stateOf(*f)));
            // The row and the local status agree on what is on screen.
            heartbeat::Beat b;
            ScreenBeat::fill(b, *f);
            const QJsonObject status = QJsonDocument::fromJson(control->answer("status")).object();
            QCOMPARE(b.pageId, status.value("id").toInteger());
            QCOMPARE(b.pageUrl, status.value("url").toString());
            QCOMPARE(b.countdown, status.value("seconds").toInt());
            QCOMPARE(b.passesLeft, status.value("passesLeft").toInt());
            QCOMPARE(b.fullscreen, false);
            if (words[i] == QLatin1String("running") || words[i] == QLatin1String("paused"))
                QCOMPARE(status.value("state").toString(), words[i]);
            else
                QCOMPARE(status.value("state").toString(), QStringLiteral("stopped"));
        }
        f->presentation->enter();
        heartbeat::Beat b;
        ScreenBeat::fill(b, *f);
        QVERIFY(b.fullscreen);
    }

    // Without Name: the host's name; a second program of this host with
    // another folder gets its folder's id after it; Name set, the same
    // name is refused while the first one lives.
    void namesTakenAtTheStart() {
        ZENTROVA_REQUIRE_SERVER();
        PgCluster pg;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        {
            Connection conn;
            conn.ConnectionString = liststore::connectionString(pg.uri(), {});
            conn.Open();
            liststore::init(conn, 1, 3, 5, {"https://a.example/"});
        }
        Fixture fx;
        auto ini = [&](const QString& name) {
            QSettings s(progfolder::path() + "/zentrova.ini", QSettings::IniFormat);
            s.setValue("Database", pg.uri());
            s.setValue("Group", "hall");
            if (name.isEmpty())
                s.remove("Name");
            else
                s.setValue("Name", name);
        };
        ini({});
        const QString host = QSysInfo::machineHostName();
        std::unique_ptr<ScreenBeat> first(ScreenBeat::claim());
        QVERIFY(first);
        QCOMPARE(first->identity().name, host);
        QCOMPARE(first->identity().group, QStringLiteral("hall"));
        std::unique_ptr<ScreenBeat> second(ScreenBeat::claim());
        QVERIFY(second);
        QCOMPARE(second->identity().name, host + '-' + progfolder::id());
        QVERIFY(QRegularExpression("^[0-9a-f]{8}$").match(progfolder::id()).hasMatch());
        QString rows;
        QVERIFY(pg.psql("SELECT name, screen_group, state FROM zentrova.screens ORDER BY name", &rows));
        QCOMPARE(rows.trimmed(),
                 QStringLiteral("%1|hall|starting\n%1-%2|hall|starting").arg(host, progfolder::id()));

        ini(host);
        guard::setEndThrows(true);
        try {
            ScreenBeat::claim();
            QFAIL("a name in use was taken");
        } catch (const guard::Ended& e) {
            QCOMPARE(e.status, 1);
        }
        guard::setEndThrows(false);
        const msgbox::Record box = msgbox::shown().last();
        QCOMPARE(box.title, QStringLiteral("Error！"));
        QCOMPARE(box.style, int(msgbox::Critical));
        QVERIFY2(
            box.prompt.contains(QStringLiteral("Another screen named \"%1\" is running (on %1").arg(host)),
            qPrintable(box.prompt));
    }
};

QTEST_MAIN(TestScreenBeat)
#include "test_screenbeat.moc"
