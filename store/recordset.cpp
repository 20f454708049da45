#include "store/recordset.h"

#include <QRegularExpression>

#include "store/connection.h"
#include "store/dberror.h"

namespace {

// One count for every record set: a set made in place of another never
// takes up a number the other had.
quint64 nextGeneration() {
    static quint64 changes = 0;
    return ++changes;
}

// Quotes a name for SQL and doubles quotes inside it: a"b becomes "a""b".
QString quoteIdent(const QString& name) {
    QString n = name;
    n.replace('"', "\"\"");
    return '"' + n + '"';
}

}  // namespace

Recordset::Recordset(QObject* parent) : QObject(parent) {}
Recordset::~Recordset() = default;

void Recordset::requireOpen(const char* op) const {
    if (!m_open) throw DbError(op, "Operation is not allowed when the object is closed.");
}

// A position of -1 (before the first record) or m_rows.size() (after the last) is legal for the
// cursor but has no record to work on.
void Recordset::requireCurrent(const char* op) const {
    requireOpen(op);
    if (m_pos < 0 || m_pos >= m_rows.size())
        throw DbError(op, "Either BOF or EOF is True, or the current record has been deleted.");
}

// The case of the name is ignored. When two columns share a name, the first one is found.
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
    // "select * from biao3 order by id" gives table biao3 and columns "*". A join, a table list or
    // a "limit" directly after the table does not match; m_table then stays empty, which makes the
    // set read-only.
    const auto m = simple.match(Source);
    m_table = m.hasMatch() ? m.captured(2) : QString();
    m_columns = m.hasMatch() ? m.captured(1) : QString();
    // A failing query throws here, before m_open is set, so the set stays closed.
    load();
    m_open = true;
    m_pos = 0;  // the first record is current; with no rows BOF and EOF both hold
    emit reset();
    emit currentChanged(m_pos);
}

void Recordset::load() {
    QString sql = Source;
    if (!m_table.isEmpty()) {
        const auto m = QRegularExpression(R"(^\s*select\s+(.+?)\s+from\s+)",
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption)
                           .match(Source);
        // Everything after "from" stays as written.
        sql = "select " + quoteIdent(m_table) + "." + ActiveConnection->rowKey() + ", " + m_columns +
              " from" + Source.mid(m.capturedEnd() - 1);
    }
    SqlRows result = ActiveConnection->run(sql, Parameters, QStringLiteral("Open"));
    const int offset = m_table.isEmpty() ? 0 : 1;
    QVector<Row> rows;
    rows.reserve(result.rows.size());
    for (auto& values : result.rows) {
        Row r;
        r.rowid = offset ? values.value(0).toLongLong() : 0;
        if (offset) values.removeFirst();
        r.values = std::move(values);
        rows << std::move(r);
    }
    m_fields = result.columns.mid(offset);
    m_rows = std::move(rows);
    m_staged.clear();
    m_adding = false;
    m_generation = nextGeneration();
}

void Recordset::Close() {
    requireOpen("Close");
    m_open = false;
    m_rows.clear();
    m_fields.clear();
    m_staged.clear();
    m_adding = false;
    m_pos = -1;
    m_generation = nextGeneration();
    emit reset();
}

// Reads the rows again and goes back to the first one; staged edits are lost. The table and
// columns found by Open stay in use, so a Source of another shape needs Close and Open.
void Recordset::Requery(int) {
    requireOpen("Requery");
    load();
    m_pos = 0;
    emit reset();
    emit currentChanged(m_pos);
}

