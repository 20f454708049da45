// Field values: their text, and their conversion to a 16-bit integer, for
// reals, integers of every width and sign, and texts made from the input.
#include <QLocale>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "fuzz/check.h"
#include "store/dberror.h"
#include "store/values.h"

namespace {

// toInt16 either gives a value or refuses with DbError; anything else it
// throws escapes and counts as a crash.
std::optional<std::int16_t> int16Of(const QVariant& v) {
    try {
        return values::toInt16(v);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

// The first bytes of the input as a T, zero-padded when the input is short.
template <typename T>
T leading(const std::uint8_t* data, std::size_t size) {
    T out{};
    std::memcpy(&out, data, std::min(size, sizeof out));
    return out;
}

void checkReal(double d) {
    const QVariant v(d);
    const QString s = values::text(v);
    const QString context = "real " + QString::number(d, 'g', 17) + " with text " + shown(s);

    // The text keeps 15 significant digits; only next to the largest double
    // does that round past it, into a text that no longer reads as a number.
    if (std::isfinite(d) && std::fabs(d) < 1.797693134862315e308) {
        bool ok = false;
        const double back = QLocale::c().toDouble(s, &ok);
        FUZZ_CHECK(ok && std::fabs(back - d) <= std::fabs(d) * 1e-14, context);
        if (d == std::trunc(d) && std::fabs(d) < 1e15)
            FUZZ_CHECK(!s.contains('.') && !s.contains('e'), context + ": a whole number shows no fraction");
    }

    const std::optional<std::int16_t> r = int16Of(v);
    // Half to even: -32768.5 still fits (-32768), 32767.5 does not (32768).
    const bool fits = d >= -32768.5 && d < 32767.5;
    FUZZ_CHECK(r.has_value() == fits, context + (r ? " gave " + QString::number(*r) : " was refused"));
    if (!r) return;
    const double off = std::fabs(*r - d);
    FUZZ_CHECK(off < 0.5 || (off == 0.5 && *r % 2 == 0), context + " gave " + QString::number(*r));

    // Through its text the real gives the same integer, give or take a tie
    // moved by the text's last digit.
    if (std::fabs(d) <= 32000) {
        const std::optional<std::int16_t> t = int16Of(QVariant(s));
        FUZZ_CHECK(t && std::abs(*t - *r) <= 1, context + " gave " + QString::number(*r) + ", its text " +
                                                    (t ? QString::number(*t) : QStringLiteral("refused")));
    }
}

// A text that is a small whole number to any reader: blanks, an optional
// '-', one to four ASCII digits, blanks. (QString::toInt is no judge here: it
// stops at an embedded NUL.)
std::optional<int> plainInteger(const QString& s) {
    const QString t = s.trimmed();
    const bool negative = t.startsWith('-');
    const QStringView digits = QStringView(t).mid(negative ? 1 : 0);
    if (digits.isEmpty() || digits.size() > 4) return std::nullopt;
    int n = 0;
    for (const QChar c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c.unicode() - '0');
    }
    return negative ? -n : n;
}

template <typename T>
void checkInteger(T n) {
    const QVariant v = QVariant::fromValue(n);
    const QString context = QString::fromLatin1(v.typeName()) + " " + QString::number(n);
    FUZZ_CHECK(values::text(v) == QString::number(n), context + " with text " + shown(values::text(v)));

    const std::optional<std::int16_t> r = int16Of(v);
    FUZZ_CHECK(r.has_value() == std::in_range<std::int16_t>(n),
               context + (r ? " gave " + QString::number(*r) : " was refused"));
    if (r) FUZZ_CHECK(std::cmp_equal(*r, n), context + " gave " + QString::number(*r));
}

// v holds the text s, as a string or as UTF-8 bytes.
void checkText(const QVariant& v, const QString& s) {
    const QString context = QString::fromLatin1(v.typeName()) + " " + shown(s);
    FUZZ_CHECK(values::text(v) == s, context + " with text " + shown(values::text(v)));

    const std::optional<std::int16_t> r = int16Of(v);
    if (const std::optional<int> n = plainInteger(s))
        FUZZ_CHECK(r && *r == *n, context + (r ? " gave " + QString::number(*r) : " was refused"));
    if (!r) return;

    // A text that gives a value holds a number, in the C locale or the user's.
    bool ok = false;
    double x = QLocale::c().toDouble(s.trimmed(), &ok);
    if (!ok) x = QLocale::system().toDouble(s.trimmed(), &ok);
    FUZZ_CHECK(ok && std::isfinite(x) && std::fabs(*r - x) <= 0.5, context + " gave " + QString::number(*r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkReal(leading<double>(data, size));
    checkInteger(leading<qint32>(data, size));
    checkInteger(leading<quint32>(data, size));
    checkInteger(leading<qint64>(data, size));
    checkInteger(leading<quint64>(data, size));

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    checkText(QVariant(text), text);
    checkText(QVariant(bytes), text);
    return 0;
}
