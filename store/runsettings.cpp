/*
 * Supplies the settings of a run from two sources: the table biao3, through one recordset shared
 * by the readers and write(), and zentrova.ini in the program folder. The table's part needs
 * open() first, and requireUsable() then tells whether the columns and a record are there. The
 * ini's part needs no connection: each call looks its key up anew and turns a missing or unusable
 * value into a default.
 */
#include "store/runsettings.h"

#include <QDir>
#include <QSettings>
#include <QUrl>

#include "store/dberror.h"
#include "store/progfolder.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "store/values.h"

// Made at first use and the same one from then on, so the readers and write() work on the same
// current record.
Recordset& RunSettings::RS2() {
    if (!rs2) rs2 = new Recordset(this);
    return *rs2;
}

void RunSettings::open(Connection& conn) {
    recordops::open(RS2(), conn, QStringLiteral("select * from biao3"));
}

// Looks at rs2 directly, so it creates nothing: before open() there are no field names and the
// first column is reported as absent. Columns are tested before the record count, so a missing
// column is named even when the table is empty.
void RunSettings::requireUsable() const {
    const QStringList fields = rs2 ? rs2->fieldNames() : QStringList();
    for (const char* column : {kMode, kCycleNumber, kSwitchingTime})
        if (!fields.contains(QString::fromLatin1(column), Qt::CaseInsensitive))
            throw DbError("Reading the settings", QStringLiteral("table biao3 has no column %1").arg(column));
    if (!rs2 || rs2->RecordCount() == 0)
        throw DbError("Reading the settings", "table biao3 holds no settings record");
}

QVariant RunSettings::value(const char* column) {
    return RS2().Field(QString::fromLatin1(column));
}

QString RunSettings::text(const char* column) {
    return values::text(value(column));
}

std::int16_t RunSettings::cycleNumber() {
    return values::toInt16(value(kCycleNumber));
}

std::int16_t RunSettings::switchingTime() {
    return values::toInt16(value(kSwitchingTime));
}

// Null is ruled out first, so an unset mode is not automatic; nor is any text other than exactly
// "0".
bool RunSettings::isAutomatic(const QVariant& mode) {
    return !mode.isNull() && values::text(mode) == QLatin1String("0");
}

bool RunSettings::automatic() {
    return isAutomatic(value(kMode));
}

void RunSettings::write(const char* column, const QVariant& v) {
    Recordset& rs = RS2();
    try {
        rs.SetField(QString::fromLatin1(column), v);
        rs.Update();
    } catch (...) {
        // A failure of either step drops the pending edit, so the refused value does not linger in
        // the shared recordset; the same exception then goes on to the caller.
        rs.CancelUpdate();
        throw;
    }
}

namespace {

// zentrova.ini beside the program: read, never written.
QVariant iniValue(const char* key) {
    // A missing file or key gives an invalid QVariant, which the readers below see as empty text.
    const QSettings ini(progfolder::file("\\zentrova.ini"), QSettings::IniFormat);
    return ini.value(QString::fromLatin1(key));
}

// A value outside the range is replaced by the fallback, not moved to the nearest limit: with 30,
// 1 and 3600, both "0" and "5000" give 30. Missing text and "2.5" fail the conversion and give 30
// too.
int iniSeconds(const char* key, int fallback, int lowest, int highest) {
    bool ok = false;
    const int v = iniValue(key).toString().trimmed().toInt(&ok);
    return ok && v >= lowest && v <= highest ? v : fallback;
}

}  // namespace

QString RunSettings::database() {
    // An unquoted value with commas comes back as a list.
    return iniValue("Database").toStringList().join(QLatin1Char(',')).trimmed();
}

QString RunSettings::localFiles() {
    const QString folder = iniValue("LocalFiles").toStringList().join(QLatin1Char(',')).trimmed();
    // Must come before the path is resolved, since an empty name would resolve to the program
    // folder itself.
    if (folder.isEmpty()) return {};
    return QDir::cleanPath(QDir(progfolder::path()).absoluteFilePath(QDir::fromNativeSeparators(folder)));
}

