/*
 * Shows the rows of a Recordset in a table view and keeps the grid's current cell and the record
 * set's current record in step. The model caches only the row and column counts and reads cell
 * values from the record set when the view asks. A cell picked in the grid goes through
 * currentChanged to setPosition, and a move of the record set comes back through followRecordset.
 * Both directions share m_col, m_top and m_suppress, a counter that is above zero while the grid
 * moves its own cell without reporting it.
 */
#include "ui/datagrid.h"

#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <stdexcept>

#include "store/recordset.h"
#include "store/values.h"
#include "ui/twips.h"

void RecordsetModel::setRecordset(Recordset* rs) {
    if (m_rs) disconnect(m_rs, nullptr, this, nullptr);
    m_rs = rs;
    if (rs) {
        connect(rs, &Recordset::reset, this, &RecordsetModel::refresh);
        connect(rs, &Recordset::rowAdded, this, &RecordsetModel::refresh);
        connect(rs, &Recordset::rowRemoved, this, &RecordsetModel::refresh);
        // A changed record repaints its own row, with no reset, so the current cell and scroll
        // position survive. Rows outside the cached count are ignored.
        connect(rs, &Recordset::rowChanged, this, [this](int row) {
            if (row >= 0 && row < m_rows) emit dataChanged(index(row, 0), index(row, m_cols - 1));
        });
        connect(rs, &QObject::destroyed, this, &RecordsetModel::refresh);
    }
    refresh();
}

// The counts change only between begin and end of the reset, as Qt requires. The reset drops the
// view's current cell, so reloaded comes last, when the grid can choose a new one. A closed record
// set has no columns.
void RecordsetModel::refresh() {
    beginResetModel();
    m_rows = m_rs ? m_rs->rowCount() : 0;
    m_cols = m_rs && m_rs->isOpen() ? m_rs->fieldCount() : 0;
    endResetModel();
    emit reloaded();
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}
int RecordsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_cols;
}

// A row with a note is drawn grey and shows the note as its tooltip. Without one, the tooltip
// falls through to the cell's text and the colour stays the view's default.
QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    if (!m_rs || !index.isValid()) return {};
    if (role == Qt::ForegroundRole || role == Qt::ToolTipRole) {
        const QString note = m_note ? m_note(index.row()) : QString();
        if (!note.isEmpty())
            return role == Qt::ToolTipRole ? QVariant(note) : QVariant(QColor(128, 128, 128));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return values::text(m_rs->value(index.row(), index.column()));
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole || !m_rs) return {};
    if (o == Qt::Horizontal)
        return section < m_rs->fieldNames().size() ? m_rs->fieldNames()[section] : QVariant();
    return {};
}

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
    setModel(&m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Scrolling is per item, so the bar's value is the number of the top row.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { m_top = v; });
    horizontalHeader()->setMinimumSectionSize(0);
    connect(&m_model, &RecordsetModel::reloaded, this, [this] {
        m_top = 0;
        applyWidths();
        // Binding or reloading is not a move of the current record: no row
        // change is reported for it.
        ++m_suppress;
        if (auto* rs = m_model.recordset(); rs && rs->isOpen()) followRecordset(rs->position());
        --m_suppress;
    });
}

// The old record set is disconnected first, while the model still holds it. Binding resets the
// model, whose reloaded signal has already placed the grid on the current record when
// currentChanged is connected.
void DataGrid::setDataSource(Recordset* rs) {
    if (auto* old = m_model.recordset()) disconnect(old, &Recordset::currentChanged, this, nullptr);
    m_model.setRecordset(rs);
    if (rs) connect(rs, &Recordset::currentChanged, this, &DataGrid::followRecordset);
}

// Widths for columns the present record set lacks stay in m_widths and apply again once a wider
// one is bound.
void DataGrid::applyWidths() {
    for (auto it = m_widths.cbegin(); it != m_widths.cend(); ++it)
        if (it.key() < m_model.columnCount()) setColumnWidth(it.key(), twips::toPx(it.value()));
}

