/*
 * Turns the bytes of a list file into addresses with page options, and a list back into such
 * bytes. parse() takes a file apart by its format; CSV goes through csvRecords() first. Option
 * values from CSV and JSON both become text and pass through optionsOf(), which applies the
 * options' own rules. A file whose structure is broken sets `error` and leaves no addresses, while
 * a value that breaks a rule is collected in `refused` and reading goes on. write() is the way
 * back, with csvField() and toJson() shaping the values so that parse() can read them again.
 */
#include "ctl/formats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace formats {
namespace {

// One field of a CSV record: a quoted field is taken as it stands, an
// unquoted one without its surrounding blanks.
struct Field {
    QString text;
    // Set at the opening quote and kept after the closing one, so that the reader knows to drop
    // whatever follows up to the comma or line end.
    bool quoted = false;
    QString value() const { return quoted ? text : text.trimmed(); }
};

// The records of a CSV text (RFC 4180: quoted fields may hold commas, line
// ends and doubled quotes); an error for a quote left open.
QList<QList<Field>> csvRecords(const QString& text, QString& error) {
    QList<QList<Field>> records;
    QList<Field> record;
    Field field;
    // fieldStarted tells an empty field from no field at all: "a," followed by a line end is two
    // fields, the second one empty, while an empty line has none.
    bool inQuotes = false, fieldStarted = false;
    auto endField = [&] {
        record << field;
        field = Field();
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == '"') {
                // A doubled quote stands for one: "a""b" in quotes reads as a"b. The second one is
                // skipped here, or the next round would take it for the closing quote.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field.text += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.text += c;
            }
            continue;
        }
        // A quote opens a field just when nothing but blanks came before it. In a"b it is an
        // ordinary character and is kept, and after a closed quoted field it is dropped, not taken
        // as a new opening.
        if (c == '"' && !field.quoted && field.text.trimmed().isEmpty()) {
            // Blanks before an opening quote are not part of the field.
            field.text.clear();
            field.quoted = true;
            inQuotes = true;
            fieldStarted = true;
        } else if (c == ',') {
            endField();
            fieldStarted = true;  // a comma starts the next field
        } else if (c == '\n' || c == '\r') {
            // A Windows line end is two characters but ends one record.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (fieldStarted || !field.text.isEmpty() || !record.isEmpty()) endField();
            // An empty line makes no record. The row numbers reported by parse() therefore count
            // records, not lines of the file; a quoted field with line ends inside is likewise
            // part of one row.
            if (!record.isEmpty()) records << record;
            record.clear();
            fieldStarted = false;
        } else if (!field.quoted) {
            field.text += c;
            fieldStarted = true;
        }
        // After a closing quote, anything up to the comma or line end is
        // dropped.
    }
    if (inQuotes) {
        error = QStringLiteral("a quoted field is not closed");
        return {};
    }
    // The last record may lack a line end. After a text that does end with one, nothing has been
    // started and no extra record is added.
    if (fieldStarted || !field.text.isEmpty() || !record.isEmpty()) {
        endField();
        records << record;
    }
    return records;
}

