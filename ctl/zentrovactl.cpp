// zentrovactl: the page list and the run settings from the command line, and
// control of the running program. See `zentrovactl --help`; the manual page
// is made from the same texts (`zentrovactl --man`).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTextStream>
#include <cerrno>
#include <cstdio>

#include "ctl/duration.h"
#include "ctl/formats.h"
#include "ctl/programlink.h"
#include "ctl/remote.h"
#include "ctl/screens.h"
#include "ctl/secretline.h"
#include "ctl/serve.h"
#include "store/address.h"
#include "store/connection.h"
#include "store/controlsocket.h"
#include "store/database.h"
#include "store/dberror.h"
#include "store/entry.h"
#include "store/listlocation.h"
#include "store/liststore.h"
#include "store/optionstable.h"
#include "store/pageoptions.h"
#include "store/password.h"
#include "store/progfolder.h"
#include "store/roles.h"
#include "store/runsettings.h"
#include "store/serveraddress.h"

namespace {

// Exit statuses.
constexpr int kOk = 0, kFailed = 1, kUsage = 2, kNotRunning = 3;

// One row of the table behind the program's words: main looks a command up by name, usage messages
// print its synopsis, and the help and the manual page draw on synopsis and text. A new row makes
// the word known to main, but the command still needs a branch in main, control, onServer or
// onFile; a word that reaches the end of onFile without one gets its usage line and exit status 2.
struct Command {
    // Compared with the word as typed, upper and lower case distinct. Some callers pass a literal
    // such as "page" or "override" to find() and use the row at once, so a renamed row needs those
    // literals changed with it.
    const char* name;
    // Printed right after "usage: zentrovactl ", so it starts with the command's own name.
    // printManual reads it as Latin-1, which plain ASCII satisfies.
    const char* synopsis;
    // Free text for the command's help and its manual entry; printManual reads this one as UTF-8
    // and escapes it, so no roff markup belongs in it.
    const char* text;
};

// Every command, its synopsis and what it does: the help and the manual page.
const Command kCommands[] = {
    {"list", "list [--json]",
     "Prints the pages in their order, one a line: id, a tab, the address. --json prints an array of objects "
     "with id, url and the page's options that are set (see page)."},
    {"add", "add URL... | add -",
     "Stores the addresses in the order given, after the pages there are; with -, one address a line from "
     "standard input. An empty line is skipped. Every address must be one the program shows (http, https, "
     "file or about:blank, and no control character such as a line break, a tab or a NUL), or nothing is "
     "stored and the refused one is named with its place. All or nothing."},
    {"remove", "remove ID...",
     "Removes the pages with these ids and says how many went (an id given twice is one page). The last page "
     "is never removed (at least one page must stay); an id not in the list is refused. All or nothing."},
    {"import", "import [--replace] [--format text|csv|json] FILE",
     "Stores the addresses of FILE (- for standard input) after the pages there are, or in their place with "
     "--replace (in the same transaction). text: one address a line, # starts a comment line; csv: a header "
     "row naming the address column url or db1 (a row too short to hold it is refused by its number), and "
     "columns seconds, zoom, preload, scroll, hours, days, from, until, groups for the page options (an "
     "empty field: not set); json: an array of addresses or of objects with url and the page options. The "
     "options pass "
     "the "
     "rules of the page command, or nothing is stored. The "
     "format follows the file's name (.csv, .json), else its first character ([ is JSON), else text."},
    {"export", "export [--format text|csv|json]",
     "Writes the list to standard output (text by default: the addresses only). csv: the columns url, "
     "seconds, zoom, preload, scroll, hours, days, from, until, groups (empty: not set); json: an array of "
     "objects "
     "with id, url and the options that are set. Importing an export with --replace gives the same list, "
     "with the same options."},
    {"settings", "settings [--mode automatic|manual] [--cycles N] [--seconds N]",
     "Without options, shows the operation mode, the cycle number and the switching time. With options, sets "
     "them by the Preferences dialog's rules: whole numbers 0 to 6000 (a fraction is cut, a sign dropped); a "
     "refused value is named on standard error and nothing is written."},
    {"page",
     "page ID [--json] [--seconds N] [--zoom F] [--preload N] [--scroll on|off] [--hours SPEC] [--days SPEC] "
     "[--from DT] [--until DT] [--groups G,...] [--clear NAME...|all]",
     "Without options, prints the options of page ID, one name=value a line, only those that are set "
     "(--json: "
     "an object). With options, sets those given and resets those named after --clear (all: every one), in "
     "one transaction, and prints the options as they then are. seconds: its own switching time, 0 to 6000 "
     "read as the Preferences dialog reads it; zoom: 0.25 to 5; preload: its own lead in seconds, no longer "
     "than its seconds; scroll: on or off; hours: windows HH:MM-HH:MM separated by commas (22:00-06:00 runs "
     "past midnight and belongs to the day it starts on; 24:00 may end a window); days: mon to sun, lists "
     "and "
     "ranges (mon-fri, sat,sun); from, until: a date or a date and time on the machine's clock (2026-12-24, "
     "2026-12-24T18:00, 2026-12-24T18:00:30; until a date takes in that whole day), until after from; "
     "groups: the screens' groups it is for, names of letters, digits, -, _ and . (at most 64 characters) "
     "separated by commas (an empty list clears it): such a page plays only on a screen whose Group in "
     "zentrova.ini is one of them, a page without groups on every screen. A page is on when all of "
     "its days, hours, from and until agree. A refused value is named with its rule on standard error and "
     "nothing is written."},
    {"rekey", "rekey [--no-store]",
     "Changes the file's password. Reads the old and then the new password from standard input, one a line "
     "(not echoed on a terminal). The file is copied under the new password, read back and then put in place "
     "in one step; on any failure it stays as it was, with the old password. Through a symbolic link, the "
     "file it points to is re-keyed and the link stays. The new password is kept in the desktop's secret "
     "store, where the program looks for it; where there is none, --no-store is needed (the "
     "program will then not open the file until the password is stored with zentrova_makedb "
     "--set-password)."},
    {"migrate", "migrate [--format 4|3]",
     "Rewrites the file in another format: 4 (the default) is SQLCipher 4's own, which SQLCipher 3.x "
     "(Debian 12) cannot read; 3 is the format new files are made in, read and written by SQLCipher 3.4 and "
     "4. The file is copied in the new format, read back and then put in place in one step, as rekey does; "
     "on "
     "any failure, or when it is stopped, the file stays as it was. Needs SQLCipher 4 for format 4. A file "
     "in "
     "that format already is left as it is."},
    {"check", "check [--screens-role ROLE] [--editors-role ROLE]",
     "Checks the file: encrypted, opens with the password, its format, the tables and their columns, "
     "SQLite's integrity "
     "check, one settings record and at least one page. On a server: it answers, the tables and their "
     "columns, the triggers that tell the screens of a change, one settings record and at least one page; "
     "with --screens-role or --editors-role also that the role has the grants init gives it and no more. "
     "One line a check; exit status 0 only when all pass."},
    {"password", "password",
     "For a server: reads its password from standard input (not echoed on a terminal), checks that the "
     "server takes it, and keeps it in the desktop's secret store under the --database URI, where the "
     "program and zentrovactl look for it. A file's password is changed with rekey."},
    {"init", "init [--screens-role ROLE] [--editors-role ROLE]",
     "Creates the tables on the PostgreSQL server named by --database (in a schema zentrova of their own, "
     "with the triggers that tell every screen of a change) and fills them with the defaults of a new file: "
     "manual mode, 3 passes, 5 seconds, four pages. Refuses when the tables exist. A file is made with "
     "zentrova_makedb instead. --screens-role gives an existing role what a screen needs: read the list, "
     "its settings and the pages' options, and keep its own row of the screens table; a screen connected "
     "as it cannot change the list. --editors-role gives another role the rest: change the list, its "
     "settings and options, and read the screens. With either, the tables that exist are kept and the "
     "grants are given again (each role gets exactly these; run it again after an update). The roles "
     "are made on the server first (CREATE ROLE ... LOGIN); a superuser or the tables' owner is refused."},
    {"screens", "screens [--json]",
     "For a list on a PostgreSQL server: its screens, one a line, from the row each keeps up to date every "
     "5 s: name, group, host, state (running, paused, ended, waiting, starting, nothing-on, override; "
     "offline for a "
     "screen not seen for 15 s), the page on screen, its countdown, when it was last seen, its memory and "
     "the "
     "page's address, with its last failure under it. --json prints an array of objects with these and the "
     "version, start, passes left, full screen and renderer restarts. A list in a file has no screens."},
    {"serve", "serve [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE] | serve --set-password",
     "Serves a web page for the list, its pages' options and the run settings, with the rules and messages "
     "of these commands (add up to twenty addresses at once, modify one, delete one, the options, the "
     "settings, import and export), on ADDR:PORT (default 127.0.0.1:8431; port 0: any free one, printed). "
     "An address other than loopback needs --tls-cert and --tls-key (PEM files) and a password. "
     "--set-password reads the page's password from standard input (not echoed on a terminal) and keeps "
     "its Argon2id hash with the list (in the file, or on the server for every admin host); never the "
     "password. A session lapses after 30 minutes without a request; after 5 failed sign-ins from one "
     "address each further one waits twice as long, up to a minute, and standard error says so."},
    {"next", "next",
     "The running program shows the next page now (as at the end of the countdown; the countdown starts "
     "again)."},
    {"previous", "previous", "The running program shows the page before the current one now."},
    {"pause", "pause", "Pauses the running rotation (as Stop does)."},
    {"resume", "resume", "Resumes a paused rotation from the time that was left."},
    {"show", "show ID",
     "The running program shows page ID now, as a click on it in the list would (the rotation stops)."},
    {"reload", "reload", "The running program loads the page on screen again."},
    {"screenshot", "screenshot [-o FILE]",
     "A picture of what the running program shows on the display: the designed window, or the full-screen "
     "page while it is over the screen, as it is there (a box over it with it), as PNG, at most 1920 "
     "pixels wide (a wider screen is scaled down, keeping its aspect ratio). Written to FILE (put in place "
     "once whole; nothing is written on a refusal), else to standard output, which must not be a "
     "terminal. Refused while the window is in the tray or minimised, and while the program is starting "
     "(its main window is not up yet, or a box at its start waits for an answer)."},
    {"override", "override URL [--for DURATION] | override --clear  [--screen NAME|--group G]",
     "The running program shows URL at once over whatever is on (a page, a card; in the window or full "
     "screen), with a mark \"Override\" in its top-left corner, until --clear or for DURATION (90s, 10m, 2h; "
     "a plain number is seconds; at most 7 days). Meanwhile the countdown is held, the list's grid, Start, "
     "Stop and Next do nothing, next, previous, pause, resume and show are refused, and a window in the "
     "tray or minimised comes up. A second override replaces the first. When it ends, the page that was on "
     "comes back with the seconds it had and the run as it was (paused stays paused). URL must be one the "
     "list's pages may have (the same rule; a refused one changes nothing) and fit in one request line "
     "(about 240 characters). For a list in a file the override is the running program's only: it is not "
     "stored, and a restart ends it. For a list on a PostgreSQL server it is kept on the server "
     "(zentrova.overrides) for all screens, or for one screen or group with --screen NAME or --group G "
     "(given before or after the command), and each screen in scope shows it within a moment, and at its "
     "start or when it is back from a lost server while the override lasts; of two that apply to a screen, "
     "the one set later is shown. zentrovactl waits for the screens in scope to show it (5 s, --wait S) "
     "and prints one line a screen; exit 3 names a screen offline or that did not take it up in time. "
     "--clear removes all overrides, or with --screen or --group that scope's own; a screen then shows "
     "the override that still applies to it, else its rotation where it was."},
    {"status", "status [--json]",
     "The running program's current page, countdown, the page's own time (its seconds option, else the "
     "switching time), passes left, mode and state (running, paused, stopped, override while an override is "
     "on, with its address and end, or nothing-on while no page "
     "of the list is in its hours), when the next page comes on while nothing is on, and a warning line for "
     "each reason its list or settings are not those of the file or the server (the file removed or "
     "replaced, a table emptied)."},
};

// Used by the help and by the manual page's NAME section, which puts the program's name and a dash
// in front of it.
const char* kSummary =
    "The page list and the run settings of Zentrova from the command line, and control of the running "
    "program.";
// The layout matters to printManual: it cuts an option's line at the first three blanks in a row
// and takes the left part as the heading and the rest as its description. A description therefore
// stays on one line here, however long, and a line break starts a new entry.
const char* kOptions =
    "--database PATH   the page file, or a PostgreSQL server as a connection URI (postgresql://USER@HOST/DB, "
    "postgresql:///?service=NAME); default: the Database setting of zentrova.ini (a server or a file), else "
    "pic/fre.dll in the program folder, or for a system-wide install the user's data folder; an empty path, "
    "or "
    "one that is not a regular file, is refused. The password comes from where the program takes it: the "
    "desktop's secret store, and "
    "for a server also libpq's password and service files\n"
    "--screen NAME, --group G, --all\n"
    "                  next, previous, pause, resume, reload, show ID, status [--json] and screenshot [-o "
    "FILE] (--screen only) for the screens of a list on a server instead of the program of this folder: "
    "through the server (a command row for each screen in scope, answered by the screen in it); one line "
    "a screen: its answer, \"refused: \" and why, \"offline\" (not seen for 15 s: not asked) or \"no answer "
    "within S s\"; an unknown screen or group is refused with the known names\n"
    "--wait S          with --screen, --group or --all: how long to wait for the answers, in seconds "
    "(default 5); a later answer stays in its row on the server\n"
    "--help            this text, or a command's (zentrovactl COMMAND --help)\n"
    "--version         the version";
// Spells out kOk, kFailed, kUsage and kNotRunning for the reader, so a change to those constants
// has to be made here as well.
const char* kStatuses =
    "0 done; 1 refused or failed (the reason on standard error); 2 wrong usage; 3 no running "
    "program for this program folder (control commands). With --screen, --group or --all: 0 when every "
    "screen asked answered ok, 1 when one refused (or no such screen or group, or the server failed), 3 "
    "when one is offline or did not answer in time and none refused.";
// Goes into the manual page's FILES section; the help does not print it.
const char* kFiles =
    "The control commands reach the program started from the same folder as zentrovactl, through "
    "a socket in the user's runtime folder ($XDG_RUNTIME_DIR), or, when that is not set or not the user's "
    "own, in $XDG_CACHE_HOME/zentrova/HOST (~/.cache by default); never in a folder others share. A socket "
    "that another user made or listens on is refused.";

// One stream for the whole run, made at first use and flushed when it is destroyed at exit. It has
// its own buffer, so code that writes to stdout by another way has to flush it first or the output
// comes out in the wrong order; the list command does so.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// Searches the table from the top. The pointer leads into static data, so it is valid for the
// whole run and nobody frees it. Null means the word is no command; main turns that into exit
// status 2 before any command's code runs.
const Command* find(const QString& name) {
    for (const Command& c : kCommands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

// Writes to standard output also when no command was given; the exit status is left to main, which
// returns 0 for --help and 2 for an empty command line.
void printHelp() {
    out() << "usage: zentrovactl [--database PATH] COMMAND [ARGUMENTS]\n" << kSummary << "\n\ncommands:\n";
    for (const Command& c : kCommands) out() << "  " << c.synopsis << "\n";
    out() << "\noptions:\n" << kOptions << "\n\nexit status: " << kStatuses << "\n";
}

// Takes both parts from the same row as the manual page, so the two cannot drift apart.
void printCommandHelp(const Command& c) {
    out() << "usage: zentrovactl [--database PATH] " << c.synopsis << "\n" << c.text << "\n";
}

// The manual page, in roff, from the same texts.
void printManual(QTextStream& out) {
    // Makes plain text fit for roff, where a backslash starts an escape and a bare hyphen may be
    // set as a typographic one. The backslash is replaced first: done after the hyphens, it would
    // also change the backslashes just added. With this order --json becomes \-\-json.
    auto esc = [](QString s) {
        s.replace('\\', QStringLiteral("\\e"));
        s.replace('-', QStringLiteral("\\-"));
        QStringList lines = s.split('\n');
        // roff takes a line that starts with a dot or an apostrophe as a request and would not
        // print it as text. The zero-width \& in front makes it an ordinary line.
        for (QString& l : lines)
            if (l.startsWith('.') || l.startsWith('\'')) l.prepend(QStringLiteral("\\&"));
        return lines.join('\n');
    };
    out << ".TH ZENTROVACTL 1 \"\" \"zentrova " << ZENTROVA_VERSION << "\" \"User Commands\"\n"
        << ".SH NAME\nzentrovactl \\- " << esc(QString::fromLatin1(kSummary)) << "\n"
        << ".SH SYNOPSIS\n.B zentrovactl\n[\\-\\-database PATH] COMMAND [ARGUMENTS]\n.SH COMMANDS\n";
    // .TP makes the following line the tag and the lines after it the indented body, so the
    // synopsis and the text each have to end with a line break of their own.
    for (const Command& c : kCommands)
        out << ".TP\n.B " << esc(QString::fromLatin1(c.synopsis)) << "\n"
            << esc(QString::fromUtf8(c.text)) << "\n";
    out << ".SH OPTIONS\n";
    for (const QString& line : QString::fromLatin1(kOptions).split('\n')) {
        // For the line of --help the first three blanks start at position 6, so left(6) gives
        // "--help" as the tag and the trimmed rest is the body.
        const qsizetype gap = line.indexOf(QLatin1String("   "));
        out << ".TP\n.B " << esc(line.left(gap)) << "\n" << esc(line.mid(gap).trimmed()) << "\n";
    }
    out << ".SH EXIT STATUS\n"
        << esc(QString::fromLatin1(kStatuses)) << "\n.SH FILES\n"
        << esc(QString::fromLatin1(kFiles)) << "\n.SH SEE ALSO\n.BR zentrova (1)\n";
}

// Returns the raw bytes, which the caller decodes. A failure to open shows in error and not in the
// result, because an empty file gives an empty array too. error has to be empty on entry: its
// being empty afterwards is what lets the read go ahead.
QByteArray readAll(const QString& file, QString& error) {
    QFile f;
    if (file == QLatin1String("-")) {
        if (!f.open(stdin, QIODevice::ReadOnly)) error = QStringLiteral("cannot read standard input");
    } else {
        f.setFileName(file);
        if (!f.open(QIODevice::ReadOnly)) error = file + ": " + f.errorString();
    }
    return error.isEmpty() ? f.readAll() : QByteArray();
}

// dbpassword::store answers with the reason of a refusal, and an empty text means the password was
// kept. It is called without a URI here, for a file's password; the password command for a server
// passes the URI along. The reason is printed here, so the caller has just the exit status left to
// return.
bool keepInSecretStore(const QString& password) {
    const QString refused = dbpassword::store(password);
    if (refused.isEmpty()) return true;
    err() << "zentrovactl: the secret store refused the new password: " << refused << "\n";
    return false;
}

// A request to the running program; its answer, or nothing when none runs.
// An answer that says bytes follow it ("png") comes with them in `body`.
std::optional<QJsonObject> ask(const QString& request, QByteArray* body = nullptr) {
    // Any text left here goes to standard error at once, so the callers need to look at nothing
    // but the returned optional. No value is their case of no running program; an answer whose ok
    // is false is a refusal, which they report with the error text it carries.
    QString noSocket;
    const std::optional<QJsonObject> answer = programlink::ask(request, body, {3000, 15000}, &noSocket);
    if (!noSocket.isEmpty()) err() << "zentrovactl: " << noSocket << "\n";
    return answer;
}

// The pid of the program that holds this folder while nothing answers on
// its socket: it is starting (the socket listens once the main window is
// up), or a box at its start waits for an answer. 0 when none holds it.
qint64 startingProgram() {
    // The state of the lock decides, not the presence of its file: a lock file nobody holds counts
    // as no program. An empty path, or a file that cannot be opened, gives 0 as well.
    const QString lock = controlsocket::lockPath(progfolder::path());
    if (lock.isEmpty()) return 0;
    // Asking must not alter the lock file, so it is opened for reading and not created. O_NOFOLLOW
    // refuses a symbolic link in its place, O_NONBLOCK keeps the open from waiting if a FIFO
    // stands there, and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd =
        ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // The holder keeps an exclusive flock on it for its whole run; a shared
    // one taken here goes with the descriptor.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) return 0;
    // The shared lock was refused with EWOULDBLOCK at this point, so somebody holds the exclusive
    // one. The first line of the file is read as the holder's pid: "4711\n" gives 4711, and an
    // empty or unreadable file gives 0.
    char buf[32];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    const qint64 pid = n > 0 ? QByteArray(buf, n).split('\n').value(0).trimmed().toLongLong() : 0;
    // -1 says that the folder is held but no usable pid was found. It counts as true in the
    // caller's test, so the program is still reported as starting, just without a pid.
    return pid > 0 ? pid : -1;
}

// zentrovactl screenshot [-o FILE]
int screenshotTo(const QStringList& args) {
    // Accepts no arguments at all, or exactly -o and a non-empty FILE as two words. Anything else,
    // "-oFILE" in one word included, is wrong usage.
    if (!(args.isEmpty() || (args.size() == 2 && args[0] == QLatin1String("-o") && !args[1].isEmpty()))) {
        err() << "usage: zentrovactl " << find(QStringLiteral("screenshot"))->synopsis << "\n";
        return kUsage;
    }
    // Empty when there were no arguments; from here on an empty name stands for standard output.
    const QString file = args.value(1);
    // Settled before the program is asked, so no picture is fetched that could not be delivered;
    // PNG bytes on a terminal would be shown as garbage.
    if (file.isEmpty() && ::isatty(STDOUT_FILENO)) {
        err() << "zentrovactl: standard output is a terminal; give -o FILE or send it elsewhere\n";
        return kUsage;
    }
    QByteArray png;
    const std::optional<QJsonObject> answer = ask(QStringLiteral("screenshot"), &png);
    if (!answer) {
        // No answer can mean two things. If the folder's lock is held, the program is there but
        // not ready, which is a failure (1) that may pass; if nobody holds it, no program runs
        // (3).
        if (const qint64 pid = startingProgram()) {
            err() << "zentrovactl: Zentrova" << (pid > 0 ? QStringLiteral(" (pid %1)").arg(pid) : QString())
                  << " is starting: its main window is not up yet (or a box at its start waits for an "
                     "answer); no screenshot before it is\n";
            return kFailed;
        }
        err() << "zentrovactl: no Zentrova is running from " << progfolder::path() << "\n";
        return kNotRunning;
    }
    // Both are needed: an ok and the bytes of the picture. They are held in memory whole, so a
    // refusal returns before FILE or standard output is touched.
    if (!answer->value(QStringLiteral("ok")).toBool() || png.isEmpty()) {
        err() << "zentrovactl: " << answer->value(QStringLiteral("error")).toString() << "\n";
        return kFailed;
    }
    if (file.isEmpty()) {
        // The bytes go through a QFile on stdout, since out() is a text stream and would encode
        // them. write() may be satisfied by the buffer alone, so the flush is tested too: a
        // failing output can show itself as late as that.
        QFile output;
        if (!output.open(stdout, QIODevice::WriteOnly) || output.write(png) != png.size() ||
            !output.flush()) {
            err() << "zentrovactl: cannot write to standard output: " << output.errorString() << "\n";
            return kFailed;
        }
        return kOk;
    }
    // QSaveFile writes to a temporary file and puts it in FILE's place at commit(). Until then an
    // existing FILE keeps its content, and on the way out without a commit the temporary file is
    // dropped.
    QSaveFile output(file);
    if (!output.open(QIODevice::WriteOnly) || output.write(png) != png.size() || !output.commit()) {
        err() << "zentrovactl: " << file << ": " << output.errorString() << "\n";
        return kFailed;
    }
    return kOk;
}

// `override URL [--for DURATION] | override --clear` as given.
struct OverrideArgs {
    // When set, url is empty and seconds is 0; parseOverride returns one form or the other, not a
    // mixture.
    bool clear = false;
    QString url;
    int seconds = 0;  // 0: until cleared
};

// Used for the override sent to this folder's program and for the one kept on a server, so both
// accept the same words. When nothing is returned, the messages are already printed and status is
// kUsage; on success status stays as the caller set it. The characters and the length of the
// address are not judged here; for the local request overrideRequest does that.
std::optional<OverrideArgs> parseOverride(const QStringList& args, int& status) {
    // With an empty reason just the usage line is printed. The return type is spelled out so that
    // callers can return the result directly.
    auto usage = [&](const QString& why) -> std::optional<OverrideArgs> {
        if (!why.isEmpty()) err() << "zentrovactl: " << why << "\n";
        err() << "usage: zentrovactl " << find(QStringLiteral("override"))->synopsis << "\n";
        status = kUsage;
        return std::nullopt;
    };
    // --clear has to be the whole argument list. Next to an address it falls into the loop instead
    // and is refused as an unknown option.
    if (args == QStringList{QStringLiteral("--clear")}) return OverrideArgs{true, {}, 0};
    QString url;
    int seconds = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Two spellings: "--for 90s" takes the next argument and moves i past it, "--for=90s"
        // takes what follows its first 6 characters. It may stand before or after the address, and
        // when it is given twice the later one counts.
        if (a == QLatin1String("--for") || a.startsWith(QLatin1String("--for="))) {
            const bool inline_ = a.startsWith(QLatin1String("--for="));
            if (!inline_ && i + 1 >= args.size()) return usage(QStringLiteral("--for needs a duration"));
            QString why;
            const std::optional<int> s = duration::parse(inline_ ? a.mid(6) : args[++i], &why);
            if (!s) return usage(QStringLiteral("--for %1").arg(why));
            seconds = *s;
        } else if (a.startsWith('-') || !url.isEmpty()) {
            // A second address ends here as well. It gets the usage line alone, while an unknown
            // option is quoted, cut to 40 characters.
            return usage(a.startsWith('-') ? QStringLiteral("unknown option %1").arg(a.left(40)) : QString());
        } else {
            url = a;
        }
    }
    // Nothing was given, or a duration without an address to show.
    if (url.isEmpty()) return usage({});
    return OverrideArgs{false, url, seconds};
}

// The request line of the local override, or nothing with the exit status
// set.
std::optional<QString> overrideRequest(const QStringList& args, int& status) {
    // parseOverride has already printed its messages and set status when it gives nothing, so this
    // just passes the empty result on. After that the address is checked for characters that would
    // break the request line, then the finished line is measured.
    const std::optional<OverrideArgs> given = parseOverride(args, status);
    if (!given) return std::nullopt;
    if (given->clear) return QStringLiteral("override clear");
    const QString& url = given->url;
    const int seconds = given->seconds;
    // One request line: a blank would split it, a line end would make a
    // second request of the rest.
    for (QChar c : url)
        if (c.isSpace() || c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0)) {
            err() << "zentrovactl: " << address::brief(url)
                  << ": an address holds no blank or control character; nothing changed\n";
            status = kFailed;
            return std::nullopt;
        }
    QString request = QStringLiteral("override ") + url;
    // The duration travels as a plain number of seconds: 600 makes the line "override URL 600". A
    // 0 stands for until cleared and is left out of the line.
    if (seconds > 0) request += ' ' + QString::number(seconds);
    // The limit counts bytes, not characters, and the line end that follows the request is one of
    // them, hence the UTF-8 size plus 1. An address of 100 letters é takes 200 bytes, not 100.
    if (request.toUtf8().size() + 1 > controlsocket::kMaxRequestLine) {
        // What is taken is the whole line less the address. For "override URL 600" that is 9 bytes
        // for the word and its blank, 4 for " 600" and 1 for the line end: 14.
        err() << "zentrovactl: " << address::brief(url) << ": too long for an override ("
              << request.toUtf8().size() + 1 - url.toUtf8().size() << " of the "
              << controlsocket::kMaxRequestLine << " bytes of a request line are taken; the address has "
              << url.toUtf8().size() << "); nothing changed\n";
        status = kFailed;
        return std::nullopt;
    }
    return request;
}

// Turns a command into one request line for the program of this folder, and its answer into an
// exit status. The arguments are judged before anything is sent, so wrong usage is reported the
// same way whether or not a program runs. On success nothing is printed except for status.
int control(const QString& command, const QStringList& args) {
    QString request = command;
    bool json = false;
    if (command == QLatin1String("override")) {
        // Has a meaning when no request comes back: overrideRequest has then printed its reason
        // and put the status to return in here.
        int status = kOk;
        const std::optional<QString> r = overrideRequest(args, status);
        if (!r) return status;
        request = *r;
    } else if (command == QLatin1String("show")) {
        bool ok = false;
        // The size is tested first, so first() is not called on an empty list. The comma then runs
        // the conversion for the sake of ok alone, and its number is dropped: the id is sent as
        // the text that was typed.
        if (args.size() != 1 || (args.first().toLongLong(&ok), !ok)) {
            err() << "usage: zentrovactl show ID\n";
            return kUsage;
        }
        request += ' ' + args.first();
    } else if (command == QLatin1String("status") && args == QStringList{QStringLiteral("--json")}) {
        json = true;
    } else if (!args.isEmpty()) {
        err() << "usage: zentrovactl " << find(command)->synopsis << "\n";
        return kUsage;
    }
    const std::optional<QJsonObject> answer = ask(request);
    // No value means nothing answered, which is status 3; a program that answers but refuses is
    // status 1 below, with its own words. Scripts can tell the two apart.
    if (!answer) {
        err() << "zentrovactl: no Zentrova is running from " << progfolder::path() << "\n";
        return kNotRunning;
    }
    if (!answer->value(QStringLiteral("ok")).toBool()) {
        err() << "zentrovactl: " << answer->value(QStringLiteral("error")).toString() << "\n";
        return kFailed;
    }
    if (command != QLatin1String("status")) return kOk;
    // ok belongs to the exchange and not to the status, so it is taken out of a copy before
    // printing. With --json the rest is passed through whole: a new field of the answer appears
    // there by itself, while the text form needs a line of its own below.
    QJsonObject status = *answer;
    status.remove(QStringLiteral("ok"));
    if (json) {
        out() << QJsonDocument(status).toJson(QJsonDocument::Compact) << "\n";
        return kOk;
    }
    out() << "page: " << status.value(QStringLiteral("id")).toInteger() << " "
          << status.value(QStringLiteral("url")).toString() << "\n"
          << "countdown: " << status.value(QStringLiteral("countdown")).toString() << "\n"
          << "page time: " << status.value(QStringLiteral("pageSeconds")).toInt() << " s\n"
          << "passes left: " << status.value(QStringLiteral("passesLeft")).toInt() << "\n"
          << "mode: " << status.value(QStringLiteral("mode")).toString() << "\n"
          << "state: " << status.value(QStringLiteral("state")).toString() << "\n";
    // A missing override reads as an empty object and prints no line. A JSON null in until means
    // that no end is set.
    if (const QJsonObject o = status.value(QStringLiteral("override")).toObject(); !o.isEmpty())
        out() << "override: " << o.value(QStringLiteral("url")).toString() << " (until "
              << (o.value(QStringLiteral("until")).isNull() ? QStringLiteral("cleared")
                                                            : o.value(QStringLiteral("until")).toString())
              << ")\n";
    // Of use while no page is on. A null then says that no page will come on again and is printed
    // as never; a missing field prints no line.
    if (status.contains(QStringLiteral("nextOn")) &&
        status.value(QStringLiteral("state")) == QLatin1String("nothing-on"))
        out() << "next page on: "
              << (status.value(QStringLiteral("nextOn")).isNull()
                      ? QStringLiteral("never")
                      : status.value(QStringLiteral("nextOn")).toString())
              << "\n";
    for (const QJsonValue& trouble : status.value(QStringLiteral("troubles")).toArray())
        out() << "warning: " << trouble.toString() << "\n";
    return kOk;
}

// Serves both the plain reading and the report after a change, so the two look alike. The text
// form follows the order of pageoptions::kAll and leaves out what is not set, so a page without
// options prints no line at all.
void printOptions(const pageoptions::Options& o, bool json) {
    if (json) {
        out() << QJsonDocument(formats::toJson(o)).toJson(QJsonDocument::Compact) << "\n";
        return;
    }
    for (pageoptions::Name n : pageoptions::kAll)
        if (o.has(n)) out() << pageoptions::nameOf(n) << '=' << o.text(n) << "\n";
}

// zentrovactl page ID [--json] [--NAME VALUE]... [--clear NAME...|all]
int pageOptions(const QStringList& args, Connection& conn) {
    auto usage = [] {
        err() << "usage: zentrovactl " << find(QStringLiteral("page"))->synopsis << "\n";
        return kUsage;
    };
    // The arguments are first sorted into set and clear without touching the connection, so a
    // wrong word at the end of the line has no effect on the page. What follows either reads, when
    // both lists are empty, or judges the values and writes them.
    bool ok = false;
    // value(0) is empty when no id was given; that does not convert either, so a missing id and a
    // malformed one both end in the usage line.
    const qint64 id = args.value(0).toLongLong(&ok);
    if (!ok) return usage();
    bool json = false;
    QList<QPair<pageoptions::Name, QString>> set;
    QList<pageoptions::Name> clear;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--clear")) {
            // --clear takes the words up to the next one that starts with "--": in "--clear zoom
            // hours --seconds 20" it takes zoom and hours. first is where its first name would
            // stand. If no name follows, i is still one below it after the loop, and the test
            // there answers with the usage line.
            const qsizetype first = i + 1;
            while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) {
                const QString name = args[++i];
                if (name == QLatin1String("all")) {
                    // Adds every option to those already named, so "all" may stand beside single
                    // names.
                    clear << QList<pageoptions::Name>(pageoptions::kAll.begin(), pageoptions::kAll.end());
                } else if (const auto n = pageoptions::byName(name)) {
                    clear << *n;
                } else {
                    err() << "zentrovactl: " << name
                          << " is not a page option (seconds, zoom, preload, scroll, "
                          << "hours, days, from, until, groups, or all)\n";
                    return kUsage;
                }
            }
            if (i < first) return usage();
        } else if (const auto n =
                       a.startsWith(QLatin1String("--")) ? pageoptions::byName(a.mid(2)) : std::nullopt) {
            // The value is the next argument whatever it looks like. Its content is judged further
            // down by pageoptions::refusal, once the whole line has been read.
            if (i + 1 >= args.size()) return usage();
            set << qMakePair(*n, args[++i]);
        } else {
            return usage();
        }
    }
    // --json alone is not a change, so "page 7 --json" comes through here and reads.
    if (set.isEmpty() && clear.isEmpty()) {
        // The page is looked up first because a page without options and an id that is not in the
        // list would otherwise both give an empty answer.
        const SqlRows page = conn.run(QStringLiteral("SELECT count(*) FROM biao1 WHERE id = ?"), {id},
                                      QStringLiteral("Reading the page options"));
        if (page.rows.value(0).value(0).toLongLong() != 1) {
            err() << "zentrovactl: there is no page " << id << "\n";
            return kFailed;
        }
        printOptions(optionstable::of(conn, id), json);
        return kOk;
    }
    // Every refused value is named before anything is written.
    bool refused = false;
    // The loop goes on after a refusal, so one run names all the values that have to be corrected
    // and not just the first.
    for (const auto& [n, text] : set)
        if (const QString why = pageoptions::refusal(n, text); !why.isEmpty()) {
            err() << "zentrovactl: " << why << "\n";
            refused = true;
        }
    if (refused) {
        err() << "zentrovactl: nothing written\n";
        return kFailed;
    }
    // Prints what change() gives back and not what was asked for. Values to set and names to clear
    // go in with the same call, so they are written together.
    printOptions(optionstable::change(conn, id, set, clear), json);
    return kOk;
}

