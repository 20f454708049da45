/*
 * Drives a headless chromium for tests by sending JSON over HTTP to a chromedriver process that it
 * starts itself. The constructor starts the driver on a free loopback port, polls it until it is
 * ready and opens one session; a failure on the way is described in m_error and leaves m_session
 * empty. The page methods build their paths from that session id and go through call(), which
 * blocks on a local event loop, so they need an open session.
 */
#include "tests/webdriver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {
// The key under which the answer to an element lookup holds the element's id; find() reads it.
const QString kElement = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");
}

QString WebDriver::missing() {
    if (!QFile::exists(QStringLiteral("/usr/bin/chromium")))
        return QStringLiteral("no /usr/bin/chromium (a deb on Debian only; on Ubuntu 24.04 it is a snap)");
    if (QStandardPaths::findExecutable(QStringLiteral("chromedriver")).isEmpty())
        return QStringLiteral(
            "no chromedriver (chromium-driver: a deb on Debian only; on Ubuntu 24.04 a snap)");
    return {};
}

WebDriver::WebDriver() {
    if (!missing().isEmpty()) {
        m_error = missing();
        return;
    }
    QTcpServer probe;  // a free port for the driver
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    m_driver.setProcessChannelMode(QProcess::MergedChannels);
    m_driver.start(QStandardPaths::findExecutable(QStringLiteral("chromedriver")),
                   {QStringLiteral("--port=%1").arg(port)});
    if (!m_driver.waitForStarted(10000)) {
        m_error = QStringLiteral("chromedriver did not start");
        return;
    }
    m_base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        // Until the driver listens, the request fails and the conversions give false, so the loop
        // tries again. After 15 seconds the session is asked for regardless, and its failure is
        // what gets reported.
        if (call("GET", QStringLiteral("/status")).toObject().value("ready").toBool()) break;
        QTest::qWait(100);
    }
    const QJsonObject options{
        {"binary", "/usr/bin/chromium"},
        {"args", QJsonArray{"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--disable-background-networking", "--window-size=412,915",
                            "--user-data-dir=" + m_profile.path()}}};
    const QJsonValue v =
        call("POST", QStringLiteral("/session"),
             QJsonObject{{"capabilities",
                          QJsonObject{{"alwaysMatch", QJsonObject{{"browserName", "chrome"},
                                                                  {"goog:chromeOptions", options}}}}}});
    m_session = v.toObject().value("sessionId").toString();
    if (m_session.isEmpty())
        m_error = QStringLiteral("no session: ") + QString::fromUtf8(QJsonDocument(v.toObject()).toJson());
}

WebDriver::~WebDriver() {
    // The session goes first, while the driver can still answer: that closes the browser, which
    // has its files in m_profile, a directory removed once this body is done.
    if (!m_session.isEmpty()) call("DELETE", "/session/" + m_session);
    if (m_driver.state() != QProcess::NotRunning) {
        m_driver.terminate();
        if (!m_driver.waitForFinished(5000)) m_driver.kill();
        m_driver.waitForFinished(5000);
    }
}

// Sends one request and blocks until it finishes or 60 seconds pass. Returns the answer's "value"
// member, undefined when nothing parseable came back, so the callers' toObject() and toString()
// turn a failure into an empty result.
QJsonValue WebDriver::call(const QByteArray& method, const QString& path, const QJsonValue& body) {
    QNetworkRequest r(QUrl(m_base + path));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // A WebDriver POST needs a JSON object as its body even when there is nothing to say, hence
    // the {}.
    const QByteArray data = body.isUndefined() || body.isNull()
                                ? (method == "POST" ? QByteArray("{}") : QByteArray())
                                : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = m_net.sendCustomRequest(r, method, data);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    if (path == QLatin1String("/session")) return answer.value("value");
    return answer.value("value");
}

void WebDriver::go(const QString& url) {
    call("POST", "/session/" + m_session + "/url", QJsonObject{{"url", url}});
}

QString WebDriver::find(const QString& css) {
    const QJsonValue v = call("POST", "/session/" + m_session + "/element",
                              QJsonObject{{"using", "css selector"}, {"value", css}});
    return v.toObject().value(kElement).toString();
}

void WebDriver::click(const QString& element) {
    call("POST", "/session/" + m_session + "/element/" + element + "/click");
}

void WebDriver::type(const QString& element, const QString& text) {
    call("POST", "/session/" + m_session + "/element/" + element + "/value", QJsonObject{{"text", text}});
}

void WebDriver::clear(const QString& element) {
    call("POST", "/session/" + m_session + "/element/" + element + "/clear");
}

// The script is the body of a function, so it must use return to give a value: "return
// document.title", not "document.title".
QJsonValue WebDriver::run(const QString& script, const QJsonArray& args) {
    return call("POST", "/session/" + m_session + "/execute/sync",
                QJsonObject{{"script", script}, {"args", args}});
}

bool WebDriver::waitFor(const QString& script, int ms) {
    QElapsedTimer t;
    t.start();
    // The script runs at least once, even with ms at 0, and the time is checked only between runs.
    do {
        if (run(script).toBool()) return true;
        QTest::qWait(50);
    } while (t.elapsed() < ms);
    return false;
}
