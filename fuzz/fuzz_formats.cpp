// The list files zentrovactl imports, on any bytes: every format reads
// without a crash, says where each address stood, and a list written as CSV
// or JSON reads back as the same list, with the same page options.
#include <cstddef>
#include <cstdint>

#include "ctl/formats.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (formats::Format f : {formats::Format::Text, formats::Format::Csv, formats::Format::Json}) {
        const formats::Parsed p = formats::parse(bytes, f);
        const QString context = shown(QString::fromUtf8(bytes)) + " as " + QString::number(int(f));
        FUZZ_CHECK(p.places.size() == p.addresses.size(), context);
        FUZZ_CHECK(p.options.isEmpty() || p.options.size() == p.addresses.size(), context);
        if (!p.error.isEmpty()) FUZZ_CHECK(p.addresses.isEmpty(), context);
        // What was read, written and read again.
        QList<liststore::Page> pages;
        QHash<qint64, pageoptions::Options> options;
        for (const QString& a : p.addresses) {
            pages << liststore::Page{pages.size() + 1, a};
            // Options only where the whole file passed, as import stores them.
            if (p.refused.isEmpty() && pages.size() <= p.options.size())
                options.insert(pages.size(), p.options[pages.size() - 1]);
        }
        for (formats::Format g : {formats::Format::Csv, formats::Format::Json}) {
            const formats::Parsed again = formats::parse(formats::write(pages, g, options), g);
            FUZZ_CHECK(again.error.isEmpty() && again.addresses == p.addresses && again.refused.isEmpty(),
                       context + " written as " + QString::number(int(g)) + ": " + again.error +
                           again.refused.join("; "));
            for (qsizetype i = 0; i < again.options.size(); ++i)
                FUZZ_CHECK(again.options[i] == options.value(i + 1),
                           context + " written as " + QString::number(int(g)) + ": the options of item " +
                               QString::number(i + 1));
        }
    }
    return 0;
}
