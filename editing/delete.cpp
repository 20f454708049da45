// Deleting the current page: the main window's delete button.
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>

#include "app/form1.h"
#include "app/form5.h"
#include "store/pagelist.h"
#include "store/recordset.h"
#include "ui/datagrid.h"
#include "ui/guard.h"
#include "ui/msgbox.h"
#include "ui/timer.h"

Q_LOGGING_CATEGORY(lcDelete, "zentrova.editing", QtWarningMsg)

namespace {

// The delete button's work on the main window m.
void deletePage(Form1& m) {
    const guard::Steps step(lcDelete(), "Delete");
    PageList& pages = m.pages;
    if (pages.RS1().RecordCount() == 1) {
        // The list never goes empty: the rotation needs a first and a last page.
        msgbox::show(QStringLiteral("Please preserve at least one record."), msgbox::CancelTryContinue,
                     QStringLiteral("Note！"));
        m.Text1->setFocus();
        return;
    }
    // The page to delete is the one on view when the button was pressed. The
    // rotation keeps moving rs1 while the question is open, so the page is
    // found again by its key before it goes.
    const QString id = pages.currentId();
    if (msgbox::show(QStringLiteral("It cannot resume after delete, are you sure?"), msgbox::YesNoExclamation,
                     QStringLiteral("Note！")) != msgbox::Yes) {
        m.Text1->setFocus();
        return;
    }

    // From here a failing step is skipped and the list is rebuilt from the
    // file; only a failure of the deletion itself is worth a word, since the
    // page the user asked to remove is still there.
    step("grid on the addresses as at start-up", [&] { m.DataGrid1->setDataSource(&pages.RSmulu3()); });
    bool found = false;
    step("find the page", [&] { found = pages.moveTo(id); });
    if (found) {  // deleted meanwhile by other means: nothing to delete
        guard::reported(QStringLiteral("Delete"), [&] {
            guard::doing(QStringLiteral("Deleting the page (table biao1, id %1)").arg(id),
                         [&] { pages.RS1().Delete(1); });
        });
        // Nothing is staged after a deletion; on the last row there is no
        // current record, so this step is skipped.
        step("update", [&] { pages.RS1().Update(); });
    }
    step("close the list", [&] { pages.RS1().Close(); });
    step("drop the list", [&] { pages.dropRs1(); });
    step("open the list", [&] { pages.open(Form5::instance().adocnaccess); });
    step("first and last page", [&] { pages.refreshBounds(); });
    step("show the list", [&] { m.showPageList(); });
    step("show the count line", [&] { m.showCountLine(); });
    step("Timer1 on", [&] { m.Timer1->setEnabled(true); });
    m.Text1->setFocus();
}

}  // namespace

void Form1::ShockwaveFlash5_Activate() {
    // A failure anywhere is reported and the program goes on: the rotation
    // must keep running, and the file holds the list as it was.
    guard::reported(QStringLiteral("Delete"), [this] { deletePage(*this); });
}
