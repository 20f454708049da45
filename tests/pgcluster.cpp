/*
 * Builds a throwaway PostgreSQL cluster by running the server's own command-line tools, and clears
 * away its processes and folder afterwards. start() makes the folder, starts the watcher before a
 * server process can exist, runs initdb, writes the configuration and tries ports until the server
 * is up; stop() and startAgain() then work on that same data folder and port. Whether the server
 * runs is not kept in a flag but read anew from postmaster.pid and the working directories under
 * /proc. Steps that fail return false and leave their text in m_error.
 */
#include "tests/pgcluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QUrl>
#include <algorithm>

namespace {

const char kServerUser[] = "nobody";

bool executable(const QString& path);

// The server's programs: each release puts them under its own version
// (/usr/lib/postgresql/15/bin on Debian 12, 16 on Ubuntu 24.04, 17 on
// Debian 13). pg_config names the one the client library was built with;
// otherwise the newest version installed.
QString findBinDir() {
    QStringList candidates;
    QProcess pgConfig;
    pgConfig.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    // pg_config may be absent, or come from a development package with no server beside it, so its
    // answer is only the first candidate and passes the same check for initdb and postgres as the
    // others.
    if (pgConfig.waitForFinished(5000) && pgConfig.exitCode() == 0)
        candidates << QString::fromLocal8Bit(pgConfig.readAllStandardOutput()).trimmed();
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, so 10 comes before 9, which a text sort would reverse. A name that is
    // no whole number, such as "9.6", counts as 0 and goes last.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : names) candidates << versions.filePath(v + QStringLiteral("/bin"));
    for (const QString& dir : candidates)
        if (executable(dir + QStringLiteral("/initdb")) && executable(dir + QStringLiteral("/postgres")))
            return dir;
    return {};
}

const QString& binDir() {
    static const QString dir = findBinDir();
    return dir;
}

QString serverProgram(const char* name) {
    // With no server found the path still names a plausible place, which gives missing() something
    // definite to report.
    const QString dir = binDir().isEmpty() ? QStringLiteral("/usr/lib/postgresql/bin") : binDir();
    return dir + QLatin1Char('/') + QLatin1String(name);
}

QString psqlProgram() {
    const QString own = serverProgram("psql");
    if (QFileInfo(own).isExecutable()) return own;
    return QStringLiteral("/usr/bin/psql");
}

bool executable(const QString& path) {
    return QFileInfo(path).isFile() && QFileInfo(path).isExecutable();
}

// A port on the loopback address that nothing listens on right now.
int freePort() {
    // Port 0 lets the system choose. The socket is closed again so that the server can bind the
    // port itself; a result of 0 means that listening failed.
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
    const int port = s.serverPort();
    s.close();
    return port;
}

QString quotedIdent(const QString& s) {
    // A quote inside the name is doubled: a"b becomes "a""b". The copy is needed because replace()
    // changes the string it is called on.
    return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}
QString quotedLiteral(const QString& s) {
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

QString lastLines(const QString& text, int n) {
    QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    if (lines.size() > n) lines = lines.mid(lines.size() - n);
    return lines.join(QLatin1Char('\n'));
}

// The postmaster's pid from the first line of postmaster.pid, 0 if none.
qint64 postmasterPid(const QString& dataDir) {
    QFile f(dataDir + QStringLiteral("/postmaster.pid"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readLine().trimmed().toLongLong();
}

// Still running: neither gone nor a zombie waiting for its parent to reap
// it (a stopped server's postmaster is reaped by init, in its own time).
bool alive(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = f.readAll();
    // The process name stands in parentheses and may itself hold spaces or a ')', as in "12 (a) b)
    // S 1". Only the last ')' surely ends it, and the state letter is two places after that.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size()) return false;
    const char state = stat.at(close + 2);
    return state != 'Z' && state != 'X';
}

bool anyAlive(const QList<qint64>& pids) {
    for (qint64 p : pids)
        if (alive(p)) return true;
    return false;
}

void waitUntilGone(const QList<qint64>& pids, int ms) {
    // Running out of time is not reported, so a caller that must know looks at the processes
    // again, as killLeftovers() does.
    QDeadlineTimer deadline(ms);
    while (anyAlive(pids) && !deadline.hasExpired()) QThread::msleep(20);
}

}  // namespace

PgCluster::PgCluster() : m_asRoot(geteuid() == 0) {}

PgCluster::~PgCluster() {
    // The order matters: the server must be gone before its folder is removed, and the watcher is
    // released last, so that a crash during the earlier steps still gets cleared up.
    // killLeftovers() also catches server processes whose pid file is gone, for which stop()
    // returns at once.
    stop();
    killLeftovers();
    m_dir.reset();
    endWatcher();
}

// A shell that waits on its standard input: this object says "done" there
// once it has cleared up; the input ends without it when the test process
// dies however it dies (the other end of the socket closes with it), and then
// the watcher stops whatever server still works in the data folder and
// removes the folder. It has a session of its own, so a kill of the test's
// process group misses it.
bool PgCluster::startWatcher() {
    // $1 is the data folder and $2 the folder above it. A pid from postmaster.pid counts only if
    // that process works in $1, since the number in a stale file may by now belong to another
    // program. After SIGQUIT the server gets 50 waits of 0.1 s, about 5 s, before SIGKILL. The
    // loop over /proc then takes children that outlived the postmaster; " (deleted)" is what Linux
    // adds to the link when the folder itself is gone.
    static const char script[] =
        "read -r word; [ \"$word\" = done ] && exit 0\n"
        "alive() { p=$(head -n1 \"$1/postmaster.pid\" 2>/dev/null) && [ -n \"$p\" ] &&\n"
        "  [ \"$(readlink /proc/$p/cwd)\" = \"$1\" ]; }\n"
        "if alive \"$1\"; then\n"
        "  kill -QUIT \"$p\"\n"
        "  for i in $(seq 50); do alive \"$1\" || break; sleep 0.1; done\n"
        "  alive \"$1\" && kill -KILL \"$p\"\n"
        "fi\n"
        "for d in /proc/[0-9]*; do case \"$(readlink $d/cwd)\" in\n"
        "  \"$1\"|\"$1 (deleted)\") kill -KILL \"${d#/proc/}\";; esac; done\n"
        "rm -rf \"$2\"\n";
    // Both paths are turned into bytes before the fork, because the child may not allocate memory:
    // another thread could have held the allocator's lock at that moment.
    const QByteArray data = QFile::encodeName(m_data);
    const QByteArray top = QFile::encodeName(QFileInfo(m_dir->path()).canonicalFilePath());
    // A socket pair, not a pipe: a send to a watcher that died raises no
    // SIGPIPE.
    int fds[2];
    // Close-on-exec keeps the parent's end out of the programs started later. A server that
    // inherited it would hold the watcher's input open after the test process had died.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // Only calls safe between fork and exec in a threaded process.
        setsid();
        // The duplicate on descriptor 0 does not carry the close-on-exec flag, so it lives on in
        // the shell.
        dup2(fds[0], 0);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        // Drops the test's other descriptors, among them this child's copy of fds[1]: while the
        // watcher held that end itself, its input could not end.
        close_range(3, ~0U, 0);
        execl("/bin/sh", "sh", "-c", script, "sh", data.constData(), top.constData(),
              static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit() leaves out the exit handlers and buffered output
        // copied from the test process, which must run once, in the parent.
        _exit(127);
    }
    close(fds[0]);
    m_watchSocket = fds[1];
    m_watcher = pid;
    return true;
}

void PgCluster::endWatcher() {
    // A negative socket means that no watcher was started or that it has already ended, so a
    // second call does nothing.
    if (m_watchSocket < 0) return;
    (void)!send(m_watchSocket, "done\n", 5, MSG_NOSIGNAL);
    close(m_watchSocket);
    m_watchSocket = -1;
    // Reaps the shell, which would otherwise stay a zombie until the test process ends.
    waitpid(pid_t(m_watcher), nullptr, 0);
    m_watcher = 0;
}

QString PgCluster::missing() {
    QStringList absent;
    for (const char* name : {"initdb", "pg_ctl", "postgres"})
        if (!executable(serverProgram(name))) absent << serverProgram(name);
    if (!executable(psqlProgram())) absent << QStringLiteral("psql");
    if (!absent.isEmpty())
        return QStringLiteral("no PostgreSQL server is installed (no %1): scripts/install-deps installs it")
            .arg(absent.join(QStringLiteral(", ")));
    // Root needs two more things, since runServerTool() goes through runuser and start() gives the
    // folder to this account.
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
            return QStringLiteral("running as root, but runuser is missing to run the server as %1")
                .arg(QLatin1String(kServerUser));
        if (!getpwnam(kServerUser))
            return QStringLiteral("running as root, but there is no user %1 to run the server as")
                .arg(QLatin1String(kServerUser));
    }
    return {};
}

QProcessEnvironment PgCluster::cleanEnvironment() const {
    // Nothing of the caller's PG* settings (host, port, service, password
    // file...) may steer the tools away from this cluster.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing entries inside the loop does not disturb it.
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("PG"))) env.remove(key);
    return env;
}

