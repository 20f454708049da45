#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The running program of this program folder through its control socket:
// one request line, its answer. Only a socket the user made and a process
// of the user's listens on is talked to (a socket someone else made, or
// that a process of someone else's listens on, would take the requests and
// give answers of its own).
namespace programlink {

// How long a connection and an answer may take.
struct Waits {
    int connectMs = 1000;
    int answerMs = 10000;
};

// The answer (with "ok"), or nothing when no program runs here. An answer
// that says PNG bytes follow ("png") comes with them in `png`, when given.
// Without a folder for the socket at all: nothing, with the reason in
// `noSocket` when given, else a refusal that says it.
std::optional<QJsonObject> ask(const QString& request, QByteArray* png = nullptr, Waits waits = {},
                               QString* noSocket = nullptr);

}  // namespace programlink
