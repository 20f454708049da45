/*
 * Reads and writes passwords through asynchronous keychain jobs, each turned into a blocking call
 * by a local event loop. lookUp serves both get and forServer and gives nothing when the answer is
 * missing, empty, late or an error, so the two differ only in key and fallback.
 */
#include "store/password.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <optional>

namespace dbpassword {

static std::optional<QString> lookUp(int timeoutMs, const QString& key) {
    if (!QCoreApplication::instance()) return std::nullopt;
    // Without a session bus there is no secret service to ask.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    job->setAutoDelete(true);
    job->setKey(key);
    std::optional<QString> result;
    QEventLoop loop;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        done = true;
        if (j->error() == QKeychain::NoError) {
            const QString pw = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
            if (!pw.isEmpty()) result = pw;
        }
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // The job may finish inside start(). quit() does nothing to a loop that is not running yet, so
    // without this test exec would sit out the whole timeout.
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done) QObject::disconnect(job, nullptr, &loop, nullptr);  // a late answer is ignored
    return result;
}

QString store(const QString& password, const QString& key) {
    QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
    // The job lives on the stack, so it must not delete itself.
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(password);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError ? QString() : job.errorString();
}

QString get(int timeoutMs) {
    // Filled by the first call: later calls ignore timeoutMs and do not see a password stored in
    // the meantime.
    static const QString pw =
        lookUp(timeoutMs, QString::fromLatin1(kKey)).value_or(QString::fromLatin1(kDefault));
    return pw;
}

QString forServer(const QString& uri, int timeoutMs) {
    return lookUp(timeoutMs, uri).value_or(QString());
}

}  // namespace dbpassword
