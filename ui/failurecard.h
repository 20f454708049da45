#pragma once

#include <QString>

// The card shown in a page's slot when the page cannot be shown: the
// program's own dark page with the address, the cause in one plain line and
// that the page is tried again on its next turn. Nothing on it is fetched and
// it runs no script.
namespace failurecard {

QString html(const QString& address, const QString& cause);

// The same dark card while nothing of the list is on: only `message` (the
// rotation's own words: why, and when the next page comes), in the card's
// heading colour. Nothing on it is fetched either, and it runs no script.
QString nothingOnHtml(const QString& message);

}  // namespace failurecard
