#pragma once

#include <QRect>

// Designed geometry is in twips: 15 twips make one pixel at 96 dpi (Qt scales
// pixels on high-DPI screens).
namespace twips {
constexpr int toPx(int t) {
    return (t + 7) / 15;
}
constexpr int fromPx(int px) {
    return px * 15;
}
inline QRect rect(int left, int top, int width, int height) {
    return QRect(toPx(left), toPx(top), toPx(width), toPx(height));
}
}  // namespace twips
