#pragma once

#include <QString>
#include <optional>

// How long, as zentrovactl takes it: a whole number with an optional unit,
// s (seconds), m (minutes) or h (hours); a plain number is seconds ("90",
// "90s", "10m", "2h"). Above 0 and at most kMaxSeconds.
namespace duration {

inline constexpr int kMaxSeconds = 7 * 24 * 3600;

// The seconds, or nothing with `why` set.
std::optional<int> parse(const QString& text, QString* why = nullptr);

}  // namespace duration
