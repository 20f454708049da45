// zentrovactl beside the sqlcipher shell and beside the window.
//
// File: importing 100,000 addresses from a text file, and listing them,
// each as a whole process (start, key derivation, work, exit) against the
// sqlcipher shell doing the same as a whole process on the same file: the
// shell's .import of the same lines into a temporary table and one INSERT …
// SELECT into biao1 in its transaction; its SELECT of id and db1 in id order,
// printed. Both write to /dev/null; the file is in the system's cache.
//
// Control (needs a display: xvfb-run): `zentrovactl next` until the loopback
// server sees the next page asked for, median over 50 calls, beside an XTest
// click on a row of the list in the same run until that page is asked for.
//
//   bench_ctl [--rows 100000] [--runs 5] [--calls 50] [--no-control]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "bench/benchutil.h"
#include "store/database.h"
#include "store/password.h"
#include "tests/loopserver.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

QString ctlProgram() {
    return QStringLiteral(ZENTROVACTL_PROGRAM);
}

// Runs a process to its end; its wall time in ms, or -1 when it failed.
double timed(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000)) return -1;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e6;
}

QByteArray keyLine() {
    QString key = dbpassword::get();
    key.replace('\'', QStringLiteral("''"));
    // Format 3, which SQLCipher 4's shell reads when told.
    return "PRAGMA key = '" + key.toUtf8() + "';\nPRAGMA cipher_compatibility = 3;\n";
}

qint64 rowsIn(const QString& db) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("sqlcipher")), {db});
    p.waitForStarted();
    p.write(keyLine() + "SELECT count(*) FROM biao1;\n");
    p.closeWriteChannel();
    p.waitForFinished();
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    return lines.last().toLongLong();
}

void fileFigures(int rows, int runs) {
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (shell.isEmpty()) {
        std::printf("no sqlcipher shell: the file figures need it\n");
        return;
    }
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("urls.txt"));
    {
        QFile f(list);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < rows; ++i)
            f.write(QStringLiteral("https://host-%1.example/board?id=%1\n").arg(i).toUtf8());
    }
    QList<double> ctlImport, shellImport, ctlList, shellList;
    for (int r = 0; r < runs; ++r) {
        database::Defaults d;
        d.pages = {QStringLiteral("about:blank")};
        const QString a = dir.filePath(QStringLiteral("a%1.dll").arg(r)),
                      b = dir.filePath(QStringLiteral("b%1.dll").arg(r));
        database::create(a, dbpassword::get(), d);
        database::create(b, dbpassword::get(), d);
        ctlImport << timed(ctlProgram(), {"--database", a, "import", "--format", "text", list});
        shellImport << timed(shell, {b},
                             keyLine() + "CREATE TEMP TABLE t(db1 TEXT);\n.import " + list.toUtf8() +
                                 " t\nBEGIN;\nINSERT INTO biao1 (db1) SELECT db1 FROM t;\nCOMMIT;\n");
        if (rowsIn(a) != rows + 1 || rowsIn(b) != rows + 1) {
            std::printf("the two files do not hold the same rows (%lld, %lld)\n", rowsIn(a), rowsIn(b));
            return;
        }
        ctlList << timed(ctlProgram(), {"--database", a, "list"});
        shellList << timed(shell, {b}, keyLine() + "SELECT id, db1 FROM biao1 ORDER BY id;\n");
    }
    std::printf("%-44s %12s %12s %8s\n", "file, whole process, median of runs", "zentrovactl", "shell",
                "ratio");
    const double ci = bench::median(ctlImport), si = bench::median(shellImport);
    const double cl = bench::median(ctlList), sl = bench::median(shellList);
    std::printf("%-44s %10.0f ms %10.0f ms %8.2f\n",
                qPrintable(QStringLiteral("import %1 addresses").arg(rows)), ci, si, ci / si);
    std::printf("%-44s %10.0f ms %10.0f ms %8.2f\n",
                qPrintable(QStringLiteral("list %1 pages").arg(rows + 1)), cl, sl, cl / sl);
}

void controlFigures(int calls) {
    if (!xdisplay::available()) {
        std::printf("no display: the control figures need one (xvfb-run)\n");
        return;
    }
    LoopServer server;
    database::Defaults d;
    d.mode = 1;
    d.cycles = 100;
    d.switching = 600;
    d.pages.clear();
    for (int i = 0; i < 4; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        server.setReply(
            path, LoopServer::Reply{200, "text/html",
                                    "<body style='background:#" + QByteArray::number(300 + 100 * i) + "'>"});
        d.pages << server.url(QString::fromLatin1(path));
    }
    server.setReply("/start", LoopServer::Reply{200, "text/html", "<body>"});
    ProgramRun prog(d, server.url("/start"));
    prog.process.setStandardErrorFile(QProcess::nullDevice());
    if (!prog.start()) return;
    const auto main = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Zentrova"));
    if (!main) return;
    auto pageHits = [&] {
        return server.hits([](const QByteArray& p) { return p.startsWith("/p"); }).size();
    };
    auto waitForHit = [&](qsizetype before, qint64 since) -> double {
        for (QDeadlineTimer until(10000); !until.hasExpired(); QTest::qWait(1)) {
            const auto hits = server.hits([](const QByteArray& p) { return p.startsWith("/p"); });
            if (hits.size() > before) return double(hits[before].ms - since);
        }
        return -1;
    };
    QTest::qWait(3000);
    QList<double> byCtl, byClick;
    for (int i = 0; i < calls; ++i) {
        // The same page change both ways: a script's, then a person's.
        qsizetype before = pageHits();
        qint64 t0 = server.now();
        QProcess p;
        p.start(prog.ctl(), {"next"});
        const double ctlMs = waitForHit(before, t0);
        p.waitForFinished(10000);
        QTest::qWait(300);
        before = pageHits();
        t0 = server.now();
        xdisplay::click(*main, QPoint(100, 40 + 18 * (i % 3)));
        const double clickMs = waitForHit(before, t0);
        xdisplay::moveTo(QPoint(0, 0));
        QTest::qWait(300);
        if (ctlMs >= 0) byCtl << ctlMs;
        if (clickMs >= 0) byClick << clickMs;
    }
    std::printf("%-44s %10.0f ms (%lld calls; worst %.0f ms)\n", "zentrovactl next to the page asked for",
                bench::median(byCtl), qlonglong(byCtl.size()),
                byCtl.isEmpty() ? 0.0 : *std::max_element(byCtl.begin(), byCtl.end()));
    std::printf("%-44s %10.0f ms (%lld clicks; worst %.0f ms)\n", "a click on a row to the page asked for",
                bench::median(byClick), qlonglong(byClick.size()),
                byClick.isEmpty() ? 0.0 : *std::max_element(byClick.begin(), byClick.end()));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"rows", "addresses to import", "n", "100000"});
    parser.addOption({"runs", "runs of each file figure", "n", "5"});
    parser.addOption({"calls", "control calls", "n", "50"});
    parser.addOption({"no-control", "only the file figures"});
    parser.process(app);
    fileFigures(parser.value("rows").toInt(), parser.value("runs").toInt());
    if (!parser.isSet("no-control")) controlFigures(parser.value("calls").toInt());
    return 0;
}
