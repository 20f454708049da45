// The control socket against other local users and against clients that
// misbehave, through the real program and zentrovactl: a socket and a lock
// that a second unprivileged user (made by the suite) plants where the
// program might look are neither obeyed nor talked to, and a flood of idle
// connections with a client that never reads its answers leaves the program
// answering and rotating, with its descriptors and memory bounded.
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/childrole.h"
#include "tests/loopserver.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

// A second local user for the suite's run, removed at its end.
class OtherUser {
public:
    OtherUser() : m_name(QStringLiteral("zentrova-other-%1").arg(::getpid())) {
        QProcess add;
        add.start("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", m_name});
        if (!add.waitForFinished(30000) || add.exitCode() != 0) {
            m_error = QString::fromLocal8Bit(add.readAllStandardError());
            return;
        }
        if (const passwd* pw = ::getpwnam(m_name.toLocal8Bit().constData())) {
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
        }
        const QString copy = m_copy.filePath(QStringLiteral("plant"));
        if (m_copy.isValid() && ::chmod(QFile::encodeName(m_copy.path()).constData(), 0755) == 0 &&
            QFile::copy(QCoreApplication::applicationFilePath(), copy) &&
            ::chmod(QFile::encodeName(copy).constData(), 0755) == 0)
            m_program = copy;
        else
            m_error = QStringLiteral("cannot copy this suite where %1 can run it").arg(m_name);
    }
    ~OtherUser() {
        if (m_uid) QProcess::execute("userdel", {m_name});
    }
    // This suite's program where that user can run it: the build folder may
    // lie in a folder of ours only (a clone in a mktemp folder).
    QString program() const { return m_program; }
    bool ok() const { return m_uid != 0 && !m_program.isEmpty(); }
    QString error() const { return m_error; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

private:
    QString m_name, m_error;
    QTemporaryDir m_copy{QDir::tempPath() + QStringLiteral("/zentrova-plant-XXXXXX")};
    QString m_program;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// What another user plants: this suite again, as that user, holding a lock
// and listening on a socket, answering every request as a program would.
// It says "listening" once ready, then "connection" and "request ..." for
// what reaches it.
class Plant {
public:
    Plant(const OtherUser& user, const QString& socket, const QString& lock) {
        const uid_t uid = user.uid();
        const gid_t gid = user.gid();
        m_child.setChildProcessModifier([uid, gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(127);
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", "/");
        m_child.setProcessEnvironment(env);
        m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_child.setWorkingDirectory(QStringLiteral("/"));
        m_child.start(user.program(), {"--child", "plant", socket, lock});
        m_ready = childrole::waitForLine(m_child, "listening", m_seen);
    }
    ~Plant() {
        m_child.kill();
        m_child.waitForFinished(5000);
    }
    bool ready() const { return m_ready; }
    QStringList seen() {
        m_seen << childrole::remainingLines(m_child);
        return m_seen;
    }
    bool reached() {
        const QStringList s = seen();
        return std::any_of(s.begin(), s.end(), [](const QString& l) { return l != "listening"; });
    }
    bool requested() {
        const QStringList s = seen();
        return std::any_of(s.begin(), s.end(), [](const QString& l) { return l.startsWith("request"); });
    }

private:
    QProcess m_child;
    QStringList m_seen;
    bool m_ready = false;
};

int childPlant(const QString& socketPath, const QString& lockPath) {
    QLockFile lock(lockPath);
    if (!lockPath.isEmpty() && !lock.tryLock(0)) {
        std::fprintf(stderr, "plant: cannot lock %s\n", qPrintable(lockPath));
        return 1;
    }
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    if (!server.listen(socketPath)) {
        std::fprintf(stderr, "plant: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* s = server.nextPendingConnection()) {
            childrole::say("connection");
            QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                while (s->canReadLine()) {
                    childrole::say("request " + QString::fromUtf8(s->readLine()).trimmed());
                    s->write(
                        R"({"ok":true,"id":777,"url":"planted","countdown":"00:00:07","seconds":7,)"
                        R"("passesLeft":7,"pages":7,"mode":"manual","state":"running","fullscreen":false})"
                        "\n");
                }
            });
        }
    });
    childrole::say("listening");
    return QCoreApplication::exec();
}

