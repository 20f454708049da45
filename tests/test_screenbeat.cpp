// What a beat says of the main window, offscreen: the run's state word at
// each step of a run (the local status's words, with the stopped run told
// apart), and the page, countdown, passes and presentation as the control
// socket's status says them.
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "app/control.h"
#include "app/form1.h"
#include "app/presentation.h"
#include "app/screenbeat.h"
#include "tests/fixture.h"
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
};

QTEST_MAIN(TestScreenBeat)
#include "test_screenbeat.moc"
