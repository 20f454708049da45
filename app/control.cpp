#include "app/control.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <utility>

#include "app/form1.h"
#include "app/presentation.h"
#include "store/controlsocket.h"
#include "store/progfolder.h"
#include "store/recordset.h"
#include "ui/guard.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

Q_LOGGING_CATEGORY(lcControl, "zentrova.control", QtWarningMsg)

namespace {

QByteArray reply(QJsonObject o) {
    o.insert(QStringLiteral("ok"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray refusal(const QString& why) {
    return QJsonDocument(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

}  // namespace

ControlServer::ControlServer(Form1* main) : QObject(main), m_main(main), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) accept(s);
    });
}

ControlServer::~ControlServer() {
    for (QLocalSocket* s : std::exchange(m_clients, {})) disconnect(s, nullptr, this, nullptr);
    m_server->close();
}

bool ControlServer::listen() {
    QString note;
    const QString path = controlsocket::path(progfolder::path(), &note);
    if (!note.isEmpty()) qCWarning(lcControl).noquote() << note;
    if (path.isEmpty()) return false;
    if (m_server->listen(path)) return true;
    // Something is at the path already. A socket of this user's that answers
    // is a running program's: never taken. One nobody answers on was left by
    // a program that ended abnormally; anything else in this folder of the
    // user's own (another user's socket, a file) is not ours to talk to and
    // is replaced.
    const QString foreign = controlsocket::refusalOfFile(path);
    if (foreign.isEmpty()) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000) && controlsocket::refusalOfPeer(probe.socketDescriptor()).isEmpty())
            return false;
    } else {
        qCWarning(lcControl).noquote() << "replacing" << path << "-" << foreign;
    }
    QLocalServer::removeServer(path);
    const bool ok = m_server->listen(path);
    if (!ok)
        qCWarning(lcControl) << "cannot listen for zentrovactl on" << path << ":" << m_server->errorString();
    return ok;
}

namespace {

// The longest request ("show" and a page number) with room to spare.
constexpr qint64 kMaxLine = 256;
// Answers waiting for a client beyond this: nothing more is read from it
// until it has read them.
constexpr qint64 kMaxQueued = 16 * 1024;
// Requests answered for one client in one turn of the event loop; the rest
// wait for the next turn, with the rotation's timers in between.
constexpr int kLinesPerTurn = 8;

void drop(QLocalSocket* socket, const QString& why) {
    qCDebug(lcControl).noquote() << "a connection closed:" << why;
    socket->abort();
    socket->deleteLater();
}

}  // namespace

void ControlServer::accept(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The socket and its folder are the user's only; a process of another
    // user that reaches it all the same (root) is not served.
    const QString refused = controlsocket::refusalOfPeer(socket->socketDescriptor());
    if (!refused.isEmpty()) {
        drop(socket, refused);
        return;
    }
    if (m_clients.size() >= kMaxClients) {
        // The new one is the likeliest to be a person's zentrovactl.
        drop(m_clients.takeFirst(), "too many connections; this one was the longest without a request");
    }
    m_clients << socket;
    connect(socket, &QObject::destroyed, this, [this, socket] { m_clients.removeOne(socket); });
    // Read from the system only as far as a few requests; the rest waits
    // there, and a client writing more than that waits for us.
    socket->setReadBufferSize(4 * kMaxLine);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] { drop(socket, "a few seconds without a request"); });
    idle->start(kIdleMs);
    auto* turn = new QTimer(socket);
    turn->setSingleShot(true);
    turn->setInterval(0);
    const auto more = [this, socket, idle, turn] { serve(socket, idle, turn); };
    connect(turn, &QTimer::timeout, this, more);
    connect(socket, &QLocalSocket::readyRead, this, more);
    connect(socket, &QLocalSocket::bytesWritten, this, more);
    if (socket->bytesAvailable() > 0) turn->start();
}

void ControlServer::serve(QLocalSocket* socket, QTimer* idle, QTimer* turn) {
    const QPointer<QLocalSocket> alive(socket);
    int answered = 0;
    while (alive && socket->state() == QLocalSocket::ConnectedState && socket->canReadLine() &&
           socket->bytesToWrite() <= kMaxQueued) {
        if (answered == kLinesPerTurn) {
            turn->start();
            return;
        }
        const QByteArray raw = socket->readLine(kMaxLine + 1);
        if (!raw.endsWith('\n')) {
            drop(socket, "a line longer than any request");
            return;
        }
        const QString line = QString::fromUtf8(raw).trimmed();
        qCDebug(lcControl) << "request" << line;
        const QByteArray reply = answer(line);
        if (!alive || socket->state() != QLocalSocket::ConnectedState) return;
        socket->write(reply);
        ++answered;
        idle->start(kIdleMs);
        m_clients.removeOne(socket);
        m_clients << socket;
    }
    if (!alive || socket->state() != QLocalSocket::ConnectedState) return;
    // Part of a line longer than any request: not heard.
    if (!socket->canReadLine() && socket->bytesAvailable() > kMaxLine)
        drop(socket, "a line longer than any request");
}

