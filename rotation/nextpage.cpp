#include "rotation/nextpage.h"

namespace nextpage {

int nextRow(int row, int count, bool isLast, int passesLeft) {
    if (passesLeft == 0 || row < 0 || row >= count) return -1;
    const int next = isLast ? 0 : row + 1;
    // Onto itself (a list of one page) the switch loads nothing.
    return next < count && next != row ? next : -1;
}

}  // namespace nextpage
