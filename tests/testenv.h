#pragma once

#include <QString>
#include <functional>

#include "ui/msgbox.h"

// Every process-wide switch the program keeps for tests, in one place. An
// environment sets the switches it is given for as long as it lives, and puts
// back what was there before when it goes, so that a suite's environment and
// a fixture's nest.
//
// The switches: the browser engine (off: browsers are inert widgets), the
// program's ending (throws guard::Ended instead of ending the process),
// message boxes (recorded and answered by a responder instead of shown), the
// notification area (a fixed answer instead of the platform's), and the
// program folder.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    // The widget tests' usual set: no engine, the ending throws, every box is
    // answered OK, and the record of boxes shown is emptied.
    TestEnvironment& widgetDefaults();

    TestEnvironment& engine(bool on);
    TestEnvironment& endThrows(bool on);
    TestEnvironment& responder(msgbox::Responder r);
    TestEnvironment& answerAll(int answer);
    // A notification area that is there (or not); trayFromPlatform() asks
    // the platform again.
    TestEnvironment& tray(bool there);
    TestEnvironment& trayCheck(std::function<bool()> check);
    TestEnvironment& trayFromPlatform();
    TestEnvironment& folder(const QString& path);

private:
    bool m_engine;
    bool m_endThrows;
    msgbox::Responder m_responder;
    std::function<bool()> m_tray;
    QString m_folder;
};
