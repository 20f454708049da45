/*
 * Takes a snapshot of five process-wide test switches on construction and writes all five back on
 * destruction, touched or not. The setters write straight through to those switches and return the
 * object, so calls chain. Nested environments have to end in reverse order of creation, since each
 * one restores what it found when it began.
 */
#include "tests/testenv.h"

#include "store/progfolder.h"
#include "ui/guard.h"
#include "ui/systray.h"
#include "ui/webbrowser.h"

TestEnvironment::TestEnvironment()
    : m_engine(WebBrowser::engineEnabled()),
      m_endThrows(guard::endThrows()),
      m_responder(msgbox::responder()),
      m_tray(SysTray::availabilityCheck()),
      m_folder(progfolder::pathOverride()) {}

TestEnvironment::~TestEnvironment() {
    WebBrowser::setEngineEnabled(m_engine);
    guard::setEndThrows(m_endThrows);
    msgbox::setResponder(m_responder);
    SysTray::setAvailabilityCheck(m_tray);
    progfolder::setPath(m_folder);
}

TestEnvironment& TestEnvironment::widgetDefaults() {
    // The record of boxes is not part of the snapshot, so what is cleared here does not come back
    // when the environment ends.
    msgbox::shown().clear();
    return engine(false).endThrows(true).answerAll(msgbox::OK);
}

TestEnvironment& TestEnvironment::engine(bool on) {
    WebBrowser::setEngineEnabled(on);
    return *this;
}

TestEnvironment& TestEnvironment::endThrows(bool on) {
    guard::setEndThrows(on);
    return *this;
}

TestEnvironment& TestEnvironment::responder(msgbox::Responder r) {
    msgbox::setResponder(std::move(r));
    return *this;
}

TestEnvironment& TestEnvironment::answerAll(int answer) {
    // The answer is captured by value because the responder outlives this call.
    return responder([answer](const msgbox::Record&) { return answer; });
}

TestEnvironment& TestEnvironment::tray(bool there) {
    return trayCheck([there] { return there; });
}

TestEnvironment& TestEnvironment::trayCheck(std::function<bool()> check) {
    SysTray::setAvailabilityCheck(std::move(check));
    return *this;
}

TestEnvironment& TestEnvironment::trayFromPlatform() {
    return trayCheck({});
}

TestEnvironment& TestEnvironment::folder(const QString& path) {
    progfolder::setPath(path);
    return *this;
}