// Quotes a value just where csvRecords() would otherwise read it differently. Blanks at either end
// count too, since an unquoted field is trimmed when read. The text say "hi" is written as "say
// ""hi""".
QString csvField(const QString& v) {
    const bool blanksAround = !v.isEmpty() && (v.front().isSpace() || v.back().isSpace());
    if (!blanksAround && !v.contains(',') && !v.contains('"') && !v.contains('\n') && !v.contains('\r'))
        return v;
    QString q = v;
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

// The page options of one record: each named value through its rule; the
// refusals go to `refused` with the record's place.
pageoptions::Options optionsOf(const QList<QPair<pageoptions::Name, QString>>& given, const QString& place,
                               QStringList& refused) {
    // A refused value does not stop the loop, so the user hears of all the bad options of a record
    // at once. conflict() looks at the options together and is therefore asked after the last one
    // has been set.
    pageoptions::Options o;
    for (const auto& [name, text] : given) {
        if (text.isEmpty()) continue;
        if (const QString why = o.set(name, text); !why.isEmpty()) refused << place + ": " + why;
    }
    if (const QString why = o.conflict(); !why.isEmpty()) refused << place + ": " + why;
    return o;
}

// A JSON value as an option's text form.
QString jsonText(const QJsonValue& v) {
    if (v.isBool()) return v.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    // The shortest text that reads back as the same number: 10 becomes "10", not "10.000000", and
    // 1.25 stays "1.25".
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (v.isString()) return v.toString();
    // An array of texts is a comma list: ["lobby", "hall"] as "lobby,hall".
    if (v.isArray()) {
        QStringList items;
        for (const QJsonValue& item : v.toArray())
            if (item.isString()) items << item.toString();
        // The sizes differ when some item was not a text; such an array falls through and is shown
        // whole as JSON. An empty array joins to an empty text, which optionsOf() takes as not
        // set.
        if (items.size() == v.toArray().size()) return items.join(',');
    }
    // Anything else is refused by the option's rule, shown as JSON.
    if (v.isNull() || v.isUndefined()) return QString();
    // What is left here is an array or an object, the two things a QJsonDocument can hold.
    return QString::fromUtf8(
        QJsonDocument(v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
            .toJson(QJsonDocument::Compact));
}

// The option must be set: the numbers and the scroll flag are dereferenced without a test.
// toJson() asks has() first.
QJsonValue jsonValue(const pageoptions::Options& o, pageoptions::Name n) {
    using pageoptions::Name;
    switch (n) {
        case Name::Seconds:
            return *o.seconds();
        case Name::Preload:
            return *o.preload();
        case Name::Zoom:
            return *o.zoom();
        case Name::Scroll:
            return *o.scroll();
        default:
            return o.text(n);
    }
}

}  // namespace

QJsonObject toJson(const pageoptions::Options& o) {
    QJsonObject out;
    for (pageoptions::Name n : pageoptions::kAll)
        if (o.has(n)) out.insert(pageoptions::nameOf(n), jsonValue(o, n));
    return out;
}

// The case counts here: "CSV" gives nothing.
std::optional<Format> byName(const QString& name) {
    if (name == QLatin1String("text")) return Format::Text;
    if (name == QLatin1String("csv")) return Format::Csv;
    if (name == QLatin1String("json")) return Format::Json;
    return std::nullopt;
}

// The name decides before the content: a file called list.csv is read as CSV even when it begins
// with '['. Blanks and line ends before the '[' do not matter.
Format guess(const QString& fileName, const QByteArray& data) {
    if (fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) return Format::Csv;
    if (fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) return Format::Json;
    if (data.trimmed().startsWith('[')) return Format::Json;
    return Format::Text;
}

Parsed parse(const QByteArray& data, Format format) {
    Parsed out;
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);  // a byte-order mark
    switch (format) {
        case Format::Text: {
            out.placeName = QStringLiteral("line");
            // Counts skipped lines as well, so that a place is the line number an editor shows.
            // This format leaves `options` empty rather than adding an empty entry for each
            // address.
            int number = 0;
            for (QStringView line : QStringView(text).split('\n')) {
                ++number;
                const QStringView a = line.trimmed();
                if (a.isEmpty() || a.startsWith('#')) continue;
                out.addresses << a.toString();
                out.places << number;
            }
            break;
        }
        case Format::Csv: {
            const QList<QList<Field>> records = csvRecords(text, out.error);
            if (!out.error.isEmpty()) break;
            if (records.isEmpty()) {
                out.error = QStringLiteral("the CSV file is empty (no header row)");
                break;
            }
            // Stays -1 until a heading matches, which also ends the loop: with both "url" and
            // "db1" in the header, the leftmost one is the address.
            qsizetype column = -1;
            for (qsizetype i = 0; i < records.first().size() && column < 0; ++i) {
                const QString name = records.first()[i].value().toLower();
                if (name == QLatin1String("url") || name == QLatin1String("db1")) column = i;
            }
            if (column < 0) {
                out.error = QStringLiteral("the CSV header names no address column (url or db1)");
                break;
            }
            // Which option stands in which column. A heading that names no option is passed over
            // without an error, so a file may carry columns of its own.
            QList<QPair<pageoptions::Name, qsizetype>> optionColumns;
            for (qsizetype i = 0; i < records.first().size(); ++i)
                if (const auto n = pageoptions::byName(records.first()[i].value().toLower()))
                    optionColumns << qMakePair(*n, i);
            out.placeName = QStringLiteral("row");
            // Record 0 is the header and counts as row 1, so the record with index r is row r + 1:
            // the first address is in row 2.
            for (qsizetype r = 1; r < records.size(); ++r) {
                // A row too short to reach the column is a broken row, not
                // an empty address: the file is refused, as for a bad address.
                if (column >= records[r].size()) {
                    out.error = QStringLiteral("row %1 has no %2 field (%3 of the header's %4 fields)")
                                    .arg(r + 1)
                                    .arg(records.first()[column].value())
                                    .arg(records[r].size())
                                    .arg(records.first().size());
                    out.addresses.clear();
                    out.places.clear();
                    out.options.clear();
                    break;
                }
                const QString a = records[r][column].value();
                // Skipped before its options are looked at, so a row without an address cannot
                // cause a refusal.
                if (a.isEmpty()) continue;
                QList<QPair<pageoptions::Name, QString>> given;
                // A row may end before the last option columns; what it does not reach is simply
                // not set. Just the address column must be there.
                for (const auto& [n, i] : optionColumns)
                    if (i < records[r].size()) given << qMakePair(n, records[r][i].value());
                // The three lists grow together, one entry each, so that the same index means the
                // same address in all of them.
                out.addresses << a;
                out.places << int(r + 1);
                out.options << optionsOf(given, QStringLiteral("row %1").arg(r + 1), out.refused);
            }
            break;
        }
        case Format::Json: {
            QJsonParseError err{};
            // Parsed from the bytes and not from the decoded text, which makes err.offset a
            // position in the file itself.
            const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
            if (err.error != QJsonParseError::NoError) {
                out.error =
                    QStringLiteral("not valid JSON: %1 at byte %2").arg(err.errorString()).arg(err.offset);
                break;
            }
            if (!doc.isArray()) {
                out.error = QStringLiteral("the JSON is not an array");
                break;
            }
            const QJsonArray items = doc.array();
            out.placeName = QStringLiteral("item");
            for (qsizetype i = 0; i < items.size(); ++i) {
                const QJsonValue v = items[i];
                // An item is the address itself or an object holding it. An object without "url"
                // gives an undefined value here, which is no string and ends in the error below.
                const QJsonValue url = v.isObject() ? v.toObject().value(QLatin1String("url")) : v;
                if (url.isString()) {
                    // An empty address is skipped, as everywhere.
                    if (url.toString().isEmpty()) continue;
                    QList<QPair<pageoptions::Name, QString>> given;
                    if (v.isObject())
                        for (pageoptions::Name n : pageoptions::kAll) {
                            // A name the object lacks gives an undefined value; jsonText() makes
                            // that an empty text, and optionsOf() passes over it.
                            const QJsonValue o = v.toObject().value(pageoptions::nameOf(n));
                            // null and "" are not set, as an empty CSV field.
                            given << qMakePair(n, jsonText(o));
                        }
                    out.addresses << url.toString();
                    out.places << int(i + 1);
                    out.options << optionsOf(given, QStringLiteral("item %1").arg(i + 1), out.refused);
                } else {
                    out.error = QStringLiteral(
                                    "item %1 of the array is neither an address nor an object with "
                                    "\"url\"")
                                    .arg(i + 1);
                    // One wrong item refuses the whole file: what the items before it gave is
                    // taken back, so no caller can store half a list.
                    out.addresses.clear();
                    out.places.clear();
                    out.options.clear();
                    out.refused.clear();
                    break;
                }
            }
            break;
        }
    }
    return out;
}

