#pragma once

#include <QString>
#include <stdexcept>

// A failed record operation: names the operation and the cause, so that the
// message shown to the user says what went wrong and where.
class DbError : public std::runtime_error {
public:
    DbError(const QString& operation, const QString& cause)
        : std::runtime_error((operation + ": " + cause).toStdString()),
          m_operation(operation),
          m_cause(cause) {}
    const QString& operation() const { return m_operation; }
    const QString& cause() const { return m_cause; }
    QString text() const { return m_operation + ": " + m_cause; }

private:
    QString m_operation;
    QString m_cause;
};
