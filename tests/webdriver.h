#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's chromium driven from outside through chromedriver's WebDriver
// HTTP protocol (W3C): a headless browser of its own, with a profile of its
// own, at a phone's width.
class WebDriver {
public:
    WebDriver();
    ~WebDriver();
    // Why there is no browser to drive (empty when there is one).
    static QString missing();
    bool started() const { return !m_session.isEmpty(); }
    QString error() const { return m_error; }

    void go(const QString& url);
    // The element's id for a CSS selector; empty when there is none.
    QString find(const QString& css);
    void click(const QString& element);
    void type(const QString& element, const QString& text);
    void clear(const QString& element);
    // Runs a script in the page (its arguments as `arguments`); its value.
    QJsonValue run(const QString& script, const QJsonArray& args = {});
    // Waits up to `ms` for the script to give true.
    bool waitFor(const QString& script, int ms = 10000);

private:
    QJsonValue call(const QByteArray& method, const QString& path, const QJsonValue& body = {});
    QProcess m_driver;
    QTemporaryDir m_profile;
    QNetworkAccessManager m_net;
    QString m_base, m_session, m_error;
};