PgCluster::Result PgCluster::runServerTool(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    QProcessEnvironment env = cleanEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir->path());
    p.setProcessEnvironment(env);
    // A folder the server's user can enter, wherever the test was started from. It is the one
    // above the data folder, so processesIn() does not take a tool working here for part of the
    // server.
    p.setWorkingDirectory(m_dir->path());
    if (m_asRoot) {
        // runuser sets HOME to the user's own, which need not exist: env
        // puts the temporary folder back.
        QStringList wrapped{QStringLiteral("-u"),
                            QLatin1String(kServerUser),
                            QStringLiteral("--"),
                            QStringLiteral("env"),
                            QStringLiteral("HOME=") + m_dir->path(),
                            program};
        p.start(QStringLiteral("runuser"), wrapped + args);
    } else {
        p.start(program, args);
    }
    Result r;
    if (!p.waitForStarted()) {
        r.err = p.errorString();
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        // This ends the tool but not a server it has already launched; startServer() follows a
        // failure with killLeftovers() for that reason.
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("%1 did not finish within %2 s").arg(program).arg(timeoutMs / 1000);
        return r;
    }
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

bool PgCluster::fail(const QString& what, const Result& r) {
    // The message is built from the step that failed, then the tool's errors and output, then the
    // last 15 lines of the server's log, with empty parts left out. The result is false in every
    // case, so callers can return the call itself.
    m_error = what;
    const QString said = (r.err + r.out).trimmed();
    if (!said.isEmpty()) m_error += QStringLiteral(":\n") + said;
    const QString log = serverLog();
    if (!log.isEmpty()) m_error += QStringLiteral("\nserver log:\n") + lastLines(log, 15);
    return false;
}

