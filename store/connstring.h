#pragma once

#include <QString>
#include <optional>

// Reading and writing OLE DB style connection strings:
// "Key=Value;Key=Value". A value may be quoted with " or ' (a doubled quote
// stands for one) so that it can hold ';' or surrounding blanks.
namespace connstring {

// The value of key (keys compare case-insensitively, surrounding blanks of a
// key are ignored). Unquoted values keep their blanks as written.
std::optional<QString> value(const QString& cs, const QString& key);

// A value made safe to put after "Key=": quoted when it holds ';', a quote,
// or leading/trailing blanks; unchanged otherwise.
QString quote(const QString& value);

}  // namespace connstring
