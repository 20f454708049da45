// The record layer over SQLCipher, for page lists of 1k, 10k and 100k pages:
// opening the page list, adding 20 pages the way the add dialog does, and the
// delete button's delete and rebuild, beside the sqlcipher shell reading the
// same rows from the same file. Like is compared with like: warm, both sides
// on a connection whose key was derived before the timing (the shell times
// its own statement with .timer); cold, both sides open the file and derive
// the key within the timing (the shell as a whole process). The file is in
// the system's cache in both.
//
//   bench_store [--sizes 1000,10000,100000] [--runs 5]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/benchutil.h"
#include "store/connection.h"
#include "store/connstring.h"
#include "store/database.h"
#include "store/dberror.h"
#include "store/password.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/values.h"

namespace {

const QString kList = QStringLiteral("select * from biao1 order by id");

double elapsedMs(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

QString connectionString(const QString& path, const QString& password) {
    return "Data Source=" + connstring::quote(path) +
           ";Jet OLEDB:Database Password=" + connstring::quote(password);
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
    c.execute(
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                       "INSERT INTO biao1 (db1) SELECT 'https://www.example.org/section-' || (x % 97) || "
                       "'/article-' || x || '.html' FROM n")
            .arg(pages));
    c.execute("COMMIT");
}

// The sqlcipher shell fed `query`; returns its wall time in ms and its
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
    // Format 3, which SQLCipher 4's shell reads when told.
    p.write(("PRAGMA key='" + key + "';\nPRAGMA cipher_compatibility = 3;\n" + query + "\n").toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(120000);
    const double ms = elapsedMs(t);
    const QByteArray err = p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !err.isEmpty())
        throw DbError("shell", QString::fromUtf8(err.isEmpty() ? QByteArray("exit status") : err));
    if (out) *out = p.readAllStandardOutput();
    return ms;
}

// The shell doing what the delete button does: one page deleted (the middle
// one, in its own committed transaction as the program's), then the list read.
// Timed by the shell itself (.timer prints "Run Time: real S ..." after each
// statement) on a connection whose key it derived beforehand, with the rows
// read once before, so that its cache is as warm as the program's. The page
// goes back in afterwards, outside the timing.
double shellWarm(const QString& path, const QString& password, int pages) {
    QByteArray out;
    shell(path, password,
          QStringLiteral(
              "select count(*), max(length(db1)) from biao1;\n.output /dev/null\n.timer on\n"
              "delete from biao1 where id = (select id from biao1 order by id limit 1 offset %1);\n"
              "%2;\n.timer off\n"
              "insert into biao1 (db1) values ('https://www.example.org/again.html');\n.output stdout\n")
              .arg(pages / 2)
              .arg(kList),
          &out);
    double ms = 0;
    int statements = 0;
    for (qsizetype at = out.indexOf("Run Time: real "); at >= 0;
         at = out.indexOf("Run Time: real ", at + 1)) {
        ms += out.mid(at + 15).split(' ').first().toDouble() * 1000.0;
        ++statements;
    }
    if (statements != 2) throw DbError("shell", "no .timer output for the delete and the read");
    return ms;
}

struct Figures {
    QList<double> open, add, del, rebuild, shellWarm, coldOpen, shellCold;
};

void runOnce(Connection& conn, const QString& path, const QString& password, int pages, Figures& f) {
    QElapsedTimer t;

    // Opening the page list, as the main window's load does.
    {
        Recordset rs1;
        t.start();
        recordops::open(rs1, conn, kList);
        f.open << elapsedMs(t);
        if (rs1.RecordCount() != pages) throw DbError("bench", "rs1 does not hold every page");
    }

    // Twenty pages through a record set of their own, as the add dialog does:
    // its open (which loads the whole list) and twenty written records.
    {
        t.start();
        Recordset rs;
        recordops::open(rs, conn, QStringLiteral("select * from biao1"));
        for (int i = 0; i < 20; ++i) {
            rs.AddNew();
            rs.SetField(QStringLiteral("db1"),
                        QStringLiteral("https://www.example.org/added-%1.html").arg(i));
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
        recordops::open(rs1, conn, kList);
        rs1.setPosition(pages / 2);
        QElapsedTimer whole;
        whole.start();
        t.start();
        rs1.Delete(1);
        rs1.Update();
        f.del << elapsedMs(t);

        QString firstid, lastid;
        rs1.Close();
        recordops::open(rs1, conn, kList);
        recordops::firstLastRefresh(rs1, firstid, lastid);
        f.rebuild << elapsedMs(whole);
        if (rs1.RecordCount() != pages - 1 || firstid.isEmpty() || lastid.isEmpty())
            throw DbError("bench", "the rebuilt rs1 is wrong");
        // Back to the same size for the next run.
        conn.execute(QStringLiteral("INSERT INTO biao1 (db1) VALUES ('https://www.example.org/again.html')"));
    }

    // Cold: a connection of its own opened on the file (the key derived
    // within the timing) and the page list read as the main window's load
    // does, beside the shell started, keyed and reading the same rows.
    {
        QElapsedTimer cold;
        cold.start();
        Connection c;
        c.Open(connectionString(path, password));
        Recordset rs1;
        recordops::open(rs1, c, kList);
        QString firstid, lastid;
        recordops::firstLastRefresh(rs1, firstid, lastid);
        f.coldOpen << elapsedMs(cold);
        if (rs1.RecordCount() != pages) throw DbError("bench", "the cold rs1 does not hold every page");
    }
    f.shellCold << shell(path, password, kList + ';');
    // Warm: the shell's own time for the same delete and rows, its key derived before.
    f.shellWarm << shellWarm(path, password, pages);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QList<int> sizes;
    for (const QString& s : bench::option(args, "--sizes", "1000,10000,100000").split(','))
        sizes << s.toInt();
    const int runs = std::max(1, bench::option(args, "--runs", "5").toInt());

    try {
        const QString password = dbpassword::get();
        QTemporaryDir dir;
        QList<QStringList> table{{"pages", "open rs1 ms", "add 20 ms", "delete 1 ms",
                                  "delete 1 + rebuild rs1 ms (warm)", "shell delete 1 + read ms (warm)",
                                  "warm ratio", "target <= 1.5", "open + rs1 ms (cold)",
                                  "shell process ms (cold)", "cold ratio"}};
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
            const double shellWarm = bench::median(f.shellWarm);
            const double ratio = rebuild / shellWarm;
            const double cold = bench::median(f.coldOpen), shellCold = bench::median(f.shellCold);
            const bool isTarget = pages == 100000;
            table << QStringList{QString::number(pages),
                                 bench::ms(bench::median(f.open)),
                                 bench::ms(bench::median(f.add)),
                                 bench::ms(bench::median(f.del), 2),
                                 bench::ms(rebuild),
                                 bench::ms(shellWarm, 0),
                                 QString::number(ratio, 'f', 2),
                                 isTarget ? (ratio <= 1.5 ? "PASS" : "MISS") : "-",
                                 bench::ms(cold),
                                 bench::ms(shellCold),
                                 QString::number(cold / shellCold, 'f', 2)};
        }
        std::printf(
            "bench_store: median of %d runs after one warm-up run. Warm: one page deleted and the list "
            "read,\n"
            "on the program's open connection and in the shell timed by its own .timer, each with its key\n"
            "derived before the timing. Cold: a new connection (key derived)\n"
            "and the load of the page list, against the shell's whole process (start, key, read). The file\n"
            "is in the system's cache on both sides; the shell's output goes to /dev/null.\n",
            runs);
        bench::printTable(table);
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_store: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
