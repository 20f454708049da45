#pragma once

#include <QLocale>
#include <QString>

// How the preferences dialog reads a number typed into one of its text boxes
// (cycle number, switching time).
//
// The text is converted once, by the locale's own number conversion: blanks
// around the number, a sign, the locale's decimal separator, correctly placed
// group separators and an exponent are all taken. The C locale reads like
// English ("1,000" is a thousand). "inf", "nan" and numbers too large for a
// double are not numbers here.
//
// The value is the magnitude of that number with its fraction cut off:
// "-25" is 25, "12.9" is 12, "0.5" is 0. Values up to 6000 are accepted.
namespace entry {

// The largest value a text box takes.
inline constexpr int kMaximum = 6000;

enum class Kind {
    Empty,       // the text is "" (a text of blanks is not empty)
    NotNumeric,  // the whole text is not a finite number in the locale
    TooLarge,    // a number whose value exceeds kMaximum
    Accepted,    // a number whose value is 0..kMaximum
};

struct Result {
    Kind kind;
    int value;  // 0..kMaximum when kind is Accepted; 0 otherwise
};

Result read(const QString& text, const QLocale& locale = QLocale());

}  // namespace entry
