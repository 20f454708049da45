#pragma once

#include <QList>
#include <QPair>
#include <cstdio>

#include "store/connection.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "store/optionstable.h"
#include "store/password.h"
#include "tests/programfolder.h"

// The pages of --mixed: own seconds 1, 4 and 0 in turn (pages of 2, 5 and
// 1 s), and, with leads of their own, 1 and 3 s for the first two (the 1 s
// page can have none: a lead is no longer than the page's own seconds).
namespace bench {

inline constexpr int kMixedSeconds[] = {1, 4, 0};
inline constexpr int kMixedLead[] = {1, 3, 0};

// Writes those options into the program folder's list before the program
// starts; the number of pages given them, or -1 with the reason said as
// `who`'s.
inline int giveMixedOptions(const ProgramFolder& folder, bool leads, const char* who) {
    using pageoptions::Name;
    try {
        Connection conn;
        conn.Open(liststore::connectionString(folder.path() + "/pic/fre.dll", dbpassword::get()));
        const QList<liststore::Page> pages = liststore::pages(conn);
        for (int i = 0; i < pages.size(); ++i) {
            QList<QPair<Name, QString>> set{{Name::Seconds, QString::number(kMixedSeconds[i % 3])}};
            if (leads && kMixedLead[i % 3] > 0)
                set.append({Name::Preload, QString::number(kMixedLead[i % 3])});
            optionstable::change(conn, pages[i].id, set, {});
        }
        return int(pages.size());
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s: the pages' options: %s\n", who, qPrintable(e.text()));
        return -1;
    }
}

}  // namespace bench