// The file commands, on an open connection.
int onFile(const QString& command, QStringList args, Connection& conn) {
    // Takes the first "NAME VALUE" out of args, so that what remains can be tested for words
    // nobody expected. No value means the name is absent. An empty text comes back when the name
    // stands last, and the name then stays in args: for "settings --mode manual --cycles" that
    // leftover leads to the usage line.
    auto option = [&](const QString& name) -> std::optional<QString> {
        const qsizetype i = args.indexOf(name);
        if (i < 0) return std::nullopt;
        if (i + 1 >= args.size()) return QString();
        const QString v = args[i + 1];
        args.remove(i, 2);
        return v;
    };
    // Removes repeats as well, so a flag given twice counts as one.
    auto flag = [&](const QString& name) { return args.removeAll(name) > 0; };
    auto usage = [&] {
        err() << "usage: zentrovactl " << find(command)->synopsis << "\n";
        return kUsage;
    };

    if (command == QLatin1String("list")) {
        const bool json = flag(QStringLiteral("--json"));
        if (!args.isEmpty()) return usage();
        if (json) {
            // The JSON form needs each page joined with its options, so pages and options are both
            // loaded first; the plain form below goes through the pages one by one instead.
            out() << formats::write(liststore::pages(conn), formats::Format::Json, optionstable::load(conn));
            return kOk;
        }
        // Straight from the file to the output, in blocks.
        out().flush();
        // Collects whole lines and hands them to fwrite, which bypasses out(); that is why out()
        // was flushed just before. The address bytes are copied as they come, without a trip
        // through QString.
        QByteArray block;
        auto flush = [&] {
            std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
            block.clear();
        };
        liststore::eachPage(conn, [&](qint64 id, QByteArrayView address) {
            block += QByteArray::number(id);
            block += '\t';
            block += address;
            block += '\n';
            // Tested after a line is complete, so a block may run a little past 65536 bytes but
            // does not break off inside an address.
            if (block.size() > 65536) flush();
        });
        // Writes what is left below the limit; for a list shorter than one block this is the sole
        // write.
        flush();
        return kOk;
    }
    if (command == QLatin1String("add") || command == QLatin1String("import")) {
        // add and import differ in where the addresses come from and share the storing and the
        // report. --replace is looked for on import alone; after add the word is taken as an
        // address like the others.
        const bool replace = command == QLatin1String("import") && flag(QStringLiteral("--replace"));
        QStringList addresses;
        // How a refused address is pointed out: its place among the
        // arguments, its line, or where the file had it.
        QString where = QStringLiteral("line");
        // Runs parallel to addresses for an import: places[i] says where addresses[i] stood in the
        // input. It stays empty for add, where the position in the list is already the right
        // number.
        QList<int> places;
        // Filled by import from the parser and handed on with the addresses; add leaves it empty,
        // so its pages come without options.
        QList<pageoptions::Options> options;
        if (command == QLatin1String("add")) {
            if (args.isEmpty()) return usage();
            // "-" means standard input when it is the sole argument; beside others it is taken as
            // an address.
            if (args == QStringList{QStringLiteral("-")}) {
                QString error;
                const QByteArray data = readAll(QStringLiteral("-"), error);
                addresses = QString::fromUtf8(data).split('\n');
                // Input that ends in a line break splits into one empty piece too many: "a\nb\n"
                // gives a, b and an empty one. Just that last piece goes. Empty lines further up
                // stay in the list, so that the line number of a refused address still fits the
                // input.
                if (!addresses.isEmpty() && addresses.last().isEmpty()) addresses.removeLast();
                // Lines that end in CRLF keep their carriage return after the split, and the
                // address rule refuses control characters.
                for (QString& a : addresses)
                    if (a.endsWith('\r')) a.chop(1);
            } else {
                addresses = args;
                where = QStringLiteral("address");
            }
        } else {
            std::optional<formats::Format> format;
            // A format that is named but unknown is wrong usage; it does not fall back to
            // guessing, which could read the file in a way the user ruled out.
            if (const auto name = option(QStringLiteral("--format"))) {
                format = formats::byName(*name);
                if (!format) return usage();
            }
            // The options are out of args by now, so exactly one word has to be left, the file.
            // Zero or several are wrong usage, and nothing has been read yet.
            if (args.size() != 1) return usage();
            QString error;
            const QByteArray data = readAll(args.first(), error);
            if (!error.isEmpty()) {
                err() << "zentrovactl: " << error << "\n";
                return kFailed;
            }
            // guess() gets the data as well as the name, because standard input has no name but
            // "-" to go by. value_or prefers the format given with --format.
            const formats::Parsed parsed =
                formats::parse(data, format.value_or(formats::guess(args.first(), data)));
            // Trouble with the input comes in two shapes, one text in error or a list in refused.
            // Either one returns here, before the stored list is touched.
            if (!parsed.error.isEmpty()) {
                err() << "zentrovactl: " << args.first() << ": " << parsed.error << "; nothing stored\n";
                return kFailed;
            }
            if (!parsed.refused.isEmpty()) {
                for (const QString& r : parsed.refused)
                    err() << "zentrovactl: " << args.first() << ": " << r << "\n";
                err() << "zentrovactl: nothing stored\n";
                return kFailed;
            }
            addresses = parsed.addresses;
            places = parsed.places;
            where = parsed.placeName;
            options = parsed.options;
        }
        // Everything goes in with one call, so storing and replacing are one step. A non-empty
        // refused means that nothing was stored.
        const liststore::Added added = liststore::add(conn, addresses, replace, options);
        if (!added.refused.isEmpty()) {
            for (const auto& r : added.refused) {
                const int at = r.line - 1;
                err() << "zentrovactl: " << where << " " << (places.isEmpty() ? r.line : places[at]) << ": "
                      << address::brief(addresses[at]) << ": " << r.cause << "\n";
            }
            err() << "zentrovactl: nothing stored\n";
            return kFailed;
        }
        const int stored = added.stored;
        out() << "stored " << stored << (stored == 1 ? " page" : " pages")
              << (replace ? " in place of the list" : "") << "\n";
        return kOk;
    }
    if (command == QLatin1String("remove")) {
        if (args.isEmpty()) return usage();
        // All ids are converted before the list is touched, so one mistyped id removes nothing.
        QList<qint64> ids;
        for (const QString& a : args) {
            bool ok = false;
            ids << a.toLongLong(&ok);
            if (!ok) return usage();
        }
        // An id given twice is one page.
        const int removed = liststore::remove(conn, ids);
        out() << "removed " << removed << (removed == 1 ? " page" : " pages") << "\n";
        return kOk;
    }
    if (command == QLatin1String("export")) {
        // Text is the default, so export without arguments writes the addresses alone.
        formats::Format format = formats::Format::Text;
        if (const auto name = option(QStringLiteral("--format"))) {
            const auto f = formats::byName(*name);
            if (!f) return usage();
            format = *f;
        }
        if (!args.isEmpty()) return usage();
        // The text format has no room for options, so they are not loaded for it; csv and json get
        // them from the options table, keyed by page id.
        out() << formats::write(liststore::pages(conn), format,
                                format == formats::Format::Text ? QHash<qint64, pageoptions::Options>()
                                                                : optionstable::load(conn));
        return kOk;
    }
    if (command == QLatin1String("page")) return pageOptions(args, conn);
    if (command == QLatin1String("settings")) {
        // The present record is the starting point: an option that is not given keeps its value,
        // and the record is written back whole.
        liststore::Settings s = liststore::settings(conn);
        if (args.isEmpty()) {
            out() << "mode: " << (s.mode == 0 ? "automatic" : "manual") << "\n"
                  << "cycles: " << s.cycles << "\n"
                  << "seconds: " << s.seconds << "\n";
            return kOk;
        }
        // All three are taken out before the test for leftovers, so an unknown word, or an option
        // without its value, ends in the usage line before any value is judged.
        const auto mode = option(QStringLiteral("--mode"));
        const auto cycles = option(QStringLiteral("--cycles"));
        const auto seconds = option(QStringLiteral("--seconds"));
        if (!args.isEmpty()) return usage();
        // The record holds the mode as a number, 0 for automatic and 1 for manual. The words are
        // matched exactly, so "Manual" is wrong usage.
        if (mode) {
            if (*mode == QLatin1String("automatic"))
                s.mode = 0;
            else if (*mode == QLatin1String("manual"))
                s.mode = 1;
            else
                return usage();
        }
        // The dialog's rules and its refusals, the switching time first.
        bool refused = false;
        // Judges one number and puts it into s when it is accepted; an option that is absent
        // leaves s alone. A refusal is noted and not returned, so both numbers are judged and both
        // messages appear in one run. QLocale::c() makes the reading independent of the user's
        // language settings.
        auto take = [&](const std::optional<QString>& text, int& into, const char* notNumeric,
                        const char* tooLarge) {
            if (!text) return;
            const entry::Result r = entry::read(*text, QLocale::c());
            if (r.kind == entry::Kind::Accepted) {
                into = r.value;
                return;
            }
            err() << "zentrovactl: " << (r.kind == entry::Kind::TooLarge ? tooLarge : notNumeric) << "\n";
            refused = true;
        };
        take(seconds, s.seconds, "Switching Time should be a positive integral number, please re-enter.",
             "Switching Time should not overpass 6000, please re-enter.");
        take(cycles, s.cycles, "Cycle number should be a positive integral number, please re-enter.",
             "Cycle number should not overpass 6000, please re-enter.");
        // s may hold one accepted value at this point, but it is a copy in memory; returning here
        // leaves the stored record as it was.
        if (refused) {
            err() << "zentrovactl: nothing written\n";
            return kFailed;
        }
        liststore::setSettings(conn, s);
        out() << "mode: " << (s.mode == 0 ? "automatic" : "manual") << "\ncycles: " << s.cycles
              << "\nseconds: " << s.seconds << "\n";
        return kOk;
    }
    // A known command that no branch above handles ends here with its usage line.
    return usage();
}

