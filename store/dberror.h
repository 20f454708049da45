#pragma once

#include <QString>
#include <stdexcept>

// A failed record operation: names the operation and the cause, so that the
// message shown to the user says what went wrong and where.
class DbError : public std::runtime_error {
public:
    // code: the server's SQLSTATE when the server refused the statement;
    // empty for a file's failure and for a server out of reach.
    DbError(const QString& operation, const QString& cause, const QString& code = {})
        : std::runtime_error((operation + ": " + cause).toStdString()),
          m_operation(operation),
          m_cause(cause),
          m_code(code) {}
    const QString& operation() const { return m_operation; }
    const QString& cause() const { return m_cause; }
    const QString& code() const { return m_code; }
    QString text() const { return m_operation + ": " + m_cause; }
    // Whether the server refused it because the role it was connected as
    // lacks the privilege (SQLSTATE 42501: a screens role writing the list).
    bool refusedByRole() const { return m_code == QLatin1String("42501"); }

private:
    QString m_operation;
    QString m_cause;
    QString m_code;
};
