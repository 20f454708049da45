#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "store/liststore.h"

// The list as a file: read for import, written for export.
//   text  one address a line; blank lines and lines starting with '#' are
//         skipped; a line's surrounding blanks and a Windows line end are cut
//   csv   a header row naming the address column "url" or "db1" (any case);
//         fields may be quoted ("…", a doubled quote inside)
//   json  an array of strings, or of objects with "url"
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
};
Parsed parse(const QByteArray& data, Format format);

QByteArray write(const QList<liststore::Page>& pages, Format format);

}  // namespace formats
