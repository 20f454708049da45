#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

class Connection;

// A record set with a client-side cursor: Open runs the query and loads the
// whole result, which can then be moved over in both directions and counted.
// Writes go through at once: Update writes the staged values of the current
// record to the file, Delete removes the current record from it.
//
// A query of the form "select <columns> from <table> [...]" gives an updatable
// record set; the table's rowid identifies each record for Update and Delete.
// '?' in Source takes the values of Parameters, bound, never pasted in.
class Recordset : public QObject {
    Q_OBJECT
public:
    explicit Recordset(QObject* parent = nullptr);
    ~Recordset() override;

    // Settings read by Open. The cursor is always a loaded, scrollable,
    // client-side one. LockType 1 is read-only; any other allows writes.
    Connection* ActiveConnection = nullptr;
    int LockType = 1;
    QString Source;
    QVariantList Parameters;

    void Open();
    void Close();
    void Requery(int options = -1);
    bool isOpen() const { return m_open; }

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // Past the last record (EOF is the C library's macro, hence the
    // underscore), and before the first.
    bool EOF_() const;
    bool BOF() const;

    QVariant Field(const QString& name) const;
    void SetField(const QString& name, const QVariant& value);
    void AddNew();
    void Update();
    void CancelUpdate();
    void Delete(int affect = 1);
    int RecordCount() const;

    // For a bound grid.
    QStringList fieldNames() const { return m_fields; }
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    int rowCount() const { return m_open ? static_cast<int>(m_rows.size()) : 0; }
    QVariant value(int row, int column) const;
    // 0-based index of the current record; -1 at BOF, rowCount() at EOF.
    int position() const { return m_pos; }
    // Makes record `row` current (for a grid click).
    void setPosition(int row);
    // Goes up whenever the rows change (loaded, released, one added, removed
    // or given new values): what a view of the rows made once checks to know
    // it still holds.
    quint64 generation() const { return m_generation; }

signals:
    // The rows were (re)loaded or released.
    void reset();
    // The current record moved to `row` (-1 or rowCount() at BOF/EOF).
    void currentChanged(int row);
    // Row `row` got new values.
    void rowChanged(int row);
    void rowRemoved(int row);
    void rowAdded(int row);

private:
    struct Row {
        qint64 rowid = 0;
        QVector<QVariant> values;
    };
    void requireOpen(const char* op) const;
    void requireCurrent(const char* op) const;
    int fieldIndex(const QString& name, const char* op) const;
    void load();
    void moveTo(int pos, const char* op);
    Row readBack(qint64 rowid, const char* op);

    bool m_open = false;
    QStringList m_fields;
    QVector<Row> m_rows;
    int m_pos = -1;
    quint64 m_generation = 0;
    QString m_table;  // empty when the query is not updatable
    QString m_columns;
    QHash<int, QVariant> m_staged;
    bool m_adding = false;
};
