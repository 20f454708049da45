/*
 * Builds a throwaway program folder with a fresh database for a test and reads the file back to
 * check what was stored. The Fixture constructor creates the database, points the environment at
 * the folder and, if asked, opens the connection held by the shared Form5 instance. The readers go
 * through readRows(), which uses a connection of its own, so they do not depend on the one under
 * test.
 */
#include "tests/fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "app/form1.h"
#include "app/form5.h"
#include "store/connection.h"
#include "store/connstring.h"
#include "store/password.h"
#include "store/progfolder.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/values.h"
#include "ui/guard.h"
#include "ui/msgbox.h"
#include "ui/webbrowser.h"

QString testPassword() {
    return dbpassword::get();
}

QString page(int n) {
    return QStringLiteral("http://page%1.test/").arg(n);
}

int pageNumber(const QString& url) {
    static const QRegularExpression re(QStringLiteral("^http://page(\\d+)\\.test/$"));
    const QRegularExpressionMatch m = re.match(url);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

database::Defaults listOf(int n) {
    QStringList pages;
    for (int i = 1; i <= n; ++i) pages << page(i);
    return listOf(pages);
}

database::Defaults listOf(QStringList pages) {
    database::Defaults d;
    d.pages = std::move(pages);
    return d;
}

// Empty when the file cannot be opened, so two unreadable files compare as equal.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString testConnectionString(const QString& path) {
    return "Data Source=" + connstring::quote(path) +
           ";Jet OLEDB:Database Password=" + connstring::quote(testPassword());
}

Fixture::Fixture(const database::Defaults& d, bool open) {
    m_env.widgetDefaults();
    QDir().mkpath(m_dir.path() + "/pic");
    database::create(dbPath(), testPassword(), d);
    m_env.folder(m_dir.path());
    // Form5 is shared between fixtures, so a connection left open to an earlier database is closed
    // before this one is opened.
    Form5::instance().adocnaccess.Close();
    if (open) Form5::instance().OpenAccess();
}

Fixture::~Fixture() {
    // Runs before the members, m_dir among them, are destroyed.
    Form5::instance().adocnaccess.Close();
}

QString Fixture::dbPath() const {
    return m_dir.path() + "/pic/fre.dll";
}

// The values are copied out, so they remain usable after the connection is gone.
QList<QVariantList> readRows(const QString& path, const QString& query) {
    Connection c;
    c.Open(testConnectionString(path));
    Recordset rs;
    recordops::open(rs, c, query);
    QList<QVariantList> out;
    for (int row = 0; row < rs.RecordCount(); ++row) {
        QVariantList values;
        for (int col = 0; col < rs.fieldCount(); ++col) values << rs.value(row, col);
        out << values;
    }
    return out;
}

QStringList Fixture::pages() const {
    QStringList out;
    for (const auto& row : readRows(dbPath(), "select id, db1 from biao1 order by id"))
        out << values::text(row[1]);
    return out;
}

QList<qint64> Fixture::ids() const {
    QList<qint64> out;
    for (const auto& row : readRows(dbPath(), "select id from biao1 order by id")) out << row[0].toLongLong();
    return out;
}

// The first row only, or an empty list when the table has none; check the size before indexing.
QVariantList Fixture::settings() const {
    const auto rows = readRows(dbPath(), "select zd1, zd2, zd3 from biao3");
    return rows.isEmpty() ? QVariantList() : rows.first();
}

std::unique_ptr<Form1> Fixture::loadMain() {
    auto f = std::make_unique<Form1>();
    f->Form_Load();
    return f;
}
