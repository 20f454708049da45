#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>

class Form1;
class QLockFile;
class QLocalServer;
class QLocalSocket;
class QTimer;

// The running program's end of zentrovactl: a local socket in a folder of the
// user's own, one per program folder (store/controlsocket.h). Each request
// line gets one JSON answer line; a screenshot's is followed by its PNG. A second start of the program for
// the same folder finds the socket and asks this one to come to the front.
//
// Whatever its clients do, serving them costs the program a bounded share:
// a few connections at once (a new one closes the one longest without a
// request), each dropped after a few seconds without a request line or with
// a line longer than any request, and a client that does not read its
// answers is not read from either.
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

    // The run's state as status names it: one of stateWords().
    static QString stateWord(const Form1& main);
    static const QStringList& stateWords();

    static constexpr int kMaxClients = 16;
    static constexpr int kIdleMs = 5000;

private:
    void accept(QLocalSocket* socket);
    void serve(QLocalSocket* socket, QTimer* idle, QTimer* turn);
    void shoot(QLocalSocket* socket, QTimer* idle, QTimer* turn);
    Form1* m_main;
    QLocalServer* m_server;
    // The connections, the one longest without a request first.
    QList<QLocalSocket*> m_clients;
};
