// The record layer over SQLCipher, for page lists of 1k, 10k and 100k pages:
// opening the page list, adding 20 pages the way the add dialog does, and the
// delete button's delete and rebuild, each beside the sqlcipher shell reading
// the same rows from the same file.
//
//   bench_store [--sizes 1000,10000,100000] [--runs 5]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "benchutil.h"
#include "connection.h"
#include "connstring.h"
#include "database.h"
#include "dberror.h"
#include "password.h"
#include "recordops.h"
#include "recordset.h"
#include "values.h"

namespace {

const QString kList = QStringLiteral("select * from biao1 order by id");

double elapsedMs(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

QString connectionString(const QString& path, const QString& password) {
    return "Data Source=" + connstring::quote(path) + ";Jet OLEDB:Database Password=" + connstring::quote(password);
}

// A page database with `pages` pages, made once: the program's own creation,
// then one bulk insert in one transaction.
void makeFile(const QString& path, const QString& password, int pages) {
    database::Defaults d;
    d.pages.clear();
    database::create(path, password, d);
    Connection c;
    c.Open(connectionString(path, password));
    c.execute("BEGIN");
    c.execute(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                             "INSERT INTO biao1 (db1) SELECT 'https://www.example.org/section-' || (x % 97) || "
                             "'/article-' || x || '.html' FROM n")
                  .arg(pages));
    c.execute("COMMIT");
}

// The sqlcipher shell fed `script`; returns its wall time in ms and its
// output in *out (or sends it to /dev/null when out is null).
double shell(const QString& path, const QString& password, const QString& query, QByteArray* out = nullptr) {
    QString key = password;
    key.replace('\'', "''");
    QProcess p;
    if (!out) p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlcipher"), {path});
    if (!p.waitForStarted(10000)) throw DbError("shell", "sqlcipher cannot be started");
    p.write(("PRAGMA key='" + key + "';\n" + query + "\n").toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(120000);
    const double ms = elapsedMs(t);
    const QByteArray err = p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !err.isEmpty())
        throw DbError("shell", QString::fromUtf8(err.isEmpty() ? QByteArray("exit status") : err));
    if (out) *out = p.readAllStandardOutput();
    return ms;
}

struct Figures {
    QList<double> open, add, del, rebuild, shellRead, shellKey;
};

void runOnce(Connection& conn, const QString& path, const QString& password, int pages, Figures& f) {
    QElapsedTimer t;

    // Opening the page list, as the main window's load does.
    {
        Recordset rs1;
        t.start();
        recordops::open(rs1, conn, kList, 2);
        f.open << elapsedMs(t);
        if (rs1.RecordCount() != pages) throw DbError("bench", "rs1 does not hold every page");
    }

    // Twenty pages through a record set of their own, as the add dialog does:
    // its open (which loads the whole list) and twenty written records.
    {
        t.start();
        Recordset rs;
        recordops::open(rs, conn, QStringLiteral("select * from biao1"), 0);
        for (int i = 0; i < 20; ++i) {
            rs.AddNew();
            rs.SetField(QStringLiteral("db1"), QStringLiteral("https://www.example.org/added-%1.html").arg(i));
            rs.Update();
        }
        rs.Close();
        f.add << elapsedMs(t);
        conn.execute(QStringLiteral("DELETE FROM biao1 WHERE db1 LIKE 'https://www.example.org/added-%'"));
    }

    // The delete button: one record of rs1 goes, then rs1 is rebuilt from
    // the file (close, the opening recipe again, the first/last refresh).
    {
        Recordset rs1;
        recordops::open(rs1, conn, kList, 2);
        rs1.setPosition(pages / 2);
        t.start();
        rs1.Delete(1);
        rs1.Update();
        f.del << elapsedMs(t);

        QString firstid, lastid;
        t.start();
        rs1.Close();
        recordops::open(rs1, conn, kList, 2);
        recordops::firstLastRefresh(rs1, firstid, lastid);
        f.rebuild << elapsedMs(t);
        if (rs1.RecordCount() != pages - 1 || firstid.isEmpty() || lastid.isEmpty())
            throw DbError("bench", "the rebuilt rs1 is wrong");
        // Back to the same size for the next run.
        conn.execute(QStringLiteral("INSERT INTO biao1 (db1) VALUES ('https://www.example.org/again.html')"));
    }

    // The shell: the same rows from the same file, start to end of the
    // process; and the shell's fixed cost alone (start, key, one row).
    f.shellRead << shell(path, password, kList + ';');
    f.shellKey << shell(path, password, QStringLiteral("select id from biao1 limit 1;"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QList<int> sizes;
    for (const QString& s : bench::option(args, "--sizes", "1000,10000,100000").split(',')) sizes << s.toInt();
    const int runs = std::max(1, bench::option(args, "--runs", "5").toInt());

    try {
        const QString password = dbpassword::get();
        QTemporaryDir dir;
        QList<QStringList> table{{"pages", "open rs1 ms", "add 20 ms", "delete 1 ms", "rebuild rs1 ms",
                                  "shell read ms", "shell start+key ms", "rebuild / shell", "target <= 1.5"}};
        for (int pages : sizes) {
            const QString path = dir.path() + QStringLiteral("/p%1/pic/fre.dll").arg(pages);
            QElapsedTimer made;
            made.start();
            makeFile(path, password, pages);
            std::fprintf(stderr, "%d pages: file made in %.0f ms\n", pages, elapsedMs(made));

            // The shell must really read the file, not fail quietly.
            QByteArray count;
            shell(path, password, QStringLiteral("select count(*) from biao1;"), &count);
            if (count.trimmed().toInt() != pages) throw DbError("bench", "the shell does not read the file");

            Connection conn;
            conn.Open(connectionString(path, password));
            Figures f;
            runOnce(conn, path, password, pages, f);  // warm-up: the file in the page cache
            f = {};
            for (int i = 0; i < runs; ++i) runOnce(conn, path, password, pages, f);

            const double rebuild = bench::median(f.rebuild);
            const double shellRead = bench::median(f.shellRead);
            const double ratio = rebuild / shellRead;
            const bool isTarget = pages == 100000;
            table << QStringList{QString::number(pages),
                                 bench::ms(bench::median(f.open)),
                                 bench::ms(bench::median(f.add)),
                                 bench::ms(bench::median(f.del), 2),
                                 bench::ms(rebuild),
                                 bench::ms(shellRead),
                                 bench::ms(bench::median(f.shellKey)),
                                 QString::number(ratio, 'f', 2),
                                 isTarget ? (ratio <= 1.5 ? "PASS" : "MISS") : "-"};
        }
        std::printf("bench_store: median of %d runs after one warm-up run; the shell's times include its process start\n"
                    "and key derivation (\"shell start+key\" is that fixed part alone)\n",
                    runs);
        bench::printTable(table);
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
