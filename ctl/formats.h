#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "store/liststore.h"
#include "store/pageoptions.h"

// The list as a file: read for import, written for export.
//   text  one address a line; blank lines and lines starting with '#' are
//         skipped; a line's surrounding blanks and a Windows line end are cut
//   csv   a header row naming the address column "url" or "db1" (any case);
//         fields may be quoted ("…", a doubled quote inside); columns named
//         after page options (seconds, zoom, preload, scroll, hours, days,
//         from, until, groups) give them, an empty field not set
//   json  an array of strings, or of objects with "url" and any page options
//         (numbers, true/false for scroll, or their text forms; an array of
//         texts for a comma list, such as groups)
// The text format is addresses only.
namespace formats {

enum class Format { Text, Csv, Json };

// "text", "csv", "json"; nothing for anything else.
std::optional<Format> byName(const QString& name);
// From the file's name (.csv, .json) and, failing that, its first character
// ('[' is JSON); text otherwise.
Format guess(const QString& fileName, const QByteArray& data);

struct Parsed {
    QStringList addresses;
    // Where each address stood: its line (text), its row counting the
    // header as 1 (csv), its item (json).
    QList<int> places;
    QString placeName;
    QString error;  // empty when the file was read
    // Each address's page options, in the same order.
    QList<pageoptions::Options> options;
    // Options refused by their rules, each with its place ("row 3: hours:
    // ..."); nothing is to be stored when there is any.
    QStringList refused;
};
Parsed parse(const QByteArray& data, Format format);

// `options` by page id; CSV and JSON carry them.
// A page's options as a JSON object, the set ones only: numbers for
// seconds, zoom and preload, true/false for scroll, text for the others.
QJsonObject toJson(const pageoptions::Options& o);

QByteArray write(const QList<liststore::Page>& pages, Format format,
                 const QHash<qint64, pageoptions::Options>& options = {});

}  // namespace formats
