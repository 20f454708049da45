#include "app/control.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QThread>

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
        while (QLocalSocket* s = m_server->nextPendingConnection()) serve(s);
    });
}

ControlServer::~ControlServer() {
    m_server->close();
}

bool ControlServer::listen() {
    const QString path = controlsocket::path(progfolder::path());
    if (m_server->listen(path)) return true;
    // A socket file left by a program that ended abnormally: nobody answers
    // on it (checked first, so a running program's socket is never taken).
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) return false;
    QLocalServer::removeServer(path);
    const bool ok = m_server->listen(path);
    if (!ok)
        qCWarning(lcControl) << "cannot listen for zentrovactl on" << path << ":" << m_server->errorString();
    return ok;
}

void ControlServer::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // One line a request; a client that sends more than a line's worth
        // without an end is not heard.
        while (socket->canReadLine()) {
            const QString line = QString::fromUtf8(socket->readLine()).trimmed();
            qCDebug(lcControl) << "request" << line;
            socket->write(answer(line));
        }
        if (socket->bytesAvailable() > 4096) socket->abort();
    });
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
            f.WebBrowser1->Reload();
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
                 {QStringLiteral("fullscreen"), f.presentation && f.presentation->isActive()},
                 // What keeps the list or the settings on screen from being
                 // those of the file or the server.
                 {QStringLiteral("troubles"), QJsonArray::fromStringList(f.pages.troubles())}});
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
    QLocalSocket socket;
    socket.connectToServer(controlsocket::path(programFolder));
    if (!socket.waitForConnected(2000)) return false;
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
