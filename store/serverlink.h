#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QSocketNotifier;
class QTimer;
struct pg_conn;

// The result of one statement: its column names, its rows and how many rows
// it changed.
struct SqlRows {
    QStringList columns;
    QVector<QVector<QVariant>> rows;
    qint64 changed = 0;
};

// The link to a PostgreSQL server that holds the list (tables in the schema
// "zentrova"). It listens for the change notices the tables' triggers raise,
// and counts those of other writers; when the server goes away it says so
// once in the log and connects again in the background, 1 s after the loss
// and then at doubling intervals up to a minute, without holding up the
// program in between.
class ServerLink : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kChannel = "zentrova_changed";
    static constexpr const char* kSchema = "zentrova";

    // `uri` is a libpq connection URI or key=value string (a service name
    // too); `password` is used only when not empty.
    ServerLink(const QString& uri, const QString& password, QObject* parent = nullptr);
    ~ServerLink() override;

    // Connects and starts listening; throws DbError with the server's cause.
    void open();
    bool isUp() const;
    // Counts changes made by other writers, and each return of the link
    // (what changed meanwhile is unknown): a reader compares it with the one
    // it last saw.
    qint64 version() const { return m_version; }

    // Runs one statement, '?' marks taking the values in order (sent apart
    // from the text, never pasted in). Throws DbError; when the server is
    // away, at once and without sending anything.
    SqlRows run(const QString& sql, const QVariantList& params, const QString& operation);

    // A name (a role's) as an SQL identifier, quoted by libpq for this
    // connection (PQescapeIdentifier): for the statements that take no
    // bound values, such as GRANT. Throws DbError when libpq refuses it.
    QString quotedIdentifier(const QString& name, const QString& operation);

    // The time to the next attempt after a loss: 1 s, doubling to 60 s.
    static int backoffMs(int attempt);

    // '?' marks outside quotes become $1, $2, ...
    static QString numberedMarks(const QString& sql);

signals:
    // Another writer committed a change, or the link came back.
    void changed();
    void wentAway();
    void cameBack();

private:
    void setUp();  // search path, LISTEN, socket notifier
    void takeNotices();
    void lose(const QString& cause);
    void attempt();
    void pollConnect();
    void watch(int fd, bool forWrite);
    void dropWatch();
    // libpq's text of the connection's last error, without the password.
    QString causeOf(pg_conn* c) const;

    QVector<QByteArray> m_keys, m_values;
    // The password's forms, taken out of every text of libpq's.
    QStringList m_secrets;
    // Why the URI is not handed to libpq, or empty.
    QString m_refusal;
    pg_conn* m_conn = nullptr;
    bool m_up = false;
    bool m_connecting = false;
    int m_attempts = 0;
    qint64 m_version = 0;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
};
