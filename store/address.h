#pragma once

#include <QString>
#include <QUrl>

// Which addresses the program shows: the one rule for the browser, the Add and
// Modify dialogs and any tool that checks a page list. Qt Core only.
//
// Shown: http and https addresses; file addresses where the address comes
// from the page list or the settings (never where a page sends itself
// there); and about:blank. Every other scheme (chrome:, javascript:, data:,
// mailto:, view-source: ...) is refused and never handed to the engine: the
// engine's internal and debug addresses can end the program, javascript:
// runs in whatever page is on screen, and the others start programs of the
// desktop.
//
// An address typed without a scheme is a web address, as in a browser's
// address bar: "example.org" is http://example.org, "example.org:8080/x" is
// http://example.org:8080/x. An absolute path ("/srv/wall/page.html") is a
// file address. Blanks around the address are ignored; the list keeps the
// address as typed. A control character (C0, DEL, C1) anywhere in it is
// refused: no address holds one unescaped, and a line break or a NUL kept in
// the list cuts it apart wherever it is written one address a line.
namespace address {

// Where an address comes from: the page list, the settings or a dialog (the
// user's own); a page list kept on a server, written by others than the
// screen's user; or a page that navigates by itself.
//
// From a list on a server a file address is shown only when the screen names
// a folder for such files (LocalFiles in zentrova.ini) and the file's real
// path, its symbolic links resolved, lies inside that folder's; the browser
// is then sent to that real path.
enum class Source { List, Shared, Page };

struct Verdict {
    bool allowed = false;
    QUrl url;       // what the browser is sent to, when allowed
    QString cause;  // one plain line, when refused
};

// Longer addresses are refused: the engine itself drops a URL longer than
// 2 MiB.
inline constexpr qsizetype kMaxLength = 2 * 1024 * 1024;

// `localFiles`: the folder a Shared list may show files from (none when
// empty); for the other sources it is not looked at.
Verdict check(const QString& typed, Source from = Source::List, const QString& localFiles = {});

// True for the common plain web address that check() allows without a doubt:
// http:// or https://, a host of letters, digits, '-' and '.' (no empty
// label), an optional port up to 65535, then path, query and fragment in the
// plain characters of RFC 3986 and %-escapes. False says nothing: check()
// decides. Long lists are checked with this first (it parses no URL).
bool plainlyAllowed(QStringView text);

// "http://, https:// or file://": the schemes a user may type, for messages.
QString allowedSchemes();

// An address as a message shows it: control characters written as \xNN, and
// anything past kBriefLength cut, with the whole length said ("…(N
// characters)"). Every message and log line that names an address uses it.
inline constexpr qsizetype kBriefLength = 200;
QString brief(QStringView text);

}  // namespace address
