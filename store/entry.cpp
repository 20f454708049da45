#include "store/entry.h"

#include <cmath>

namespace entry {

Result read(const QString& text, const QLocale& locale) {
    if (text.isEmpty()) return {Kind::Empty, 0};

    // QLocale accepts "inf" and "nan"; neither is a count or a time.
    bool ok = false;
    const double number = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(number)) return {Kind::NotNumeric, 0};

    // Compared as a double first: a huge number must never reach the int cast.
    const double magnitude = std::trunc(std::fabs(number));
    if (magnitude > kMaximum) return {Kind::TooLarge, 0};
    return {Kind::Accepted, static_cast<int>(magnitude)};
}

}  // namespace entry
