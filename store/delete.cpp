// Deleting the current page: the main window's delete button.
#include <QLabel>
#include <QLineEdit>

#include "datagrid.h"
#include "form1.h"
#include "form5.h"
#include "guard.h"
#include "msgbox.h"
#include "recordops.h"
#include "recordset.h"
#include "timer.h"
#include "values.h"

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

}  // namespace

void Form1::ShockwaveFlash5_Activate() {
    using guard::step;
    if (RS1().RecordCount() == 1) {
        // The list never goes empty: the rotation needs a first and a last page.
        msgbox::show(QStringLiteral("Please preserve at least one record."), 6, QStringLiteral("Note！"));
        Text1->setFocus();
        return;
    }
    // The page to delete is the one on view when the button was pressed. The
    // rotation keeps moving rs1 while the question is open, so the page is
    // found again by its key before it goes.
    const QString id = currentId(RS1());
    if (msgbox::show(QStringLiteral("It cannot resume after delete, are you sure?"), 52,
                     QStringLiteral("Note！")) != msgbox::Yes) {
        Text1->setFocus();
        return;
    }

    // From here a failing step is skipped and the list is rebuilt from the file.
    step([&] { DataGrid1->setDataSource(&RSmulu3()); });
    bool found = false;
    step([&] { found = moveToId(RS1(), id); });
    if (found) {  // deleted meanwhile by other means: nothing to delete
        step([&] { RS1().Delete(1); });
        step([&] { RS1().Update(); });
    }
    step([&] { RS1().Close(); });
    step([&] { dropRs1(); });
    step([&] {
        recordops::open(RS1(), Form5::instance().adocnaccess,
                        QStringLiteral("select * from biao1 order by id"), 2);
    });
    step([&] { recordops::firstLastRefresh(RS1(), firstid, lastid); });
    step([&] { DataGrid1->setDataSource(&RS1()); });
    step([&] { DataGrid1->setColumnWidthTwips(0, 0); });
    step([&] { DataGrid1->setColumnWidthTwips(1, 4900); });
    step([&] { DataGrid1->setColumnWidthTwips(2, 0); });
    step([&] { Label2->setText(recordops::pageCountLine(RS1())); });
    step([&] { Timer1->setEnabled(true); });
    Text1->setFocus();
}
