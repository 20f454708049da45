/*
 * Builds the card's complete HTML text: the address is trimmed, shortened and escaped, the cause
 * is only escaped, and both are put into a fixed template.
 */
#include "ui/failurecard.h"

namespace failurecard {

namespace {

// A very long address would fill the card; its start and end say which page.
QString shortened(const QString& address) {
    constexpr int kMax = 300;
    if (address.size() <= kMax) return address;
    // The result is exactly 300 characters: 150 from the start, 3 for the separator and 147 from
    // the end.
    return address.left(kMax / 2) + QStringLiteral(" … ") + address.right(kMax / 2 - 3);
}

}  // namespace

QString html(const QString& address, const QString& cause) {
    // Escaping comes after the cut, which could otherwise split an entity in two.
    const QString shown = shortened(address.trimmed()).toHtmlEscaped();
    // Both values go in with one arg call, so a %2 inside the address is not taken for a
    // placeholder.
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Zentrova</title>"
               "<style>html,body{margin:0;height:100%;background:#181a1e;color:#e6eef0;}"
               "body{font-family:\"DejaVu Sans\",sans-serif;font-size:17px;line-height:1.5;"
               "display:flex;align-items:center;justify-content:center;}"
               "div{max-width:40em;padding:28px 36px;}"
               "h1{color:#5fd8cb;font-size:24px;margin:0 0 12px;}"
               "p{margin:8px 0;}"
               ".address{color:#ffffff;font-weight:bold;word-break:break-all;}"
               ".next{color:#a9dcd5;}</style></head><body><div>"
               "<h1>This page cannot be shown</h1>"
               "<p class=\"address\">%1</p>"
               "<p>%2</p>"
               "<p class=\"next\">It is tried again on its next turn.</p>"
               "</div></body></html>")
        .arg(shown.isEmpty() ? QStringLiteral("(no address)") : shown, cause.toHtmlEscaped());
}

}  // namespace failurecard
