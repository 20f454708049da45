#include "store/recordset.h"

#include <sqlite3.h>

#include <QRegularExpression>

#include "store/connection.h"
#include "store/dberror.h"

namespace {

// A statement that is finalized on every path.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql, const char* op) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &m_st, nullptr) != SQLITE_OK)
            throw DbError(op, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int i, const QVariant& v, const char* op) {
        int rc;
        if (v.isNull() || !v.isValid()) {
            rc = sqlite3_bind_null(m_st, i);
        } else {
            switch (v.typeId()) {
                case QMetaType::Bool:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::Short:
                case QMetaType::UShort:
                case QMetaType::Long:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                    rc = sqlite3_bind_int64(m_st, i, v.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(m_st, i, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray b = v.toByteArray();
                    rc = sqlite3_bind_blob64(m_st, i, b.constData(), static_cast<sqlite3_uint64>(b.size()),
                                             SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const QByteArray t = v.toString().toUtf8();
                    rc = sqlite3_bind_text64(m_st, i, t.constData(), static_cast<sqlite3_uint64>(t.size()),
                                             SQLITE_TRANSIENT, SQLITE_UTF8);
                }
            }
        }
        if (rc != SQLITE_OK) throw DbError(op, QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    // SQLITE_ROW -> true, SQLITE_DONE -> false, anything else throws.
    bool step(const char* op) {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw DbError(op, QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    QVariant column(int i) const {
        switch (sqlite3_column_type(m_st, i)) {
            case SQLITE_INTEGER:
                return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_st, i)));
            case SQLITE_FLOAT:
                return QVariant(sqlite3_column_double(m_st, i));
            case SQLITE_TEXT:
                return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_st, i)),
                                                  sqlite3_column_bytes(m_st, i)));
            case SQLITE_BLOB:
                return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_st, i)),
                                           sqlite3_column_bytes(m_st, i)));
            default:
                return QVariant();
        }
    }
    int columnCount() const { return sqlite3_column_count(m_st); }
    QString columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(m_st, i)); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
};

QString quoteIdent(const QString& name) {
    QString n = name;
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

// Runs body inside one transaction: everything or nothing reaches the file.
template <typename F>
void inTransaction(sqlite3* db, const char* op, F&& body) {
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(op, QString::fromUtf8(sqlite3_errmsg(db)));
    try {
        body();
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString cause = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw DbError(op, cause);
    }
}

}  // namespace

Recordset::Recordset(QObject* parent) : QObject(parent) {}
Recordset::~Recordset() = default;

void Recordset::requireOpen(const char* op) const {
    if (!m_open) throw DbError(op, "Operation is not allowed when the object is closed.");
}

void Recordset::requireCurrent(const char* op) const {
    requireOpen(op);
    if (m_pos < 0 || m_pos >= m_rows.size())
        throw DbError(op, "Either BOF or EOF is True, or the current record has been deleted.");
}

int Recordset::fieldIndex(const QString& name, const char* op) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    throw DbError(op, "Item cannot be found in the collection: field " + name);
}

