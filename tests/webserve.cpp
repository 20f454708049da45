/*
 * Runs a zentrovactl serve process for tests and talks HTTP to it. The constructor has it listen
 * on port 0, so the system picks the port, and learns the address from what the process prints;
 * m_url stays empty if that fails, and requests need it. request() blocks on a local event loop,
 * and signIn() is built on it. The two functions at the end are shorthands that fill in a
 * ProgramFolder's paths.
 */
#include "tests/webserve.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include "store/password.h"
#include "tests/sqlshell.h"

WebServe::WebServe(const QString& folder, const QString& ctl, const QStringList& extra) {
    m_process.setProcessEnvironment(ctlEnvironment());
    m_process.setWorkingDirectory(folder);
    m_process.start(ctl, QStringList{"serve", "--listen", "127.0.0.1:0"} + extra);
    if (!m_process.waitForStarted(10000)) return;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    static const QRegularExpression served(QStringLiteral(" on (https?://\\S+)\n"));
    while (t.elapsed() < 15000 && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
        if (const auto m = served.match(QString::fromUtf8(out)); m.hasMatch()) {
            m_url = m.captured(1);
            break;
        }
    }
}

WebServe::~WebServe() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString WebServe::errors() {
    // Reading drains the process's buffer, so the text is kept in m_err and each call returns all
    // of it from the start.
    m_err += m_process.readAllStandardError();
    return QString::fromUtf8(m_err);
}

QByteArray WebServe::Reply::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

WebServe::Reply WebServe::request(const QByteArray& method, const QString& path, const QByteArray& body,
                                  const QByteArray& token, const QByteArray& type) {
    // m_url ends in a slash, so a leading one is cut from the path: "/api/signin" and "api/signin"
    // reach the same address.
    QNetworkRequest r(QUrl(m_url + path.mid(path.startsWith('/') ? 1 : 0)));
    if (!body.isEmpty()) r.setHeader(QNetworkRequest::ContentTypeHeader, type);
    if (!token.isEmpty()) r.setRawHeader("X-Zentrova-Token", token);
    // Redirects are not followed, so a test sees the 3xx status and its headers itself.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_net.sendCustomRequest(r, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    // Gives 0 when no HTTP answer came, be it a failed connection or the 30 seconds running out.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) out.headers << pair;
    reply->deleteLater();
    return out;
}

QByteArray WebServe::signIn(const QString& password) {
    const Reply r = request("POST", QStringLiteral("api/signin"),
                            QJsonDocument(QJsonObject{{QStringLiteral("password"), password}}).toJson());
    return r.status == 200
               ? QJsonDocument::fromJson(r.body).object().value(QStringLiteral("token")).toString().toLatin1()
               : QByteArray();
}

CtlRun runCtl(const ProgramFolder& folder, const QStringList& args, const QByteArray& input) {
    return runCtl(folder.ctl(), args, input, ctlEnvironment(), folder.path());
}

QStringList shellRead(const ProgramFolder& folder, const QString& sql) {
    return sqlcipherRead(folder.path() + "/pic/fre.dll", dbpassword::get(), sql);
}
