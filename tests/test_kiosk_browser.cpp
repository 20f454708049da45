// The kiosk recipes as a wall screen runs them: the session script on an X
// display without a window manager (the page over the whole screen, the
// program started again after a crash), and the program under the Wayland
// kiosk compositor cage, headless.
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>

#include "tests/loopserver.h"
#include "tests/procinfo.h"
#include "tests/programfolder.h"
#include "tests/xdisplay.h"

namespace {

// Must match the body background in green() below: share() looks for this colour to tell that the
// served page is what the screen shows.
const QRgb kGreen = qRgb(20, 200, 40);

QByteArray green() {
    return "<!doctype html><html><body style='margin:0;background:rgb(20,200,40)'></body></html>";
}

// A null grab counts as 0.0, which avoids dividing by zero and lets the retrying checks simply try
// again.
double share(const QImage& img, QRgb c) {
    return img.isNull()
               ? 0.0
               : double(xdisplay::pixelsOf(img, c, 8)) / (double(img.width()) * double(img.height()));
}

// The program's processes under `root` (the script, cage, runuser), by the
// program's path on their command line.
QList<qint64> programsUnder(qint64 root, const QString& program) {
    QList<qint64> out;
    for (qint64 pid : procinfo::descendantsOf(root)) {
        const QByteArray cmd = procinfo::commandLine(pid);
        // Arguments on the command line are separated by NUL bytes, so the path has to be the
        // whole first argument. "/t/app" matches "/t/app\0--fullscreen" but neither "/t/app2" nor
        // "cage\0--\0/t/app", which keeps wrappers out of the result.
        if (cmd.startsWith(program.toLocal8Bit() + '\0') || cmd == program.toLocal8Bit()) out << pid;
    }
    return out;
}

void endTree(QProcess& p) {
    // Descendants are looked up while the root process still lives; once it is gone its children
    // get another parent and can't be found through it.
    for (qint64 pid : procinfo::descendantsOf(p.processId())) ::kill(static_cast<pid_t>(pid), SIGKILL);
    p.kill();
    p.waitForFinished(10000);
}

// Counts requests for exactly "/start", the start page given to the program folder, so a request
// for /page1 doesn't count as a start.
int starts(const LoopServer& server) {
    return static_cast<int>(server.hits([](const QByteArray& p) { return p == "/start"; }).size());
}

}  // namespace

class TestKioskBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    void sessionScriptOnABareDisplay() {
        LoopServer server;
        server.setReply("/start", LoopServer::Reply{200, "text/html", green()});
        database::Defaults d;
        d.mode = 1;
        d.pages = {server.url("/page1")};
        ProgramFolder folder(d, server.url("/start"));
        const QString script = folder.path() + "/zentrova-kiosk";
        // QFile::copy fails rather than overwrites, so a script already in the folder fails the
        // test here.
        QVERIFY(QFile::copy(QStringLiteral(ZENTROVA_PIC_DIR) + "/../zentrova-kiosk", script));
        QProcess session;
        session.setProcessChannelMode(QProcess::ForwardedChannels);
        session.start(QStringLiteral("/bin/sh"), {script});
        QVERIFY(session.waitForStarted(10000));
        // A failing QVERIFY or QCOMPARE returns from the function at once, so only a scope guard
        // ends the processes on every path. It is declared after the server and the folder and
        // therefore runs before they are destroyed.
        const auto cleanup = qScopeGuard([&] { endTree(session); });

