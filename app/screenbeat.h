#pragma once

#include <QDateTime>
#include <QObject>
#include <memory>
#include <optional>

#include "store/heartbeat.h"
#include "store/remotecommands.h"

namespace remote {
struct Command;
struct Override;
}  // namespace remote

class ControlServer;
class Form1;
class QTimer;

// A screen of a list on a server, as the others see it: its name taken at
// the start, and its row of zentrova.screens written every few seconds
// (store/heartbeat.h). The row is gathered on the program's thread, which
// only reads what it holds; the statement goes out from a thread of its own
// over a connection of its own, so that a slow server or one that is away
// never holds up the rotation. While the server is away the beats are
// dropped (only the newest is kept) and the connection is tried again at
// growing intervals; the outage is told once in the log.
class ScreenBeat : public QObject {
    Q_OBJECT
public:
    // At the start, before the main window loads: with a list on a server,
    // takes this screen's name there (Name in zentrova.ini, else the host's
    // name, with the program folder's id after it when another program of
    // this host has that). A name held by another live screen ends the
    // program with a report that says so. Null for a list in a file.
    static ScreenBeat* claim();
    ~ScreenBeat() override;

    // The beats follow the main window: one now, then every
    // heartbeat::kBeatSeconds. The commands from the server are carried out
    // by `control`'s answer(), as those of the local socket are.
    void attach(Form1* main, ControlServer* control);
    const heartbeat::Beat& identity() const { return m_beat; }

    // What the row says of a run now: its state word, as status --json
    // says it ("running", "paused", "nothing-on"), with the stopped run
    // told apart ("ended", "waiting", "starting").
    static QString stateOf(Form1& f);
    // The row as the main window has it now; the memory is the sender's.
    static void fill(heartbeat::Beat& beat, Form1& f);

private:
    class Sender;
    ScreenBeat(std::unique_ptr<heartbeat::Link> link, const heartbeat::Beat& identity, bool inStep);
    void send();
    // A card in a page's place is the last failure.
    void noteCard(const QString& address, const QString& cause);
    // A command from the server, on the program's thread; its answer goes
    // back to the sender.
    void carryOut(const remote::Command& c);
    // The override that applies to this screen on the server now (none: no
    // more), on the program's thread: shown, or the one from the server
    // cleared.
    void takeOverride(const std::optional<remote::Override>& o);

    heartbeat::Beat m_beat;
    std::unique_ptr<Sender> m_sender;
    Form1* m_main = nullptr;
    ControlServer* m_control = nullptr;
    QTimer* m_timer = nullptr;
    // The server's override last taken (shown or refused), and whether it
    // is the one on screen.
    std::optional<remote::Override> m_fromServer;
    bool m_shownFromServer = false;
    // Sync=on with a Group: the screen follows its group's run.
    bool m_inStep = false;
};