// Why the page file at path cannot be used, before anything opens it: a
// FIFO would block the first read, a device or a folder is not a database.
// A path that does not exist yet is left to the command.
QString notAFile(const QString& path) {
    // stat() follows symbolic links, so a link to a regular file passes and a link to a folder is
    // named as a folder. When stat fails for any reason the answer is empty, and the failure is
    // left for the command to report.
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return QStringLiteral("is a folder, not a database file");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("is a pipe (FIFO), not a database file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("is a device, not a database file");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("is a socket, not a database file");
    return QStringLiteral("is not a regular file");
}

// A server's URI as it may be shown: without a password written into it.
QString shown(const QString& uri) {
    return serveraddress::shown(uri);
}

// A text that may quote the location (a file's cause names its path),
// without the password a location such as "host=… password=…" holds.
QString scrubbed(const QString& text, const QString& location) {
    return serveraddress::scrubbed(text, serveraddress::secrets(location));
}

// The commands that change the list, its settings or its options.
const QStringList kChanges{"add", "remove", "import", "page", "settings"};

// --screens-role ROLE and --editors-role ROLE, taken out of args; false on a
// value missing, empty or the same for both.
bool takeRoles(QStringList& args, roles::Roles& into) {
    // Each flag is paired with the field it fills. A value that starts with "--" counts as
    // missing, so "--screens-role --editors-role ed" is refused and does not name a role
    // "--editors-role". args may already be shortened when false comes back; both callers then
    // print the usage line and stop.
    for (auto [flag, value] : {std::pair{QStringLiteral("--screens-role"), &into.screens},
                               std::pair{QStringLiteral("--editors-role"), &into.editors}}) {
        const qsizetype i = args.indexOf(flag);
        if (i < 0) continue;
        if (i + 1 >= args.size() || args[i + 1].isEmpty() || args[i + 1].startsWith(QLatin1String("--")))
            return false;
        *value = args[i + 1];
        args.remove(i, 2);
        // A flag still present after one removal was given twice, and it would be unclear which
        // role is meant.
        if (args.contains(flag)) return false;
    }
    // One role alone, or none, is accepted. The same name for both is not, since the two roles get
    // different rights.
    return into.screens.isEmpty() || into.screens != into.editors;
}

// The commands against a PostgreSQL server.
int onServer(const QString& command, QStringList args, const QString& uri) {
    // Handled ahead of the connection the other commands use: that one is opened with the password
    // kept so far, and replacing a missing or outdated one is what this command is for.
    if (command == QLatin1String("password")) {
        if (!args.isEmpty()) {
            err() << "usage: zentrovactl password\n";
            return kUsage;
        }
        // The desktop's secret store is reached over the session bus, so without the bus address
        // there is nowhere to keep the password. Asked before the prompt, so that nobody types one
        // in vain.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            err()
                << "zentrovactl: there is no secret store here; keep the password in ~/.pgpass or a service "
                   "file instead\n";
            return kFailed;
        }
        const QString password = readSecretLine("password: ");
        // A connection made just to try the typed password. A wrong one fails in Open(), and the
        // secret store keeps what it had.
        Connection trial;
        trial.ConnectionString = liststore::connectionString(uri, password);
        try {
            trial.Open();
        } catch (const DbError& e) {
            err() << "zentrovactl: " << shown(uri) << ": the server did not take it: " << e.cause() << "\n";
            return kFailed;
        }
        // The URI goes along so that forServer(uri), used below for the other commands, can find
        // the password again for the same server.
        const QString refused = dbpassword::store(password, uri);
        if (!refused.isEmpty()) {
            err() << "zentrovactl: the secret store refused the password: " << refused << "\n";
            return kFailed;
        }
        out() << "the password of " << shown(uri) << " is kept in the secret store\n";
        return kOk;
    }
    Connection conn;
    conn.ConnectionString = liststore::connectionString(uri, dbpassword::forServer(uri));
    try {
        // For check a failed connection is a result, so it is printed as a FAIL line on standard
        // output with the other results. For the other commands it is an error on standard error.
        // The exit status is 1 either way.
        conn.Open();
    } catch (const DbError& e) {
        if (command == QLatin1String("check")) {
            out() << "FAIL  connects: " << e.cause() << "\n";
            return kFailed;
        }
        err() << "zentrovactl: " << shown(uri) << ": " << e.text() << "\n";
        return kFailed;
    }
    // DbError is caught here and not left to main, because a change refused for lack of rights
    // gets its own message: the commands in kChanges then say that this role may not change the
    // list.
    try {
        if (command == QLatin1String("init")) {
            roles::Roles given;
            // takeRoles removes what it understands from args, so a remaining word is wrong usage,
            // as is a malformed role option.
            if (!takeRoles(args, given) || !args.isEmpty()) {
                err() << "usage: zentrovactl " << find(command)->synopsis << "\n";
                return kUsage;
            }
            // A null pointer tells liststore::init that no role was named. When one is named,
            // tables that exist are kept and the grants are given again.
            const bool granting = !given.screens.isEmpty() || !given.editors.isEmpty();
            const database::Defaults d;
            const bool made =
                liststore::init(conn, d.mode, d.cycles, d.switching, d.pages, granting ? &given : nullptr);
            // made is false when the tables were there before, which is a success as well; the
            // wording tells the two apart.
            out() << (made ? "the tables are made on " : "the tables are there on ") << shown(uri) << "\n";
            if (!given.screens.isEmpty())
                out() << "the screens role " << given.screens
                      << " may read the list and keep its screen's row, and not change the list\n";
            if (!given.editors.isEmpty())
                out() << "the editors role " << given.editors
                      << " may change the list and read the screens\n";
            return kOk;
        }
        if (command == QLatin1String("check")) {
            roles::Roles given;
            if (!takeRoles(args, given) || !args.isEmpty()) {
                err() << "usage: zentrovactl " << find(command)->synopsis << "\n";
                return kUsage;
            }
            // A failed check does not end the loop, so one run shows every result; all gathers
            // them for the exit status.
            bool all = true;
            QList<liststore::Check> checks = liststore::checkServer(conn);
            checks << roles::check(conn, given);
            for (const auto& c : checks) {
                out() << (c.passed ? "ok    " : "FAIL  ") << c.name << ": " << c.detail << "\n";
                all = all && c.passed;
            }
            return all ? kOk : kFailed;
        }
        // migrate and rekey are commands for a file. They get their reason here; passed on to
        // onFile they would get nothing but a usage line.
        if (command == QLatin1String("migrate")) {
            err() << "zentrovactl: migrate changes a file's format; a server has none to change\n";
            return kFailed;
        }
        if (command == QLatin1String("rekey")) {
            err()
                << "zentrovactl: a server's password is changed on the server (ALTER ROLE ... PASSWORD) and "
                   "kept where the screens take it: the secret store, ~/.pgpass or a service file\n";
            return kFailed;
        }
        // From here a server and a file are alike: list, add, remove, import, export, page and
        // settings run the same code on either connection.
        return onFile(command, args, conn);
    } catch (const DbError& e) {
        // A role that may read the list and not change it (a screens role).
        if (e.refusedByRole() && kChanges.contains(command))
            err() << "zentrovactl: " << shown(uri)
                  << ": the server refused the change: this role may not change the list (" << e.text()
                  << "); nothing stored\n";
        else
            err() << "zentrovactl: " << shown(uri) << ": " << e.text() << "\n";
        return kFailed;
    }
}

}  // namespace

