#include "fixture.h"

#include <QDir>

#include "connection.h"
#include "connstring.h"
#include "form1.h"
#include "form5.h"
#include "guard.h"
#include "msgbox.h"
#include "password.h"
#include "progfolder.h"
#include "recordops.h"
#include "recordset.h"
#include "values.h"
#include "webbrowser.h"

QString testPassword() { return dbpassword::get(); }

QString testConnectionString(const QString& path) {
    return "Data Source=" + connstring::quote(path) + ";Jet OLEDB:Database Password=" +
           connstring::quote(testPassword());
}

Fixture::Fixture(const database::Defaults& d, bool open) {
    WebBrowser::setEngineEnabled(false);
    guard::setEndThrows(true);
    msgbox::shown().clear();
    answerAll(msgbox::OK);
    QDir().mkpath(m_dir.path() + "/pic");
    database::create(dbPath(), testPassword(), d);
    progfolder::setPath(m_dir.path());
    Form5::instance().adocnaccess.Close();
    if (open) Form5::instance().OpenAccess();
}

Fixture::~Fixture() {
    Form5::instance().adocnaccess.Close();
    progfolder::setPath({});
    msgbox::clearResponder();
}

QString Fixture::dbPath() const { return m_dir.path() + "/pic/fre.dll"; }

void Fixture::answerAll(int answer) {
    msgbox::setResponder([answer](const msgbox::Record&) { return answer; });
}

QStringList Fixture::pages() const {
    Connection c;
    c.Open(testConnectionString(dbPath()));
    Recordset rs;
    recordops::open(rs, c, "select * from biao1 order by id", 0);
    QStringList out;
    for (int i = 0; i < rs.RecordCount(); ++i) out << values::text(rs.value(i, 1));
    return out;
}

QList<qint64> Fixture::ids() const {
    Connection c;
    c.Open(testConnectionString(dbPath()));
    Recordset rs;
    recordops::open(rs, c, "select * from biao1 order by id", 0);
    QList<qint64> out;
    for (int i = 0; i < rs.RecordCount(); ++i) out << rs.value(i, 0).toLongLong();
    return out;
}

QVariantList Fixture::settings() const {
    Connection c;
    c.Open(testConnectionString(dbPath()));
    Recordset rs;
    recordops::open(rs, c, "select * from biao3", 0);
    return {rs.Field("zd1"), rs.Field("zd2"), rs.Field("zd3")};
}

std::unique_ptr<Form1> Fixture::loadMain() {
    auto f = std::make_unique<Form1>();
    f->Form_Load();
    return f;
}
