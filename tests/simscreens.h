#pragma once

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "store/remotecommands.h"

// Screens of a list on a server without a program: each one a heartbeat
// row of its own (claimed through the record layer) and a connection that
// listens for the commands' notice, as a screen's heartbeat thread does,
// and answers its rows through the same record layer. What a screen
// answers is the test's: `respond` gives the answer for a command, or
// nothing to leave the row unanswered (a screen that is too slow). All of
// them are served from threads of their own, which wake on a notice.
class SimScreens {
public:
    using Respond =
        std::function<std::optional<remote::Answer>(const QString& screen, const remote::Command&)>;
    SimScreens(const QString& uri, Respond respond, const QString& password = QString());
    ~SimScreens();
    SimScreens(const SimScreens&) = delete;
    SimScreens& operator=(const SimScreens&) = delete;

    // A screen's row, claimed now; false (with the cause on stderr) when the
    // server refused. Before start().
    bool add(const QString& name, const QString& group);
    // The screens begin to listen, served by `threads` threads (a screen of
    // the fleet has its own); true once all of them do.
    bool start(int threads = 1);
    // Looks at every screen's rows again (for an answer the test let go).
    void poke();
    // The commands carried out so far.
    int handled() const { return m_handled.load(); }

private:
    struct Screen;
    void loop(size_t first, size_t step);
    QString m_uri, m_password;
    Respond m_respond;
    std::vector<std::unique_ptr<Screen>> m_screens;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_ready{0}, m_poked{0};
    std::atomic<int> m_handled{0};
    std::vector<int> m_wakes;
};

// An answer as a screen gives it: ok with the control socket's JSON line.
remote::Answer okAnswer(const remote::Command& c, const QString& json = QStringLiteral("{\"ok\":true}"));
// A PNG of w x h pixels of one colour, as a screen's screenshot.
QByteArray pngOf(QRgb colour, int w, int h);
remote::Answer refusedAnswer(const remote::Command& c, const QString& why);