// The order of the steps matters. --database is taken out first, wherever it stands; then --help,
// --version and --man are looked for in first place; then the scope options go, and the first word
// left is the command. Requests to the running program or to screens leave before the list's file
// is looked at. What remains works on the list itself, on a server through onServer, on a file in
// the branches below or through onFile.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zentrovactl"));
    QStringList args = app.arguments().mid(1);

    QString database;
    // Just the first --database is taken, together with its value; a second one stays in args and
    // is treated like any other word.
    if (const qsizetype i = args.indexOf(QStringLiteral("--database")); i >= 0) {
        // An empty path must not fall back to the default file, and blanks
        // around one would be cut by the connection: another file.
        if (i + 1 >= args.size() || args[i + 1].trimmed().isEmpty()) {
            err() << "zentrovactl: --database needs a path\n";
            return kUsage;
        }
        if (args[i + 1] != args[i + 1].trimmed()) {
            err() << "zentrovactl: the --database path has blanks around it\n";
            return kUsage;
        }
        // Not empty from here on, since blank paths were refused above. Later code relies on that:
        // an empty database means the option was not given, and the location comes from
        // listlocation::resolve().
        database = args[i + 1];
        args.remove(i, 2);
    }
    // Matched in first place alone; "show --help" goes on to that command's own text. An empty
    // command line prints the same help but returns 2, so a script notices that it gave no
    // command.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printHelp();
        return args.isEmpty() ? kUsage : kOk;
    }
    if (args.first() == QLatin1String("--version")) {
        out() << "zentrovactl " << ZENTROVA_VERSION << "\n";
        return kOk;
    }
    if (args.first() == QLatin1String("--man")) {
        // The build writes the manual page with it.
        if (args.size() == 2) {
            QFile f(args[1]);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                err() << "zentrovactl: " << args[1] << ": " << f.errorString() << "\n";
                return kFailed;
            }
            // Declared after the file, so it is destroyed before it, and its destructor flushes
            // the rest of the page while the file is still open.
            QTextStream page(&f);
            printManual(page);
            return kOk;
        }
        printManual(out());
        return kOk;
    }
    remotectl::Scope scope;
    // The scope options come out of args before the command is read, which is why they may stand
    // on either side of it.
    if (QString wrong; !remotectl::takeScope(args, scope, &wrong)) {
        err() << "zentrovactl: " << wrong << "\n";
        return kUsage;
    }
    // Tested a second time because args can have become empty: with "--all" alone no command is
    // left.
    if (args.isEmpty()) {
        printHelp();
        return kUsage;
    }
    const QString command = args.takeFirst();
    // Everything below may count on the word having a row in kCommands.
    const Command* known = find(command);
    if (!known) {
        err() << "zentrovactl: unknown command '" << command << "' (zentrovactl --help lists them)\n";
        return kUsage;
    }
    // Help wins over the other arguments: "remove 3 --help" prints the text and removes nothing.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        printCommandHelp(*known);
        return kOk;
    }
    if (command == QLatin1String("override")) {
        // On a list on a server the override is kept there, for all
        // screens unless a scope is given; on a file, this machine's
        // program takes it through its socket.
        const QString location = !database.isEmpty() ? database : listlocation::resolve().path;
        // A scope leads in here also when the list is a file. Without a scope, an override for a
        // file's list falls through to control(), past the next test, which asks for a scope.
        if (scope.kind != remotectl::Scope::Kind::None || serveraddress::isServer(location)) {
            int status = kOk;
            // The words are parsed before the location is used, so wrong usage is reported without
            // turning to a server.
            const std::optional<OverrideArgs> given = parseOverride(args, status);
            if (!given) return status;
            return remotectl::setOverride(scope, given->clear, given->url, given->seconds, location, out(),
                                          err());
        }
    }
    // An override with a scope has already returned above, so this handles the other commands. A
    // command that works on the list, such as add, has no meaning for a set of screens and is
    // refused by name.
    if (scope.kind != remotectl::Scope::Kind::None) {
        if (!remotectl::isRemoteCommand(command)) {
            err() << "zentrovactl: " << command
                  << " is not for --screen, --group or --all (next, previous, pause, resume, reload, show, "
                     "status and screenshot are)\n";
            return kUsage;
        }
        return remotectl::run(scope, command, args,
                              !database.isEmpty() ? database : listlocation::resolve().path, out(), err());
    }
    // Apart from control() because its answer brings bytes along with the JSON, and because it
    // tells a program that is starting from one that is not running.
    if (command == QLatin1String("screenshot")) return screenshotTo(args);
    // These talk to the program of this folder through its socket and leave before the list is
    // opened here. An override that gets this far is one without a scope for a list in a file.
    static const QStringList controls{"next", "previous", "pause",  "resume",
                                      "show", "reload",   "status", "override"};
    if (controls.contains(command)) return control(command, args);

    // Where the list is: --database if it was given, else the configured or default place. The
    // same choice is made above for the commands with a scope.
    const QString path = !database.isEmpty() ? database : listlocation::resolve().path;
    const bool server = liststore::isServer(path);
    // Handed the location and not a connection, and placed before the file test, so it is called
    // for a list of either kind.
    if (command == QLatin1String("screens")) return screenlist::run(args, path, out(), err());
    // A server's URI is no path, so the test is for files. It has to come before serve and the
    // branches below, since those are the ones that open the file.
    if (!server) {
        const QString refused = notAFile(path);
        if (!refused.isEmpty()) {
            err() << "zentrovactl: " << path << ": " << refused << "; nothing done\n";
            return kFailed;
        }
    }
    if (command == QLatin1String("serve")) return serve::run(args, path, out(), err());
    try {
        // Everything after this line in the block deals with a file. password and init, which are
        // for a server, get their reasons below rather than a usage line.
        if (server) return onServer(command, args, path);
        if (command == QLatin1String("password")) {
            err() << "zentrovactl: the password command is for a server; a file's password is changed with "
                     "rekey\n";
            return kFailed;
        }
        // Tested ahead of the branches, so that "check --screens-role kiosk" on a file is told why
        // and does not just get the usage line.
        if (args.contains(QStringLiteral("--screens-role")) ||
            args.contains(QStringLiteral("--editors-role"))) {
            err() << "zentrovactl: --screens-role and --editors-role are for a list on a PostgreSQL server; "
                     "a file has no roles\n";
            return kUsage;
        }
        if (command == QLatin1String("init")) {
            err()
                << "zentrovactl: init makes the tables on a PostgreSQL server (--database postgresql://...); "
                   "a file is made with zentrova_makedb\n";
            return kFailed;
        }
        if (command == QLatin1String("check")) {
            if (!args.isEmpty()) {
                err() << "usage: zentrovactl check\n";
                return kUsage;
            }
            bool all = true;
            // check() gets the path and the password and no open connection, so that failing to
            // open can be one of its results. The details may quote the path, which is why they
            // pass through scrubbed().
            for (const auto& c : liststore::check(path, dbpassword::get())) {
                out() << (c.passed ? "ok    " : "FAIL  ") << c.name << ": " << scrubbed(c.detail, path)
                      << "\n";
                all = all && c.passed;
            }
            return all ? kOk : kFailed;
        }
        if (command == QLatin1String("migrate")) {
            // 4 holds when --format is absent. 0 marks a value that is missing or neither 3 nor 4,
            // and leads to the usage line.
            int format = 4;
            if (const qsizetype i = args.indexOf(QStringLiteral("--format")); i >= 0) {
                const QString value = args.value(i + 1);
                format = value == QLatin1String("3") ? 3 : value == QLatin1String("4") ? 4 : 0;
                // --format as the last word has no value to remove with it, so the count is capped
                // at what is there: 1 instead of 2 in that case.
                args.remove(i, std::min<qsizetype>(2, args.size() - i));
            }
            if (format == 0 || !args.isEmpty()) {
                err() << "usage: zentrovactl " << known->synopsis << "\n";
                return kUsage;
            }
            // False means the file was in that format already. That counts as done, so both
            // outcomes return 0 and the wording tells them apart.
            const bool changed = liststore::migrate(path, dbpassword::get(), format);
            out() << path << (changed ? " is now in format " : " is in format ")
                  << liststore::formatName(format) << (changed ? "" : " already; left as it is") << "\n";
            return kOk;
        }
        if (command == QLatin1String("rekey")) {
            const bool noStore = args.removeAll(QStringLiteral("--no-store")) > 0;
            if (!args.isEmpty()) {
                err() << "usage: zentrovactl " << known->synopsis << "\n";
                return kUsage;
            }
            // Settled before the prompts and before the file is touched: a new password that is
            // kept nowhere would leave the program unable to open the file. With --no-store the
            // user takes on keeping it.
            const bool secretStore = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
            if (!secretStore && !noStore) {
                err() << "zentrovactl: there is no secret store here to keep the new password in, and the "
                         "program "
                         "would not open the file; give --no-store to change it all the same\n";
                return kFailed;
            }
            // The old password is read first and the new one second; a script that feeds standard
            // input has to keep to that order.
            const QString oldPassword = readSecretLine("old password: ");
            const QString newPassword = readSecretLine("new password: ");
            // Reports failure by throwing, which skips the lines below. A password the file did
            // not take is therefore not put into the secret store.
            liststore::rekey(path, oldPassword, newPassword);
            out() << "the password of " << path << " is changed\n";
            if (noStore) {
                out() << "the new password is not stored: keep it with zentrova_makedb --set-password\n";
                return kOk;
            }
            // The file is already under the new password here, so a status of 1 from this line
            // does not mean that the old one still opens it.
            if (!keepInSecretStore(newPassword)) return kFailed;
            out() << "the new password is kept in the secret store\n";
            return kOk;
        }
        // The remaining commands share this one connection. If Open() fails it throws, and the
        // catch below turns that into a message and status 1.
        Connection conn;
        conn.ConnectionString = liststore::connectionString(path, dbpassword::get());
        conn.Open();
        return onFile(command, args, conn);
    } catch (const DbError& e) {
        // Both parts are filtered, the location by shown() and the text by scrubbed(), because a
        // location may have a password written into it and the error may quote the location.
        err() << "zentrovactl: " << shown(path) << ": " << scrubbed(e.text(), path) << "\n";
        return kFailed;
    }
}
