#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QTableView>
#include <functional>

#include "store/recordset.h"

// The table model a grid shows: one row per record, one column per field.
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordsetModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setRecordset(Recordset* rs);
    Recordset* recordset() const { return m_rs; }
    // A row with a note is drawn greyed, the note its tooltip.
    void setRowNote(std::function<QString(int row)> note) { m_note = std::move(note); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

signals:
    void reloaded();

private:
    void refresh();
    QPointer<Recordset> m_rs;
    std::function<QString(int)> m_note;
    int m_rows = 0;
    int m_cols = 0;
};

// A data grid bound to a record set. The grid follows the record set's
// current record, and a click on a row makes that record current.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);

    void setDataSource(Recordset* rs);
    Recordset* dataSource() const { return m_model.recordset(); }
    // A note for a row (empty: none): such a row is shown greyed, the note
    // as its tooltip. Asked again whenever the rows are drawn.
    void setRowNote(std::function<QString(int row)> note) { m_model.setRowNote(std::move(note)); }

    // Column widths in twips; kept when the data source is bound again.
    void setColumnWidthTwips(int column, int twips);
    int columnWidthTwips(int column) const;

    // The current column. Setting it raises no RowColChange.
    int Col() const { return m_col; }
    void setCol(int column);

    // The text of the current cell; throws when there is no current cell.
    QString Text() const;

    // The index of the current row among the rows on view: 0 for the top row
    // shown, negative when the current record is scrolled out or absent.
    int Row() const;

signals:
    void Click();
    // A typed character; a handler that sets keyAscii to 0 throws it away.
    void KeyPress(int& keyAscii);
    // The current cell moved to another row or column.
    void RowColChange(int lastRow, int lastCol);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void followRecordset(int row);
    void applyWidths();
    int visibleRows() const;
    void keepOnView(int row);

    RecordsetModel m_model;
    QHash<int, int> m_widths;  // column -> twips
    int m_col = 0;
    int m_top = 0;  // the row shown at the top
    int m_suppress = 0;
};