QByteArray ControlServer::answer(const QString& request) {
    Form1& f = *m_main;
    const QStringList words = request.split(' ', Qt::SkipEmptyParts);
    const QString command = words.value(0);
    if (!f.pages.isOpen()) return refusal(QStringLiteral("the page list is not open"));
    // The countdown starts again on the page now shown, when it runs.
    auto restartCountdown = [&] {
        if (!f.Timer1->isTicking()) return;
        f.countdown.setSeconds(f.interval);
        f.setLabel5(f.countdown.display());
    };
    try {
        if (command == QLatin1String("next") && words.size() == 1) {
            guard::step([&] { f.Command7_Click(); });
            restartCountdown();
            return reply({});
        }
        if (command == QLatin1String("previous") && words.size() == 1) {
            Recordset& rs = f.pages.RS1();
            if (rs.position() <= 0)
                rs.MoveLast();
            else
                rs.MovePrevious();
            restartCountdown();
            return reply({});
        }
        // Paused is Stop's state: Timer1 off with stopcount set. After Stop
        // and Start, stopcount is still set while the run goes on; Stop
        // would then resume, so pause turns the timer off itself.
        if (command == QLatin1String("pause") && words.size() == 1) {
            if (!f.Timer1->isTicking())
                return refusal(f.stopcount != 0 ? QStringLiteral("the rotation is paused already")
                                                : QStringLiteral("the rotation is not running"));
            if (f.stopcount == 0)
                f.ShockwaveFlash2_Activate();
            else
                f.Timer1->setEnabled(false);
            return reply({});
        }
        if (command == QLatin1String("resume") && words.size() == 1) {
            if (f.Timer1->isTicking()) return refusal(QStringLiteral("the rotation is running"));
            if (f.stopcount == 0)
                return refusal(QStringLiteral("the rotation is not paused (Start starts it)"));
            f.ShockwaveFlash2_Activate();
            return reply({});
        }
        if (command == QLatin1String("show") && words.size() == 2) {
            bool ok = false;
            const qint64 id = words[1].toLongLong(&ok);
            if (!ok || !f.pages.moveTo(QString::number(id)))
                return refusal(QStringLiteral("there is no page %1").arg(words[1]));
            // As a click on its row: the page is shown and the rotation stops.
            f.DataGrid1_Click();
            return reply({});
        }
        if (command == QLatin1String("reload") && words.size() == 1) {
            f.WebBrowser1->Navigate(f.WebBrowser1->LocationURL());
            return reply({});
        }
        if (command == QLatin1String("status") && words.size() == 1) {
            const QString state = f.stopcount != 0        ? QStringLiteral("paused")
                                  : f.Timer1->isTicking() ? QStringLiteral("running")
                                                          : QStringLiteral("stopped");
            bool automatic = false;
            guard::step([&] { automatic = f.settings.automatic(); });
            return reply(
                {{QStringLiteral("id"), f.pages.currentId().toLongLong()},
                 {QStringLiteral("url"), f.pageurl},
                 {QStringLiteral("countdown"), f.countdown.display()},
                 {QStringLiteral("seconds"), f.countdown.seconds()},
                 {QStringLiteral("passesLeft"), int(f.clickcount)},
                 {QStringLiteral("pages"), f.pages.RS1().rowCount()},
                 {QStringLiteral("mode"), automatic ? QStringLiteral("automatic") : QStringLiteral("manual")},
                 {QStringLiteral("state"), state},
                 {QStringLiteral("fullscreen"), f.presentation && f.presentation->isActive()}});
        }
        if (command == QLatin1String("raise") && words.size() == 1) {
            if (f.presentation && f.presentation->isActive()) {
                f.presentation->raise();
                f.presentation->activateWindow();
            } else {
                f.mnuTrayRestore_Click();
            }
            return reply({});
        }
    } catch (const std::exception& e) {
        return refusal(QString::fromUtf8(e.what()));
    }
    return refusal(QStringLiteral("unknown request: %1").arg(request.left(80)));
}

bool ControlServer::bringRunningToFront(const QString& programFolder) {
    const QString path = controlsocket::path(programFolder);
    if (path.isEmpty()) return false;
    // Only a program of this user's is asked: told once, as this is asked
    // again while the lock's holder is starting.
    static QString told;
    auto refuse = [&](const QString& why) {
        if (told != path) qCWarning(lcControl).noquote() << "not talking to" << path << "-" << why;
        told = path;
        return false;
    };
    if (const QString why = controlsocket::refusalOfFile(path); !why.isEmpty()) return refuse(why);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000)) return false;
    if (const QString why = controlsocket::refusalOfPeer(socket.socketDescriptor()); !why.isEmpty()) {
        socket.abort();
        return refuse(why);
    }
    socket.write("raise\n");
    socket.flush();
    QByteArray line;
    while (!line.contains('\n') && socket.waitForReadyRead(5000)) line += socket.readAll();
    // A program that took the connection but said nothing still runs.
    return true;
}

std::optional<int> ControlServer::claimFolder(QLockFile& lock, const QString& programFolder, int waitMs) {
    // Held for the program's whole run: only a holder that is no longer
    // running leaves a stale lock, however old it is.
    lock.setStaleLockTime(0);
    // No folder of the user's own for the lock (the socket's warning says
    // why): the program runs unguarded.
    if (lock.fileName().isEmpty()) return std::nullopt;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (lock.tryLock(0)) return std::nullopt;
        if (lock.error() != QLockFile::LockFailedError) {
            // A runtime folder we cannot write in: run unguarded rather
            // than not at all; the socket check still catches a running one.
            qCWarning(lcControl) << "cannot take the lock" << lock.fileName() << "- starting without it";
            return std::nullopt;
        }
        if (bringRunningToFront(programFolder)) return 0;
        if (waited.elapsed() >= waitMs) {
            qint64 pid = 0;
            lock.getLockInfo(&pid, nullptr, nullptr);
            qCWarning(lcControl).noquote()
                << "another Zentrova (pid" << pid << ") holds this program folder and does not answer;"
                << "not starting a second one";
            return 1;
        }
        QThread::msleep(100);
    }
}
