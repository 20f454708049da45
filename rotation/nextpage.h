#pragma once

// Which page the rotation shows after the current one, decided ahead of the
// switch so that the browser can prepare it.
namespace nextpage {

// The row (0-based, in id order) that follows the page at `row` in a list of
// `count` pages, or -1 when there is none: the run ends with this page
// (`passesLeft` is 0), the switch stays on this page (a list of one), or the
// current row is not a page of the list. After the last page (`isLast`: its
// key is lastid) the list starts again at row 0.
// This is the move of the Next command, seen before it happens.
int nextRow(int row, int count, bool isLast, int passesLeft);

}  // namespace nextpage
