// The rules for the preferences dialog's number boxes, on any text, read as
// English and as German.
#include <QLocale>
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "store/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    static const QLocale german(QLocale::German, QLocale::Germany);

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QLocale* locale : {&english, &german}) {
        const entry::Result r = entry::read(text, *locale);
        const QString context = locale->name() + " " + shown(text) + " -> kind " +
                                QString::number(static_cast<int>(r.kind)) + ", value " +
                                QString::number(r.value);

        FUZZ_CHECK((r.kind == entry::Kind::Empty) == text.isEmpty(), context);
        if (r.kind != entry::Kind::Accepted) {
            FUZZ_CHECK(r.value == 0, context);
            continue;
        }
        FUZZ_CHECK(r.value >= 0 && r.value <= entry::kMaximum, context);

        // The box must take back what the locale itself writes for the value,
        // group separator included ("6,000", "6.000").
        const QString written = locale->toString(r.value);
        const entry::Result again = entry::read(written, *locale);
        FUZZ_CHECK(again.kind == entry::Kind::Accepted && again.value == r.value,
                   context + "; rereading " + shown(written) + " gives " + QString::number(again.value));
    }
    return 0;
}
