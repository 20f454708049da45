#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The running program of this program folder through its control socket,
// for zentrovactl serve: one request line, its answer. Only a socket the
// user made and a process of the user's listens on is talked to.
namespace programlink {

// The answer (with "ok"), or nothing when no program runs here. An answer
// that says PNG bytes follow ("png") comes with them in `png`, when given.
std::optional<QJsonObject> ask(const QString& request, QByteArray* png = nullptr);

}  // namespace programlink