void Recordset::moveTo(int pos, const char* op) {
    requireOpen(op);
    // If the write fails, the exception leaves the cursor on the edited record with its values
    // still staged. Update keeps the number of rows, so pos stays valid.
    if (!m_staged.isEmpty() || m_adding) Update();  // leaving an edited record writes it
    if (pos == m_pos) {
        // Sent even without a move, so that a listener can rely on one signal for each successful
        // call.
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

// From the last of 3 records the position goes from 2 to 3, which is EOF; one more call throws.
void Recordset::MoveNext() {
    requireOpen("MoveNext");
    if (m_pos >= m_rows.size())
        throw DbError("MoveNext", "Either BOF or EOF is True, or the current record has been deleted.");
    moveTo(m_pos + 1, "MoveNext");
}

// From the first record this steps to -1, which is BOF; one more call throws.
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
    // A staged value hides the loaded one, so a caller reads back its own unsaved edit.
    const auto it = m_staged.constFind(i);
    return it != m_staged.cend() ? *it : m_rows[m_pos].values[i];
}

void Recordset::SetField(const QString& name, const QVariant& value) {
    requireCurrent("Field");
    // Without a table there is no row key to write through, whatever LockType says.
    if (m_table.isEmpty()) throw DbError("Field", "the record set cannot be updated");
    if (LockType == 1) throw DbError("Field", "the record set is read-only");
    const int i = fieldIndex(name, "Field");
    m_staged.insert(i, value);
}

// Unlike Field, this does not throw: a closed set or an index out of range gives an invalid
// QVariant, so a grid may ask at any time.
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
    m_generation = nextGeneration();
    emit rowAdded(m_pos);
    emit currentChanged(m_pos);
}

void Recordset::CancelUpdate() {
    requireOpen("CancelUpdate");
    if (m_adding) {
        m_rows.removeLast();
        m_adding = false;
        m_generation = nextGeneration();
        emit rowRemoved(static_cast<int>(m_rows.size()));
        m_pos = static_cast<int>(m_rows.size()) - 1;
        emit currentChanged(m_pos);
    }
    m_staged.clear();
}

// Fetches the stored record, so that defaults filled in by the database show up in memory. It
// selects m_columns, the list used by load, so the values line up with m_fields.
Recordset::Row Recordset::readBack(qint64 rowid, const char* op) {
    const SqlRows r = ActiveConnection->run("select " + m_columns + " from " + quoteIdent(m_table) +
                                                " where " + ActiveConnection->rowKey() + "=?",
                                            {rowid}, QString::fromLatin1(op));
    if (r.rows.isEmpty()) throw DbError(op, "Row cannot be located for updating.");
    Row row;
    row.rowid = rowid;
    row.values = r.rows.first();
    return row;
}

void Recordset::Update() {
    requireCurrent("Update");
    if (!m_adding && m_staged.isEmpty()) return;
    if (!ActiveConnection || ActiveConnection->State() != 1)
        throw DbError("Update", "the connection is not open");
    Connection& conn = *ActiveConnection;
    QList<int> cols = m_staged.keys();
    std::sort(cols.begin(), cols.end());
    Row fresh;
    conn.inTransaction(QStringLiteral("Update"), [&] {
        QVariantList values;
        for (int c : cols) values << m_staged.value(c);
        if (m_adding) {
            QString sql = "insert into " + quoteIdent(m_table);
            if (cols.isEmpty()) {
                sql += " default values";
            } else {
                QStringList names, marks;
                for (int c : cols) names << quoteIdent(m_fields[c]), marks << "?";
                sql += " (" + names.join(',') + ") values (" + marks.join(',') + ")";
            }
            fresh = readBack(conn.insert(sql, values, QStringLiteral("Update")), "Update");
        } else {
            QStringList sets;
            for (int c : cols) sets << quoteIdent(m_fields[c]) + "=?";
            values << m_rows[m_pos].rowid;
            const SqlRows r = conn.run(
                "update " + quoteIdent(m_table) + " set " + sets.join(',') + " where " + conn.rowKey() + "=?",
                values, QStringLiteral("Update"));
            if (r.changed == 0) throw DbError("Update", "Row cannot be located for updating.");
            fresh = readBack(m_rows[m_pos].rowid, "Update");
        }
    });
    m_rows[m_pos] = std::move(fresh);
    m_staged.clear();
    m_adding = false;
    m_generation = nextGeneration();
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
    Connection& conn = *ActiveConnection;
    conn.inTransaction(QStringLiteral("Delete"), [&] {
        const SqlRows r = conn.run("delete from " + quoteIdent(m_table) + " where " + conn.rowKey() + "=?",
                                   {m_rows[m_pos].rowid}, QStringLiteral("Delete"));
        if (r.changed == 0) throw DbError("Delete", "Row cannot be located for updating.");
    });
    m_staged.clear();
    const int removed = m_pos;
    m_rows.removeAt(removed);
    m_generation = nextGeneration();
    emit rowRemoved(removed);
    emit currentChanged(m_pos);  // the record after the deleted one, or EOF
}

int Recordset::RecordCount() const {
    requireOpen("RecordCount");
    return static_cast<int>(m_rows.size());
}
