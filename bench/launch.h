#pragma once

// The real program in a program folder of its own (tests/programfolder.h)
// and the bare browser beside it, each started as a process whose whole tree
// is ended when the object goes; an X server for each, when they must not
// share one.

#include <QProcess>
#include <QTemporaryDir>

#include "bench/benchutil.h"
#include "store/database.h"
#include "tests/programfolder.h"

namespace bench {

class Launch {
public:
    // The browser engine's chatter would bury the tables; BENCH_VERBOSE=1 shows it.
    Launch() {
        if (qEnvironmentVariableIntValue("BENCH_VERBOSE")) {
            process.setProcessChannelMode(QProcess::ForwardedChannels);
        } else {
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
        }
    }
    ~Launch() { stop(); }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // An environment variable for the process, on top of this one's.
    void setEnv(const QString& name, const QString& value) {
        QProcessEnvironment env = process.processEnvironment();
        if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
        env.insert(name, value);
        process.setProcessEnvironment(env);
    }
    bool start(const QString& program, const QStringList& args = {}) {
        process.setProgram(program);
        process.setArguments(args);
        process.start();
        return process.waitForStarted(10000);
    }
    qint64 pid() const { return process.processId(); }
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        killTree(process.processId());
        process.waitForFinished(5000);
    }
    QProcess process;
};

// An X server of its own: started with the screen given, its number read
// back from it, ended with the object.
struct XServer {
    QProcess process;
    QString display;
    explicit XServer(const QString& screen) {
        process.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
        if (!process.waitForStarted(10000)) return;
        waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000);
        const QByteArray n = process.readLine().trimmed();
        if (!n.isEmpty()) display = ":" + QString::fromLatin1(n);
    }
    ~XServer() {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(2000);
    }
};

inline QString bareBrowser() {
    return QStringLiteral(BARE_BROWSER);
}

// The bare browser as a baseline for memory: composed the way Qt picks by
// default (OpenGL, which is llvmpipe on the processor here), or in software
// with its heap trimmed once a minute, the two things the program does for
// itself on such a machine.
struct Bare {
    const char* name;
    bool software;
};
inline constexpr Bare kBareSoftware{"bare, software, trimmed", true};
inline constexpr Bare kBareDefault{"bare, default (OpenGL)", false};

inline bool startBare(Launch& launch, const Bare& kind, const QStringList& args) {
    if (kind.software) launch.setEnv("QT_QUICK_BACKEND", "software");
    return launch.start(bareBrowser(), (kind.software ? QStringList{"--trim"} : QStringList{}) + args);
}

}  // namespace bench