void DataGrid::setColumnWidthTwips(int column, int tw) {
    if (column < 0 || column >= m_model.columnCount())
        throw std::out_of_range("DataGrid: no column " + std::to_string(column));
    m_widths[column] = std::max(0, tw);
    setColumnWidth(column, twips::toPx(m_widths[column]));
}

int DataGrid::columnWidthTwips(int column) const {
    return twips::fromPx(columnWidth(column));
}

// With no current cell the column is only remembered, and the next followRecordset uses it.
void DataGrid::setCol(int column) {
    if (column < 0 || column >= m_model.columnCount())
        throw std::out_of_range("DataGrid: no column " + std::to_string(column));
    m_col = column;
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || cur.column() == column) return;
    ++m_suppress;
    setCurrentIndex(m_model.index(cur.row(), column));
    --m_suppress;
}

QString DataGrid::Text() const {
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) throw std::runtime_error("DataGrid: there is no current cell");
    return m_model.data(m_model.index(cur.row(), m_col)).toString();
}

int DataGrid::visibleRows() const {
    // From the widget's own height, which is known also while the window is
    // hidden in the tray and the viewport has never been laid out.
    const int header = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height();
    // At least 1, as it divides below. A height of 200 with a 20 px header, a 1 px frame and 18 px
    // rows gives 178 / 18, so 9 whole rows.
    const int rh = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, (height() - header - 2 * frameWidth()) / rh);
}

// Scrolls as little as needed: with 9 rows on view from row 0, row 12 makes row 4 the top. m_top
// is set directly because a bar not yet laid out can clamp the value without a signal.
void DataGrid::keepOnView(int row) {
    const int n = visibleRows();
    if (row < m_top)
        m_top = row;
    else if (row >= m_top + n)
        m_top = row - n + 1;
    verticalScrollBar()->setValue(m_top);
}

// Counted from the top row on view: record 12 with row 4 on top is 8. It is -1 when the current
// cell is scrolled out of view.
int DataGrid::Row() const {
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) return -1;
    const int r = cur.row() - m_top;
    if (r < 0 || r >= visibleRows()) return -1;
    return r;
}

void DataGrid::followRecordset(int row) {
    const QModelIndex cur = currentIndex();
    if (row < 0 || row >= m_model.rowCount()) return;  // BOF/EOF: the grid stays where it is
    // Ends the round trip when the grid itself moved the record set, and keeps the user's column.
    if (cur.isValid() && cur.row() == row) return;
    // The grid scrolls so that the record it follows is on view.
    keepOnView(row);
    setCurrentIndex(m_model.index(row, std::min(m_col, m_model.columnCount() - 1)));
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (!current.isValid()) return;
    // Stored before the m_suppress check, so m_col follows silent moves too.
    m_col = current.column();
    if (m_suppress) return;
    if (auto* rs = m_model.recordset(); rs && rs->isOpen() && rs->position() != current.row()) {
        try {
            rs->setPosition(current.row());
        } catch (...) {
            // The record set could not follow (an edit it could not write);
            // the grid still shows the row the user picked.
        }
    }
    // The record set has been moved by now, unless it refused. For the first cell picked, previous
    // is invalid and both numbers are -1.
    if (current.row() != previous.row() || current.column() != previous.column())
        emit RowColChange(previous.row(), previous.column());
}

// Keys that yield no text, such as the arrows, and Tab go straight to the view. A code of 0 after
// the signal ends the key press here.
void DataGrid::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
    if (!text.isEmpty() && !(e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
        int code = text.at(0).unicode();
        emit KeyPress(code);
        if (code == 0) {
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void DataGrid::mouseReleaseEvent(QMouseEvent* e) {
    QTableView::mouseReleaseEvent(e);
    // Only the left button clicks; a right or middle button does nothing.
    if (e->button() == Qt::LeftButton) emit Click();
}
