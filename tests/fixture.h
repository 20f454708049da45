#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

#include "store/database.h"
#include "tests/testenv.h"

class Form1;

// A fresh program folder with its own database, made the way the build makes
// it, and the program's connection opened on it, in the widget tests' usual
// environment (see TestEnvironment::widgetDefaults), which it puts back as
// it was when it goes.
class Fixture {
public:
    explicit Fixture(const database::Defaults& d = {}, bool open = true);
    ~Fixture();

    QString folder() const { return m_dir.path(); }
    QString dbPath() const;

    // Read back through a connection of its own, not the program's.
    QStringList pages() const;
    QList<qint64> ids() const;
    QVariantList settings() const;  // zd1, zd2, zd3

    // A main window after its load handler, not shown.
    std::unique_ptr<Form1> loadMain();

    // Answers every message box with `answer` from now on.
    void answerAll(int answer) { m_env.answerAll(answer); }
    TestEnvironment& env() { return m_env; }

private:
    TestEnvironment m_env;  // first in, last out: restored after the folder goes
    QTemporaryDir m_dir;
};

// Runs a query on the file at path through a connection of its own (not the
// program's) and returns every row's values.
QList<QVariantList> readRows(const QString& path, const QString& query);

// Made-up page addresses: page n is "http://page<n>.test/".
QString page(int n);
// The page number in such an address (0 for any other).
int pageNumber(const QString& url);
// The default settings with pages 1 to n, or with the pages given.
database::Defaults listOf(int n);
database::Defaults listOf(QStringList pages);

// A digest of a file's bytes (empty when it cannot be read): equal digests,
// an untouched file.
QByteArray fileHash(const QString& path);

// The default password the tests' databases are made with.
QString testPassword();
QString testConnectionString(const QString& path);