void Recordset::Open() {
    if (m_open) throw DbError("Open", "Operation is not allowed when the object is open.");
    if (!ActiveConnection || ActiveConnection->State() != 1)
        throw DbError("Open", "the connection is not open");
    // "select <columns> from <table> [rest]" can be written back through the table's rowid.
    static const QRegularExpression simple(
        R"(^\s*select\s+(.+?)\s+from\s+([A-Za-z_][A-Za-z0-9_]*)(\s+(?:where|order)\b.*)?\s*$)",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = simple.match(Source);
    m_table = m.hasMatch() ? m.captured(2) : QString();
    m_columns = m.hasMatch() ? m.captured(1) : QString();
    load();
    m_open = true;
    m_pos = 0;  // the first record is current; with no rows BOF and EOF both hold
    emit reset();
    emit currentChanged(m_pos);
}

void Recordset::load() {
    sqlite3* db = ActiveConnection->handle();
    QString sql = Source;
    if (!m_table.isEmpty()) {
        const auto m = QRegularExpression(R"(^\s*select\s+(.+?)\s+from\s+)",
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption)
                           .match(Source);
        // Everything after "from" stays as written.
        sql = "select " + quoteIdent(m_table) + ".rowid, " + m_columns + " from" +
              Source.mid(m.capturedEnd() - 1);
    }
    Statement st(db, sql, "Open");
    for (int i = 0; i < Parameters.size(); ++i) st.bind(i + 1, Parameters[i], "Open");
    const int offset = m_table.isEmpty() ? 0 : 1;
    QStringList fields;
    for (int i = offset; i < st.columnCount(); ++i) fields << st.columnName(i);
    QVector<Row> rows;
    while (st.step("Open")) {
        Row r;
        r.rowid = offset ? sqlite3_int64(st.column(0).toLongLong()) : 0;
        r.values.reserve(fields.size());
        for (int i = offset; i < st.columnCount(); ++i) r.values << st.column(i);
        rows << std::move(r);
    }
    m_fields = fields;
    m_rows = std::move(rows);
    m_staged.clear();
    m_adding = false;
}

void Recordset::Close() {
    requireOpen("Close");
    m_open = false;
    m_rows.clear();
    m_fields.clear();
    m_staged.clear();
    m_adding = false;
    m_pos = -1;
    emit reset();
}

void Recordset::Requery(int) {
    requireOpen("Requery");
    load();
    m_pos = 0;
    emit reset();
    emit currentChanged(m_pos);
}

void Recordset::moveTo(int pos, const char* op) {
    requireOpen(op);
    if (!m_staged.isEmpty() || m_adding) Update();  // leaving an edited record writes it
    if (pos == m_pos) {
        emit currentChanged(m_pos);
        return;
    }
    m_pos = pos;
    emit currentChanged(m_pos);
}

void Recordset::MoveFirst() {
    requireOpen("MoveFirst");
    if (m_rows.isEmpty())
        throw DbError("MoveFirst", "Either BOF or EOF is True, or the current record has been deleted.");
    moveTo(0, "MoveFirst");
}

void Recordset::MoveLast() {
    requireOpen("MoveLast");
    if (m_rows.isEmpty())
        throw DbError("MoveLast", "Either BOF or EOF is True, or the current record has been deleted.");
    moveTo(static_cast<int>(m_rows.size()) - 1, "MoveLast");
}

void Recordset::MoveNext() {
    requireOpen("MoveNext");
    if (m_pos >= m_rows.size())
        throw DbError("MoveNext", "Either BOF or EOF is True, or the current record has been deleted.");
    moveTo(m_pos + 1, "MoveNext");
}

void Recordset::MovePrevious() {
    requireOpen("MovePrevious");
    if (m_pos < 0)
        throw DbError("MovePrevious", "Either BOF or EOF is True, or the current record has been deleted.");
    moveTo(m_pos - 1, "MovePrevious");
}

void Recordset::setPosition(int row) {
    requireOpen("Move");
    if (row < 0 || row >= m_rows.size()) throw DbError("Move", "no record at that position");
    moveTo(row, "Move");
}

bool Recordset::EOF_() const {
    requireOpen("EOF");
    return m_rows.isEmpty() || m_pos >= m_rows.size();
}

bool Recordset::BOF() const {
    requireOpen("BOF");
    return m_rows.isEmpty() || m_pos < 0;
}

QVariant Recordset::Field(const QString& name) const {
    requireCurrent("Field");
    const int i = fieldIndex(name, "Field");
    const auto it = m_staged.constFind(i);
    return it != m_staged.cend() ? *it : m_rows[m_pos].values[i];
}

void Recordset::SetField(const QString& name, const QVariant& value) {
    requireCurrent("Field");
    if (m_table.isEmpty()) throw DbError("Field", "the record set cannot be updated");
    if (LockType == 1) throw DbError("Field", "the record set is read-only");
    const int i = fieldIndex(name, "Field");
    m_staged.insert(i, value);
}

QVariant Recordset::value(int row, int column) const {
    if (!m_open || row < 0 || row >= m_rows.size() || column < 0 || column >= m_fields.size()) return {};
    if (row == m_pos) {
        const auto it = m_staged.constFind(column);
        if (it != m_staged.cend()) return *it;
    }
    return m_rows[row].values[column];
}

void Recordset::AddNew() {
    requireOpen("AddNew");
    if (m_table.isEmpty() || LockType == 1) throw DbError("AddNew", "the record set cannot be updated");
    if (!m_staged.isEmpty() || m_adding) Update();
    Row r;
    r.values.resize(m_fields.size());
    m_rows << r;
    m_adding = true;
    m_pos = static_cast<int>(m_rows.size()) - 1;
    emit rowAdded(m_pos);
    emit currentChanged(m_pos);
}

void Recordset::CancelUpdate() {
    requireOpen("CancelUpdate");
    if (m_adding) {
        m_rows.removeLast();
        m_adding = false;
        emit rowRemoved(static_cast<int>(m_rows.size()));
        m_pos = static_cast<int>(m_rows.size()) - 1;
        emit currentChanged(m_pos);
    }
    m_staged.clear();
}

Recordset::Row Recordset::readBack(qint64 rowid, const char* op) {
    sqlite3* db = ActiveConnection->handle();
    Statement st(db, "select " + m_columns + " from " + quoteIdent(m_table) + " where rowid=?", op);
    st.bind(1, rowid, op);
    if (!st.step(op)) throw DbError(op, "Row cannot be located for updating.");
    Row r;
    r.rowid = rowid;
    for (int i = 0; i < st.columnCount(); ++i) r.values << st.column(i);
    return r;
}

void Recordset::Update() {
    requireCurrent("Update");
    if (!m_adding && m_staged.isEmpty()) return;
    if (!ActiveConnection || ActiveConnection->State() != 1)
        throw DbError("Update", "the connection is not open");
    ActiveConnection->requireSameFile(QStringLiteral("Update"));
    sqlite3* db = ActiveConnection->handle();
    QList<int> cols = m_staged.keys();
    std::sort(cols.begin(), cols.end());
    Row fresh;
    inTransaction(db, "Update", [&] {
        if (m_adding) {
            QString sql = "insert into " + quoteIdent(m_table);
            if (cols.isEmpty()) {
                sql += " default values";
            } else {
                QStringList names, marks;
                for (int c : cols) names << quoteIdent(m_fields[c]), marks << "?";
                sql += " (" + names.join(',') + ") values (" + marks.join(',') + ")";
            }
            Statement st(db, sql, "Update");
            for (int k = 0; k < cols.size(); ++k) st.bind(k + 1, m_staged.value(cols[k]), "Update");
            st.step("Update");
            fresh = readBack(sqlite3_last_insert_rowid(db), "Update");
        } else {
            QStringList sets;
            for (int c : cols) sets << quoteIdent(m_fields[c]) + "=?";
            Statement st(db, "update " + quoteIdent(m_table) + " set " + sets.join(',') + " where rowid=?",
                         "Update");
            int k = 1;
            for (int c : cols) st.bind(k++, m_staged.value(c), "Update");
            st.bind(k, m_rows[m_pos].rowid, "Update");
            st.step("Update");
            if (sqlite3_changes(db) == 0) throw DbError("Update", "Row cannot be located for updating.");
            fresh = readBack(m_rows[m_pos].rowid, "Update");
        }
    });
    m_rows[m_pos] = std::move(fresh);
    m_staged.clear();
    m_adding = false;
    emit rowChanged(m_pos);
}

void Recordset::Delete(int) {
    requireCurrent("Delete");
    if (m_table.isEmpty() || LockType == 1) throw DbError("Delete", "the record set cannot be updated");
    if (m_adding) {
        CancelUpdate();
        return;
    }
    if (!ActiveConnection || ActiveConnection->State() != 1)
        throw DbError("Delete", "the connection is not open");
    ActiveConnection->requireSameFile(QStringLiteral("Delete"));
    sqlite3* db = ActiveConnection->handle();
    inTransaction(db, "Delete", [&] {
        Statement st(db, "delete from " + quoteIdent(m_table) + " where rowid=?", "Delete");
        st.bind(1, m_rows[m_pos].rowid, "Delete");
        st.step("Delete");
        if (sqlite3_changes(db) == 0) throw DbError("Delete", "Row cannot be located for updating.");
    });
    m_staged.clear();
    const int removed = m_pos;
    m_rows.removeAt(removed);
    emit rowRemoved(removed);
    emit currentChanged(m_pos);  // the record after the deleted one, or EOF
}

int Recordset::RecordCount() const {
    requireOpen("RecordCount");
    return static_cast<int>(m_rows.size());
}
