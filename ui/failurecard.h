#pragma once

#include <QString>

// The card shown in a page's slot when the page cannot be shown: the
// program's own dark page with the address, the cause in one plain line and
// that the page is tried again on its next turn. Nothing on it is fetched and
// it runs no script.
namespace failurecard {

QString html(const QString& address, const QString& cause);

}  // namespace failurecard
