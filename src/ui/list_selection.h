#pragma once
// The selection and scrolling of a list of rows drawn in a box: which row is
// selected, which is shown first, and where the movement keys and the box's
// height move them. The list box and the project tree both keep one. It
// holds no rows: each call is told how many there are, so an owner that
// computes its rows afresh (the project tree) keeps nothing that can go
// stale.

#include <optional>

#include "tty/event.h"

namespace ui {

class ListSelection {
 public:
  // The selected row (0 when there are none).
  int Selected() const { return selected_; }
  // The row shown first.
  int Top() const { return top_; }
  // The row under line y of the box, counted from its top (maybe no row).
  int RowAt(int y) const { return top_ + y; }

  // Selects index held within the count rows (0 when there are none); true
  // when another row became the selected one.
  bool Select(int index, int count);
  // The row a movement key selects in a box of height rows: Up and Down one
  // row away, PgUp and PgDn a page (height rows, at least one), Home the
  // first, End the last; nothing for any other key. It may lie outside the
  // rows (End's lies past them all), which Select holds it within, so the
  // rows need not be counted here.
  std::optional<int> KeyTarget(tty::Key key, int height) const;
  // Scrolls so that the selected row is among the height rows shown, and a
  // list longer than the box fills it to its last line; nothing for a box
  // without lines.
  void ScrollToSelection(int height, int count);
  // Shows the rows from the first again.
  void ScrollToTop() { top_ = 0; }
  // The first `by` rows are gone and count are left: the selection and the
  // first row shown stay on their rows, or on the first row left when
  // theirs went.
  void Drop(int by, int count);

 private:
  int selected_ = 0;
  int top_ = 0;
};

}  // namespace ui
