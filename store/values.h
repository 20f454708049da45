#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>

// Conversions of field values as the windows use them.
namespace values {

// The text of a value: integers in decimal, reals without a needless fraction,
// Null as the empty text.
QString text(const QVariant& v);

// A value as a 16-bit signed integer. Reals round half to even; text must hold a
// number. Throws DbError("Conversion", ...) for Null, non-numeric text or a value
// outside -32768..32767.
std::int16_t toInt16(const QVariant& v);

// True when the value is Null or the empty text.
bool isEmpty(const QVariant& v);

}  // namespace values