// The name the program gives its socket and lock for a program folder.
QString socketName(const QString& programFolder) {
    const QByteArray id = QCryptographicHash::hash(QFileInfo(programFolder).canonicalFilePath().toUtf8(),
                                                   QCryptographicHash::Sha256)
                              .toHex()
                              .left(16);
    return "zentrova-" + QString::fromLatin1(id);
}

struct Answer {
    int status = -1;
    QString out, err;
};

Answer ctl(const ProgramRun& prog, const QProcessEnvironment& env, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(prog.ctl(), args);
    if (!p.waitForStarted(10000)) return {};
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

bool chownMode(const QString& path, uid_t uid, mode_t mode) {
    const QByteArray p = QFile::encodeName(path);
    return ::lchown(p.constData(), uid, gid_t(-1)) == 0 && ::chmod(p.constData(), mode) == 0;
}

mode_t modeOf(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

int descriptorsOf(qint64 pid) {
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

qint64 rssKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A client end of the program's socket, not blocking; -1 when the program
// does not take it (yet).
int connectTo(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(address.sun_path, p.constData(),
                size_t(qMin<qsizetype>(p.size(), sizeof address.sun_path - 1)));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// The program and the engine's processes under it.
void end(ProgramRun& prog) {
    for (qint64 pid : procinfo::descendantsOf(prog.process.processId()))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    prog.process.kill();
    prog.process.waitForFinished(10000);
}

bool isListPage(const QByteArray& path) {
    return path.startsWith("/page");
}

}  // namespace

// The second user, made once for the suite (root only, as in CI).
#define REQUIRE_OTHER_USER()                                                  \
    do {                                                                      \
        if (::geteuid() != 0) QSKIP("making a second local user needs root"); \
        if (!m_other) m_other = std::make_unique<OtherUser>();                \
        QVERIFY2(m_other->ok(), qPrintable(m_other->error()));                \
    } while (0)

class TestControlSocketBrowser : public QObject {
    Q_OBJECT

    std::unique_ptr<OtherUser> m_other;

    // What the program and zentrovactl start with: no runtime folder unless
    // given, a temporary folder shared by everyone, a cache folder of the
    // run's own.
    static QProcessEnvironment environment(const QString& shared, const QString& runtime,
                                           const QString& cache) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty()) env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("TMPDIR", shared);
        env.insert("XDG_CACHE_HOME", cache);
        return env;
    }

    // A temporary folder open to all, as /tmp is.
    static bool makeShared(const QTemporaryDir& dir) { return chownMode(dir.path(), 0, 01777); }

private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }
    void cleanupTestCase() { m_other.reset(); }

    // The program's socket folder when the runtime folder will not do: the
    // old place, a name in the shared temporary folder, is taken by another
    // user (a lock held and a socket listening), and so is the runtime folder
    // itself. The program starts all the same, asks nobody to come to the
    // front, and zentrovactl reaches it, not the planted socket.
    //
    // When the folder of the user's own is taken too, or the cache folder is
    // one others share and its zentrova folder another user's, there is no
    // socket: the program runs without it, and both say why.
    void plantedSocketIsNotUsed_data() {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("ownTaken");
        QTest::addColumn<bool>("cacheShared");
        QTest::newRow("no runtime folder, the temporary one's taken") << "" << false << false;
        QTest::newRow("runtime folder of another user") << "other" << false << false;
        QTest::newRow("runtime folder open to all") << "open" << false << false;
        QTest::newRow("the folder of the user's own taken too") << "" << true << false;
        QTest::newRow("the cache folder shared, its zentrova another user's") << "" << false << true;
    }
    void plantedSocketIsNotUsed() {
        QFETCH(QString, runtime);
        QFETCH(bool, ownTaken);
        QFETCH(bool, cacheShared);
        REQUIRE_OTHER_USER();
        QTemporaryDir shared, cache;
        QVERIFY(makeShared(shared));
        // Where the runtime folder would be made without XDG_RUNTIME_DIR,
        // made first by the other user.
        const QString runtimeOfUser =
            shared.filePath("runtime-" + QString::fromLocal8Bit(::getpwuid(0)->pw_name));
        QVERIFY(QDir().mkdir(runtimeOfUser) && chownMode(runtimeOfUser, m_other->uid(), 0700));
        QString runtimeDir;
        if (!runtime.isEmpty()) {
            runtimeDir = shared.filePath("run");
            QVERIFY(QDir().mkdir(runtimeDir));
            QVERIFY(runtime == "other" ? chownMode(runtimeDir, m_other->uid(), 0700)
                                       : chownMode(runtimeDir, 0, 0777));
        }

        LoopServer server;
        database::Defaults d;
        d.pages = {server.url("/page1"), server.url("/page2")};
        server.setReply("/start",
                        LoopServer::Reply{200, "text/html", LoopServer::colourPage(qRgb(30, 160, 90))});
        ProgramRun prog(d, server.url("/start"));
        const QString name = socketName(prog.folder());
        QString ownDir;
        if (ownTaken) {
            ownDir = cache.filePath("zentrova/" + QSysInfo::machineHostName());
            // The cache folder open to look into, as a home often is.
            QVERIFY(QDir().mkpath(ownDir) && chownMode(ownDir, m_other->uid(), 0700));
            QVERIFY(chownMode(cache.path(), 0, 0755) && chownMode(cache.filePath("zentrova"), 0, 0755));
        }
        if (cacheShared) {
            // As XDG_CACHE_HOME=/tmp would have it: another user may rename
            // or replace what the program makes in a folder of theirs.
            QVERIFY(chownMode(cache.path(), 0, 01777));
            QVERIFY(QDir().mkdir(cache.filePath("zentrova")) &&
                    chownMode(cache.filePath("zentrova"), m_other->uid(), 0777));
        }
        const QString refusedDir = ownTaken ? ownDir : cacheShared ? cache.filePath("zentrova") : QString();
        std::vector<std::unique_ptr<Plant>> plants;
        for (const QString& dir : {shared.path(), runtimeDir, ownDir}) {
            if (dir.isEmpty()) continue;
            plants.push_back(
                std::make_unique<Plant>(*m_other, dir + "/" + name + ".sock", dir + "/" + name + ".lock"));
            QVERIFY(plants.back()->ready());
        }

        const QProcessEnvironment env = environment(shared.path(), runtimeDir, cache.path());
        prog.process.setProcessEnvironment(env);
        QVERIFY(prog.start(QProcess::SeparateChannels));
        QTRY_VERIFY_WITH_TIMEOUT(!server.hits([](const QByteArray& p) { return p == "/start"; }).isEmpty() ||
                                     prog.process.state() == QProcess::NotRunning,
                                 40000);
        QCOMPARE(prog.process.state(), QProcess::Running);
        if (!refusedDir.isEmpty()) {
            // The main window shown: past the point where it would listen.
            QVERIFY(xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Zentrova")));
            const Answer none = ctl(prog, env, {"status"});
            QCOMPARE(none.status, 3);
            QVERIFY2(none.err.contains("no folder of the user's own for the control socket: " + refusedDir),
                     qPrintable(none.err));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(ctl(prog, env, {"status"}).status, 0, 20000);
            const QJsonObject st =
                QJsonDocument::fromJson(ctl(prog, env, {"status", "--json"}).out.toUtf8()).object();
            QCOMPARE(st.value("url").toString(), server.url("/start"));
            // The socket is in a folder of the user's own.
            const QStringList folders =
                QDir(cache.filePath("zentrova")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            QCOMPARE(folders.size(), 1);
            const QString own = cache.filePath("zentrova/" + folders.first());
            QCOMPARE(modeOf(own) & 07777, mode_t(0700));
            QVERIFY(S_ISSOCK(modeOf(own + "/" + name + ".sock")));
        }
        for (const auto& p : plants) QVERIFY2(!p->reached(), qPrintable(p->seen().join(", ")));

        // The program names what it passed over.
        end(prog);
        const QString err = QString::fromLocal8Bit(prog.process.readAllStandardError());
        if (!runtime.isEmpty())
            QVERIFY2(err.contains(runtimeDir + " (XDG_RUNTIME_DIR) is not used"), qPrintable(err));
        if (!refusedDir.isEmpty())
            QVERIFY2(err.contains("no folder of the user's own for the control socket: " + refusedDir +
                                  ": it belongs to another user"),
                     qPrintable(err));
    }

    // A socket in the user's own runtime folder that is not the user's: made
    // by another user (while the folder was open to them), or the user's file
    // with another user's process listening on it. zentrovactl refuses it
    // with a word on what it found, and a start of the program neither asks
    // it to come to the front nor sends it anything.
    void foreignSocketIsRefused_data() {
        QTest::addColumn<bool>("fileMadeOurs");
        QTest::newRow("socket of another user") << false;
        QTest::newRow("socket file ours, another user listening") << true;
    }
    void foreignSocketIsRefused() {
        QFETCH(bool, fileMadeOurs);
        REQUIRE_OTHER_USER();
        QTemporaryDir shared, cache, run;
        QVERIFY(makeShared(shared));
        LoopServer server;
        database::Defaults d;
        d.pages = {server.url("/page1")};
        ProgramRun prog(d, server.url("/start"));
        const QString socket = run.filePath(socketName(prog.folder()) + ".sock");
        QVERIFY(chownMode(run.path(), m_other->uid(), 0700));
        Plant plant(*m_other, socket, run.filePath(socketName(prog.folder()) + ".lock"));
        QVERIFY(plant.ready());
        QVERIFY(chownMode(run.path(), 0, 0700));
        if (fileMadeOurs) QVERIFY(chownMode(socket, 0, 0777));
        const QProcessEnvironment env = environment(shared.path(), run.path(), cache.path());

        const Answer refused = ctl(prog, env, {"status"});
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.err.contains("not talking to " + socket) && refused.err.contains("another user"),
                 qPrintable(refused.err));
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(fileMadeOurs ? !plant.requested() : !plant.reached(), qPrintable(plant.seen().join(", ")));

        // The program: the planted lock keeps it waiting for an answer that
        // never comes (status 1), or, taken as stale, it starts and its own
        // socket replaces the planted one. Never status 0.
        prog.process.setProcessEnvironment(env);
        QVERIFY(prog.start(QProcess::SeparateChannels));
        QTRY_VERIFY_WITH_TIMEOUT(
            prog.process.state() == QProcess::NotRunning || ctl(prog, env, {"status"}).status == 0, 45000);
        QVERIFY2(fileMadeOurs ? !plant.requested() : !plant.reached(), qPrintable(plant.seen().join(", ")));
        if (prog.process.state() == QProcess::NotRunning) {
            QCOMPARE(prog.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(prog.process.exitCode(), 1);
            const QString err = QString::fromLocal8Bit(prog.process.readAllStandardError());
            QVERIFY2(err.contains("not talking to " + socket), qPrintable(err));
        }
    }

    // Thousands of connections that send nothing and a client that sends
    // "status" without end and never reads the answers: the program goes on
    // rotating, answers zentrovactl, and its descriptors and memory stay
    // within a few connections' worth (without a bound each connection kept
    // a descriptor and each answer stayed in memory).
    void floodLeavesControlAndRotation() {
        LoopServer server;
        database::Defaults d;
        d.mode = 0;
        d.cycles = 100;
        d.switching = 2;
        d.pages = {server.url("/page1"), server.url("/page2"), server.url("/page3")};
        ProgramRun prog(d, server.url("/start"));
        QTemporaryDir run, cache;
        const QProcessEnvironment env = environment(QDir::tempPath(), run.path(), cache.path());
        prog.process.setProcessEnvironment(env);
        QVERIFY(prog.start());
        const qint64 pid = prog.process.processId();
        QTRY_VERIFY_WITH_TIMEOUT(server.hits(isListPage).size() >= 3, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(ctl(prog, env, {"status"}).status, 0, 20000);
        const QString path = run.filePath(socketName(prog.folder()) + ".sock");
        QVERIFY(QFileInfo::exists(path));
        const int fdBefore = descriptorsOf(pid);
        const qint64 rssBefore = rssKb(pid);

        QList<int> idle;
        int pipeliner = -1;
        qint64 sent = 0;
        int fdMost = fdBefore;
        qint64 rssMost = rssBefore;
        const QByteArray requests = QByteArray("status\n").repeated(512);
        std::unique_ptr<QProcess> asking;
        Answer asked;
        const qint64 floodFrom = server.now();
        QElapsedTimer flood;
        flood.start();
        while (flood.elapsed() < 20000 || (asking && asking->state() != QProcess::NotRunning)) {
            for (int i = 0; i < 50 && idle.size() < 3000; ++i) {
                const int fd = connectTo(path);
                if (fd < 0) break;
                idle << fd;
            }
            // The idle ones first, then the one that never reads beside them.
            if (pipeliner < 0 && (idle.size() >= 3000 || flood.elapsed() > 8000)) pipeliner = connectTo(path);
            for (int chunk = 0; pipeliner >= 0 && chunk < 64; ++chunk) {
                const ssize_t n =
                    ::send(pipeliner, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL);
                if (n > 0) {
                    sent += n;
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    // Dropped by the program: another one takes its place.
                    ::close(pipeliner);
                    pipeliner = -1;
                }
                break;
            }
            if (!asking && flood.elapsed() > 12000) {
                asking = std::make_unique<QProcess>();
                asking->setProcessEnvironment(env);
                asking->start(prog.ctl(), {"status", "--json"});
            }
            fdMost = qMax(fdMost, descriptorsOf(pid));
            rssMost = qMax(rssMost, rssKb(pid));
            QTest::qWait(20);
        }
        const qint64 floodTo = server.now();
        asked = {asking->exitStatus() == QProcess::NormalExit ? asking->exitCode() : -1,
                 QString::fromUtf8(asking->readAllStandardOutput()),
                 QString::fromUtf8(asking->readAllStandardError())};
        QCOMPARE(prog.process.state(), QProcess::Running);
        qInfo(
            "idle connections opened %lld, requests sent %lld bytes; descriptors %d -> at most %d; "
            "memory %lld -> at most %lld MB",
            qlonglong(idle.size()), sent, fdBefore, fdMost, rssBefore / 1024, rssMost / 1024);
        for (int fd : idle) ::close(fd);
        if (pipeliner >= 0) ::close(pipeliner);

        QCOMPARE(asked.status, 0);
        QCOMPARE(QJsonDocument::fromJson(asked.out.toUtf8()).object().value("pages").toInt(), 3);
        // A few connections at once and a few kB for each, against thousands
        // of descriptors and gigabytes without bounds.
        QVERIFY2(fdMost - fdBefore < 200, qPrintable(QString::number(fdMost - fdBefore)));
        QVERIFY2(rssMost - rssBefore < 200 * 1024, qPrintable(QString::number((rssMost - rssBefore) / 1024)));
        // Switching every 2 s: over 20 s, at least a third of the switches (10).
        const QList<LoopServer::Hit> hits = server.hits(isListPage);
        const qsizetype during = std::count_if(hits.begin(), hits.end(), [&](const LoopServer::Hit& h) {
            return h.ms >= floodFrom && h.ms <= floodTo;
        });
        QVERIFY2(during >= 3, qPrintable(QString::number(during)));
        QCOMPARE(ctl(prog, env, {"status"}).status, 0);
        QVERIFY2(idle.size() >= 1000 && sent > 0, "the flood did not get through");
    }
};

int main(int argc, char** argv) {
    if (childrole::role(argc, argv) == "plant") {
        QCoreApplication app(argc, argv);
        const QStringList args = childrole::arguments(argc, argv);
        return childPlant(args.value(0), args.value(1));
    }
    QApplication app(argc, argv);
    TestControlSocketBrowser test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_controlsocket_browser.moc"
