#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

#include "database.h"

class Form1;

// A fresh program folder with its own database, made the way the build makes
// it, and the program's connection opened on it. Message boxes are recorded
// and answered by the responder; the program's ending throws guard::Ended.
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
    static void answerAll(int answer);

private:
    QTemporaryDir m_dir;
};

// Runs a query on the file at path through a connection of its own (not the
// program's) and returns every row's values.
QList<QVariantList> readRows(const QString& path, const QString& query);

// The default password the tests' databases are made with.
QString testPassword();
QString testConnectionString(const QString& path);
