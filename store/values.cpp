/*
 * Turns loosely typed field values into text or a 16-bit integer and tests them for emptiness. The
 * text form is the common ground: toInt16() falls back on text() for types it has no case for, and
 * isEmpty() asks it too, so a change there reaches both. Nothing is kept between calls.
 */
#include "store/values.h"

#include <QLocale>
#include <cmath>
#include <limits>

#include "store/dberror.h"

namespace values {

QString text(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return {};
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            // The bound of 1e15 keeps the cast well inside the qint64 range; 3.0 gives "3" and
            // minus zero gives "0".
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
                return QString::number(static_cast<qint64>(d));
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3".
            return QString::number(d, 'g', 15);
        }
        case QMetaType::QByteArray:
            return QString::fromUtf8(v.toByteArray());
        default:
            return v.toString();
    }
}

static std::int16_t fromDouble(double d) {
    if (!std::isfinite(d)) throw DbError("Conversion", "Overflow");
    const double r = std::nearbyint(d);  // default rounding mode: half to even
    // The test looks at the rounded value: 32767.4 passes as 32767, while 32767.5 rounds to 32768
    // and throws.
    if (r < std::numeric_limits<std::int16_t>::min() || r > std::numeric_limits<std::int16_t>::max())
        throw DbError("Conversion", "Overflow");
    return static_cast<std::int16_t>(r);
}

std::int16_t toInt16(const QVariant& v) {
    if (v.isNull() || !v.isValid()) throw DbError("Conversion", "Invalid use of Null");
    switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long: {
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            if (!ok || n < std::numeric_limits<std::int16_t>::min() ||
                n > std::numeric_limits<std::int16_t>::max())
                throw DbError("Conversion", "Overflow");
            return static_cast<std::int16_t>(n);
        }
        // Apart from the signed ones: toLongLong() wraps an unsigned value
        // above the qlonglong range into a negative one.
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            const qulonglong n = v.toULongLong();
            if (n > static_cast<qulonglong>(std::numeric_limits<std::int16_t>::max()))
                throw DbError("Conversion", "Overflow");
            return static_cast<std::int16_t>(n);
        }
        case QMetaType::Double:
        case QMetaType::Float:
            return fromDouble(v.toDouble());
        case QMetaType::Bool:
            // True is -1, all bits set, not 1.
            return v.toBool() ? -1 : 0;
        default: {
            const QString s = text(v).trimmed();
            bool ok = false;
            // The C locale goes first, so "1.5" reads alike for every user; the system locale is
            // the second try.
            double d = QLocale::c().toDouble(s, &ok);
            if (!ok) d = QLocale::system().toDouble(s, &ok);
            if (!ok) throw DbError("Conversion", "Type mismatch");
            return fromDouble(d);
        }
    }
}

bool isEmpty(const QVariant& v) {
    // Blanks are not trimmed here, so " " is not empty, yet toInt16() refuses it as a type
    // mismatch.
    return v.isNull() || !v.isValid() || text(v).isEmpty();
}

}  // namespace values