int RunSettings::preloadSeconds() {
    // 0 lies within the range, so it is kept and not replaced by 3.
    return iniSeconds("Preload", 3, 0, 3600);
}

bool RunSettings::preloadStill() {
    return iniValue("PreloadWhile").toString().trimmed().toLower() == QLatin1String("still");
}

int RunSettings::freshViewEvery() {
    return iniSeconds("FreshViewEvery", 4, 0, 100000);
}

int RunSettings::loadTimeoutSeconds() {
    return iniSeconds("LoadTimeout", 30, 1, 3600);
}

bool RunSettings::keepLogins() {
    // Off unless one of these four words is given, in any case; a missing key or a misspelt word
    // leaves it off.
    const QString v = iniValue("KeepLogins").toString().trimmed().toLower();
    return v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes") ||
           v == QLatin1String("on");
}

double RunSettings::zoom() {
    bool ok = false;
    const double v = iniValue("Zoom").toString().trimmed().toDouble(&ok);
    // Both limits are included; "6" or "150%" gives 1.0. The comparisons also turn away a "nan",
    // which converts without error.
    return ok && v >= 0.25 && v <= 5.0 ? v : 1.0;
}

bool RunSettings::fullscreen() {
    return iniValue("Presentation")
               .toString()
               .trimmed()
               .compare(QLatin1String("fullscreen"), Qt::CaseInsensitive) == 0;
}

QString RunSettings::screen() {
    return iniValue("Screen").toString().trimmed();
}

bool RunSettings::overlay() {
    // The reverse of the other switches: on unless a word for off is given, so a missing key or an
    // unknown word leaves it on.
    const QString v = iniValue("Overlay").toString().trimmed().toLower();
    return !(v == QLatin1String("off") || v == QLatin1String("false") || v == QLatin1String("0") ||
             v == QLatin1String("no"));
}

bool RunSettings::screenOff() {
    const QString v = iniValue("ScreenOff").toString().trimmed().toLower();
    return v == QLatin1String("on") || v == QLatin1String("true") || v == QLatin1String("1") ||
           v == QLatin1String("yes");
}

QString RunSettings::name() {
    return iniValue("Name").toStringList().join(QLatin1Char(',')).trimmed();
}

QString RunSettings::group() {
    // An unquoted value with commas comes back as a list: as written, it
    // names no one group.
    return iniValue("Group").toStringList().join(QLatin1Char(',')).trimmed();
}

bool RunSettings::sync() {
    const QString v = iniValue("Sync").toString().trimmed().toLower();
    return v == QLatin1String("on") || v == QLatin1String("true") || v == QLatin1String("1") ||
           v == QLatin1String("yes");
}

QString RunSettings::metrics() {
    return iniValue("Metrics").toStringList().join(QLatin1Char(',')).trimmed();
}

QString RunSettings::startPage() {
    QString page = iniValue("StartPage").toString().trimmed();
    if (page.isEmpty()) page = QStringLiteral("pic/welcome.html");
    // An address with a scheme is used as it is. Anything else is a file: an
    // absolute path, or a path relative to the program folder, as the default
    // is ("pic/welcome.html" names no web host "pic").
    const QUrl url(page);
    // QUrl takes the drive letter of "C:/a.html" for a scheme of one letter; without this test
    // such a path would be returned as an address.
    const bool drive = page.size() > 1 && page.at(1) == QLatin1Char(':') && url.scheme().size() == 1;
    if (url.isValid() && !url.scheme().isEmpty() && !drive) return page;
    const QString path = QDir(progfolder::path()).absoluteFilePath(QDir::fromNativeSeparators(page));
    return QUrl::fromLocalFile(QDir::cleanPath(path)).toString();
}
