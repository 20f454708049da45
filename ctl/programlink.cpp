/*
 * Sends one request line to the program's local socket and reads back one line of JSON, with a
 * picture's raw bytes behind it when one is announced. The socket file is checked before
 * connecting and the process at the other end before the request is written, so a refused one
 * never sees it.
 */
#include "ctl/programlink.h"

#include <QJsonDocument>
#include <QLocalSocket>

#include "store/controlsocket.h"
#include "store/progfolder.h"

namespace programlink {
namespace {

// A screenshot's PNG at most: 1920 pixels wide, a tall screen, nothing that
// compresses.
constexpr qint64 kMaxPicture = 64 * 1024 * 1024;

QJsonObject failed(const QString& why) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
}

}  // namespace

std::optional<QJsonObject> ask(const QString& request, QByteArray* png, Waits waits, QString* noSocket) {
    QString note;
    const QString path = controlsocket::path(progfolder::path(), &note);
    // A caller that passes `noSocket` gets the reason apart from the answer.
    if (path.isEmpty()) {
        if (!noSocket) return failed(note);
        *noSocket = note;
        return std::nullopt;
    }
    if (const QString why = controlsocket::refusalOfFile(path); !why.isEmpty())
        return failed(QStringLiteral("not talking to %1: %2").arg(path, why));
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(waits.connectMs)) return std::nullopt;
    if (const QString why = controlsocket::refusalOfPeer(socket.socketDescriptor()); !why.isEmpty()) {
        socket.abort();
        return failed(QStringLiteral("not talking to %1: %2").arg(path, why));
    }
    socket.write(request.toUtf8() + '\n');
    socket.flush();
    // answerMs limits each wait for more data, not the whole exchange.
    QByteArray line;
    while (!line.contains('\n') && socket.waitForReadyRead(waits.answerMs)) line += socket.readAll();
    if (!line.contains('\n')) return failed(QStringLiteral("no answer from the program"));
    // Bytes behind the line end may have arrived in the same read; they are the start of the
    // picture.
    const qsizetype end = line.indexOf('\n');
    const QJsonObject answer = QJsonDocument::fromJson(line.left(end)).object();
    if (!png || !answer.contains(QStringLiteral("png"))) return answer;
    // A "png" that is no number becomes -1 and is refused below.
    const qint64 size = answer.value(QStringLiteral("png")).toInteger(-1);
    if (size <= 0 || size > kMaxPicture) return failed(QStringLiteral("the program's picture has no size"));
    *png = line.mid(end + 1);
    while (png->size() < size && socket.waitForReadyRead(waits.answerMs)) *png += socket.readAll();
    if (png->size() < size) return failed(QStringLiteral("the program's picture came short"));
    png->truncate(size);
    return answer;
}

}  // namespace programlink
