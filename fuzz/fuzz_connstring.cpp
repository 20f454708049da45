// Connection strings: reading any text, and reading back what quote() wrote.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "store/connstring.h"

namespace {

void expectValue(const QString& cs, const QString& key, const QString& want) {
    const std::optional<QString> got = connstring::value(cs, key);
    FUZZ_CHECK(got && *got == want, "in " + shown(cs) + " key " + shown(key) + " wants " + shown(want) +
                                        ", got " + (got ? shown(*got) : QStringLiteral("nothing")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // Any text as a whole connection string: must not crash.
    for (const char* key : {"Data Source", "Jet OLEDB:Database Password", "Mode"})
        (void)connstring::value(text, QString::fromLatin1(key));

    // The text as one value, between neighbours it must not swallow.
    expectValue("A=1;Data Source=" + connstring::quote(text) + ";B=2", "Data Source", text);
    expectValue("A=1;Data Source=" + connstring::quote(text) + ";B=2", "B", "2");
    // Last in the string, with no ';' after it.
    expectValue("A=1;Data Source=" + connstring::quote(text), "Data Source", text);

    // Two values side by side, as the program writes a path and a password.
    const QString path = text.left(text.size() / 2);
    const QString password = text.mid(text.size() / 2);
    const QString cs = "Data Source=" + connstring::quote(path) +
                       ";Jet OLEDB:Database Password=" + connstring::quote(password) +
                       ";Mode=Share Deny None";
    expectValue(cs, "Data Source", path);
    expectValue(cs, "Jet OLEDB:Database Password", password);
    expectValue(cs, "Mode", "Share Deny None");
    return 0;
}
