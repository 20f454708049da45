// Deleting the current page: the main window's delete button.
#include <QLabel>
#include <QLineEdit>

#include "ui/datagrid.h"
#include "app/form1.h"
#include "app/form5.h"
#include "ui/guard.h"
#include "ui/msgbox.h"
#include "store/recordops.h"
#include "store/recordset.h"
#include "ui/timer.h"
#include "store/values.h"

namespace {

// The key of the current record as text; empty when there is none.
QString currentId(const Recordset& rs) {
    if (!rs.isOpen() || rs.EOF_() || rs.BOF()) return {};
    return values::text(rs.Field(QStringLiteral("id")));
}

// Makes the record with this key current; false when it is not in the set.
bool moveToId(Recordset& rs, const QString& id) {
    if (id.isEmpty()) return false;
    const QStringList fields = rs.fieldNames();
    int column = -1;
    for (int i = 0; i < fields.size() && column < 0; ++i)
        if (fields[i].compare(QLatin1String("id"), Qt::CaseInsensitive) == 0) column = i;
    if (column < 0) return false;
    for (int row = 0; row < rs.rowCount(); ++row) {
        if (values::text(rs.value(row, column)) == id) {
            rs.setPosition(row);
            return true;
        }
    }
    return false;
}

// The delete button's work on the main window m.
void deletePage(Form1& m) {
    using guard::step;
    if (m.RS1().RecordCount() == 1) {
        // The list never goes empty: the rotation needs a first and a last page.
        msgbox::show(QStringLiteral("Please preserve at least one record."), 6, QStringLiteral("Note！"));
        m.Text1->setFocus();
        return;
    }
    // The page to delete is the one on view when the button was pressed. The
    // rotation keeps moving rs1 while the question is open, so the page is
    // found again by its key before it goes.
    const QString id = currentId(m.RS1());
    if (msgbox::show(QStringLiteral("It cannot resume after delete, are you sure?"), 52,
                     QStringLiteral("Note！")) != msgbox::Yes) {
        m.Text1->setFocus();
        return;
    }

    // From here a failing step is skipped and the list is rebuilt from the
    // file; only a failure of the deletion itself is worth a word, since the
    // page the user asked to remove is still there.
    step([&] { m.DataGrid1->setDataSource(&m.RSmulu3()); });
    bool found = false;
    step([&] { found = moveToId(m.RS1(), id); });
    if (found) {  // deleted meanwhile by other means: nothing to delete
        guard::reported(QStringLiteral("Delete"), [&] {
            guard::doing(QStringLiteral("Deleting the page (table biao1, id %1)").arg(id),
                         [&] { m.RS1().Delete(1); });
        });
        // Nothing is staged after a deletion; on the last row there is no
        // current record, so this step is skipped.
        step([&] { m.RS1().Update(); });
    }
    step([&] { m.RS1().Close(); });
    step([&] { m.dropRs1(); });
    step([&] {
        recordops::open(m.RS1(), Form5::instance().adocnaccess,
                        QStringLiteral("select * from biao1 order by id"), 2);
    });
    step([&] { recordops::firstLastRefresh(m.RS1(), m.firstid, m.lastid); });
    step([&] { m.DataGrid1->setDataSource(&m.RS1()); });
    step([&] { m.DataGrid1->setColumnWidthTwips(0, 0); });
    step([&] { m.DataGrid1->setColumnWidthTwips(1, 4900); });
    step([&] { m.DataGrid1->setColumnWidthTwips(2, 0); });
    step([&] { m.Label2->setText(recordops::pageCountLine(m.RS1())); });
    step([&] { m.Timer1->setEnabled(true); });
    m.Text1->setFocus();
}

}  // namespace

void Form1::ShockwaveFlash5_Activate() {
    // A failure anywhere is reported and the program goes on: the rotation
    // must keep running, and the file holds the list as it was.
    guard::reported(QStringLiteral("Delete"), [this] { deletePage(*this); });
}
