// A server's URI as messages show it: whatever else the URI holds, a
// password written into it (after the user or as a parameter) is neither
// in what shown() gives nor in a text scrubbed of the URI's secrets.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "store/serveraddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // Any text: must not crash.
    (void)serveraddress::shown(text);
    (void)serveraddress::scrubbed(text, serveraddress::secrets(text, text.left(8)));

    // The first line is the password, the rest the host, path and query.
    const QString password = text.section(QLatin1Char('\n'), 0, 0);
    const QString rest = text.section(QLatin1Char('\n'), 1);
    // A raw '?' in the user information ends it for a reader: such a
    // password cannot be told from a query. An address is read with the
    // blanks around it left out, so a password of blanks alone at its end
    // is no password at all (and no secret to keep out).
    if (password.trimmed().size() < 4 || password.contains(QLatin1Char('?'))) return 0;
    // As a parameter, a raw '&' ends the value (it is written %26), and the
    // parameter starts the query or follows another.
    QStringList uris{"postgresql://editor:" + password + '@' + rest};
    if (!password.contains(QLatin1Char('&')))
        uris << (rest.contains(QLatin1Char('?')) ? "postgres://editor@" + rest + "&password=" + password
                                                 : "PostgreSQL://editor@" + rest + "?password=" + password);
    for (const QString& uri : std::as_const(uris)) {
        const QString shownUri = serveraddress::shown(uri);
        FUZZ_CHECK(!shownUri.contains(password), shown(uri) + " is shown as " + shown(shownUri));
        const QString said = "could not read \"" + password + "\" nor " + uri;
        const QString clean = serveraddress::scrubbed(said, serveraddress::secrets(uri));
        FUZZ_CHECK(!clean.contains(password), shown(said) + " is scrubbed to " + shown(clean));
    }
    return 0;
}
