#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/ctlrun.h"
#include "tests/programfolder.h"

// zentrovactl serve of a program folder, run as its own process on a free
// loopback port, and requests to it as a browser makes them (its cookies
// kept).
class WebServe {
public:
    explicit WebServe(const ProgramFolder& folder, const QStringList& extra = {})
        : WebServe(folder.path(), folder.ctl(), extra) {}
    // The zentrovactl `ctl` of the program folder `folder`.
    WebServe(const QString& folder, const QString& ctl, const QStringList& extra = {});
    ~WebServe();
    bool started() const { return !m_url.isEmpty(); }
    // "http://127.0.0.1:PORT/"
    QString url() const { return m_url; }
    // What it wrote to standard error so far.
    QString errors();
    QProcess& process() { return m_process; }

    struct Reply {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray& name) const;
    };
    // One request; the JSON body, when given, is sent as application/json.
    // `token` is sent as X-Zentrova-Token when not empty.
    Reply request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                  const QByteArray& token = {}, const QByteArray& type = "application/json");
    // Signs in; the session's token, empty on a refusal.
    QByteArray signIn(const QString& password = {});

private:
    QProcess m_process;
    QString m_url;
    QByteArray m_err;
    QNetworkAccessManager m_net;
};

// Runs zentrovactl of the folder, in it (tests/ctlrun.h).
CtlRun runCtl(const ProgramFolder& folder, const QStringList& args, const QByteArray& input = {});

// What the sqlcipher shell reads from the folder's pic/fre.dll; its lines.
QStringList shellRead(const ProgramFolder& folder, const QString& sql);