QByteArray write(const QList<liststore::Page>& pages, Format format,
                 const QHash<qint64, pageoptions::Options>& options) {
    QByteArray out;
    switch (format) {
        case Format::Text:
            for (const auto& p : pages) out += p.address.toUtf8() + '\n';
            break;
        case Format::Csv:
            out += "url";
            // Header and rows both run through kAll in its order; that is what keeps each value
            // under its heading.
            for (pageoptions::Name n : pageoptions::kAll) out += ',' + pageoptions::nameOf(n).toUtf8();
            out += "\r\n";
            for (const auto& p : pages) {
                out += csvField(p.address).toUtf8();
                // A page without an entry in `options` gets a default object, and so empty fields,
                // which read back as not set.
                const pageoptions::Options o = options.value(p.id);
                for (pageoptions::Name n : pageoptions::kAll) out += ',' + csvField(o.text(n)).toUtf8();
                out += "\r\n";
            }
            break;
        case Format::Json: {
            QJsonArray a;
            for (const auto& p : pages) {
                QJsonObject item = toJson(options.value(p.id));
                // The id is for whoever reads the export; parse() looks up the address and the
                // option names and does not take it back.
                item.insert(QStringLiteral("id"), p.id);
                item.insert(QStringLiteral("url"), p.address);
                a.append(item);
            }
            out = QJsonDocument(a).toJson(QJsonDocument::Indented);
            break;
        }
    }
    return out;
}

}  // namespace formats
