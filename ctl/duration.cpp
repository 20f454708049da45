/*
 * Turns a length of time typed by the user into seconds, refusing bad input with a reason that
 * quotes at most its first 40 characters.
 */
#include "ctl/duration.h"

#include <algorithm>

namespace duration {

std::optional<int> parse(const QString& text, QString* why) {
    const auto refuse = [&](const QString& reason) -> std::optional<int> {
        if (why) *why = QStringLiteral("'%1': %2").arg(text.left(40), reason);
        return std::nullopt;
    };
    const QString t = text.trimmed();
    const QString number = QStringLiteral("a whole number is needed (90s, 10m, 2h)");
    // Also guards t.back() below: a text with a digit in it is not empty.
    if (!std::any_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return refuse(number);
    qint64 unit = 1;
    QStringView digits(t);
    if (!t.back().isDigit()) {
        const QChar u = t.back().toLower();
        unit = u == u's' ? 1 : u == u'm' ? 60 : u == u'h' ? 3600 : 0;
        if (unit == 0) return refuse(QStringLiteral("the unit is s, m or h"));
        digits.chop(1);
    }
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return refuse(number);
    // Long enough to say "too long" rather than overflow.
    if (digits.size() > 9) return refuse(QStringLiteral("longer than 7 days"));
    // At most nine digits times 3600 fits easily in 64 bits, and the limit below makes the cast to
    // int lossless. "10m" gives 10 * 60 = 600.
    const qint64 seconds = digits.toLongLong() * unit;
    if (seconds == 0) return refuse(QStringLiteral("it must be above 0"));
    if (seconds > kMaxSeconds) return refuse(QStringLiteral("longer than 7 days"));
    return int(seconds);
}

}  // namespace duration