bool PgCluster::fail(const QString& what) {
    return fail(what, Result());
}

QString PgCluster::serverLog() const {
    if (!m_dir) return {};
    QFile f(m_dir->path() + QStringLiteral("/server.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool PgCluster::start() {
    m_error.clear();
    // The folder marks the object as used. A start that fails after making it leaves it in place,
    // so another try needs a new object.
    if (m_dir) return fail(QStringLiteral("the cluster was started before (startAgain() restarts it)"));
    const QString why = missing();
    if (!why.isEmpty()) return fail(why);

    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zentrova-pg-XXXXXX"));
    if (!m_dir->isValid()) {
        const QString e = m_dir->errorString();
        // Without this the unusable folder would count as a cluster made earlier, and serverLog(),
        // which fail() calls, would look inside it.
        m_dir.reset();
        return fail(QStringLiteral("no temporary folder: ") + e);
    }
    // /proc shows working directories with symbolic links resolved. Were the temporary path a
    // link, a data path built from its plain form would match no process.
    const QString top = QFileInfo(m_dir->path()).canonicalFilePath();
    m_data = top + QStringLiteral("/data");
    if (m_asRoot) {
        // The server refuses to run as root: the folder (its data and its
        // socket) belongs to the unprivileged user.
        const passwd* pw = getpwnam(kServerUser);
        if (!pw || chown(QFile::encodeName(top).constData(), pw->pw_uid, pw->pw_gid) != 0)
            return fail(QStringLiteral("cannot hand %1 to %2").arg(top, QLatin1String(kServerUser)));
    }
    // From here on the folder is removed even if the test process is killed during initdb. The
    // data folder need not exist yet: the script finds no server and just removes the top folder.
    if (!startWatcher()) return fail(QStringLiteral("cannot start the watcher of the cluster"));

    // No password is given for postgres, so it can log in through the socket but not over TCP
    // until a test sets one. Leaving out the syncs, here and with fsync = off below, saves time at
    // the cost of surviving a system crash, which data this short-lived does not need.
    const Result init = runServerTool(
        serverProgram("initdb"),
        {QStringLiteral("-D"), m_data, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
         QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--auth-local=trust"),
         QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--no-sync")});
    if (!init.ok) return fail(QStringLiteral("initdb failed"), init);

    // Settings are appended because PostgreSQL takes the last line that names one, so these
    // override what initdb wrote.
    QFile conf(m_data + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append | QIODevice::Text))
        return fail(QStringLiteral("cannot write ") + conf.fileName());
    conf.write(QStringLiteral("\n# the test cluster\n"
                              "listen_addresses = '127.0.0.1'\n"
                              "unix_socket_directories = %1\n"
                              "fsync = off\n")
                   .arg(quotedLiteral(top))
                   .toLocal8Bit());
    conf.close();

    // The port was free when looked at; another process may take it before
    // the server binds it, so a few ports are tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        if (!m_port) return fail(QStringLiteral("no free port on 127.0.0.1"));
        if (!conf.open(QIODevice::Append | QIODevice::Text))
            return fail(QStringLiteral("cannot write ") + conf.fileName());
        // A retry adds another line: after "port = 40001" and "port = 40002" the server uses
        // 40002, which is also what m_port holds.
        conf.write(QStringLiteral("port = %1\n").arg(m_port).toLocal8Bit());
        conf.close();
        if (startServer()) {
            // Removes the message left by an earlier attempt whose port was taken.
            m_error.clear();
            break;
        }
        // Only a port that could not be bound is worth another try, and attempt 4 is the fifth and
        // last. startServer() has already set m_error, so it is left as it is.
        if (!serverLog().contains(QLatin1String("could not bind")) || attempt == 4) return false;
    }

    QString out;
    // Connects to the database postgres, which initdb creates, because zentrova does not exist
    // yet.
    if (!psqlAt(uri(QStringLiteral("postgres"), QStringLiteral("postgres")),
                QStringLiteral("CREATE DATABASE zentrova OWNER postgres"), &out))
        return false;
    return true;
}

bool PgCluster::startServer() {
    // -w makes pg_ctl wait until the server accepts connections, for at most 60 s. That is below
    // the 90 s of runServerTool(), so pg_ctl gives up first and its own message is the one
    // reported. The file after -l is the one serverLog() reads.
    const Result r = runServerTool(
        serverProgram("pg_ctl"),
        {QStringLiteral("-D"), m_data, QStringLiteral("-l"), m_dir->path() + QStringLiteral("/server.log"),
         QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
    if (!r.ok) {
        fail(QStringLiteral("pg_ctl start failed"), r);
        // pg_ctl may give up while the postmaster is still coming up; left alone, it would hold
        // the data folder against the next attempt.
        killLeftovers();
        return false;
    }
    return true;
}

bool PgCluster::startAgain() {
    m_error.clear();
    if (!m_dir || m_data.isEmpty()) return fail(QStringLiteral("the cluster was never made (start() first)"));
    if (running()) return true;
    // The port line in postgresql.conf still stands, so no new port is picked; if another program
    // has taken it meanwhile, this fails.
    return startServer();
}

bool PgCluster::running() const {
    // A pid file can outlive its server, and its number can be given to another process, so the
    // process must also be working in the data folder. Before start() the folder is empty text,
    // for which processesIn() finds nothing.
    const qint64 pid = postmasterPid(m_data);
    return pid > 0 && processesIn(m_data).contains(pid);
}

void PgCluster::stop() {
    if (!m_dir || !running()) return;
    // Listed before stopping, so that the wait below covers the server's children as well as the
    // postmaster.
    const QList<qint64> server = processesIn(m_data);
    const QString pgCtl = serverProgram("pg_ctl");
    // "fast" disconnects the clients and shuts down in order; "immediate" quits without that, and
    // the next start has to recover from the write-ahead log. Each gets 30 s.
    for (const char* mode : {"fast", "immediate"}) {
        const Result r =
            runServerTool(pgCtl, {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QLatin1String(mode),
                                  QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
                                  QStringLiteral("stop")});
        if (r.ok) break;
    }
    // pg_ctl returns once the postmaster removed its pid file, a moment
    // before the process ends.
    waitUntilGone(server, 10000);
    killLeftovers();
}

void PgCluster::killLeftovers() {
    if (m_data.isEmpty()) return;
    QList<qint64> left = processesIn(m_data);
    if (left.isEmpty()) return;
    // The postmaster takes its children down with it on SIGQUIT; whatever
    // remains after that is killed outright.
    const qint64 pid = postmasterPid(m_data);
    if (pid > 0 && left.contains(pid)) {
        ::kill(pid_t(pid), SIGQUIT);
        waitUntilGone(left, 5000);
    }
    // Read again rather than reused: a pid from the first list may have ended during the wait and
    // been given to an unrelated process.
    left = processesIn(m_data);
    for (qint64 p : left) ::kill(pid_t(p), SIGKILL);
    waitUntilGone(left, 5000);
}

QList<qint64> PgCluster::processesIn(const QString& dataDir) {
    QList<qint64> out;
    if (dataDir.isEmpty()) return out;
    // Tidied but not resolved through symbolic links, so callers must pass a canonical path, as
    // dataDir() returns once start() has set it.
    const QByteArray want = QFile::encodeName(QDir::cleanPath(dataDir));
    const QByteArray gone = want + " (deleted)";
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool number = false;
        const qint64 pid = e.toLongLong(&number);
        if (!number) continue;
        char buf[4096];
        const QByteArray link = QByteArrayLiteral("/proc/") + e.toLatin1() + QByteArrayLiteral("/cwd");
        const ssize_t n = readlink(link.constData(), buf, sizeof buf);
        // The process may have ended since the listing, or its link may not be readable by this
        // user; it is then passed over. readlink() adds no closing zero, so n gives the length.
        if (n <= 0) continue;
        const QByteArray cwd(buf, n);
        if (cwd == want || cwd == gone) out << pid;
    }
    return out;
}

namespace {
QString encoded(const QString& s) {
    // Turns the characters with a meaning in a URI into codes, so a user "a@b" becomes "a%40b" and
    // does not end the user part early.
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}
}  // namespace

// Built by joining, not by arg(): the encoded parts hold "%2F" and the like.
QString PgCluster::uri(const QString& user, const QString& db) const {
    // The host before the slash is left empty and given in the query instead. libpq takes a host
    // that begins with a slash as a socket folder, and the port then picks the socket file in it.
    return QStringLiteral("postgresql://") + encoded(user) + QStringLiteral("@/") + encoded(db) +
           QStringLiteral("?host=") + encoded(socketDir()) + QStringLiteral("&port=") +
           QString::number(m_port);
}

QString PgCluster::tcpUri(const QString& user, const QString& db) const {
    return QStringLiteral("postgresql://") + encoded(user) + QStringLiteral("@127.0.0.1:") +
           QString::number(m_port) + QLatin1Char('/') + encoded(db);
}

bool PgCluster::psql(const QString& sql, QString* out, const QString& user) {
    return psqlAt(uri(user), sql, out);
}

bool PgCluster::psqlAt(const QString& uri, const QString& sql, QString* out, const QString& password) {
    m_error.clear();
    QProcess p;
    QProcessEnvironment env = cleanEnvironment();
    // Names a file that is not created here, so libpq does not fall back to the password file in
    // the caller's home folder.
    if (m_dir) env.insert(QStringLiteral("PGPASSFILE"), m_dir->path() + QStringLiteral("/no-password-file"));
    if (!password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), password);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
    p.setProcessEnvironment(env);
    // -X skips the user's psqlrc, and -w makes a missing password an error instead of a prompt
    // that would hang the test. Reading with -f rather than -c runs each statement on its own, not
    // all in one transaction, which CREATE DATABASE would refuse.
    p.start(psqlProgram(),
            {QStringLiteral("-X"), QStringLiteral("-w"), QStringLiteral("-q"), QStringLiteral("-A"),
             QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
             QStringLiteral("-d"), uri, QStringLiteral("-f"), QStringLiteral("-")});
    if (!p.waitForStarted()) {
        m_error = QStringLiteral("psql: ") + p.errorString();
        return false;
    }
    p.write(sql.toUtf8());
    p.write("\n");
    // The end of input makes psql run a last statement that has no semicolon, such as the CREATE
    // DATABASE in start(), and then exit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        m_error = QStringLiteral("psql did not finish within 60 s");
        return false;
    }
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    // Takes off just the newline that ends the last row: "1|a\n2|b\n" becomes "1|a\n2|b", while a
    // last row that is empty still shows as a trailing newline.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    // Set before the exit code is checked, so rows printed ahead of a failing statement reach the
    // caller even when the result is false. If psql does not start or runs out of time, out keeps
    // its old value.
    if (out) *out = text;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("psql (%1) failed: ").arg(uri) +
                  QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

bool PgCluster::addRole(const QString& name, const QString& password) {
    // Both values go into a single arg() call, which fills the places in one pass; with two calls,
    // a "%2" inside the name would be replaced by the password.
    return psql(
        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2").arg(quotedIdent(name), quotedLiteral(password)));
}
