// The page options' rules on any text: a value is refused with its option's
// name or taken, and its text form is taken again as itself; a schedule of
// what was taken says when it is on without a crash, and the time it gives
// for coming on is one at which it is on; never, on a screen it is not for.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "store/pageoptions.h"
#include "store/schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    // The first eight bytes pick a moment in 2020..2040; the rest is split
    // on newlines, one value an option in turn.
    quint64 seed = 0;
    for (int i = 0; i < 8; ++i) seed = seed << 8 | data[i];
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1577836800 + qint64(seed % (20ull * 366 * 86400)));
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 8), static_cast<qsizetype>(size - 8));
    const QStringList values = text.split('\n');
    pageoptions::Options o;
    for (qsizetype i = 0; i < values.size() && i < pageoptions::kCount; ++i) {
        const pageoptions::Name n = pageoptions::kAll[size_t(i)];
        const QString why = o.set(n, values[i]);
        const QString context = pageoptions::nameOf(n) + " " + shown(values[i]);
        if (!why.isEmpty()) {
            FUZZ_CHECK(why.startsWith(pageoptions::nameOf(n) + ": ") && !o.has(n), context + ": " + why);
            continue;
        }
        pageoptions::Options again;
        FUZZ_CHECK(again.set(n, o.text(n)).isEmpty() && again.text(n) == o.text(n),
                   context + " gave " + shown(o.text(n)));
    }
    if (!o.conflict().isEmpty()) return 0;
    // On a screen of one of its groups, or of none (the seed's lowest bit):
    // a page not for the screen never comes on there.
    const QString screen = seed & 1 ? o.groups().value(0) : QString();
    const QDateTime next = schedule::nextOn(o, at, screen);
    FUZZ_CHECK(o.isFor(screen) || !next.isValid(), shown(text) + " on a screen of " + shown(screen));
    if (next.isValid()) {
        FUZZ_CHECK(next >= at && schedule::isOn(o, next, screen),
                   shown(text) + " at " + at.toString(Qt::ISODate) + ": " + next.toString(Qt::ISODate));
    }
    return 0;
}
