#pragma once

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

struct pg_conn;

// Commands for the screens of a list on a server, and their answers, in the
// server's tables zentrova.commands and zentrova.screenshots: zentrovactl
// adds one row a command and screen, with a notice on kCommandsChannel; each
// screen listens there (on its heartbeat's connection), carries out its own
// rows and writes the answer into the row, with a notice on kAnswersChannel
// that zentrovactl waits for. A screenshot's PNG goes to the screen's one row
// of zentrova.screenshots. Every value goes to the server apart from the
// statement's text; the channels' names are fixed.
namespace remote {

constexpr const char* kCommandsChannel = "zentrova_commands";
constexpr const char* kAnswersChannel = "zentrova_answers";
// A notice there: the overrides (zentrova.overrides) changed.
constexpr const char* kOverrideChannel = "zentrova_override";
// A notice there: a group's run (zentrova.timelines) changed; its payload
// is the group's name.
constexpr const char* kTimelineChannel = "zentrova_timeline";
// A row asked longer ago than this is not carried out any more (a screen
// back after an outage does not replay what was asked while it was away).
constexpr int kFreshSeconds = 60;
// zentrovactl removes the rows asked longer ago than this, answered or not,
// and the answered ones after kAnsweredKeepSeconds, whenever it adds rows.
constexpr int kKeepSeconds = 300;
constexpr int kAnsweredKeepSeconds = 60;

// The channels notices came on (Channel::notified): what a screen reads
// again is what they name.
enum class Notice : unsigned { Commands = 1, Override = 2, Timeline = 4 };
Q_DECLARE_FLAGS(Notices, Notice)
constexpr Notices kAllNotices = Notices(Notice::Commands) | Notice::Override | Notice::Timeline;

// What a screen is asked: the control socket's request words.
struct Command {
    qint64 id = 0;
    QString command, argument;
    // The request line as the control socket takes it.
    QString request() const { return argument.isEmpty() ? command : command + QLatin1Char(' ') + argument; }
};

// A screen's answer to one row: the control socket's JSON answer line as it
// is, and for a screenshot its PNG.
struct Answer {
    qint64 id = 0;
    bool ok = false;
    QString text;
    QByteArray png;
    int width = 0, height = 0;
};

// A row as zentrovactl reads it back.
struct Answered {
    qint64 id = 0;
    QString screen;
    bool ok = false;
    QString text;
};

// The last screenshot of a screen.
struct Picture {
    QByteArray png;
    int width = 0, height = 0;
};

// An emergency page kept on the server (zentrova.overrides): one row a
// scope, the whole fleet, one screen or one group. Of the rows that apply
// to a screen, the one set last is shown; a row past its end applies to
// none.
struct Override {
    enum class Scope { All, Screen, Group };
    Scope scope = Scope::All;
    QString name;  // the screen's or the group's; empty for All
    QString url;
    // When it was set, in microseconds since the epoch on the server's
    // clock: with the scope, what tells one setting from another.
    qint64 setAt = 0;
    // What is left of it, in whole seconds counted on the server's clock
    // (at least 1); 0 when it lasts until cleared.
    int secondsLeft = 0;
    bool operator==(const Override&) const = default;
};

// The scope's word in the table ("all", "screen", "group").
const char* scopeWord(Override::Scope scope);

// The statements over a libpq connection that someone else holds open
// (heartbeat::Link's). Each throws DbError with the server's cause, the
// secrets taken out.
class Channel {
public:
    Channel(pg_conn* conn, QStringList secrets) : m_conn(conn), m_secrets(std::move(secrets)) {}

    // Makes the tables where the server has none (a server made before them).
    void ensureTables();
    // LISTEN on one of the fixed channels.
    void listen(const char* channel);
    // Reads what the server sent: the channels notices came on, none with
    // `broken` set when the connection is gone. A group's run's notice
    // names its group, and a command's for one screen that screen: one
    // naming another group than `group`, or another screen than `screen`
    // (when given), is left out; one naming none concerns all.
    Notices notified(bool* broken = nullptr, const QString& group = {}, const QString& screen = {});
    int socket() const;

    // The screen's side. Its rows not answered yet, asked within
    // kFreshSeconds, leaving out those being carried out (`busy`), oldest
    // first.
    QList<Command> pending(const QString& screen, const QSet<qint64>& busy);
    // Writes the answer into its row (and the PNG in the screen's picture
    // row), with the notice, in one statement. False when the row is gone.
    bool answer(const QString& screen, const Answer& answer);

    // zentrovactl's side. One row a screen, with the notice and the removal
    // of old rows, in one statement; the rows' ids by screen.
    QList<std::pair<qint64, QString>> ask(const QStringList& screens, const QString& command,
                                          const QString& argument);
    // The rows of `ids` answered so far.
    QList<Answered> answers(const QList<qint64>& ids);
    std::optional<Picture> picture(const QString& screen);

    // The override that applies to the screen `screen` of group `group`
    // (empty: none) now, if any.
    std::optional<Override> overrideFor(const QString& screen, const QString& group);
    // Sets the override of a scope (`o.scope`, `o.name`) to `o.url` for
    // `seconds` (0: until cleared), replacing that scope's one, with the
    // notice; the rows past their end go in the same statement.
    void setOverride(Override::Scope scope, const QString& name, const QString& url, int seconds);
    // Removes the override of one scope, or with `everything` all of them,
    // with the notice. The number of rows removed that still applied.
    int clearOverrides(bool everything, Override::Scope scope = Override::Scope::All,
                       const QString& name = {});

    // The run of a group whose screens cut in step: the five values of its
    // row (rotation/timeline.h's Row, in that order: start_at, paused_at,
    // page_id, offset_ms, passes_left; paused_at null or a number), none
    // when the group has none.
    std::optional<QList<QByteArray>> timeline(const QString& group);
    // Writes the group's run, with the notice; with `onlyIfNone`, only when
    // the group has none yet (the first screen to begin a run begins it, the
    // others take that one). False when nothing was written.
    bool setTimeline(const QString& group, const QList<QByteArray>& values, bool onlyIfNone);
    // The groups that have a run on the server (none without the table).
    QSet<QString> groupsInStep();

private:
    struct Param {
        QByteArray value;
        bool null = false;
        bool binary = false;
    };
    struct Result;
    Result exec(const QString& operation, const char* sql, const QList<Param>& params,
                bool binaryResult = false);
    pg_conn* m_conn;
    QStringList m_secrets;
};

// A list of values as a PostgreSQL array's text ({"a","b\"c"}).
QString arrayLiteral(const QStringList& values);

}  // namespace remote

Q_DECLARE_OPERATORS_FOR_FLAGS(remote::Notices)
