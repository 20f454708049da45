#pragma once

#include <QObject>
#include <optional>

class Form1;
class QLockFile;
class QLocalServer;
class QLocalSocket;

// The running program's end of zentrovactl: a local socket in the user's
// runtime folder, one per program folder (store/controlsocket.h). Each
// request line gets one JSON answer line. A second start of the program for
// the same folder finds the socket and asks this one to come to the front.
class ControlServer : public QObject {
    Q_OBJECT
public:
    explicit ControlServer(Form1* main);
    ~ControlServer() override;

    // Listens on the folder's socket, taking over one left by a program that
    // ended without removing it. False when it cannot.
    bool listen();

    // The answer to one request line; also what the tests call.
    QByteArray answer(const QString& request);

    // Makes this the one program for its folder: takes the folder's lock,
    // which it keeps until it ends, removing one whose holder is not a live
    // Zentrova of this user. When another program holds it, that one is
    // asked to come to the front as soon as it listens (it may still be
    // starting), and the status this program is to end with comes back: 0
    // once it answered, 1 (with a warning naming its pid) when it did not
    // within waitMs, also when it took the request and never answered.
    // Nothing comes back when this program is to go on.
    static std::optional<int> claimFolder(QLockFile& lock, const QString& programFolder, int waitMs = 30000);

private:
    void serve(QLocalSocket* socket);
    Form1* m_main;
    QLocalServer* m_server;
};
