#pragma once
// A ChoiceList is the framed list of choices that pops up while the user
// types a word (completions at the cursor, an agent's commands, project
// files): it holds which choice is highlighted and which is shown first,
// moves them with the keys, finds the choice under the pointer and draws the
// frame and its rows. Its owner keeps the choices themselves, draws what a
// row shows and decides what taking a choice does.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/theme.h"
#include "tty/event.h"
#include "ui/painter.h"
#include "ui/rect.h"

namespace ui {

// The most rows shown at once, and the least width of a frame.
inline constexpr int choiceRows = 8;
inline constexpr int choiceMinWidth = 24;

// Whether text begins with prefix when both are case folded.
bool BeginsFolded(std::string_view text, std::string_view prefix);
// The indices of the texts that begin with prefix, case folded, in order.
std::vector<std::size_t> FoldedPrefixMatches(const std::vector<std::string>& texts, std::string_view prefix);

// The width of a frame around entries of widest cells: two cells of
// margin on each side, at least choiceMinWidth, at most most.
int ChoiceFrameWidth(int widest, int most);

// One row as the owner draws it: the cells inside the frame, the choice's
// index, whether it is the highlighted one, and the style its row was
// filled with.
struct ChoiceRow {
  Rect Area;
  int Index = 0;
  bool Selected = false;
  tty::Style Style;
};

class ChoiceList {
 public:
  using DrawRow = std::function<void(const Painter&, const ChoiceRow&)>;

  // A new list of count choices: the first is highlighted and shown first.
  void Reset(int count);
  // The same list with count choices now: the highlight stays where it was
  // as far as the list reaches, and in view.
  void Resize(int count);
  // The most rows the owner has room for (choiceRows by default); the
  // highlight is kept within the rows that are shown.
  void SetRoom(int rows);

  int Count() const { return count_; }
  int Selected() const { return selected_; }
  int Top() const { return top_; }
  // The rows shown: as many as there are choices, up to choiceRows and the
  // room.
  int Rows() const;

  void Move(int by);
  void Select(int index);
  // Up and Down move the highlight by one, PgUp and PgDn by a page; false
  // for any other key.
  bool MoveKey(const tty::KeyEvent& ev);

  // The choice whose row holds the cell (x, y) of a list drawn in frame
  // (the same coordinates); none on the frame or below the last choice.
  std::optional<int> ChoiceAt(const Rect& frame, int x, int y) const;

  // The frame r (in the painter's coordinates) in the completion styles,
  // title on its top edge when there is one, and the rows inside it; each
  // row is filled in its style before drawRow draws what it shows.
  void Draw(const Painter& p, const Rect& r, const theme::Theme& th, std::string_view title,
            const DrawRow& drawRow) const;

 private:
  void keepInView();

  int count_ = 0;
  int selected_ = 0;  // the highlighted choice
  int top_ = 0;       // the first choice shown
  int room_ = choiceRows;
};

}  // namespace ui