        QTRY_COMPARE_WITH_TIMEOUT(starts(server), 1, 30000);
        // The page over the whole screen.
        QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(), kGreen) >= 0.99, 20000);
        // A crash: the session starts the program again.
        QList<qint64> running = programsUnder(session.processId(), folder.program());
        // Also protects the next line: first() on an empty list is undefined, and its value goes
        // straight to kill().
        QCOMPARE(running.size(), 1);
        ::kill(static_cast<pid_t>(running.first()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(starts(server), 2, 30000);
        // The second request only proves a restart; this proves that the page is drawn again.
        QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(), kGreen) >= 0.99, 20000);
        // The script itself must have outlived the killed program.
        QCOMPARE(session.state(), QProcess::Running);
    }

    // cage refuses to run as root: as root the program runs as an
    // unprivileged user, from a program folder that user may use.
    void startsUnderCage() {
        const QString cage = QStandardPaths::findExecutable("cage");
        if (cage.isEmpty()) {
            // Unset, zero or not a number reads as 0 and skips the test; any other number turns a
            // missing cage into a failure.
            if (qEnvironmentVariableIntValue("ZENTROVA_NEED_DISPLAY"))
                QFAIL("cage is not installed (install-deps)");
            QSKIP("cage is not installed");
        }
        LoopServer server;
        server.setReply("/start", LoopServer::Reply{200, "text/html", green()});
        database::Defaults d;
        d.mode = 1;
        d.pages = {server.url("/page1")};
        ProgramFolder folder(d, server.url("/start"));
        QTemporaryDir runtime;
        const bool root = ::geteuid() == 0;
        if (root) {
            // Everything the program reads, and its database and journal, for
            // the user it runs as.
            QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                     QFile::ExeGroup);
            // The iterator yields only what lies below the folder, hence the separate call for the
            // folder above. Bits are added to those already there: a 0600 file becomes 0644, a
            // 0700 directory 0755, since a directory can't be entered without its execute bit.
            for (QDirIterator it(folder.path(), QDir::AllEntries | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
                 it.hasNext();) {
                const QString path = it.next();
                QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther | QFile::ReadGroup |
                                                (QFileInfo(path).isDir() || QFileInfo(path).isExecutable()
                                                     ? QFile::ExeOther | QFile::ExeGroup
                                                     : QFile::Permissions()));
            }
            QFile::setPermissions(folder.path() + "/pic", QFile::permissions(folder.path() + "/pic") |
                                                              QFile::WriteOther | QFile::ExeOther);
            QFile::setPermissions(folder.path() + "/pic/fre.dll",
                                  QFile::permissions(folder.path() + "/pic/fre.dll") | QFile::WriteOther);
            // QTemporaryDir creates a directory only its owner may enter, and here that owner is
            // root.
            QVERIFY(QProcess::execute("chown", {"nobody", runtime.path()}) == 0);
        }
        QStringList env{"XDG_RUNTIME_DIR=" + runtime.path(),
                        "HOME=" + runtime.path(),
                        "WLR_BACKENDS=headless",
                        "WLR_LIBINPUT_NO_DEVICES=1",
                        "WLR_RENDERER=pixman",
                        "QT_QPA_PLATFORM=wayland",
                        "QTWEBENGINE_DISABLE_SANDBOX=1",
                        "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu"};
        // The variables travel inside the command, so they are set after runuser has switched
        // user. DISPLAY is removed to keep cage and the program off the X display.
        QStringList command = QStringList{"env", "-u", "DISPLAY"} + env +
                              QStringList{cage, "--", folder.program(), "--fullscreen"};
        if (root) command = QStringList{"runuser", "-u", "nobody", "--"} + command;
        QProcess session;
        session.setProcessChannelMode(QProcess::ForwardedChannels);
        // start() takes the list by reference, so it sees the arguments already without the
        // program name that takeFirst() removed.
        session.start(command.takeFirst(), command);
        QVERIFY(session.waitForStarted(10000));
        const auto cleanup = qScopeGuard([&] { endTree(session); });
        QTRY_VERIFY_WITH_TIMEOUT(starts(server) >= 1, 60000);
        // A program that requests the page and then dies would pass the check above; the pause
        // gives such an early end time to show.
        QTest::qWait(2000);
        QCOMPARE(session.state(), QProcess::Running);
        QCOMPARE(programsUnder(session.processId(), folder.program()).size(), 1);
    }
};

QTEST_MAIN(TestKioskBrowser)
#include "test_kiosk_browser.moc"
