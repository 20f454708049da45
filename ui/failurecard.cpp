/*
 * Turns plain text into complete HTML pages: each public function escapes its text, sets it in a
 * small fragment and passes that to one shared template with the styles inline.
 */
#include "ui/failurecard.h"

namespace failurecard {

namespace {

// A very long address would fill the card; its start and end say which page.
QString shortened(const QString& address) {
    constexpr int kMax = 300;
    if (address.size() <= kMax) return address;
    // A 1000-character address keeps its first 150 and last 147 characters; with the 3 of the
    // separator that makes exactly 300.
    return address.left(kMax / 2) + QStringLiteral(" … ") + address.right(kMax / 2 - 3);
}

// The card around `body` (already HTML): the program's dark page, the text
// centred on it.
QString card(const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Zentrova</title>"
               "<style>html,body{margin:0;height:100%;background:#181a1e;color:#e6eef0;}"
               "body{font-family:\"DejaVu Sans\",sans-serif;font-size:17px;line-height:1.5;"
               "display:flex;align-items:center;justify-content:center;}"
               "div{max-width:40em;padding:28px 36px;}"
               "h1{color:#5fd8cb;font-size:24px;margin:0 0 12px;}"
               "p{margin:8px 0;}"
               ".address{color:#ffffff;font-weight:bold;word-break:break-all;}"
               ".next{color:#a9dcd5;}"
               ".message{color:#5fd8cb;font-size:24px;white-space:pre-line;overflow-wrap:anywhere;}"
               "</style></head><body><div>%1</div></body></html>")
        .arg(body);
}

}  // namespace

QString html(const QString& address, const QString& cause) {
    // Shortened before escaping, so that the cut cannot split an entity such as &amp;.
    const QString shown = shortened(address.trimmed()).toHtmlEscaped();
    // Both values go into one arg() call: with chained calls, a %20 inside the address would be
    // taken for a place marker.
    return card(QStringLiteral("<h1>This page cannot be shown</h1>"
                               "<p class=\"address\">%1</p>"
                               "<p>%2</p>"
                               "<p class=\"next\">It is tried again on its next turn.</p>")
                    .arg(shown.isEmpty() ? QStringLiteral("(no address)") : shown, cause.toHtmlEscaped()));
}

QString nothingOnHtml(const QString& message) {
    // Line breaks inside the message survive the escaping and are shown, because the message class
    // sets pre-line.
    return card(QStringLiteral("<p class=\"message\">%1</p>").arg(message.trimmed().toHtmlEscaped()));
}

}  // namespace failurecard
